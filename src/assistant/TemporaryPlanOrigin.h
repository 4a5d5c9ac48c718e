#pragma once

// Whether a strategy decision's plans come from the global (overview) distribution or from one
// account's own strategy: a global scope, or an account-scoped instance of a global temporary plan
// (its identifier begins with "gtmp-"), is the overview.

#include <string_view>

#include "assistant/StrategyInstanceValues.h"
#include "foundation/BetPlan.h"

namespace orv::assistant {

struct TemporaryPlanOrigin {
  static constexpr std::string_view globalTemporaryPrefix = "gtmp-";

  // "gtmp-" and the digest's first 64 characters, validated as an instance identifier (its error passes).
  static StrategyInstanceID temporaryPlanInstanceID(std::string_view digest);
  static foundation::PlanSource source(const StrategyInstanceScope& scope, const StrategyInstanceID& instanceID);
  static foundation::PlanSource source(const ImmutableStrategyPlanDecision& decision);
  static bool isGlobalTemporaryPlan(const ImmutableStrategyPlanDecision& decision);
};

}  // namespace orv::assistant
