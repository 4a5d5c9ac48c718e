#pragma once

#include <vector>

#include "distribution/AccountDistributionSnapshot.h"
#include "strategy/StrategyPlan.h"

namespace orv::distribution {

// The inputs of one distribution cycle: the plan and the account snapshots, in the order given.
struct DistributionCycleInput {
  strategy::StrategyPlan plan;
  std::vector<AccountDistributionSnapshot> accounts;

  friend bool operator==(const DistributionCycleInput&, const DistributionCycleInput&) = default;
};

}  // namespace orv::distribution
