#include "distribution/AccountPlatformReadProductionWiring.h"

#include <utility>

#include "kit/Text.h"

namespace orv::distribution {

using foundation::AccountFactsRequestPhase;
using foundation::AccountID;
using foundation::AccountSessionIdentity;
using EventCode = AccountPlatformReadWiringEventCode;

std::shared_ptr<AccountPlatformReadProductionWiring> AccountPlatformReadProductionWiring::create(
    asio::any_io_executor executor, foundation::UserID userID, std::shared_ptr<AccountReadSessionRuntime> sessions,
    std::shared_ptr<AccountReadSchedulerAuthority> scheduler, std::shared_ptr<AccountStateSnapshotStore> snapshots,
    std::shared_ptr<AccountPlatformReadWiringEventRecording> events) {
  if (!snapshots || !scheduler || !sessions || !events || snapshots->boundUserID() != userID ||
      scheduler->userID() != userID || scheduler->snapshots() != snapshots) {
    throw AccountPlatformReadWiringError(Failure::userScopeMismatch);
  }
  return std::shared_ptr<AccountPlatformReadProductionWiring>(new AccountPlatformReadProductionWiring(
      std::move(executor), userID, std::move(sessions), std::move(scheduler), std::move(snapshots), std::move(events)));
}

AccountPlatformReadProductionWiring::AccountPlatformReadProductionWiring(
    asio::any_io_executor executor, foundation::UserID userID, std::shared_ptr<AccountReadSessionRuntime> sessions,
    std::shared_ptr<AccountReadSchedulerAuthority> scheduler, std::shared_ptr<AccountStateSnapshotStore> snapshots,
    std::shared_ptr<AccountPlatformReadWiringEventRecording> events)
    : executor_(std::move(executor)),
      userID_(userID),
      snapshots_(std::move(snapshots)),
      coordinator_(AccountInitialFactsCoordinator::create(snapshots_->strand().get_inner_executor(), snapshots_)),
      sessions_(std::move(sessions)),
      scheduler_(std::move(scheduler)),
      events_(std::move(events)) {}

// --- private helpers ------------------------------------------------------------------------------------

bool AccountPlatformReadProductionWiring::isCurrent(const Binding& binding) const {
  const auto found = bindings_.find(binding.identity.accountID);
  return found != bindings_.end() && found->second.authorizationAttemptID == binding.authorizationAttemptID &&
         found->second.identity == binding.identity;
}

std::optional<AccountPlatformReadProductionWiring::Binding> AccountPlatformReadProductionWiring::bindingOf(
    const AccountID& accountID) const {
  const auto found = bindings_.find(accountID);
  if (found == bindings_.end()) return std::nullopt;
  return found->second;
}

asio::awaitable<void> AccountPlatformReadProductionWiring::record(EventCode code, Binding binding,
                                                                  std::optional<std::string> reason) {
  std::optional<std::string_view> reasonText;
  if (reason) reasonText = *reason;
  co_await events_->record(AccountPlatformReadWiringEvent::make(
      code, userID_, binding.identity.accountID, binding.identity.generation, binding.identity.sessionInstanceID,
      binding.authorizationAttemptID, reasonText));
}

asio::awaitable<void> AccountPlatformReadProductionWiring::reject(AccountID accountID, Failure reason) {
  co_await events_->record(AccountPlatformReadWiringEvent::make(EventCode::operationRejected, userID_, accountID,
                                                                std::nullopt, std::nullopt, std::nullopt,
                                                                toString(reason)));
}

std::string AccountPlatformReadProductionWiring::requestOutcome(
    const std::optional<foundation::AccountFactsRequestState>& state) {
  if (!state) return "missing";
  return std::visit(
      [](const auto& phase) -> std::string {
        using Phase = std::decay_t<decltype(phase)>;
        if constexpr (std::is_same_v<Phase, AccountFactsRequestPhase::InFlight>) return "in_flight";
        if constexpr (std::is_same_v<Phase, AccountFactsRequestPhase::Succeeded>) return "succeeded";
        if constexpr (std::is_same_v<Phase, AccountFactsRequestPhase::Cancelled>) return "cancelled";
        if constexpr (std::is_same_v<Phase, AccountFactsRequestPhase::TimedOut>) return "timed_out";
        if constexpr (std::is_same_v<Phase, AccountFactsRequestPhase::Superseded>) return "superseded";
        if constexpr (std::is_same_v<Phase, AccountFactsRequestPhase::Failed>) {
          return kit::text::graphemePrefix(phase.reasonCode, 64);
        }
        return "missing";
      },
      state->phase.value);
}

// --- run state ------------------------------------------------------------------------------------------

asio::awaitable<void> AccountPlatformReadProductionWiring::synchronizeSchedulerRunState() {
  return confined(doSynchronize(shared_from_this()));
}

asio::awaitable<void> AccountPlatformReadProductionWiring::doSynchronize(Alive) {
  const DistributionRuntimeSnapshot runtime = co_await scheduler_->runtimeSnapshot();
  co_await coordinator_->setDistributionRunState(runtime.state);
  if (scheduler_->userID() != userID_ || scheduler_->snapshots() != snapshots_) {
    throw AccountPlatformReadWiringError(Failure::schedulerScopeMismatch);
  }
}

// --- login and display reads ----------------------------------------------------------------------------

asio::awaitable<AccountSessionIdentity> AccountPlatformReadProductionWiring::loginAndStartInitialRead(
    AccountID accountID, kit::Uuid authorizationAttemptID, kit::Clock::Duration timeout) {
  return confined(doLogin(shared_from_this(), accountID, authorizationAttemptID, timeout));
}

asio::awaitable<AccountSessionIdentity> AccountPlatformReadProductionWiring::doLogin(Alive, AccountID accountID,
                                                                                     kit::Uuid attempt,
                                                                                     kit::Clock::Duration timeout) {
  co_await doSynchronize(nullptr);
  const auto port = co_await sessions_->login(userID_, accountID, attempt);
  if (!port || port->identity.userID != userID_ || port->identity.accountID != accountID) {
    co_await reject(accountID, Failure::userScopeMismatch);
    throw AccountPlatformReadWiringError(Failure::userScopeMismatch);
  }
  const Binding binding{attempt, port->identity, port};
  bindings_.insert_or_assign(accountID, binding);
  co_await record(EventCode::sessionBound, binding, std::nullopt);

  const foundation::AccountLoginSucceededEvent event{binding.identity, snapshots_->clock().now()};
  const bool started = co_await coordinator_->handleLoginSucceeded(event, port, timeout);
  if (started && isCurrent(binding)) {
    co_await record(EventCode::initialReadStarted, binding, std::nullopt);
    co_return binding.identity;
  }

  const bool wasCurrent = isCurrent(binding);
  if (wasCurrent) bindings_.erase(accountID);
  co_await coordinator_->invalidateSession(binding.identity);
  if (wasCurrent) {
    try {
      co_await sessions_->logout(userID_, accountID);
    } catch (...) {
      // The login has failed either way.
    }
  }
  co_await reject(accountID, Failure::snapshotRejected);
  throw AccountPlatformReadWiringError(Failure::snapshotRejected);
}

asio::awaitable<AccountDistributionSnapshot> AccountPlatformReadProductionWiring::waitForInitialRead(
    AccountID accountID) {
  return confined(doWaitForInitialRead(shared_from_this(), accountID));
}

asio::awaitable<AccountDistributionSnapshot> AccountPlatformReadProductionWiring::doWaitForInitialRead(
    Alive, AccountID accountID) {
  const auto binding = bindingOf(accountID);
  if (!binding) throw AccountPlatformReadWiringError(Failure::sessionUnavailable);
  co_await coordinator_->waitForRefresh(accountID, std::nullopt);
  if (!isCurrent(*binding)) throw AccountPlatformReadWiringError(Failure::sessionSuperseded);
  const auto snapshot = co_await snapshots_->snapshot(accountID);
  if (!snapshot || snapshot->identity != binding->identity) {
    throw AccountPlatformReadWiringError(Failure::sessionSuperseded);
  }
  co_await record(EventCode::initialReadCompleted, *binding, requestOutcome(snapshot->initialDisplayRequest));
  co_return *snapshot;
}

asio::awaitable<AccountDistributionSnapshot> AccountPlatformReadProductionWiring::refreshDisplayFacts(
    AccountID accountID, kit::Clock::Duration timeout) {
  return confined(doRefreshDisplay(shared_from_this(), accountID, timeout));
}

asio::awaitable<AccountDistributionSnapshot> AccountPlatformReadProductionWiring::doRefreshDisplay(
    Alive alive, AccountID accountID, kit::Clock::Duration timeout) {
  const auto binding = bindingOf(accountID);
  if (!binding) throw AccountPlatformReadWiringError(Failure::sessionUnavailable);
  if (!co_await coordinator_->refreshInitialDisplay(binding->identity, binding->port, timeout)) {
    throw AccountPlatformReadWiringError(Failure::refreshRejected);
  }
  co_return co_await doWaitForInitialRead(std::move(alive), accountID);
}

// --- execution reads ------------------------------------------------------------------------------------

asio::awaitable<AccountParticipationDecision> AccountPlatformReadProductionWiring::refreshExecutionFacts(
    AccountID accountID, foundation::PeriodID expectedTargetPeriod,
    foundation::AccountExecutionFactsRequirements requirements, kit::Clock::Duration timeout) {
  return confined(doRefreshExecution(shared_from_this(), accountID, std::move(expectedTargetPeriod),
                                     std::move(requirements), timeout));
}

asio::awaitable<AccountParticipationDecision> AccountPlatformReadProductionWiring::doRefreshExecution(
    Alive, AccountID accountID, foundation::PeriodID expected, foundation::AccountExecutionFactsRequirements req,
    kit::Clock::Duration timeout) {
  const DistributionFreezeBoundary readBoundary = co_await scheduler_->accountReadBoundary(expected, false);
  co_await coordinator_->setDistributionRunState(DistributionRuntimeState::running);
  const auto binding = bindingOf(accountID);
  if (!binding) throw AccountPlatformReadWiringError(Failure::sessionUnavailable);
  if (!co_await coordinator_->refreshExecutionFacts(binding->identity, binding->port, readBoundary.targetPeriod,
                                                    std::move(req), timeout)) {
    throw AccountPlatformReadWiringError(Failure::refreshRejected);
  }
  co_await coordinator_->waitForRefresh(accountID, std::nullopt);
  const auto requireCurrent = [&] {
    if (!isCurrent(*binding)) throw AccountPlatformReadWiringError(Failure::sessionSuperseded);
  };
  requireCurrent();

  // A decision counts only when the boundary was the same just before and just after it was made.
  DistributionFreezeBoundary candidate = co_await scheduler_->accountReadBoundary(expected, false);
  std::optional<AccountParticipationDecision> taken;
  for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
    requireCurrent();
    const auto decision = co_await snapshots_->participationDecision(binding->identity, candidate);
    if (!decision) throw AccountPlatformReadWiringError(Failure::sessionSuperseded);
    requireCurrent();
    const DistributionFreezeBoundary confirming = co_await scheduler_->accountReadBoundary(expected, false);
    requireCurrent();
    if (confirming == candidate) {
      taken = decision;
    } else {
      candidate = confirming;
    }
  }
  if (!taken) throw AccountPlatformReadWiringError(Failure::refreshRejected);

  const auto snapshot = co_await snapshots_->snapshot(accountID);
  requireCurrent();
  co_await record(EventCode::executionReadCompleted, *binding,
                  requestOutcome(snapshot ? snapshot->executionRequest : std::nullopt));
  co_return *taken;
}

asio::awaitable<AccountPlatformReadProductionWiring::DecisionMap>
AccountPlatformReadProductionWiring::refreshExecutionFactsForScheduler(
    foundation::PeriodID expectedTargetPeriod, foundation::AccountExecutionFactsRequirements requirements,
    kit::Clock::Duration timeout) {
  return confined(
      doRefreshForScheduler(shared_from_this(), std::move(expectedTargetPeriod), std::move(requirements), timeout));
}

asio::awaitable<AccountPlatformReadProductionWiring::DecisionMap> AccountPlatformReadProductionWiring::doRefreshForScheduler(
    Alive, foundation::PeriodID expected, foundation::AccountExecutionFactsRequirements req,
    kit::Clock::Duration timeout) {
  const DistributionFreezeBoundary readBoundary = co_await scheduler_->accountReadBoundary(expected, true);
  co_await coordinator_->setDistributionRunState(DistributionRuntimeState::running);
  std::vector<Binding> listed;  // in ascending account order, whatever happens to the bindings meanwhile
  for (const auto& [account, binding] : bindings_) listed.push_back(binding);

  for (const Binding& binding : listed) {
    if (!isCurrent(binding)) continue;
    co_await coordinator_->refreshExecutionFacts(binding.identity, binding.port, readBoundary.targetPeriod, req,
                                                 timeout);
  }
  co_await coordinator_->waitForAllRefreshes();
  const DistributionFreezeBoundary decisionBoundary = co_await scheduler_->accountReadBoundary(expected, true);

  DecisionMap decisions;
  for (const Binding& binding : listed) {
    if (!isCurrent(binding)) continue;
    const auto decision = co_await snapshots_->participationDecision(binding.identity, decisionBoundary);
    if (!decision) continue;
    decisions.insert_or_assign(binding.identity.accountID, *decision);
    const auto snapshot = co_await snapshots_->snapshot(binding.identity.accountID);
    co_await record(EventCode::executionReadCompleted, binding,
                    requestOutcome(snapshot ? snapshot->executionRequest : std::nullopt));
  }
  co_return decisions;
}

std::vector<AccountSessionIdentity> AccountPlatformReadProductionWiring::activeSessionIdentities() const {
  std::vector<AccountSessionIdentity> identities;
  for (const auto& [account, binding] : bindings_) identities.push_back(binding.identity);
  return identities;
}

// --- the scheduler's read port --------------------------------------------------------------------------

QuorvelPlatformReadPort AccountPlatformReadProductionWiring::makeSchedulerReadPort(
    foundation::AccountExecutionFreshnessPolicy freshness, kit::Clock::Duration timeout) {
  if (!freshness.isStructurallyValid()) throw AccountPlatformReadWiringError(Failure::refreshRejected);
  std::weak_ptr<AccountPlatformReadProductionWiring> weak = weak_from_this();
  return QuorvelPlatformReadPort(
      userID_, snapshots_, freshness,
      [weak, timeout](foundation::PeriodID target, foundation::AccountExecutionFactsRequirements requirements) {
        return refreshThroughWiring(weak, timeout, std::move(target), std::move(requirements));
      },
      [weak] { return synchronizeThroughWiring(weak); });
}

asio::awaitable<void> AccountPlatformReadProductionWiring::refreshThroughWiring(
    std::weak_ptr<AccountPlatformReadProductionWiring> wiring, kit::Clock::Duration timeout,
    foundation::PeriodID targetPeriod, foundation::AccountExecutionFactsRequirements requirements) {
  const auto held = wiring.lock();
  if (!held) throw AccountPlatformReadWiringError(Failure::sessionUnavailable);
  co_await held->refreshExecutionFactsForScheduler(std::move(targetPeriod), std::move(requirements), timeout);
}

asio::awaitable<void> AccountPlatformReadProductionWiring::synchronizeThroughWiring(
    std::weak_ptr<AccountPlatformReadProductionWiring> wiring) {
  const auto held = wiring.lock();
  if (!held) co_return;
  try {
    co_await held->synchronizeSchedulerRunState();
  } catch (...) {
    // The port's synchronisation never fails.
  }
}

}  // namespace orv::distribution
