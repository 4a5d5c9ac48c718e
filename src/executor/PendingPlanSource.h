#pragma once

// The plan source of the user's unified distribution scheduler: the hub plan of the period being
// distributed, deposited just before the scheduler prepares and taken back by its prepare step.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "distribution/UnifiedSchedulerModels.h"
#include "foundation/TextIdentifier.h"
#include "kit/Actor.h"
#include "strategy/DrawFact.h"
#include "strategy/StrategyDescriptor.h"
#include "strategy/StrategyPlan.h"

namespace orv::executor {

// An actor held by shared_ptr. The descriptor lives under its own lock, so the scheduler reads it
// from any thread without waiting for the actor.
class PendingPlanSource final : public kit::Actor, public std::enable_shared_from_this<PendingPlanSource> {
 public:
  // "00000000-0000-4000-8000-000000000028".
  static foundation::StrategyID hubStrategyID();
  // The descriptor before any deposit: the hub strategy, contract 1, "中转站计划", both products.
  static strategy::StrategyDescriptor hubPlanDescriptor();

  static std::shared_ptr<PendingPlanSource> create(asio::any_io_executor executor);

  // A copy of the current descriptor; any thread.
  strategy::StrategyDescriptor descriptor() const;

  // Keeps `plan` for the draw of `period` (the draw's period, not the plan's target) and describes it:
  // its strategy, contract 1, `name`, the products of its entries.
  asio::awaitable<void> set(strategy::StrategyPlan plan, foundation::PeriodID period, std::string name);
  // The kept plan when it was deposited for `draw`'s period, else nothing; the plan stays kept.
  asio::awaitable<std::optional<strategy::StrategyPlan>> makePlan(strategy::DrawFact draw);

  // The scheduler's port onto this source: the descriptor as it is now, and makePlan (holding the
  // source alive while a call runs).
  distribution::StrategyPlanSource port();

 private:
  explicit PendingPlanSource(asio::any_io_executor executor);

  class DescriptorBox {
   public:
    explicit DescriptorBox(strategy::StrategyDescriptor value) : value_(std::move(value)) {}
    strategy::StrategyDescriptor current() const {
      std::lock_guard guard(lock_);
      return value_;
    }
    void replace(strategy::StrategyDescriptor value) {
      std::lock_guard guard(lock_);
      value_ = std::move(value);
    }

   private:
    mutable std::mutex lock_;
    strategy::StrategyDescriptor value_;
  };

  struct Pending {
    foundation::PeriodID period;
    strategy::StrategyPlan plan;
  };

  asio::awaitable<void> doSet(std::shared_ptr<PendingPlanSource> self, strategy::StrategyPlan plan,
                              foundation::PeriodID period, std::string name);
  asio::awaitable<std::optional<strategy::StrategyPlan>> doMakePlan(std::shared_ptr<PendingPlanSource> self,
                                                                    strategy::DrawFact draw);

  std::optional<Pending> pending_;  // on the strand only
  DescriptorBox box_;
};

}  // namespace orv::executor
