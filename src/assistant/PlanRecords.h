#pragma once

// The plans an account or the global distribution holds while they wait to be executed, and when a
// changed plan takes effect: in the current period, or only from the next one once that period has
// been handed on.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/DistributionSizing.h"
#include "assistant/StrategyInstanceValues.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/BetPlan.h"
#include "foundation/CaseError.h"
#include "foundation/LotteryProduct.h"
#include "foundation/RawValueEnum.h"
#include "kit/Json.h"

namespace orv::assistant {

// ---- Plan effective versions ----------------------------------------------------------------------

struct PlanRuntimeScope {
  struct Global {
    friend bool operator==(const Global&, const Global&) = default;
  };
  static PlanRuntimeScope account(foundation::AccountInstanceID id) { return PlanRuntimeScope{std::move(id)}; }
  static PlanRuntimeScope global() { return PlanRuntimeScope{Global{}}; }

  std::variant<foundation::AccountInstanceID, Global> value;

  const foundation::AccountInstanceID* accountInstanceID() const noexcept {
    return std::get_if<foundation::AccountInstanceID>(&value);
  }
  // "account:<identifier>" or "global".
  std::string persistenceKey() const;

  friend bool operator==(const PlanRuntimeScope&, const PlanRuntimeScope&) = default;
};
// {"account":{"_0":"<identifier>"}} or {"global":{}}; anything but exactly one of the two keys is a type
// mismatch "Invalid number of keys found, expected one.".
kit::json::Value toJson(const PlanRuntimeScope& value);
PlanRuntimeScope fromJson(const kit::json::Value& value, kit::json::Tag<PlanRuntimeScope>);

struct PlanEffectiveNamespace {
  PlanRuntimeScope scope;
  foundation::LotteryProduct product = foundation::LotteryProduct::orvane20;
  AccountRunMode mode = AccountRunMode::custom;

  // "<scope key>|<product>|<mode>", e.g. "global|orvane_disk|strategy".
  std::string persistenceKey() const;

  friend bool operator==(const PlanEffectiveNamespace&, const PlanEffectiveNamespace&) = default;
};
kit::json::Value toJson(const PlanEffectiveNamespace& value);
PlanEffectiveNamespace fromJson(const kit::json::Value& value, kit::json::Tag<PlanEffectiveNamespace>);

// How far the current period has gone.
enum class PlanCurrentPeriodBoundary { mutableBoundary, globalDistributionFrozen, accountDefinitelyNotSent, accountSentOrUnknown };

struct PlanEffectiveVersion {
  static constexpr std::string_view globalNextPeriodMessage = "当期已分销完成，下一期生效！";
  static constexpr std::string_view accountNextPeriodMessage = "当期已提交完成，下一期生效！";

  PlanEffectiveNamespace planNamespace;  // "namespace"
  std::string targetPeriod;
  std::uint64_t planRevision = 0;
  std::string effectiveFromPeriod;
  std::uint64_t boundaryRevision = 0;
  std::optional<std::string> userMessage;

  bool isEffectiveForTargetPeriod() const noexcept { return effectiveFromPeriod == targetPeriod; }

  friend bool operator==(const PlanEffectiveVersion&, const PlanEffectiveVersion&) = default;
};
kit::json::Value toJson(const PlanEffectiveVersion& value);
PlanEffectiveVersion fromJson(const kit::json::Value& value, kit::json::Tag<PlanEffectiveVersion>);

namespace plan_case {
using foundation::error_case::Plain;
}
using PlanEffectiveVersionError =
    foundation::CaseError<plan_case::Plain<"invalidPeriod">, plan_case::Plain<"invalidRevision">,
                          plan_case::Plain<"scopeBoundaryMismatch">, plan_case::Plain<"conflict">>;

struct PlanEffectiveVersionPolicy {
  // A change applies to the target (current) period unless that period was handed on: the global
  // distribution frozen, or the account's submission sent or possibly sent; then it applies from the
  // next period with the matching message. Checks revisions (invalidRevision), then the boundary against
  // the scope (scopeBoundaryMismatch), then, for a deferred change, the period (invalidPeriod).
  static PlanEffectiveVersion resolve(const PlanEffectiveNamespace& planNamespace, const std::string& targetPeriod,
                                      std::uint64_t planRevision, PlanCurrentPeriodBoundary boundary,
                                      std::uint64_t boundaryRevision);
};

// ---- Account pending execution plans ----------------------------------------------------------------

enum class AccountPendingPlanStatus { ready, handoffClaimed, sentOrUnknown };

namespace pending_case {
using foundation::error_case::Plain;
}
using AccountPendingPlanError =
    foundation::CaseError<pending_case::Plain<"invalidDecision">, pending_case::Plain<"conflict">,
                          pending_case::Plain<"currentPeriodImmutable">>;

// The plan one account holds for one product while it waits to be executed.
class AccountPendingExecutionPlan {
 public:
  // invalidDecision unless: the decision is scoped to exactly this account; its target period is 5 to 12
  // ASCII digits; the waiting period is not empty; revision and generation are not 0; there are
  // allocations, all of this account and product; prepared plans (if any) are of this account, product
  // and target period. The target period is the decision's.
  AccountPendingExecutionPlan(AccountProductRuntimeKey accountProductKey, AccountRunMode mode,
                              std::string waitingFactPeriod, std::uint64_t planRevision,
                              std::uint64_t pendingGeneration, ImmutableStrategyPlanDecision decision,
                              std::optional<std::vector<foundation::BetPlan>> preparedPlans,
                              std::optional<std::string> parentDistributionDigest, AccountPendingPlanStatus status);

  const AccountProductRuntimeKey& accountProductKey() const noexcept { return accountProductKey_; }
  AccountRunMode mode() const noexcept { return mode_; }
  const std::string& waitingFactPeriod() const noexcept { return waitingFactPeriod_; }
  const std::string& targetPeriod() const noexcept { return targetPeriod_; }
  std::uint64_t planRevision() const noexcept { return planRevision_; }
  std::uint64_t pendingGeneration() const noexcept { return pendingGeneration_; }
  const ImmutableStrategyPlanDecision& decision() const noexcept { return decision_; }
  const std::optional<std::vector<foundation::BetPlan>>& preparedPlans() const noexcept { return preparedPlans_; }
  const std::optional<std::string>& parentDistributionDigest() const noexcept { return parentDistributionDigest_; }
  AccountPendingPlanStatus status() const noexcept { return status_; }

  // The plan rebuilt through the construction with another status. A plan that was sent, or may have
  // been, stays so: from sentOrUnknown any other status is a conflict, so it is never handed off again.
  AccountPendingExecutionPlan replacingStatus(AccountPendingPlanStatus status) const;

  friend bool operator==(const AccountPendingExecutionPlan&, const AccountPendingExecutionPlan&) = default;

 private:
  friend AccountPendingExecutionPlan fromJson(const kit::json::Value& value,
                                              kit::json::Tag<AccountPendingExecutionPlan>);
  struct Stored {};
  AccountPendingExecutionPlan(Stored, AccountProductRuntimeKey accountProductKey, AccountRunMode mode,
                              std::string waitingFactPeriod, std::string targetPeriod, std::uint64_t planRevision,
                              std::uint64_t pendingGeneration, ImmutableStrategyPlanDecision decision,
                              std::optional<std::vector<foundation::BetPlan>> preparedPlans,
                              std::optional<std::string> parentDistributionDigest, AccountPendingPlanStatus status);

  AccountProductRuntimeKey accountProductKey_;
  AccountRunMode mode_;
  std::string waitingFactPeriod_;
  std::string targetPeriod_;
  std::uint64_t planRevision_;
  std::uint64_t pendingGeneration_;
  ImmutableStrategyPlanDecision decision_;
  std::optional<std::vector<foundation::BetPlan>> preparedPlans_;
  std::optional<std::string> parentDistributionDigest_;
  AccountPendingPlanStatus status_;
};
// Read as stored, without the construction's checks.
kit::json::Value toJson(const AccountPendingExecutionPlan& value);
AccountPendingExecutionPlan fromJson(const kit::json::Value& value, kit::json::Tag<AccountPendingExecutionPlan>);

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::PlanCurrentPeriodBoundary> {
  using E = assistant::PlanCurrentPeriodBoundary;
  static constexpr RawValueTable<E, 4> table{{{{E::mutableBoundary, "mutable"},
                                               {E::globalDistributionFrozen, "globalDistributionFrozen"},
                                               {E::accountDefinitelyNotSent, "accountDefinitelyNotSent"},
                                               {E::accountSentOrUnknown, "accountSentOrUnknown"}}},
                                             "PlanCurrentPeriodBoundary"};
};
template <>
struct RawValues<assistant::AccountPendingPlanStatus> {
  using E = assistant::AccountPendingPlanStatus;
  static constexpr RawValueTable<E, 3> table{
      {{{E::ready, "ready"}, {E::handoffClaimed, "handoffClaimed"}, {E::sentOrUnknown, "sentOrUnknown"}}},
      "AccountPendingPlanStatus"};
};
}  // namespace orv::foundation
