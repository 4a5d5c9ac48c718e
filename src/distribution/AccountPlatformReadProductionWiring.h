#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "distribution/AccountInitialFactsCoordinator.h"
#include "distribution/AccountPlatformReadWiringEvent.h"
#include "distribution/AccountReadSchedulerAuthority.h"
#include "distribution/AccountStateSnapshotStore.h"
#include "distribution/QuorvelPlatformReadPort.h"
#include "foundation/AccountPlatformReadPort.h"
#include "kit/CallOn.h"
#include "kit/Clock.h"
#include "kit/Uuid.h"

namespace orv::distribution {

// The account session runtime as the read wiring sees it: it logs accounts into their web sessions
// and hands out each session's read port.
class AccountReadSessionRuntime {
 public:
  virtual ~AccountReadSessionRuntime() = default;

  // The identity of every session the runtime holds open.
  virtual asio::awaitable<std::vector<foundation::AccountSessionIdentity>> activeIdentities() = 0;
  // The read port of the session the login opened; its identity names that session.
  virtual asio::awaitable<std::shared_ptr<foundation::AccountPlatformReadPort>> login(
      foundation::UserID userID, foundation::AccountID accountID, kit::Uuid authorizationAttemptID) = 0;
  virtual asio::awaitable<void> logout(foundation::UserID userID, foundation::AccountID accountID) = 0;
  virtual asio::awaitable<void> deleteAccount(foundation::UserID userID, foundation::AccountID accountID) = 0;
  virtual asio::awaitable<void> switchUser(std::optional<foundation::UserID> to) = 0;
};

// The read side of one signed-in local user: logins through the session runtime become bound
// sessions with a first display read; display and execution refreshes run through the coordinator
// on the bound port, bounded by the scheduler's freeze boundary; results are handed out only while
// the account's binding is still the current one. Every step leaves a wiring event.
//
// Confined to the serial executor its creator passes (the main thread in the program): every
// operation runs there, and after each suspension re-checks that its binding is still current.
class AccountPlatformReadProductionWiring final
    : public std::enable_shared_from_this<AccountPlatformReadProductionWiring> {
 public:
  // Throws AccountPlatformReadWiringError(userScopeMismatch) unless the store and the scheduler
  // serve `userID` and the scheduler decides on this very store.
  static std::shared_ptr<AccountPlatformReadProductionWiring> create(
      asio::any_io_executor executor, foundation::UserID userID, std::shared_ptr<AccountReadSessionRuntime> sessions,
      std::shared_ptr<AccountReadSchedulerAuthority> scheduler, std::shared_ptr<AccountStateSnapshotStore> snapshots,
      std::shared_ptr<AccountPlatformReadWiringEventRecording> events);

  const foundation::UserID& userID() const noexcept { return userID_; }
  const std::shared_ptr<AccountStateSnapshotStore>& snapshots() const noexcept { return snapshots_; }
  const std::shared_ptr<AccountInitialFactsCoordinator>& coordinator() const noexcept { return coordinator_; }

  // Hands the scheduler's run state to the coordinator, then throws schedulerScopeMismatch when the
  // scheduler no longer serves this user and store.
  asio::awaitable<void> synchronizeSchedulerRunState();
  // Logs the account in, binds its session and starts its first display read; the bound identity.
  asio::awaitable<foundation::AccountSessionIdentity> loginAndStartInitialRead(foundation::AccountID accountID,
                                                                               kit::Uuid authorizationAttemptID,
                                                                               kit::Clock::Duration timeout);
  // The account's snapshot once its read in progress has ended.
  asio::awaitable<AccountDistributionSnapshot> waitForInitialRead(foundation::AccountID accountID);
  asio::awaitable<AccountDistributionSnapshot> refreshDisplayFacts(foundation::AccountID accountID,
                                                                   kit::Clock::Duration timeout);
  // Reads the account's execution facts for the scheduler's period and decides against a boundary
  // that was the same just before and just after the decision.
  asio::awaitable<AccountParticipationDecision> refreshExecutionFacts(
      foundation::AccountID accountID, foundation::PeriodID expectedTargetPeriod,
      foundation::AccountExecutionFactsRequirements requirements, kit::Clock::Duration timeout);
  // Reads every bound account's execution facts while the scheduler collects, then decides.
  asio::awaitable<std::map<foundation::AccountID, AccountParticipationDecision>> refreshExecutionFactsForScheduler(
      foundation::PeriodID expectedTargetPeriod, foundation::AccountExecutionFactsRequirements requirements,
      kit::Clock::Duration timeout);
  // The identities of all bindings, in ascending account order. On the wiring's executor only.
  std::vector<foundation::AccountSessionIdentity> activeSessionIdentities() const;
  // A scheduler read port over this wiring, held weakly. Throws refreshRejected for a freshness
  // policy that is not structurally valid.
  QuorvelPlatformReadPort makeSchedulerReadPort(foundation::AccountExecutionFreshnessPolicy freshness,
                                                kit::Clock::Duration timeout);

  // --- session teardown and start-up restore ---
  // Each drops the binding(s) first, invalidates them in the coordinator, then asks the session
  // runtime, whose error reaches the caller after the events.
  asio::awaitable<void> logout(foundation::AccountID accountID);
  asio::awaitable<void> deleteAccount(foundation::AccountID accountID);
  asio::awaitable<void> switchUser(std::optional<foundation::UserID> to);
  // While no session exists (else startupHasActiveSession): hands the records, forced logged out,
  // and the detached cases to the coordinator.
  asio::awaitable<AccountSnapshotRecoveryResult> restoreAtStartup(std::vector<AccountSnapshotRecoveryRecord> records,
                                                                  std::vector<DetachedManualAssistanceCase> detachedCases);

  // "missing", "in_flight", "succeeded", "cancelled", "timed_out", "superseded", or a failed read's
  // reason cut to 64 characters.
  static std::string requestOutcome(const std::optional<foundation::AccountFactsRequestState>& state);

 private:
  using Alive = std::shared_ptr<const void>;
  using Failure = AccountPlatformReadWiringFailure;
  using DecisionMap = std::map<foundation::AccountID, AccountParticipationDecision>;

  struct Binding {
    kit::Uuid authorizationAttemptID;
    foundation::AccountSessionIdentity identity;
    std::shared_ptr<foundation::AccountPlatformReadPort> port;
  };
  enum class Teardown { logout, deleteAccount };

  AccountPlatformReadProductionWiring(asio::any_io_executor executor, foundation::UserID userID,
                                      std::shared_ptr<AccountReadSessionRuntime> sessions,
                                      std::shared_ptr<AccountReadSchedulerAuthority> scheduler,
                                      std::shared_ptr<AccountStateSnapshotStore> snapshots,
                                      std::shared_ptr<AccountPlatformReadWiringEventRecording> events);

  template <class T>
  asio::awaitable<T> confined(asio::awaitable<T> operation) {
    return kit::callOn(executor_, std::move(operation));
  }

  asio::awaitable<void> doSynchronize(Alive);
  asio::awaitable<foundation::AccountSessionIdentity> doLogin(Alive, foundation::AccountID accountID,
                                                              kit::Uuid attempt, kit::Clock::Duration timeout);
  asio::awaitable<AccountDistributionSnapshot> doWaitForInitialRead(Alive, foundation::AccountID accountID);
  asio::awaitable<AccountDistributionSnapshot> doRefreshDisplay(Alive, foundation::AccountID accountID,
                                                                kit::Clock::Duration timeout);
  asio::awaitable<AccountParticipationDecision> doRefreshExecution(Alive, foundation::AccountID accountID,
                                                                   foundation::PeriodID expected,
                                                                   foundation::AccountExecutionFactsRequirements req,
                                                                   kit::Clock::Duration timeout);
  asio::awaitable<DecisionMap> doRefreshForScheduler(Alive, foundation::PeriodID expected,
                                                     foundation::AccountExecutionFactsRequirements req,
                                                     kit::Clock::Duration timeout);
  asio::awaitable<void> doTeardown(Alive, foundation::AccountID accountID, Teardown teardown);
  asio::awaitable<void> doSwitchUser(Alive, std::optional<foundation::UserID> to);
  asio::awaitable<AccountSnapshotRecoveryResult> doRestore(Alive, std::vector<AccountSnapshotRecoveryRecord> records,
                                                           std::vector<DetachedManualAssistanceCase> detachedCases);

  asio::awaitable<void> record(AccountPlatformReadWiringEventCode code, Binding binding,
                               std::optional<std::string> reason);
  asio::awaitable<void> reject(foundation::AccountID accountID, Failure reason);
  bool isCurrent(const Binding& binding) const;
  std::optional<Binding> bindingOf(const foundation::AccountID& accountID) const;

  static asio::awaitable<void> refreshThroughWiring(std::weak_ptr<AccountPlatformReadProductionWiring> wiring,
                                                    kit::Clock::Duration timeout, foundation::PeriodID targetPeriod,
                                                    foundation::AccountExecutionFactsRequirements requirements);
  static asio::awaitable<void> synchronizeThroughWiring(std::weak_ptr<AccountPlatformReadProductionWiring> wiring);

  const asio::any_io_executor executor_;
  const foundation::UserID userID_;
  const std::shared_ptr<AccountStateSnapshotStore> snapshots_;
  const std::shared_ptr<AccountInitialFactsCoordinator> coordinator_;
  const std::shared_ptr<AccountReadSessionRuntime> sessions_;
  const std::shared_ptr<AccountReadSchedulerAuthority> scheduler_;
  const std::shared_ptr<AccountPlatformReadWiringEventRecording> events_;

  // On the wiring's executor only.
  std::map<foundation::AccountID, Binding> bindings_;
};

}  // namespace orv::distribution
