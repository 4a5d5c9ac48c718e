#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "distribution/AccountRuntimeClock.h"
#include "distribution/AccountStateSnapshotStore.h"
#include "distribution/DistributionRuntimeSnapshot.h"
#include "foundation/AccountFactsRequest.h"
#include "foundation/AccountPlatformReadPort.h"
#include "foundation/AccountSessionIdentity.h"
#include "kit/Actor.h"
#include "kit/AsyncNotifier.h"
#include "kit/Task.h"
#include "kit/Uuid.h"

namespace orv::distribution {

// A one-shot latch: waiters return once someone has finished it, in the order they came; a waiter
// that comes later returns at once. It has no time limit.
class AccountInitialRequestCompletion final : public kit::Actor {
 public:
  using Actor::Actor;

  asio::awaitable<void> wait();
  // The first call completes the latch and releases every waiter; later calls do nothing.
  asio::awaitable<void> finish();

 private:
  asio::awaitable<void> doWait();
  asio::awaitable<void> doFinish();

  bool completed_ = false;  // on the strand only
  kit::AsyncNotifier waiters_;
};

// Runs the platform reads of account facts for one snapshot store: after a login, on a display
// refresh, and for the execution facts of a target period. It checks that port, store and request
// name the same session, begins the request in the store, runs the read and its time limit as two
// tasks, and reports how the read ended to the store, which alone decides what it takes. At most one
// read per account is tracked; a new read of an account supersedes the one in flight. It has no time
// constants of its own, logs nothing and never throws: a refusal is a false result.
//
// The two tasks of a read belong to the account's tracked entry and hold the port, the store and
// the read's latch, never the coordinator: releasing the coordinator cancels them safely.
class AccountInitialFactsCoordinator final : public kit::Actor,
                                             public std::enable_shared_from_this<AccountInitialFactsCoordinator> {
 public:
  using ReadPort = std::shared_ptr<foundation::AccountPlatformReadPort>;
  // Makes the identifier of each new request; callable from any thread.
  using RequestIDFactory = std::function<foundation::RequestID()>;

  // A RequestID wrapping a new random UUID.
  static foundation::RequestID randomRequestID();

  // The coordinator runs on `executor`; its clock is the store's.
  static std::shared_ptr<AccountInitialFactsCoordinator> create(asio::any_io_executor executor,
                                                                std::shared_ptr<AccountStateSnapshotStore> store,
                                                                RequestIDFactory requestIDFactory = randomRequestID);

  const std::shared_ptr<AccountStateSnapshotStore>& store() const noexcept { return store_; }

  asio::awaitable<void> setDistributionRunState(DistributionRuntimeState state);
  asio::awaitable<DistributionRuntimeState> distributionRunState();

  // True when the first display read of the session was started, or when the store already holds
  // this very session (a read in flight for it goes on).
  asio::awaitable<bool> handleLoginSucceeded(foundation::AccountLoginSucceededEvent event, ReadPort port,
                                             kit::Clock::Duration timeout);
  // True when a display read of the store's current session was started.
  asio::awaitable<bool> refreshInitialDisplay(foundation::AccountSessionIdentity identity, ReadPort port,
                                              kit::Clock::Duration timeout);
  // True when an execution read for `targetPeriod` was started.
  asio::awaitable<bool> refreshExecutionFacts(foundation::AccountSessionIdentity identity, ReadPort port,
                                              foundation::PeriodID targetPeriod,
                                              foundation::AccountExecutionFactsRequirements requirements,
                                              kit::Clock::Duration timeout);
  // Releases every tracked read without reports, marks the run state stopped, then restores the store.
  asio::awaitable<AccountSnapshotRecoveryResult> restoreAtStartup(std::vector<AccountSnapshotRecoveryRecord> records,
                                                                  std::vector<DetachedManualAssistanceCase> detachedCases);
  // Returns when the account's tracked read (of `kind`, when given) has ended; at once without one.
  asio::awaitable<void> waitForRefresh(foundation::AccountID accountID,
                                       std::optional<foundation::AccountFactsRequestKind> kind = std::nullopt);
  // Returns when every read tracked at the call has ended.
  asio::awaitable<void> waitForAllRefreshes();
  // Reports the account's read cancelled, stops it and releases its waiters; the entry stays.
  asio::awaitable<void> cancelRefresh(foundation::AccountID accountID);
  // Stops this session's read (reporting it superseded) and tells the store of the invalidation.
  asio::awaitable<void> invalidateSession(foundation::AccountSessionIdentity identity,
                                          AccountConnectionState connection = AccountConnectionState::loggedOut);

 private:
  using Alive = std::shared_ptr<const void>;
  using Latch = AccountInitialRequestCompletion;

  // One tracked read.
  struct Work {
    kit::Uuid token;  // tells two reads of the same account apart at clean-up
    foundation::AccountSessionIdentity identity;
    foundation::RequestID requestID;
    ReadPort port;
    kit::Task fetchTask;
    kit::Task timeoutTask;
    std::shared_ptr<Latch> completion;
    foundation::AccountFactsRequest request;
  };

  AccountInitialFactsCoordinator(asio::any_io_executor executor, std::shared_ptr<AccountStateSnapshotStore> store,
                                 RequestIDFactory requestIDFactory);

  asio::awaitable<void> doSetRunState(Alive, DistributionRuntimeState state);
  asio::awaitable<DistributionRuntimeState> doRunState(Alive);
  asio::awaitable<bool> doHandleLogin(Alive, foundation::AccountLoginSucceededEvent event, ReadPort port,
                                      kit::Clock::Duration timeout);
  asio::awaitable<bool> doRefreshInitialDisplay(Alive, foundation::AccountSessionIdentity identity, ReadPort port,
                                                kit::Clock::Duration timeout);
  asio::awaitable<bool> doRefreshExecution(Alive, foundation::AccountSessionIdentity identity, ReadPort port,
                                           foundation::PeriodID targetPeriod,
                                           foundation::AccountExecutionFactsRequirements requirements,
                                           kit::Clock::Duration timeout);
  asio::awaitable<bool> startRead(foundation::AccountSessionIdentity identity, ReadPort port,
                                  foundation::AccountFactsRequestKind kind,
                                  std::optional<foundation::AccountExecutionFactsRequirements> executionRequirements,
                                  kit::Clock::Duration timeout);
  asio::awaitable<AccountSnapshotRecoveryResult> doRestore(Alive, std::vector<AccountSnapshotRecoveryRecord> records,
                                                           std::vector<DetachedManualAssistanceCase> detachedCases);
  asio::awaitable<void> doWaitForRefresh(Alive, foundation::AccountID accountID,
                                         std::optional<foundation::AccountFactsRequestKind> kind);
  asio::awaitable<void> doWaitForAll(Alive);
  asio::awaitable<void> doCancelRefresh(Alive, foundation::AccountID accountID);
  asio::awaitable<void> doInvalidateSession(Alive, foundation::AccountSessionIdentity identity,
                                            AccountConnectionState connection);

  // Whether the port reads for exactly this session.
  static bool portIsFor(const ReadPort& port, const foundation::AccountSessionIdentity& identity);
  // Whether the store holds exactly this session for its account.
  asio::awaitable<bool> storeHoldsSession(foundation::AccountSessionIdentity identity);
  // Stops a read that is no longer tracked: its tasks, its port's read, its waiters. No report.
  static asio::awaitable<void> release(Work work);
  // Drops the account's tracked read when it still carries `token`.
  void cleanupIfCurrent(const foundation::AccountID& accountID, const kit::Uuid& token);
  Work* tracked(const foundation::AccountID& accountID, const kit::Uuid& token);

  static asio::awaitable<void> fetch(ReadPort port, foundation::AccountFactsRequest request,
                                     std::shared_ptr<AccountStateSnapshotStore> store, std::shared_ptr<Latch> completion);
  static asio::awaitable<void> timeLimit(AccountRuntimeClock clock, kit::Clock::Duration timeout,
                                         std::shared_ptr<AccountStateSnapshotStore> store,
                                         foundation::AccountFactsRequest request, ReadPort port,
                                         std::shared_ptr<Latch> completion);
  static asio::awaitable<bool> completeSuccess(std::shared_ptr<AccountStateSnapshotStore> store,
                                               foundation::AccountFactsEnvelope envelope);
  static asio::awaitable<bool> completeFailure(std::shared_ptr<AccountStateSnapshotStore> store,
                                               foundation::AccountFactsRequest request,
                                               foundation::AccountPlatformReadFailure failure);
  static asio::awaitable<void> cancelPortRead(ReadPort port, foundation::RequestID requestID);

  const std::shared_ptr<AccountStateSnapshotStore> store_;
  const RequestIDFactory requestIDFactory_;
  const AccountRuntimeClock clock_;  // the store's

  // On the strand only.
  DistributionRuntimeState runState_ = DistributionRuntimeState::stopped;
  std::map<foundation::AccountID, Work> works_;
};

}  // namespace orv::distribution
