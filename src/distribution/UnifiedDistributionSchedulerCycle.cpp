// Preparing a period's cycle and freezing it into the ledger.

#include <algorithm>
#include <exception>
#include <set>

#include "distribution/DistributionAllocator.h"
#include "distribution/UnifiedDistributionScheduler.h"

namespace orv::distribution {

namespace {

using SchedulerError = UnifiedSchedulerError;

}  // namespace

bool UnifiedDistributionScheduler::accountOrder(const foundation::AccountID& a, const foundation::AccountID& b) {
  return a.rawValue().upperString() < b.rawValue().upperString();
}

// ---- Preparation

asio::awaitable<PreparedUnifiedDistributionCycle> UnifiedDistributionScheduler::prepare(
    strategy::DrawFact draw, DistributionAllocatorSettings settings, std::string replaySeed,
    DistributionCycleID cycleID, kit::Instant evaluatedAt, std::optional<foundation::AccountID> assignedAccountID) {
  return onStrand(doPrepare(shared_from_this(), std::move(draw), std::move(settings), std::move(replaySeed), cycleID,
                            evaluatedAt, std::move(assignedAccountID)));
}

asio::awaitable<PreparedUnifiedDistributionCycle> UnifiedDistributionScheduler::doPrepare(
    Self self, strategy::DrawFact draw, DistributionAllocatorSettings settings, std::string replaySeed,
    DistributionCycleID cycleID, kit::Instant evaluatedAt, std::optional<foundation::AccountID> assignedAccountID) {
  using Frozen = UnifiedSchedulerPhase::Frozen;
  using Collecting = UnifiedSchedulerPhase::Collecting;

  // One account's share re-opens a frozen period.
  if (assignedAccountID && std::holds_alternative<Frozen>(phase_.value) && lease_) {
    phase_ = UnifiedSchedulerPhase::collecting();
    prepared_.reset();
  }
  if (!std::holds_alternative<Collecting>(phase_.value) || !lease_) {
    if (std::holds_alternative<Frozen>(phase_.value)) throw SchedulerError(SchedulerError::PeriodAlreadyFrozen{});
    throw SchedulerError(SchedulerError::NotRunning{});
  }
  const std::uint64_t epoch = runEpoch_;
  OperationScope operation(self);

  const auto makePlan = planSource_.makePlan;
  const auto plan = co_await makePlan(draw);
  if (!plan) throw SchedulerError(SchedulerError::PlanUnavailable{});
  requireRunning(epoch);
  const auto descriptor = planSource_.descriptorNow();
  if (plan->strategyID != descriptor.strategyID() || plan->entries.empty() ||
      !std::all_of(plan->entries.begin(), plan->entries.end(), [&](const strategy::StrategyPlanEntry& entry) {
        return descriptor.supportedProducts().contains(entry.productID);
      })) {
    throw SchedulerError(SchedulerError::PlanUnavailable{});
  }
  const auto& target = plan->targetPeriod;
  if (std::find(closedPeriods_.begin(), closedPeriods_.end(), target) != closedPeriods_.end()) {
    throw SchedulerError(SchedulerError::PeriodClosed{});
  }

  const UnifiedSchedulerPhase before = phase_;
  phase_ = UnifiedSchedulerPhase::collecting(target);
  // A failed preparation gives the phase back, unless a stop or a new start has replaced the run.
  const auto restorePhase = [&] {
    if (runEpoch_ == epoch) phase_ = before;
  };

  if (accountReadPort_) {
    const QuorvelPlatformReadPort port = *accountReadPort_;
    auto requirements = executionRequirements(*plan, settings, port.freshness());
    if (!requirements.isValid(snapshots_->platformFactsContract())) {
      restorePhase();
      co_await port.synchronizeRunState();
      throw SchedulerError(SchedulerError::FrozenFactsMismatch{});
    }
    std::exception_ptr refreshError;
    try {
      co_await port.refresh(target, std::move(requirements));
    } catch (...) {
      refreshError = std::current_exception();
    }
    if (refreshError) {
      restorePhase();
      co_await port.synchronizeRunState();
      std::rethrow_exception(refreshError);
    }
    if (phase_ != UnifiedSchedulerPhase::collecting(target) || !lease_) {
      throw SchedulerError(SchedulerError::NotRunning{});
    }
  }
  requireRunning(epoch);

  const kit::Instant evaluation = accountReadPort_ ? snapshots_->clock().now() : evaluatedAt;
  auto accounts = co_await snapshots_->allSnapshots();
  const DistributionAllocatorRequest request{*plan, std::move(accounts), std::move(settings), std::move(replaySeed),
                                             evaluation};
  auto output = assignedAccountID ? DistributionAllocator::prepareAssigned(request, *assignedAccountID)
                                  : DistributionAllocator::allocate(request);
  requireRunning(epoch);

  std::vector<FrozenDistributionCommand> commands;
  std::size_t expected = 0;
  bool usable = output.planIdentity.has_value() && output.replaySeedDigest.has_value();
  for (const auto& outcome : output.outcomes) {
    const auto* cell = std::get_if<DistributionAllocatedCell>(&outcome);
    if (cell == nullptr) {
      usable = false;
      break;
    }
    expected += cell->commands.size();
    for (const auto& draft : cell->commands) {
      if (auto command = draft.frozenLedgerCommand()) commands.push_back(std::move(*command));
    }
  }
  if (!usable || commands.empty() || commands.size() != expected) {
    restorePhase();
    co_await synchronizeReadPort();
    throw SchedulerError(SchedulerError::AllocationFailed{});
  }

  FrozenDistributionCycleContext context{cycleID,       output.strategyID,    output.strategyInstanceID,
                                         output.targetPeriod, *output.planIdentity, *output.replaySeedDigest};
  PreparedUnifiedDistributionCycle cycle{std::move(context), std::move(output), std::move(commands)};
  prepared_ = cycle;
  co_await record("allocation_prepared", "deterministic");
  co_return cycle;
}

// ---- Freezing

asio::awaitable<PreparedUnifiedDistributionCycle> UnifiedDistributionScheduler::freezePreparedCycle(
    std::optional<kit::Decimal> planTotal) {
  return onStrand(doFreeze(shared_from_this(), std::move(planTotal)));
}

asio::awaitable<PreparedUnifiedDistributionCycle> UnifiedDistributionScheduler::doFreeze(
    Self self, std::optional<kit::Decimal> planTotal) {
  if (!prepared_) throw SchedulerError(SchedulerError::NoPreparedCycle{});
  const PreparedUnifiedDistributionCycle cycle = *prepared_;
  const auto& target = cycle.context.targetPeriod;
  if (phase_ != UnifiedSchedulerPhase::collecting(target) || !lease_) {
    throw SchedulerError(SchedulerError::PeriodAlreadyFrozen{});
  }
  const std::uint64_t epoch = runEpoch_;
  OperationScope operation(self);

  co_await ledger_->createDraftCycle(cycle.context);
  requireRunning(epoch);

  std::vector<foundation::AccountID> accounts;
  for (const auto& command : cycle.commands) accounts.push_back(command.accountID);
  std::sort(accounts.begin(), accounts.end(), accountOrder);
  accounts.erase(std::unique(accounts.begin(), accounts.end()), accounts.end());
  for (const auto& accountID : accounts) {
    const auto snapshot = co_await snapshots_->snapshot(accountID);
    if (!snapshot) throw SchedulerError(SchedulerError::FrozenFactsMismatch{});
    co_await ledger_->registerAccount(snapshot->identity, snapshot->connection == AccountConnectionState::online,
                                      snapshot->userParticipation == UserParticipationState::disabled);
  }
  co_await ledger_->freezeCycle(cycle.context, cycle.commands, std::move(planTotal));
  requireRunning(epoch);

  std::erase_if(frozenCycles_, [&](const auto& entry) { return entry.second.context.targetPeriod != target; });
  frozenCycles_.insert_or_assign(cycle.context.cycleID, cycle);
  phase_ = UnifiedSchedulerPhase::frozen(target);
  co_await synchronizeReadPort();
  co_await record("cycle_frozen", "atomic");
  co_return cycle;
}

// ---- Period close

asio::awaitable<void> UnifiedDistributionScheduler::closePeriod(foundation::PeriodID period) {
  return onStrand(doClosePeriod(shared_from_this(), std::move(period)));
}

asio::awaitable<void> UnifiedDistributionScheduler::doClosePeriod(Self, foundation::PeriodID period) {
  const auto active = phase_.period();
  if (!active || *active != period) throw SchedulerError(SchedulerError::PeriodClosed{});
  const bool paused = phase_.isPaused();
  std::erase_if(frozenCycles_, [&](const auto& entry) { return entry.second.context.targetPeriod == period; });
  closedPeriods_.push_back(period);
  if (closedPeriods_.size() > kClosedPeriodsKept) {
    closedPeriods_.erase(closedPeriods_.begin(),
                         closedPeriods_.begin() + static_cast<std::ptrdiff_t>(closedPeriods_.size() - kClosedPeriodsKept));
  }
  prepared_.reset();
  if (lease_) {
    phase_ = paused ? UnifiedSchedulerPhase::paused() : UnifiedSchedulerPhase::collecting();
  } else {
    traceStop("closePeriod");
    phase_ = UnifiedSchedulerPhase::stopped();
  }
  co_await synchronizeReadPort();
  co_await record("period_closed", "explicit");
}

}  // namespace orv::distribution
