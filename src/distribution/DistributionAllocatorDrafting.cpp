#include <algorithm>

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

Weighting makeWeighting(const DistributionAllocatorRequest& request, const WeightingContext& shared,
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
  Weighting weighting;
  weighting.weights.reserve(accounts.size());
  weighting.ranks.reserve(accounts.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const foundation::AccountID& accountID = accounts[i].snapshot.identity.accountID;
    const std::string& accountText = shared.accountTexts.at(i);
    std::uint16_t weight = 100;
    if (random) {
      SI::FnvState state = contextState;
      weight = static_cast<std::uint16_t>(state.updatePart("weight").updatePart(accountText).finish() % 201);
    }
    SI::FnvState state = contextState;
    weighting.weights[accountID] = weight;
    weighting.ranks[accountID] = state.updatePart("rank").updatePart(accountText).finish();
  }
  return weighting;
}

namespace {

// The texts of a command's identity that stay the same over a request or an account.
struct CommandTexts {
  std::string_view strategy;
  std::string_view strategyInstance;
  std::string_view account;
  std::string_view sessionInstance;
};

DistributionCommandDraft draftCommand(const DistributionAllocatorRequest& request,
                                      const strategy::StrategyPlanEntry& entry, std::string_view canonicalCellIdentity,
                                      const DistributionPlanIdentity& planIdentity,
                                      const DistributionReplaySeedDigest& seedDigest, const kit::Decimal& target,
                                      const PreparedAccount& account, const Candidate& candidate,
                                      const kit::Decimal& amount, const CommandTexts& texts) {
  const DistributionAccountAllocationSettings& settings = account.settings;
  const kit::Decimal quotient = idm::divide(idm::multiply(amount, idm::ten), settings.actualShare.value());
  const kit::Decimal finalVirtual = idm::roundedVirtual(quotient, settings.finalVirtualRounding);
  const auto beforeRounding = quotient.tryRounded(6, kit::RoundingMode::halfAwayFromZero);
  if (!(finalVirtual > 0)) throw AllocationError(DistributionAllocationFailureReason::invalidDecimal);
  if (!beforeRounding) throw DistributionDecimalMathError();

  const strategy::StrategyPlan& plan = request.plan;
  const foundation::AccountSessionIdentity& identity = account.snapshot.identity;
  const kit::Uuid commandUuid = SI::uuid(SI::joined({
      "v3-allocation-command-v2",
      seedDigest.rawValue(),
      planIdentity.rawValue(),
      texts.strategy,
      texts.strategyInstance,
      plan.targetPeriod.rawValue(),
      canonicalCellIdentity,
      candidate.productID.rawValue(),
      candidate.playID.rawValue(),
      idm::canonicalText(target),
      idm::canonicalText(amount),
      texts.account,
      std::to_string(identity.generation),
      texts.sessionInstance,
  }));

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
      .commandID = DistributionCommandID(commandUuid),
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
  return draftCommand(request, entry, canonicalCellIdentity, planIdentity, seedDigest, target, account, candidate,
                      amount, CommandTexts{strategyText, instanceText, accountText, sessionText});
}

DistributionCommandDraft makeCommand(const DistributionAllocatorRequest& request,
                                     const strategy::StrategyPlanEntry& entry, std::string_view canonicalCellIdentity,
                                     const DistributionPlanIdentity& planIdentity,
                                     const DistributionReplaySeedDigest& seedDigest, const kit::Decimal& target,
                                     const PreparedAccount& account, const Candidate& candidate,
                                     const kit::Decimal& amount, const WeightingContext& shared,
                                     std::size_t accountIndex) {
  return draftCommand(request, entry, canonicalCellIdentity, planIdentity, seedDigest, target, account, candidate,
                      amount,
                      CommandTexts{shared.strategyText, shared.strategyInstanceText,
                                   shared.accountTexts.at(accountIndex), shared.sessionInstanceTexts.at(accountIndex)});
}

}  // namespace orv::distribution::DistributionAllocator
