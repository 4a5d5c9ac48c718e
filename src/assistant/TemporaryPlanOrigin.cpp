#include "assistant/TemporaryPlanOrigin.h"

namespace orv::assistant {

StrategyInstanceID TemporaryPlanOrigin::temporaryPlanInstanceID(std::string_view digest) {
  return StrategyInstanceID::validating(std::string(globalTemporaryPrefix) + std::string(digest.substr(0, 64)));
}

foundation::PlanSource TemporaryPlanOrigin::source(const StrategyInstanceScope& scope,
                                                   const StrategyInstanceID& instanceID) {
  if (scope.accountInstanceID() == nullptr) return foundation::PlanSource::overview;
  return instanceID.rawValue().starts_with(globalTemporaryPrefix) ? foundation::PlanSource::overview
                                                                  : foundation::PlanSource::account;
}

foundation::PlanSource TemporaryPlanOrigin::source(const ImmutableStrategyPlanDecision& decision) {
  return source(decision.scope, decision.strategyInstanceID);
}

bool TemporaryPlanOrigin::isGlobalTemporaryPlan(const ImmutableStrategyPlanDecision& decision) {
  return decision.strategyInstanceID.rawValue().starts_with(globalTemporaryPrefix);
}

}  // namespace orv::assistant
