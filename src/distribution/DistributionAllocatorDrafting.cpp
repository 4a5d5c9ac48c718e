#include <algorithm>
#include <charconv>
#include <iterator>

#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionDecimalMath.h"
#include "distribution/DistributionStableIdentity.h"

namespace orv::distribution::DistributionAllocator {

namespace {

namespace idm = DistributionDecimalMath;
namespace SI = DistributionStableIdentity;

std::string lowerText(const kit::Uuid& uuid) { return uuid.lowerString(); }

}  // namespace

WeightingContext weightingContext(const DistributionAllocatorRequest& request,
                                  std::span<const PreparedAccount> accounts) {
  WeightingContext shared{lowerText(request.plan.strategyID.rawValue()),
                          lowerText(request.plan.strategyInstanceID.rawValue()), {}, {}, {}};
  std::vector<std::string> sessionTexts;
  sessionTexts.reserve(accounts.size());
  shared.accountTexts.reserve(accounts.size());
  shared.sessionInstanceTexts.reserve(accounts.size());
  std::size_t length = 0;
  for (const PreparedAccount& account : accounts) {
    const foundation::AccountSessionIdentity& identity = account.snapshot.identity;
    shared.accountTexts.push_back(uuidText(identity.accountID));
    shared.sessionInstanceTexts.push_back(lowerText(identity.sessionInstanceID.rawValue()));
    sessionTexts.push_back(SI::joined(
        {shared.accountTexts.back(), std::to_string(identity.generation), shared.sessionInstanceTexts.back()}));
    length += sessionTexts.back().size();
  }
  std::ranges::sort(sessionTexts);
  shared.accountSet.reserve(length);
  for (const std::string& text : sessionTexts) shared.accountSet += text;
  return shared;
}

Weighting makeWeighting(const DistributionAllocatorRequest& request, std::string_view canonicalCellIdentity,
                        const DistributionPlanIdentity& planIdentity, const DistributionReplaySeedDigest& seedDigest,
                        const foundation::PlayID& playID, std::span<const PreparedAccount> accounts) {
  return makeWeighting(request, weightingContext(request, accounts), canonicalCellIdentity, planIdentity, seedDigest,
                       playID, accounts);
}

AccountWeights accountWeights(const DistributionAllocatorRequest& request, const WeightingContext& shared,
                              std::string_view canonicalCellIdentity, const DistributionPlanIdentity& planIdentity,
                              const DistributionReplaySeedDigest& seedDigest, const foundation::PlayID& playID,
                              std::span<const PreparedAccount> accounts) {
  const strategy::StrategyPlan& plan = request.plan;
  // Every weight and rank text begins with the same joined context, itself one part: hash it once and
  // go on from there. The context is streamed part by part, after its own length, without building it.
  const std::string_view parts[] = {seedDigest.rawValue(),        planIdentity.rawValue(),
                                    plan.targetPeriod.rawValue(), shared.strategyText,
                                    shared.strategyInstanceText,  canonicalCellIdentity,
                                    playID.rawValue(),            shared.accountSet};
  std::size_t contextLength = 0;
  for (const std::string_view part : parts) contextLength += std::to_string(part.size()).size() + 1 + part.size();
  SI::FnvState contextState;
  contextState.update(std::to_string(contextLength)).update("#");
  for (const std::string_view part : parts) contextState.updatePart(part);

  const bool random = request.settings.weighting == DistributionWeightingMethod::random;
  AccountWeights weighting;
  weighting.weights.reserve(accounts.size());
  weighting.ranks.reserve(accounts.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const std::string& accountText = shared.accountTexts.at(i);
    std::uint16_t weight = 100;
    if (random) {
      SI::FnvState state = contextState;
      weight = static_cast<std::uint16_t>(state.updatePart("weight").updatePart(accountText).finish() % 201);
    }
    SI::FnvState state = contextState;
    weighting.weights.push_back(weight);
    weighting.ranks.push_back(state.updatePart("rank").updatePart(accountText).finish());
  }
  return weighting;
}

Weighting makeWeighting(const DistributionAllocatorRequest& request, const WeightingContext& shared,
                        std::string_view canonicalCellIdentity, const DistributionPlanIdentity& planIdentity,
                        const DistributionReplaySeedDigest& seedDigest, const foundation::PlayID& playID,
                        std::span<const PreparedAccount> accounts) {
  const AccountWeights drawn =
      accountWeights(request, shared, canonicalCellIdentity, planIdentity, seedDigest, playID, accounts);
  Weighting weighting;
  weighting.weights.reserve(accounts.size());
  weighting.ranks.reserve(accounts.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const foundation::AccountID& accountID = accounts[i].snapshot.identity.accountID;
    weighting.weights[accountID] = drawn.weights[i];
    weighting.ranks[accountID] = drawn.ranks[i];
  }
  return weighting;
}

namespace {

constexpr std::string_view kCommandIdentityVersion = "v3-allocation-command-v2";

// The texts of a command's identity that stay the same over a request or an account.
struct CommandTexts {
  std::string_view strategy;
  std::string_view strategyInstance;
  std::string_view account;
  std::string_view sessionInstance;
};

// The FNV-1a of SI::hash and SI::uuid, run here on two states at once.
constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

void hashOn(CommandIdentityPrefix& state, std::string_view bytes) noexcept {
  std::uint64_t v1 = state.first;
  std::uint64_t v2 = state.second;
  for (const char c : bytes) {
    v1 = (v1 ^ static_cast<unsigned char>(c)) * kFnvPrime;
    v2 = (v2 ^ static_cast<unsigned char>(c)) * kFnvPrime;
  }
  state.first = v1;
  state.second = v2;
}

// One part as SI::joined writes it: its byte length in decimal, "#", the part.
void hashPartOn(CommandIdentityPrefix& state, std::string_view part) noexcept {
  char length[24];
  const auto end = std::to_chars(std::begin(length), std::end(length), part.size()).ptr;
  hashOn(state, std::string_view(length, static_cast<std::size_t>(end - length)));
  hashOn(state, "#");
  hashOn(state, part);
}

CommandIdentityPrefix identityPrefix(const DistributionAllocatorRequest& request,
                                     std::string_view canonicalCellIdentity,
                                     const DistributionPlanIdentity& planIdentity,
                                     const DistributionReplaySeedDigest& seedDigest, std::string_view targetText,
                                     const foundation::ProductID& productID, const foundation::PlayID& playID,
                                     std::string_view strategyText, std::string_view strategyInstanceText) {
  CommandIdentityPrefix prefix{kFnvOffsetBasis ^ SI::uuidSalt1, kFnvOffsetBasis ^ SI::uuidSalt2};
  const std::string_view parts[] = {kCommandIdentityVersion,
                                    seedDigest.rawValue(),
                                    planIdentity.rawValue(),
                                    strategyText,
                                    strategyInstanceText,
                                    request.plan.targetPeriod.rawValue(),
                                    canonicalCellIdentity,
                                    productID.rawValue(),
                                    playID.rawValue(),
                                    targetText};
  for (const std::string_view part : parts) hashPartOn(prefix, part);
  return prefix;
}

// SI::uuid(SI::joined(every identity text)), hashed on from the shared beginning without the joined text.
kit::Uuid commandUuid(const CommandIdentityPrefix& prefix, std::string_view amountText, std::string_view account,
                      std::uint64_t generation, std::string_view sessionInstance) {
  char generationDigits[24];
  const auto end = std::to_chars(std::begin(generationDigits), std::end(generationDigits), generation).ptr;
  const std::string_view generationText(generationDigits, static_cast<std::size_t>(end - generationDigits));
  CommandIdentityPrefix state = prefix;
  for (const std::string_view part : {amountText, account, generationText, sessionInstance}) {
    hashPartOn(state, part);
  }
  const std::uint64_t h1 = SI::mix(state.first);
  const std::uint64_t h2 = SI::mix(state.second);
  kit::Uuid::Bytes bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h1 >> (56 - 8 * i));
    bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(h2 >> (56 - 8 * i));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return kit::Uuid(bytes);
}

DistributionCommandDraft draftCommand(const DistributionAllocatorRequest& request,
                                      const strategy::StrategyPlanEntry& entry, std::string_view canonicalCellIdentity,
                                      const DistributionPlanIdentity& planIdentity,
                                      const DistributionReplaySeedDigest& seedDigest, const kit::Decimal& target,
                                      const PreparedAccount& account, const Candidate& candidate,
                                      const kit::Decimal& amount, const CommandTexts& texts,
                                      const CommandIdentityPrefix& prefix) {
  const DistributionAccountAllocationSettings& settings = account.settings;
  const kit::Decimal quotient = idm::divide(idm::multiply(amount, idm::ten), settings.actualShare.value());
  const kit::Decimal finalVirtual = idm::roundedVirtual(quotient, settings.finalVirtualRounding);
  const auto beforeRounding = quotient.tryRounded(6, kit::RoundingMode::halfAwayFromZero);
  if (!(finalVirtual > 0)) throw AllocationError(DistributionAllocationFailureReason::invalidDecimal);
  if (!beforeRounding) throw DistributionDecimalMathError();

  const strategy::StrategyPlan& plan = request.plan;
  const foundation::AccountSessionIdentity& identity = account.snapshot.identity;
  const kit::Uuid uuid =
      commandUuid(prefix, idm::canonicalText(amount), texts.account, identity.generation, texts.sessionInstance);

  foundation::DecimalAmount targetAmount(target);
  foundation::DecimalAmount allocatedAmount(amount);
  foundation::DecimalAmount beforeRoundingAmount(*beforeRounding);
  foundation::DecimalAmount finalAmount(finalVirtual);

  foundation::DecimalAmount frozenOdds = candidate.odds;
  if (const auto hubOdds = entry.evidence.find("hub_odds"); hubOdds != entry.evidence.end()) {
    const auto odds = kit::Decimal::parse(hubOdds->second);
    if (!odds || !(*odds > 0)) throw AllocationError(DistributionAllocationFailureReason::invalidDecimal);
    frozenOdds = foundation::DecimalAmount(*odds);
  }

  return DistributionCommandDraft{
      .commandID = DistributionCommandID(uuid),
      .targetPeriod = plan.targetPeriod,
      .strategyID = plan.strategyID,
      .strategyInstanceID = plan.strategyInstanceID,
      .planIdentity = planIdentity,
      .replaySeedDigest = seedDigest,
      .planEntryStableKey = std::string(canonicalCellIdentity),
      .accountID = candidate.accountID,
      .sessionGeneration = identity.generation,
      .sessionInstanceID = identity.sessionInstanceID,
      .productID = candidate.productID,
      .playID = candidate.playID,
      .originalReal = entry.amount,
      .targetReal = std::move(targetAmount),
      .allocatedReal = std::move(allocatedAmount),
      .actualShare = settings.actualShare,
      .allocationWeightPercent = candidate.weight,
      .inputAmountMode = request.settings.inputAmountMode,
      .virtualBeforeRounding = std::move(beforeRoundingAmount),
      .finalVirtual = std::move(finalAmount),
      .finalVirtualRounding = settings.finalVirtualRounding,
      .market = candidate.market,
      .frozenOdds = std::move(frozenOdds),
      .rebate = candidate.rebate,
  };
}

}  // namespace

CommandIdentityPrefix commandIdentityPrefix(const DistributionAllocatorRequest& request,
                                            std::string_view canonicalCellIdentity,
                                            const DistributionPlanIdentity& planIdentity,
                                            const DistributionReplaySeedDigest& seedDigest,
                                            const kit::Decimal& target, const foundation::ProductID& productID,
                                            const foundation::PlayID& playID, const WeightingContext& shared) {
  return identityPrefix(request, canonicalCellIdentity, planIdentity, seedDigest, idm::canonicalText(target),
                        productID, playID, shared.strategyText, shared.strategyInstanceText);
}

DistributionCommandDraft makeCommand(const DistributionAllocatorRequest& request,
                                     const strategy::StrategyPlanEntry& entry, std::string_view canonicalCellIdentity,
                                     const DistributionPlanIdentity& planIdentity,
                                     const DistributionReplaySeedDigest& seedDigest, const kit::Decimal& target,
                                     const PreparedAccount& account, const Candidate& candidate,
                                     const kit::Decimal& amount) {
  const std::string strategyText = lowerText(request.plan.strategyID.rawValue());
  const std::string instanceText = lowerText(request.plan.strategyInstanceID.rawValue());
  const std::string accountText = uuidText(candidate.accountID);
  const std::string sessionText = lowerText(account.snapshot.identity.sessionInstanceID.rawValue());
  const CommandIdentityPrefix prefix =
      identityPrefix(request, canonicalCellIdentity, planIdentity, seedDigest, idm::canonicalText(target),
                     candidate.productID, candidate.playID, strategyText, instanceText);
  return draftCommand(request, entry, canonicalCellIdentity, planIdentity, seedDigest, target, account, candidate,
                      amount, CommandTexts{strategyText, instanceText, accountText, sessionText}, prefix);
}

DistributionCommandDraft makeCommand(const DistributionAllocatorRequest& request,
                                     const strategy::StrategyPlanEntry& entry, std::string_view canonicalCellIdentity,
                                     const DistributionPlanIdentity& planIdentity,
                                     const DistributionReplaySeedDigest& seedDigest, const kit::Decimal& target,
                                     const PreparedAccount& account, const Candidate& candidate,
                                     const kit::Decimal& amount, const WeightingContext& shared,
                                     std::size_t accountIndex) {
  return makeCommand(request, entry, canonicalCellIdentity, planIdentity, seedDigest, target, account, candidate,
                     amount, shared, accountIndex,
                     commandIdentityPrefix(request, canonicalCellIdentity, planIdentity, seedDigest, target,
                                           candidate.productID, candidate.playID, shared));
}

DistributionCommandDraft makeCommand(const DistributionAllocatorRequest& request,
                                     const strategy::StrategyPlanEntry& entry, std::string_view canonicalCellIdentity,
                                     const DistributionPlanIdentity& planIdentity,
                                     const DistributionReplaySeedDigest& seedDigest, const kit::Decimal& target,
                                     const PreparedAccount& account, const Candidate& candidate,
                                     const kit::Decimal& amount, const WeightingContext& shared,
                                     std::size_t accountIndex, const CommandIdentityPrefix& prefix) {
  return draftCommand(request, entry, canonicalCellIdentity, planIdentity, seedDigest, target, account, candidate,
                      amount,
                      CommandTexts{shared.strategyText, shared.strategyInstanceText,
                                   shared.accountTexts.at(accountIndex), shared.sessionInstanceTexts.at(accountIndex)},
                      prefix);
}

}  // namespace orv::distribution::DistributionAllocator
