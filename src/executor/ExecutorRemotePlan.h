#pragma once

// A strategy plan as it reaches the scheduler machine over the hub: the message of type "plan" read
// field by field into a plan for the distribution cycle, or refused whole.

#include <cstdint>
#include <string>

#include "strategy/StrategyPlan.h"

namespace orv::hub {
struct HubMessage;
}

namespace orv::executor {

class ExecutorRemotePlan {
 public:
  ExecutorRemotePlan(strategy::StrategyPlan plan, std::int64_t drawPeriod, std::string name)
      : plan_(std::move(plan)), drawPeriod_(drawPeriod), name_(std::move(name)) {}

  // Checks every field and builds the plan, or throws distributor::DistributorWireError::invalid with
  // "plan" (envelope, identifiers, product, items list), "draw_period" or "items" (one element). An
  // `assigned` plan is one the hub aggregated for one account (role and node "hub", source
  // "hub_aggregate"); otherwise it comes straight from a strategy machine (role "strategy").
  // Pure: reads only its arguments.
  static ExecutorRemotePlan decode(const hub::HubMessage& message, bool assigned);

  const strategy::StrategyPlan& plan() const noexcept { return plan_; }
  // The draw the plan follows: always the target period's number minus one.
  std::int64_t drawPeriod() const noexcept { return drawPeriod_; }
  const std::string& name() const noexcept { return name_; }

  friend bool operator==(const ExecutorRemotePlan&, const ExecutorRemotePlan&) = default;

 private:
  strategy::StrategyPlan plan_;
  std::int64_t drawPeriod_;
  std::string name_;
};

}  // namespace orv::executor
