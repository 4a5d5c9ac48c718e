#include "distribution/AccountInitialFactsCoordinator.h"

#include <utility>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace orv::distribution {

using foundation::AccountFactsEnvelope;
using foundation::AccountFactsRequest;
using foundation::AccountFactsRequestKind;
using foundation::AccountPlatformReadFailure;
using foundation::AccountSessionIdentity;

// --- the latch ----------------------------------------------------------------------------------------

asio::awaitable<void> AccountInitialRequestCompletion::wait() { return onStrand(doWait()); }

asio::awaitable<void> AccountInitialRequestCompletion::doWait() {
  for (;;) {
    const auto seen = waiters_.generation();
    if (completed_) co_return;
    co_await waiters_.waitChange(seen);
  }
}

asio::awaitable<void> AccountInitialRequestCompletion::finish() { return onStrand(doFinish()); }

asio::awaitable<void> AccountInitialRequestCompletion::doFinish() {
  if (!completed_) {
    completed_ = true;
    waiters_.notifyAll();
  }
  co_return;
}

// --- creation and run state ---------------------------------------------------------------------------

foundation::RequestID AccountInitialFactsCoordinator::randomRequestID() { return foundation::RequestID(kit::Uuid::random()); }

std::shared_ptr<AccountInitialFactsCoordinator> AccountInitialFactsCoordinator::create(
    asio::any_io_executor executor, std::shared_ptr<AccountStateSnapshotStore> store, RequestIDFactory requestIDFactory) {
  return std::shared_ptr<AccountInitialFactsCoordinator>(
      new AccountInitialFactsCoordinator(std::move(executor), std::move(store), std::move(requestIDFactory)));
}

AccountInitialFactsCoordinator::AccountInitialFactsCoordinator(asio::any_io_executor executor,
                                                               std::shared_ptr<AccountStateSnapshotStore> store,
                                                               RequestIDFactory requestIDFactory)
    : Actor(std::move(executor)),
      store_(std::move(store)),
      requestIDFactory_(std::move(requestIDFactory)),
      clock_(store_->clock()) {}

asio::awaitable<void> AccountInitialFactsCoordinator::setDistributionRunState(DistributionRuntimeState state) {
  return onStrand(doSetRunState(shared_from_this(), state));
}

asio::awaitable<void> AccountInitialFactsCoordinator::doSetRunState(Alive, DistributionRuntimeState state) {
  runState_ = state;
  co_return;
}

asio::awaitable<DistributionRuntimeState> AccountInitialFactsCoordinator::distributionRunState() {
  return onStrand(doRunState(shared_from_this()));
}

asio::awaitable<DistributionRuntimeState> AccountInitialFactsCoordinator::doRunState(Alive) { co_return runState_; }

// --- starting reads -----------------------------------------------------------------------------------

bool AccountInitialFactsCoordinator::portIsFor(const ReadPort& port, const AccountSessionIdentity& identity) {
  return port && port->identity == identity;
}

asio::awaitable<bool> AccountInitialFactsCoordinator::storeHoldsSession(AccountSessionIdentity identity) {
  const auto snapshot = co_await store_->snapshot(identity.accountID);
  co_return snapshot && snapshot->identity == identity;
}

asio::awaitable<bool> AccountInitialFactsCoordinator::handleLoginSucceeded(foundation::AccountLoginSucceededEvent event,
                                                                           ReadPort port, kit::Clock::Duration timeout) {
  return onStrand(doHandleLogin(shared_from_this(), std::move(event), std::move(port), timeout));
}

asio::awaitable<bool> AccountInitialFactsCoordinator::doHandleLogin(Alive, foundation::AccountLoginSucceededEvent event,
                                                                    ReadPort port, kit::Clock::Duration timeout) {
  if (!portIsFor(port, event.identity)) co_return false;
  const AccountLoginEventAcceptance acceptance = co_await store_->acceptLoginSucceeded(event);
  if (std::holds_alternative<AccountLoginEventAcceptance::DuplicateCurrentIdentity>(acceptance.value)) co_return true;
  if (!std::holds_alternative<AccountLoginEventAcceptance::AcceptedNewIdentity>(acceptance.value)) co_return false;
  co_return co_await startRead(event.identity, std::move(port), AccountFactsRequestKind::initialDisplay(), std::nullopt,
                               timeout);
}

asio::awaitable<bool> AccountInitialFactsCoordinator::refreshInitialDisplay(AccountSessionIdentity identity,
                                                                            ReadPort port,
                                                                            kit::Clock::Duration timeout) {
  return onStrand(doRefreshInitialDisplay(shared_from_this(), std::move(identity), std::move(port), timeout));
}

asio::awaitable<bool> AccountInitialFactsCoordinator::doRefreshInitialDisplay(Alive, AccountSessionIdentity identity,
                                                                              ReadPort port,
                                                                              kit::Clock::Duration timeout) {
  if (!portIsFor(port, identity)) co_return false;
  if (!co_await storeHoldsSession(identity)) co_return false;
  co_return co_await startRead(std::move(identity), std::move(port), AccountFactsRequestKind::initialDisplay(),
                               std::nullopt, timeout);
}

asio::awaitable<bool> AccountInitialFactsCoordinator::refreshExecutionFacts(
    AccountSessionIdentity identity, ReadPort port, foundation::PeriodID targetPeriod,
    foundation::AccountExecutionFactsRequirements requirements, kit::Clock::Duration timeout) {
  return onStrand(doRefreshExecution(shared_from_this(), std::move(identity), std::move(port), std::move(targetPeriod),
                                     std::move(requirements), timeout));
}

asio::awaitable<bool> AccountInitialFactsCoordinator::doRefreshExecution(
    Alive, AccountSessionIdentity identity, ReadPort port, foundation::PeriodID targetPeriod,
    foundation::AccountExecutionFactsRequirements requirements, kit::Clock::Duration timeout) {
  if (!portIsFor(port, identity)) co_return false;
  if (!requirements.isValid(store_->platformFactsContract())) co_return false;
  if (!co_await storeHoldsSession(identity)) co_return false;
  co_return co_await startRead(std::move(identity), std::move(port),
                               AccountFactsRequestKind::execution(std::move(targetPeriod)), std::move(requirements),
                               timeout);
}

asio::awaitable<bool> AccountInitialFactsCoordinator::startRead(
    AccountSessionIdentity identity, ReadPort port, AccountFactsRequestKind kind,
    std::optional<foundation::AccountExecutionFactsRequirements> executionRequirements, kit::Clock::Duration timeout) {
  if (!portIsFor(port, identity)) co_return false;
  const foundation::AccountID account = identity.accountID;

  // The account's read in flight, of whatever session, is superseded without a report.
  if (const auto previous = works_.find(account); previous != works_.end()) {
    Work superseded = std::move(previous->second);
    works_.erase(previous);
    co_await release(std::move(superseded));
  }

  const AccountFactsRequest request{requestIDFactory_(), identity, std::move(kind), std::move(executionRequirements),
                                    clock_.now()};
  const bool begun = request.kind.isExecution() ? co_await store_->beginExecutionRequest(request)
                                                : co_await store_->beginInitialDisplayRequest(request);
  if (!begun) co_return false;

  auto completion = std::make_shared<Latch>(strand().get_inner_executor());
  const auto executor = strand().get_inner_executor();
  Work work{kit::Uuid::random(),
            identity,
            request.requestID,
            port,
            kit::Task::start(executor, fetch(port, request, store_, completion), "distribution.facts-read"),
            kit::Task::start(executor, timeLimit(clock_, timeout, store_, request, port, completion),
                             "distribution.facts-read-limit"),
            completion,
            request};
  // A read that another call put in place meanwhile is superseded in turn, so that no waiter of it is
  // left behind.
  std::optional<Work> displaced;
  if (const auto existing = works_.find(account); existing != works_.end()) displaced = std::move(existing->second);
  works_.insert_or_assign(account, std::move(work));
  if (displaced) co_await release(std::move(*displaced));
  co_return true;
}

// --- the two tasks of a read --------------------------------------------------------------------------

asio::awaitable<void> AccountInitialFactsCoordinator::fetch(ReadPort port, AccountFactsRequest request,
                                                            std::shared_ptr<AccountStateSnapshotStore> store,
                                                            std::shared_ptr<Latch> completion) {
  std::optional<AccountFactsEnvelope> envelope;
  AccountPlatformReadFailure failure = AccountPlatformReadFailure::unavailable;
  try {
    envelope = co_await port->read(request);
  } catch (const foundation::AccountPlatformReadError& error) {
    failure = error.failure();
  } catch (const boost::system::system_error& error) {
    if (error.code() == asio::error::operation_aborted) failure = AccountPlatformReadFailure::cancelled;
  } catch (...) {
  }
  if (envelope && !(envelope->identity == request.identity && envelope->requestID == request.requestID &&
                    envelope->kind == request.kind)) {
    envelope.reset();
    failure = AccountPlatformReadFailure::identityMismatch;
  }
  // A read that was superseded or stopped ends at the next wait (its task is cancelled): it reports
  // nothing, and whoever stopped it releases its waiters.
  if (envelope) {
    co_await completeSuccess(store, std::move(*envelope));
  } else {
    co_await completeFailure(store, request, failure);
  }
  co_await completion->finish();
}

asio::awaitable<void> AccountInitialFactsCoordinator::timeLimit(AccountRuntimeClock clock, kit::Clock::Duration timeout,
                                                                std::shared_ptr<AccountStateSnapshotStore> store,
                                                                AccountFactsRequest request, ReadPort port,
                                                                std::shared_ptr<Latch> completion) {
  try {
    co_await clock.sleep(timeout);
  } catch (const boost::system::system_error&) {
    co_return;  // cancelled: no report, and the latch is not this task's to finish
  }
  const bool taken = co_await completeFailure(store, request, AccountPlatformReadFailure::timeout);
  // The read goes on until the port stops it or answers; its late answer is the store's to judge.
  if (taken) co_await cancelPortRead(port, request.requestID);
  co_await completion->finish();
}

asio::awaitable<bool> AccountInitialFactsCoordinator::completeSuccess(std::shared_ptr<AccountStateSnapshotStore> store,
                                                                      AccountFactsEnvelope envelope) {
  const AccountSessionIdentity identity = envelope.identity;
  if (envelope.kind.isExecution()) co_return co_await store->completeExecutionSuccess(std::move(envelope), identity);
  if (envelope.kind == AccountFactsRequestKind::initialDisplay()) {
    co_return co_await store->completeInitialDisplaySuccess(std::move(envelope), identity);
  }
  co_return false;
}

asio::awaitable<bool> AccountInitialFactsCoordinator::completeFailure(std::shared_ptr<AccountStateSnapshotStore> store,
                                                                      AccountFactsRequest request,
                                                                      AccountPlatformReadFailure failure) {
  if (request.kind.isExecution()) {
    co_return co_await store->completeExecutionFailure(request.identity, request.requestID, failure);
  }
  if (request.kind == AccountFactsRequestKind::initialDisplay()) {
    co_return co_await store->completeInitialDisplayFailure(request.identity, request.requestID, failure);
  }
  co_return false;
}

asio::awaitable<void> AccountInitialFactsCoordinator::cancelPortRead(ReadPort port, foundation::RequestID requestID) {
  if (port && port->cancel) co_await port->cancel(requestID);
}

// --- ending reads -------------------------------------------------------------------------------------

asio::awaitable<void> AccountInitialFactsCoordinator::release(Work work) {
  work.fetchTask.cancel();
  work.timeoutTask.cancel();
  co_await cancelPortRead(work.port, work.requestID);
  co_await work.completion->finish();
}

AccountInitialFactsCoordinator::Work* AccountInitialFactsCoordinator::tracked(const foundation::AccountID& accountID,
                                                                               const kit::Uuid& token) {
  const auto found = works_.find(accountID);
  return found != works_.end() && found->second.token == token ? &found->second : nullptr;
}

void AccountInitialFactsCoordinator::cleanupIfCurrent(const foundation::AccountID& accountID, const kit::Uuid& token) {
  if (Work* work = tracked(accountID, token)) {
    work->fetchTask.cancel();
    work->timeoutTask.cancel();
    works_.erase(accountID);
  }
}

asio::awaitable<AccountSnapshotRecoveryResult> AccountInitialFactsCoordinator::restoreAtStartup(
    std::vector<AccountSnapshotRecoveryRecord> records, std::vector<DetachedManualAssistanceCase> detachedCases) {
  return onStrand(doRestore(shared_from_this(), std::move(records), std::move(detachedCases)));
}

asio::awaitable<AccountSnapshotRecoveryResult> AccountInitialFactsCoordinator::doRestore(
    Alive, std::vector<AccountSnapshotRecoveryRecord> records, std::vector<DetachedManualAssistanceCase> detachedCases) {
  runState_ = DistributionRuntimeState::stopped;
  std::map<foundation::AccountID, Work> taken = std::exchange(works_, {});
  for (auto& [account, work] : taken) co_await release(std::move(work));
  co_return co_await store_->restoreAtStartup(std::move(records), std::move(detachedCases));
}

asio::awaitable<void> AccountInitialFactsCoordinator::waitForRefresh(foundation::AccountID accountID,
                                                                     std::optional<AccountFactsRequestKind> kind) {
  return onStrand(doWaitForRefresh(shared_from_this(), accountID, std::move(kind)));
}

asio::awaitable<void> AccountInitialFactsCoordinator::doWaitForRefresh(Alive, foundation::AccountID accountID,
                                                                       std::optional<AccountFactsRequestKind> kind) {
  const auto found = works_.find(accountID);
  if (found == works_.end()) co_return;
  if (kind && *kind != found->second.request.kind) co_return;
  const kit::Uuid token = found->second.token;
  const std::shared_ptr<Latch> completion = found->second.completion;
  co_await completion->wait();
  cleanupIfCurrent(accountID, token);
}

asio::awaitable<void> AccountInitialFactsCoordinator::waitForAllRefreshes() {
  return onStrand(doWaitForAll(shared_from_this()));
}

asio::awaitable<void> AccountInitialFactsCoordinator::doWaitForAll(Alive) {
  struct Waited {
    foundation::AccountID account;
    kit::Uuid token;
    std::shared_ptr<Latch> completion;
  };
  std::vector<Waited> waited;
  for (const auto& [account, work] : works_) waited.push_back({account, work.token, work.completion});
  for (const auto& w : waited) co_await w.completion->wait();
  for (const auto& w : waited) cleanupIfCurrent(w.account, w.token);
}

asio::awaitable<void> AccountInitialFactsCoordinator::cancelRefresh(foundation::AccountID accountID) {
  return onStrand(doCancelRefresh(shared_from_this(), accountID));
}

asio::awaitable<void> AccountInitialFactsCoordinator::doCancelRefresh(Alive, foundation::AccountID accountID) {
  const auto found = works_.find(accountID);
  if (found == works_.end()) co_return;
  const kit::Uuid token = found->second.token;
  const AccountFactsRequest request = found->second.request;
  const ReadPort port = found->second.port;
  const std::shared_ptr<Latch> completion = found->second.completion;
  co_await completeFailure(store_, request, AccountPlatformReadFailure::cancelled);
  // The entry stays for a waiter, a new read, an invalidation or the restore to remove.
  if (Work* work = tracked(accountID, token)) {
    work->fetchTask.cancel();
    work->timeoutTask.cancel();
  }
  co_await cancelPortRead(port, request.requestID);
  co_await completion->finish();
}

asio::awaitable<void> AccountInitialFactsCoordinator::invalidateSession(AccountSessionIdentity identity,
                                                                        AccountConnectionState connection) {
  return onStrand(doInvalidateSession(shared_from_this(), std::move(identity), connection));
}

asio::awaitable<void> AccountInitialFactsCoordinator::doInvalidateSession(Alive, AccountSessionIdentity identity,
                                                                          AccountConnectionState connection) {
  const auto found = works_.find(identity.accountID);
  if (found != works_.end() && found->second.identity == identity) {
    Work& work = found->second;
    work.fetchTask.cancel();
    work.timeoutTask.cancel();
    const kit::Uuid token = work.token;
    const AccountFactsRequest request = work.request;
    const ReadPort port = work.port;
    const std::shared_ptr<Latch> completion = work.completion;
    co_await cancelPortRead(port, request.requestID);
    co_await completeFailure(store_, request, AccountPlatformReadFailure::sessionChanged);
    co_await completion->finish();
    if (tracked(identity.accountID, token)) works_.erase(identity.accountID);
  }
  co_await store_->invalidateSession(identity, connection);
}

}  // namespace orv::distribution
