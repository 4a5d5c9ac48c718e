#pragma once

#include <map>
#include <optional>
#include <string>

#include "strategy/StrategyDescriptor.h"
#include "strategy/StrategyPlan.h"
#include "strategy/StrategyRunState.h"

namespace orv::strategy {

// What a strategy machine shows. It has no JSON form. A default snapshot is the empty one that a
// machine without a strategy runtime hands over: no descriptor, stopped, no items, no plan.
struct StrategyMachineSnapshot {
  std::optional<StrategyDescriptor> descriptor;  // the loaded plan source
  StrategyRunState state = StrategyRunState::stopped;
  std::map<std::string, std::string> displayItems;  // labelled values for display
  std::optional<StrategyPlan> currentPlan;          // the plan of the current period

  friend bool operator==(const StrategyMachineSnapshot&, const StrategyMachineSnapshot&) = default;
};

}  // namespace orv::strategy
