#include "assistant/PlanRecords.h"

#include <charconv>
#include <limits>

#include "assistant/AuthoritativeDistribution.h"
#include "assistant/ExecutionVocabulary.h"
#include "kit/Text.h"

namespace orv::assistant {

namespace {

// The successor of one or more ASCII digits below 2^64 − 1, without leading zeros.
std::string planPeriodSuccessor(std::string_view period) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(period.data(), period.data() + period.size(), value);
  if (!kit::text::isAsciiDigits(period) || ec != std::errc() || end != period.data() + period.size() ||
      value == std::numeric_limits<std::uint64_t>::max()) {
    throw PlanEffectiveVersionError(plan_case::Plain<"invalidPeriod">{});
  }
  return std::to_string(value + 1);
}

}  // namespace

std::string PlanRuntimeScope::persistenceKey() const {
  if (const auto* account = accountInstanceID()) return "account:" + account->rawValue();
  return "global";
}

kit::json::Value toJson(const PlanRuntimeScope& value) {
  kit::json::Value object = kit::json::Value::object();
  if (const auto* account = value.accountInstanceID()) {
    object.set("account", kit::json::ObjectWriter().field("_0", *account).take());
  } else {
    object.set("global", kit::json::Value::object());
  }
  return object;
}

PlanRuntimeScope fromJson(const kit::json::Value& value, kit::json::Tag<PlanRuntimeScope>) {
  const kit::json::ObjectReader r(value);
  if (r.has("account") == r.has("global")) {
    throw kit::json::Error(kit::json::ErrorCode::typeMismatch, "", "Invalid number of keys found, expected one.");
  }
  if (r.has("account")) {
    try {
      const kit::json::ObjectReader nested(*r.find("account"));
      return PlanRuntimeScope::account(nested.required<foundation::AccountInstanceID>("_0"));
    } catch (const kit::json::Error& e) {
      throw e.inKey("account");
    }
  }
  try {
    const kit::json::ObjectReader nested(*r.find("global"));
  } catch (const kit::json::Error& e) {
    throw e.inKey("global");
  }
  return PlanRuntimeScope::global();
}

std::string PlanEffectiveNamespace::persistenceKey() const {
  return scope.persistenceKey() + "|" + std::string(foundation::toString(product)) + "|" +
         std::string(foundation::toString(mode));
}

kit::json::Value toJson(const PlanEffectiveNamespace& value) {
  return kit::json::ObjectWriter()
      .field("scope", value.scope)
      .field("product", foundation::toJson(value.product))
      .field("mode", foundation::toJson(value.mode))
      .take();
}

PlanEffectiveNamespace fromJson(const kit::json::Value& value, kit::json::Tag<PlanEffectiveNamespace>) {
  const kit::json::ObjectReader r(value);
  return PlanEffectiveNamespace{r.required<PlanRuntimeScope>("scope"), r.required<foundation::LotteryProduct>("product"),
                                r.required<AccountRunMode>("mode")};
}

kit::json::Value toJson(const PlanEffectiveVersion& value) {
  return kit::json::ObjectWriter()
      .field("namespace", value.planNamespace)
      .field("targetPeriod", value.targetPeriod)
      .field("planRevision", value.planRevision)
      .field("effectiveFromPeriod", value.effectiveFromPeriod)
      .field("boundaryRevision", value.boundaryRevision)
      .field("userMessage", value.userMessage)
      .take();
}

PlanEffectiveVersion fromJson(const kit::json::Value& value, kit::json::Tag<PlanEffectiveVersion>) {
  const kit::json::ObjectReader r(value);
  return PlanEffectiveVersion{r.required<PlanEffectiveNamespace>("namespace"), r.required<std::string>("targetPeriod"),
                              r.required<std::uint64_t>("planRevision"),
                              r.required<std::string>("effectiveFromPeriod"),
                              r.required<std::uint64_t>("boundaryRevision"),
                              r.optional<std::string>("userMessage")};
}

PlanEffectiveVersion PlanEffectiveVersionPolicy::resolve(const PlanEffectiveNamespace& planNamespace,
                                                         const std::string& targetPeriod, std::uint64_t planRevision,
                                                         PlanCurrentPeriodBoundary boundary,
                                                         std::uint64_t boundaryRevision) {
  using B = PlanCurrentPeriodBoundary;
  if (planRevision == 0 || boundaryRevision == 0) throw PlanEffectiveVersionError(plan_case::Plain<"invalidRevision">{});
  const bool account = planNamespace.scope.accountInstanceID() != nullptr;
  std::optional<std::string_view> message;
  switch (boundary) {
    case B::mutableBoundary:
      break;
    case B::globalDistributionFrozen:
      if (account) throw PlanEffectiveVersionError(plan_case::Plain<"scopeBoundaryMismatch">{});
      message = PlanEffectiveVersion::globalNextPeriodMessage;
      break;
    case B::accountDefinitelyNotSent:
    case B::accountSentOrUnknown:
      if (!account) throw PlanEffectiveVersionError(plan_case::Plain<"scopeBoundaryMismatch">{});
      if (boundary == B::accountSentOrUnknown) message = PlanEffectiveVersion::accountNextPeriodMessage;
      break;
  }
  std::string effective = message ? planPeriodSuccessor(targetPeriod) : targetPeriod;
  return PlanEffectiveVersion{planNamespace,
                              targetPeriod,
                              planRevision,
                              std::move(effective),
                              boundaryRevision,
                              message ? std::optional<std::string>(*message) : std::nullopt};
}

// ---- Account pending execution plans ------------------------------------------------------------------

AccountPendingExecutionPlan::AccountPendingExecutionPlan(
    AccountProductRuntimeKey accountProductKey, AccountRunMode mode, std::string waitingFactPeriod,
    std::uint64_t planRevision, std::uint64_t pendingGeneration, ImmutableStrategyPlanDecision decision,
    std::optional<std::vector<foundation::BetPlan>> preparedPlans, std::optional<std::string> parentDistributionDigest,
    AccountPendingPlanStatus status)
    : accountProductKey_(std::move(accountProductKey)),
      mode_(mode),
      waitingFactPeriod_(std::move(waitingFactPeriod)),
      targetPeriod_(decision.targetPeriod),
      planRevision_(planRevision),
      pendingGeneration_(pendingGeneration),
      decision_(std::move(decision)),
      preparedPlans_(std::move(preparedPlans)),
      parentDistributionDigest_(std::move(parentDistributionDigest)),
      status_(status) {
  const auto& account = accountProductKey_.accountID;
  const auto product = accountProductKey_.product;
  const auto* scoped = decision_.scope.accountInstanceID();
  bool valid = scoped != nullptr && *scoped == account;
  // Any Unicode numeric character would pass here ("١٢٣٤٥", or nothing at all) and build a plan no period
  // reading accepts: the target period is an ASCII period number.
  valid = valid && isValidPeriod(targetPeriod_);
  valid = valid && !waitingFactPeriod_.empty() && planRevision_ != 0 && pendingGeneration_ != 0;
  valid = valid && !decision_.allocations.empty();
  for (const auto& allocation : decision_.allocations)
    valid = valid && allocation.accountInstanceID == account && allocation.lotteryProduct == product;
  if (preparedPlans_) {
    for (const auto& plan : *preparedPlans_) {
      valid = valid && plan.accountInstanceID == account && plan.lotteryProduct == product &&
              plan.period == targetPeriod_;
    }
  }
  if (!valid) throw AccountPendingPlanError(pending_case::Plain<"invalidDecision">{});
}

AccountPendingExecutionPlan::AccountPendingExecutionPlan(
    Stored, AccountProductRuntimeKey accountProductKey, AccountRunMode mode, std::string waitingFactPeriod,
    std::string targetPeriod, std::uint64_t planRevision, std::uint64_t pendingGeneration,
    ImmutableStrategyPlanDecision decision, std::optional<std::vector<foundation::BetPlan>> preparedPlans,
    std::optional<std::string> parentDistributionDigest, AccountPendingPlanStatus status)
    : accountProductKey_(std::move(accountProductKey)),
      mode_(mode),
      waitingFactPeriod_(std::move(waitingFactPeriod)),
      targetPeriod_(std::move(targetPeriod)),
      planRevision_(planRevision),
      pendingGeneration_(pendingGeneration),
      decision_(std::move(decision)),
      preparedPlans_(std::move(preparedPlans)),
      parentDistributionDigest_(std::move(parentDistributionDigest)),
      status_(status) {}

AccountPendingExecutionPlan AccountPendingExecutionPlan::replacingStatus(AccountPendingPlanStatus status) const {
  if (status_ == AccountPendingPlanStatus::sentOrUnknown && status != AccountPendingPlanStatus::sentOrUnknown)
    throw AccountPendingPlanError(pending_case::Plain<"conflict">{});
  return AccountPendingExecutionPlan(accountProductKey_, mode_, waitingFactPeriod_, planRevision_, pendingGeneration_,
                                     decision_, preparedPlans_, parentDistributionDigest_, status);
}

kit::json::Value toJson(const AccountPendingExecutionPlan& value) {
  std::optional<kit::json::Value> prepared;
  if (value.preparedPlans()) {
    kit::json::Array plans;
    for (const auto& plan : *value.preparedPlans()) plans.push_back(foundation::toJson(plan));
    prepared = kit::json::Value::array(std::move(plans));
  }
  return kit::json::ObjectWriter()
      .field("accountProductKey", value.accountProductKey())
      .field("mode", foundation::toJson(value.mode()))
      .field("waitingFactPeriod", value.waitingFactPeriod())
      .field("targetPeriod", value.targetPeriod())
      .field("planRevision", value.planRevision())
      .field("pendingGeneration", value.pendingGeneration())
      .field("decision", value.decision())
      .field("preparedPlans", prepared)
      .field("parentDistributionDigest", value.parentDistributionDigest())
      .field("status", foundation::toJson(value.status()))
      .take();
}

AccountPendingExecutionPlan fromJson(const kit::json::Value& value, kit::json::Tag<AccountPendingExecutionPlan>) {
  const kit::json::ObjectReader r(value);
  return AccountPendingExecutionPlan(
      AccountPendingExecutionPlan::Stored{}, r.required<AccountProductRuntimeKey>("accountProductKey"),
      r.required<AccountRunMode>("mode"), r.required<std::string>("waitingFactPeriod"),
      r.required<std::string>("targetPeriod"), r.required<std::uint64_t>("planRevision"),
      r.required<std::uint64_t>("pendingGeneration"), r.required<ImmutableStrategyPlanDecision>("decision"),
      r.optional<std::vector<foundation::BetPlan>>("preparedPlans"),
      r.optional<std::string>("parentDistributionDigest"), r.required<AccountPendingPlanStatus>("status"));
}

}  // namespace orv::assistant
