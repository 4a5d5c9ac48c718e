#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "distribution/AccountDistributionSnapshot.h"
#include "distribution/DistributionInputAmountMode.h"
#include "distribution/DistributionLedgerModels.h"
#include "distribution/DistributionPlanIdentity.h"
#include "foundation/DecimalAmount.h"
#include "foundation/RawValueEnum.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Instant.h"
#include "strategy/StrategyPlan.h"

// The vocabulary of the allocator: the settings that steer a split, the request, the per-cell outcome
// and the command draft with its conversion into the ledger's frozen command. Plain values; amounts
// compare numerically.
namespace orv::distribution {

// Which controlled play catalog decides the fallback policy of a play.
enum class DistributionPlayCatalogVersion { v1 };

// How the accounts' weights of a cell are drawn: from the replay seed, or all equal.
enum class DistributionWeightingMethod { random, equal };

// The cases of the four stored enumerations in their order (input mode, rounding rule, catalog
// version, weighting method).
template <foundation::HasRawValues E>
std::vector<E> allCases() {
  const auto all = foundation::RawValues<E>::table.all();
  return std::vector<E>(all.begin(), all.end());
}

// Why one account takes no part in a cell.
enum class DistributionAccountExclusionReason {
  loggedOut,
  userDisabled,
  manualAssistancePaused,
  missingExecutionFacts,
  expiredExecutionFacts,
  periodMismatch,
  sessionMismatch,
  missingProduct,
  missingPlay,
  missingOdds,
  invalidOdds,
  missingRebate,
  invalidRebate,
  invalidLimit,
  invalidExecutionFacts,
  belowMinimumQuota,
};
// "logged_out", "user_disabled", … (the stored words).
std::string_view toString(DistributionAccountExclusionReason reason) noexcept;
// The reason whose word is exactly `text`.
std::optional<DistributionAccountExclusionReason> parseDistributionAccountExclusionReason(std::string_view text) noexcept;

// Why a whole cell was not allocated.
enum class DistributionAllocationFailureReason {
  emptyReplaySeed,
  invalidPlanIdentity,
  duplicateCellIdentity,
  invalidDecimal,
  negativeTarget,
  zeroTarget,
  invalidActualShare,
  noEligibleAccounts,
  incompleteProductMapping,
  unsupportedPlayIdentifier,
  incompleteExecutionFacts,
  forbiddenSplitCapacityInsufficient,
  combinedCapacityInsufficient,
  noAcceptingAccount,
  decimalCalculationFailed,
  conservationViolation,
};
// "empty_replay_seed", "invalid_plan_identity", … (the stored words).
std::string_view toString(DistributionAllocationFailureReason reason) noexcept;
std::optional<DistributionAllocationFailureReason> parseDistributionAllocationFailureReason(
    std::string_view text) noexcept;

// How one account takes part in splits.
struct DistributionAccountAllocationSettings {
  foundation::DecimalAmount actualShare;  // in tenths: real = virtual × actualShare ÷ 10; above 0, at most 10
  DistributionVirtualRoundingRule finalVirtualRounding = DistributionVirtualRoundingRule::halfUp;
  std::optional<foundation::DecimalAmount> minimumActualQuota;  // below it the account takes no part

  friend bool operator==(const DistributionAccountAllocationSettings&,
                         const DistributionAccountAllocationSettings&) = default;
};

// Where one play may go: the fallback product on request, and the market code per product.
struct DistributionPlayRouting {
  bool fallbackProductRequested = false;
  std::map<foundation::ProductID, std::string> marketByProduct;

  DistributionPlayRouting(bool allowsFallbackProduct, std::map<foundation::ProductID, std::string> marketByProduct)
      : fallbackProductRequested(allowsFallbackProduct), marketByProduct(std::move(marketByProduct)) {}

  friend bool operator==(const DistributionPlayRouting&, const DistributionPlayRouting&) = default;
};

struct DistributionAllocatorSettings {
  DistributionWeightingMethod weighting = DistributionWeightingMethod::random;
  DistributionInputAmountMode inputAmountMode = DistributionInputAmountMode::actual;
  foundation::ProductID primaryProductID;
  foundation::ProductID fallbackProductID;
  DistributionPlayCatalogVersion playCatalogVersion = DistributionPlayCatalogVersion::v1;
  std::map<foundation::AccountID, DistributionAccountAllocationSettings> accounts;
  std::map<foundation::PlayID, DistributionPlayRouting> routingByPlay;

  DistributionAllocatorSettings(DistributionInputAmountMode inputAmountMode, foundation::ProductID primaryProductID,
                                foundation::ProductID fallbackProductID,
                                DistributionPlayCatalogVersion playCatalogVersion,
                                std::map<foundation::AccountID, DistributionAccountAllocationSettings> accounts,
                                std::map<foundation::PlayID, DistributionPlayRouting> routingByPlay,
                                DistributionWeightingMethod weighting)
      : weighting(weighting),
        inputAmountMode(inputAmountMode),
        primaryProductID(std::move(primaryProductID)),
        fallbackProductID(std::move(fallbackProductID)),
        playCatalogVersion(playCatalogVersion),
        accounts(std::move(accounts)),
        routingByPlay(std::move(routingByPlay)) {}

  friend bool operator==(const DistributionAllocatorSettings&, const DistributionAllocatorSettings&) = default;
};

// One plan to split, the accounts that may take it (any order), the settings, the seed and the time
// against which the accounts' execution facts are judged.
struct DistributionAllocatorRequest {
  strategy::StrategyPlan plan;
  std::vector<AccountDistributionSnapshot> accounts;
  DistributionAllocatorSettings settings;
  std::string replaySeed;
  kit::Instant evaluatedAt;

  friend bool operator==(const DistributionAllocatorRequest&, const DistributionAllocatorRequest&) = default;
};

struct DistributionAccountExclusion {
  foundation::AccountID accountID;
  DistributionAccountExclusionReason reason;

  friend bool operator==(const DistributionAccountExclusion&, const DistributionAccountExclusion&) = default;
};

// A cell that was not allocated, with the accounts excluded for it.
struct DistributionAllocationFailure {
  std::string cellStableKey;  // at most 128 user-perceived characters
  foundation::PlayID playID;
  DistributionAllocationFailureReason reason;
  std::vector<DistributionAccountExclusion> accountExclusions;

  // Keeps the first 128 user-perceived characters of `cellStableKey`.
  DistributionAllocationFailure(std::string_view cellStableKey, foundation::PlayID playID,
                                DistributionAllocationFailureReason reason,
                                std::vector<DistributionAccountExclusion> accountExclusions);

  friend bool operator==(const DistributionAllocationFailure&, const DistributionAllocationFailure&) = default;
};

// One prepared account's weight and amount in one cell.
struct DistributionAccountWeight {
  foundation::AccountID accountID;
  std::uint16_t percent = 0;
  foundation::DecimalAmount allocatedReal;

  friend bool operator==(const DistributionAccountWeight&, const DistributionAccountWeight&) = default;
};

// One account's command for one cell, before it is frozen.
struct DistributionCommandDraft {
  DistributionCommandID commandID;
  foundation::PeriodID targetPeriod;
  foundation::StrategyID strategyID;
  foundation::StrategyInstanceID strategyInstanceID;
  DistributionPlanIdentity planIdentity;
  DistributionReplaySeedDigest replaySeedDigest;
  std::string planEntryStableKey;
  foundation::AccountID accountID;
  std::uint64_t sessionGeneration = 0;
  foundation::SessionInstanceID sessionInstanceID;
  foundation::ProductID productID;
  foundation::PlayID playID;
  foundation::DecimalAmount originalReal;
  foundation::DecimalAmount targetReal;
  foundation::DecimalAmount allocatedReal;
  foundation::DecimalAmount actualShare;
  std::uint16_t allocationWeightPercent = 0;
  DistributionInputAmountMode inputAmountMode = DistributionInputAmountMode::actual;
  foundation::DecimalAmount virtualBeforeRounding;
  foundation::DecimalAmount finalVirtual;
  DistributionVirtualRoundingRule finalVirtualRounding = DistributionVirtualRoundingRule::halfUp;
  std::string market;
  foundation::DecimalAmount frozenOdds;
  foundation::DecimalAmount rebate;

  // The ledger's command made from this draft, or none when one of its eight decimals does not fit
  // the ledger's decimal contract.
  std::optional<FrozenDistributionCommand> frozenLedgerCommand() const;
  // Whether frozenLedgerCommand() gives a command, without making it.
  bool freezes() const;

  friend bool operator==(const DistributionCommandDraft&, const DistributionCommandDraft&) = default;
};

// A cell that was split.
struct DistributionAllocatedCell {
  std::string stableKey;
  foundation::PlayID playID;
  foundation::DecimalAmount originalReal;
  foundation::DecimalAmount targetReal;
  std::vector<DistributionAccountExclusion> accountExclusions;
  std::vector<DistributionAccountWeight> weights;
  std::vector<DistributionCommandDraft> commands;

  friend bool operator==(const DistributionAllocatedCell&, const DistributionAllocatedCell&) = default;
};

using DistributionCellAllocationOutcome = std::variant<DistributionAllocatedCell, DistributionAllocationFailure>;

struct DistributionAllocatorOutput {
  foundation::PeriodID targetPeriod;
  foundation::StrategyID strategyID;
  foundation::StrategyInstanceID strategyInstanceID;
  std::optional<DistributionPlanIdentity> planIdentity;
  std::optional<DistributionReplaySeedDigest> replaySeedDigest;
  std::vector<DistributionCellAllocationOutcome> outcomes;  // one per plan entry, in plan order

  friend bool operator==(const DistributionAllocatorOutput&, const DistributionAllocatorOutput&) = default;
};

}  // namespace orv::distribution

namespace orv::foundation {

template <>
struct RawValues<distribution::DistributionPlayCatalogVersion> {
  using E = distribution::DistributionPlayCatalogVersion;
  static constexpr RawValueTable<E, 1> table{{{{E::v1, "v1"}}}, "DistributionPlayCatalogVersion"};
};

template <>
struct RawValues<distribution::DistributionWeightingMethod> {
  using E = distribution::DistributionWeightingMethod;
  static constexpr RawValueTable<E, 2> table{{{{E::random, "random"}, {E::equal, "equal"}}},
                                             "DistributionWeightingMethod"};
};

}  // namespace orv::foundation
