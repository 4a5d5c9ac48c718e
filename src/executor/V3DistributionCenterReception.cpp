// Reception of the hub's plans: the gates in front of period distribution and, in the assigned-plans
// mode, the preparation lock that lets plans through one at a time in arrival order.

#include <exception>
#include <utility>

#include "executor/V3DistributionCenter.h"
#include "kit/AsyncNotifier.h"
#include "kit/Error.h"

namespace orv::executor {

// One reception waiting for the lock. The leaving holder hands the lock over by setting `granted`,
// so a newcomer can never take it in between.
struct V3DistributionCenter::PreparationWaiter {
  bool granted = false;
  kit::AsyncNotifier notifier;
};

asio::awaitable<std::optional<distribution::DistributionCycleID>> V3DistributionCenter::receiveRemotePlan(
    strategy::StrategyPlan plan, strategy::DrawFact draw, std::string name, bool manualStart,
    std::optional<foundation::AccountID> accountID) {
  auto self = shared_from_this();
  return onStrand(self->doReceiveRemotePlan(self, std::move(plan), std::move(draw), std::move(name), manualStart,
                                            std::move(accountID)));
}

asio::awaitable<void> V3DistributionCenter::takePreparationLock(Self self) {
  if (!self->preparationLocked_) {
    self->preparationLocked_ = true;
    co_return;
  }
  auto waiter = std::make_shared<PreparationWaiter>();
  self->preparationWaiters_.push_back(waiter);
  std::exception_ptr failure;
  try {
    while (!waiter->granted) {
      const auto seen = waiter->notifier.generation();
      if (waiter->granted) break;
      co_await waiter->notifier.waitChange(seen);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // The caller went away while waiting: a lock already handed over passes on, else the place in the
  // queue is given up, so that the lock never stays with nobody.
  if (waiter->granted) {
    self->releasePreparationLock();
  } else {
    std::erase(self->preparationWaiters_, waiter);
  }
  std::rethrow_exception(failure);
}

void V3DistributionCenter::releasePreparationLock() {
  if (preparationWaiters_.empty()) {
    preparationLocked_ = false;
    return;
  }
  auto first = std::move(preparationWaiters_.front());
  preparationWaiters_.pop_front();
  first->granted = true;
  first->notifier.notifyAll();
}

asio::awaitable<std::optional<distribution::DistributionCycleID>> V3DistributionCenter::doReceiveRemotePlan(
    Self self, strategy::StrategyPlan plan, strategy::DrawFact draw, std::string name, bool manualStart,
    std::optional<foundation::AccountID> accountID) {
  // 1-2
  const bool assigned = self->assignedPlansOnly();
  if (assigned && !accountID) co_return std::nullopt;
  const auto generation = co_await self->scheduler_->executionGeneration();
  // 3: the lock, in the assigned-plans mode.
  if (assigned) co_await self->takePreparationLock(self);

  // 4: every way out clears the cycle this reception started, then releases the lock. The center is
  // held weakly here: the distribution gives it up across its long waits.
  struct Leave {
    Weak center;
    bool assigned;
    bool startedCycle = false;
    ~Leave() {
      const auto c = center.lock();
      if (!c) return;
      if (startedCycle) c->cycleInProgress_ = false;
      if (assigned) c->releasePreparationLock();
    }
  } leave{self, assigned};

  // 5-7: the gates.
  if (!co_await self->scheduler_->isExecutionCurrent(generation) || self->cycleInProgress_) co_return std::nullopt;
  const auto onSale = co_await self->ports_.currentMarketPeriod();
  if (!onSale || *onSale != plan.targetPeriod.rawValue()) co_return std::nullopt;
  if (self->cycleInProgress_) co_return std::nullopt;
  self->assignedAccountID_ = accountID;
  self->cycleInProgress_ = true;
  leave.startedCycle = true;
  self->remotePlanName_ = std::move(name);

  // 8-10
  co_return co_await distribute(std::move(self), std::move(plan), std::move(draw), manualStart);
}

asio::awaitable<bool> V3DistributionCenter::hasHandedPlan(Self self, std::string period) {
  if (self->handedPeriods_.contains(period)) co_return true;
  const auto id = foundation::PeriodID::make(period);
  if (!id) co_return false;
  std::exception_ptr failure;
  try {
    co_return co_await self->ledger_->hasFrozenCycle(*id);
  } catch (...) {
    failure = std::current_exception();
  }
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
  co_return false;
}

}  // namespace orv::executor
