#include "distribution/DistributionAllocatorModels.h"

#include <utility>

#include "distribution/DistributionDecimalMath.h"
#include "distribution/DistributionLedgerError.h"
#include "distribution/DistributionLedgerFieldContract.h"
#include "kit/Text.h"

namespace orv::distribution {

namespace {

using ExclusionWord = std::pair<DistributionAccountExclusionReason, std::string_view>;
using FailureWord = std::pair<DistributionAllocationFailureReason, std::string_view>;

constexpr std::array<ExclusionWord, 16> kExclusionWords{{
    {DistributionAccountExclusionReason::loggedOut, "logged_out"},
    {DistributionAccountExclusionReason::userDisabled, "user_disabled"},
    {DistributionAccountExclusionReason::manualAssistancePaused, "manual_assistance_paused"},
    {DistributionAccountExclusionReason::missingExecutionFacts, "missing_execution_facts"},
    {DistributionAccountExclusionReason::expiredExecutionFacts, "expired_execution_facts"},
    {DistributionAccountExclusionReason::periodMismatch, "period_mismatch"},
    {DistributionAccountExclusionReason::sessionMismatch, "session_mismatch"},
    {DistributionAccountExclusionReason::missingProduct, "missing_product"},
    {DistributionAccountExclusionReason::missingPlay, "missing_play"},
    {DistributionAccountExclusionReason::missingOdds, "missing_odds"},
    {DistributionAccountExclusionReason::invalidOdds, "invalid_odds"},
    {DistributionAccountExclusionReason::missingRebate, "missing_rebate"},
    {DistributionAccountExclusionReason::invalidRebate, "invalid_rebate"},
    {DistributionAccountExclusionReason::invalidLimit, "invalid_limit"},
    {DistributionAccountExclusionReason::invalidExecutionFacts, "invalid_execution_facts"},
    {DistributionAccountExclusionReason::belowMinimumQuota, "below_minimum_quota"},
}};

constexpr std::array<FailureWord, 16> kFailureWords{{
    {DistributionAllocationFailureReason::emptyReplaySeed, "empty_replay_seed"},
    {DistributionAllocationFailureReason::invalidPlanIdentity, "invalid_plan_identity"},
    {DistributionAllocationFailureReason::duplicateCellIdentity, "duplicate_cell_identity"},
    {DistributionAllocationFailureReason::invalidDecimal, "invalid_decimal"},
    {DistributionAllocationFailureReason::negativeTarget, "negative_target"},
    {DistributionAllocationFailureReason::zeroTarget, "zero_target"},
    {DistributionAllocationFailureReason::invalidActualShare, "invalid_actual_share"},
    {DistributionAllocationFailureReason::noEligibleAccounts, "no_eligible_accounts"},
    {DistributionAllocationFailureReason::incompleteProductMapping, "incomplete_product_mapping"},
    {DistributionAllocationFailureReason::unsupportedPlayIdentifier, "unsupported_play_identifier"},
    {DistributionAllocationFailureReason::incompleteExecutionFacts, "incomplete_execution_facts"},
    {DistributionAllocationFailureReason::forbiddenSplitCapacityInsufficient, "forbidden_split_capacity_insufficient"},
    {DistributionAllocationFailureReason::combinedCapacityInsufficient, "combined_capacity_insufficient"},
    {DistributionAllocationFailureReason::noAcceptingAccount, "no_accepting_account"},
    {DistributionAllocationFailureReason::decimalCalculationFailed, "decimal_calculation_failed"},
    {DistributionAllocationFailureReason::conservationViolation, "conservation_violation"},
}};

template <class E, std::size_t N>
std::string_view wordOf(const std::array<std::pair<E, std::string_view>, N>& words, E value) noexcept {
  for (const auto& [e, word] : words) {
    if (e == value) return word;
  }
  return {};
}

template <class E, std::size_t N>
std::optional<E> caseOf(const std::array<std::pair<E, std::string_view>, N>& words, std::string_view text) noexcept {
  for (const auto& [e, word] : words) {
    if (word == text) return e;
  }
  return std::nullopt;
}

}  // namespace

std::string_view toString(DistributionAccountExclusionReason reason) noexcept { return wordOf(kExclusionWords, reason); }

std::optional<DistributionAccountExclusionReason> parseDistributionAccountExclusionReason(std::string_view text) noexcept {
  return caseOf(kExclusionWords, text);
}

std::string_view toString(DistributionAllocationFailureReason reason) noexcept { return wordOf(kFailureWords, reason); }

std::optional<DistributionAllocationFailureReason> parseDistributionAllocationFailureReason(
    std::string_view text) noexcept {
  return caseOf(kFailureWords, text);
}

DistributionAllocationFailure::DistributionAllocationFailure(std::string_view cellStableKey,
                                                             foundation::PlayID playID,
                                                             DistributionAllocationFailureReason reason,
                                                             std::vector<DistributionAccountExclusion> accountExclusions)
    : cellStableKey(kit::text::graphemePrefix(cellStableKey, 128)),
      playID(std::move(playID)),
      reason(reason),
      accountExclusions(std::move(accountExclusions)) {}

bool DistributionCommandDraft::freezes() const {
  using K = DistributionLedgerDecimalKind;
  using DistributionLedgerFieldContract::accepts;
  return accepts(originalReal.value(), K::moneyPositive) && accepts(targetReal.value(), K::moneyPositive) &&
         accepts(allocatedReal.value(), K::moneyPositive) && accepts(actualShare.value(), K::share) &&
         accepts(virtualBeforeRounding.value(), K::moneyPositive) && accepts(finalVirtual.value(), K::moneyPositive) &&
         accepts(frozenOdds.value(), K::odds) && accepts(rebate.value(), K::rebate);
}

std::optional<FrozenDistributionCommand> DistributionCommandDraft::frozenLedgerCommand() const {
  using DistributionDecimalMath::ledgerText;
  auto original = ledgerText(originalReal.value());
  if (!original) return std::nullopt;
  auto target = ledgerText(targetReal.value());
  if (!target) return std::nullopt;
  auto allocated = ledgerText(allocatedReal.value());
  if (!allocated) return std::nullopt;
  auto share = ledgerText(actualShare.value());
  if (!share) return std::nullopt;
  auto beforeRounding = ledgerText(virtualBeforeRounding.value());
  if (!beforeRounding) return std::nullopt;
  auto final = ledgerText(finalVirtual.value());
  if (!final) return std::nullopt;
  auto odds = ledgerText(frozenOdds.value());
  if (!odds) return std::nullopt;
  auto rebateText = ledgerText(rebate.value());
  if (!rebateText) return std::nullopt;

  FrozenDistributionCommand command{
      .commandID = commandID,
      .accountID = accountID,
      .targetPeriod = targetPeriod,
      .strategyID = strategyID,
      .strategyInstanceID = strategyInstanceID,
      .planIdentity = planIdentity,
      .replaySeedDigest = replaySeedDigest,
      .sessionGeneration = sessionGeneration,
      .sessionInstanceID = sessionInstanceID,
      .productID = productID,
      .playID = playID,
      .itemKey = planEntryStableKey,
      .originalReal = std::move(*original),
      .targetReal = std::move(*target),
      .allocatedReal = std::move(*allocated),
      .shareRatio = std::move(*share),
      .allocationWeightPercent = allocationWeightPercent,
      .inputAmountMode = inputAmountMode,
      .virtualBeforeRounding = std::move(*beforeRounding),
      .finalVirtual = std::move(*final),
      .finalVirtualRounding = finalVirtualRounding,
      .market = market,
      .frozenOdds = std::move(*odds),
      .rebate = std::move(*rebateText),
  };
  try {
    DistributionLedgerFieldContract::validateCommandDecimals(command);
  } catch (const DistributionLedgerError&) {
    return std::nullopt;
  }
  return command;
}

}  // namespace orv::distribution
