#pragma once

// The authoritative distribution of one period, in four steps over values: the batch guard records
// what the batch must contain (expected accounts, every account's real amount per item); the plan
// builder turns the period's overview allocations into per-account bet plans sized by each account's
// actual share and split by the single limits; the batch gate proves that a set of plans reproduces
// its guard exactly; the preparer locks a proven batch with its handle and account snapshots, and
// proves it again before it is submitted. Every refusal is a CoreBettingError case.
//
// Unwired: nothing in the program calls it yet; it is built and tested by itself.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assistant/DistributionSizing.h"
#include "assistant/ExecutionVocabulary.h"
#include "foundation/AccountConfiguration.h"
#include "foundation/ActualShare.h"
#include "foundation/AuthoritativeBatch.h"
#include "foundation/BetPlan.h"
#include "foundation/OverviewAllocation.h"
#include "kit/Decimal.h"
#include "kit/Instant.h"

namespace orv::assistant {

// ---- Shared rules of the four steps -------------------------------------------------------------

// Two names denote one account when these are equal: trimmed, NFC, lower-cased.
std::string canonicalAccountName(std::string_view name);
// The canonical names of the texts met in one pass, each worked out once.
class CanonicalNameMemo {
 public:
  const std::string& of(const std::string& name);

 private:
  std::unordered_map<std::string, std::string> names_;
};
// 5 to 12 ASCII digits and nothing else.
bool isValidPeriod(std::string_view period);
// Trimmed, then without a final run of white space followed by "实货金额" ("大 实货金额" is "大").
std::string normalizedItemKey(std::string_view itemKey);
// "orvane20|main|大": product, board and normalised item key.
std::string guardedItemKey(foundation::LotteryProduct lotteryProduct, foundation::Gameplay gameplay,
                           std::string_view itemKey);
// Throws archivedAccount(name), else distributionDisabled(name), when the account may not take part.
void assertDistributionEligible(const foundation::AccountConfiguration& configuration);
// The accounts by instance; throws invalidExpectedAccountSet at the first repeated instance.
std::map<foundation::AccountInstanceID, foundation::AccountConfiguration> accountConfigurationMap(
    const std::vector<foundation::AccountConfiguration>& accounts);
// The accounts of one pass by instance, each account's share made once.
class DistributionAccounts {
 public:
  // Throws invalidExpectedAccountSet at the first repeated instance.
  explicit DistributionAccounts(const std::vector<foundation::AccountConfiguration>& accounts);
  // The account of `instance`, which must exist (else missingAccountInstance), may take part and bear
  // `accountName` (else accountIdentityMismatch).
  const foundation::AccountConfiguration& named(const foundation::AccountInstanceID& instance,
                                                const std::string& accountName);
  // The account's actual share, made at its first use (throws as `ActualShare::make`).
  const foundation::ActualShare& share(const foundation::AccountConfiguration& configuration);

 private:
  std::map<foundation::AccountInstanceID, foundation::AccountConfiguration> byInstance_;
  CanonicalNameMemo names_;
  std::map<foundation::AccountInstanceID, foundation::ActualShare> shares_;
};
// Equal within 0.0000001, a difference of exactly that included.
bool amountsEqual(const kit::Decimal& a, const kit::Decimal& b);

// ---- The four steps ------------------------------------------------------------------------------

struct DistributionBatchGuardBuilder {
  // The guard of the period's allocations over the expected accounts. Allocations of another period,
  // of an account not expected, or naming another account than its instance's are left out.
  static foundation::DistributionBatchGuard build(const std::vector<foundation::OverviewAllocation>& allocations,
                                                  const std::vector<foundation::AccountConfiguration>& expectedAccounts,
                                                  std::string_view period, std::string_view batchID);
};

struct DistributionPlanBuilder {
  // One plan per batch, account, period, product, board and split part, sorted by account name,
  // product, board and plan ID. Without a guard the plans carry no batch; the guard, when given, is
  // attached to every plan.
  static std::vector<foundation::BetPlan> build(const std::vector<foundation::OverviewAllocation>& allocations,
                                                const std::vector<foundation::AccountConfiguration>& accounts,
                                                const std::optional<foundation::DistributionBatchGuard>& batchGuard,
                                                const DistributionSingleLimits& singleLimits,
                                                foundation::ActualShare::RoundingUnit rounding);
};

// What is known of one plan of the batch that was already submitted.
struct SubmittedBatchEvidence {
  std::string account;
  foundation::AccountInstanceID accountInstanceID;
  std::string period;
  foundation::LotteryProduct lotteryProduct = foundation::LotteryProduct::orvane20;
  foundation::Gameplay gameplay = foundation::Gameplay::main;
  std::string batchID;
  ExecutionStatus status = ExecutionStatus::preparing;
  SendEvidence sendEvidence = SendEvidence::definitelyNotSent;
  std::vector<foundation::BetPlanItem> items;

  friend bool operator==(const SubmittedBatchEvidence&, const SubmittedBatchEvidence&) = default;
};

struct DistributionBatchGate {
  // Proves that the plans, with the evidence of accounts that have no plan here, are exactly the
  // batch the guard describes; throws the first violation.
  static void validate(const std::vector<foundation::BetPlan>& plans, const foundation::DistributionBatchGuard& guard,
                       const std::vector<SubmittedBatchEvidence>& existingEvidence = {});
};

struct AuthoritativeBatchPreparer {
  // Locks the plans into a batch named after the first plan's guard, re-proving every plan against
  // the current accounts. `rounding` must be the unit the plans were built with.
  static foundation::AuthoritativeBatch prepare(
      const std::vector<foundation::BetPlan>& plans, const std::vector<foundation::AccountConfiguration>& accounts,
      const std::vector<SubmittedBatchEvidence>& existingEvidence, kit::Instant preparedAt,
      foundation::ActualShare::RoundingUnit rounding = foundation::ActualShare::RoundingUnit::ceilPlusOne);

  // The batch's plans, unchanged, when nothing it depends on changed and it still proves; throws
  // accountConfigurationChanged first, then whatever `prepare` throws, then invalidAuthorityBatchID.
  static std::vector<foundation::BetPlan> validateForSubmission(
      const foundation::AuthoritativeBatch& batch, const std::vector<foundation::AccountConfiguration>& accounts,
      const std::vector<SubmittedBatchEvidence>& existingEvidence = {},
      foundation::ActualShare::RoundingUnit rounding = foundation::ActualShare::RoundingUnit::ceilPlusOne);
};

}  // namespace orv::assistant
