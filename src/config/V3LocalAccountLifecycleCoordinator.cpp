#include "config/V3LocalAccountLifecycleCoordinator.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationSnapshot.h"
#include <boost/asio/detached.hpp>

#include "kit/AsyncNotifier.h"
#include "kit/Channel.h"
#include "kit/Task.h"
#include "kit/TaskSet.h"

namespace orv::config {

namespace {

using Coordinator = V3LocalAccountLifecycleCoordinator;
using E = V3LocalConfigurationError;

[[noreturn]] void fail(V3LocalConfigurationError error) { throw V3LocalConfigurationException(error); }

// ---- Operations that run to their end --------------------------------------------------------------

// Where the body of an operation leaves its outcome for the caller that waits for it.
template <class T>
struct OperationOutcome {
  std::mutex mutex;
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
  std::exception_ptr error;
  kit::AsyncNotifier ended;
};

template <class T>
asio::awaitable<void> deliverOutcome(std::shared_ptr<Coordinator> self, asio::awaitable<T> body,
                                     std::shared_ptr<OperationOutcome<T>> outcome) {
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(body);
      value.emplace();
    } else {
      value.emplace(co_await std::move(body));
    }
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(outcome->mutex);
    outcome->done = true;
    outcome->value = std::move(value);
    outcome->error = error;
  }
  outcome->ended.notifyAll();
  self.reset();  // the coordinator lives at least as long as its running operations
}

// ---- Session port calls limited in time ------------------------------------------------------------

struct PortCallEnd {
  kit::Channel<bool> ended;  // true: the call ended; false: its time is up
  std::exception_ptr failure;  // written before `true` is sent
};

asio::awaitable<void> runPortCall(asio::awaitable<void> call, std::shared_ptr<PortCallEnd> end) {
  try {
    co_await std::move(call);
  } catch (...) {
    end->failure = std::current_exception();
  }
  end->ended.trySend(true);
}

asio::awaitable<void> signalPortCallExpiry(kit::Clock& clock, kit::Clock::TimePoint deadline,
                                           std::shared_ptr<PortCallEnd> end) {
  co_await clock.sleepUntil(deadline);
  end->ended.trySend(false);
}

// Awaits `call`, or fails with sessionUnavailable once `limit` has passed on the clock; a call that
// is still running then is cancelled and its outcome dropped, even if it ignores the cancellation.
asio::awaitable<void> awaitWithin(asio::any_io_executor executor, kit::Clock& clock, kit::Clock::Duration limit,
                                  asio::awaitable<void> call) {
  auto end = std::make_shared<PortCallEnd>();
  const kit::Task running = kit::Task::start(executor, runPortCall(std::move(call), end), "account-lifecycle.port-call");
  const kit::Task expiry = kit::Task::start(executor, signalPortCallExpiry(clock, clock.monotonicNow() + limit, end),
                                            "account-lifecycle.port-call-deadline");
  const auto ended = co_await end->ended.receive();
  if (!ended || !*ended) fail(E::sessionUnavailable);
  if (end->failure) std::rethrow_exception(end->failure);
}

asio::awaitable<void> noBoundSessionsToRevoke(std::vector<foundation::AccountID>) { co_return; }

std::optional<std::string> loginURLOf(const V3LocalAccountRecord& account) {
  if (!account.settings) return std::nullopt;
  return account.settings->loginURL;
}

std::optional<std::string> loginAccountOf(const V3LocalAccountRecord& account) {
  if (!account.settings) return std::nullopt;
  return account.settings->loginAccount;
}

}  // namespace

// ---- Construction and state ----------------------------------------------------------------------

std::shared_ptr<Coordinator> Coordinator::create(asio::any_io_executor executor, UserID userID,
                                                 V3LocalConfigurationStorePort store,
                                                 V3ConfiguredAccountSessionPort sessions,
                                                 std::shared_ptr<V3LocalEventRecording> events, kit::Clock& clock,
                                                 kit::Clock::Duration portCallLimit) {
  if (!events) events = std::make_shared<V3DiscardingLocalEventRecorder>();
  return std::make_shared<Coordinator>(Passkey{}, std::move(executor), userID, std::move(store), std::move(sessions),
                                       std::move(events), clock, portCallLimit);
}

Coordinator::V3LocalAccountLifecycleCoordinator(Passkey, asio::any_io_executor executor, UserID userID,
                                                V3LocalConfigurationStorePort store,
                                                V3ConfiguredAccountSessionPort sessions,
                                                std::shared_ptr<V3LocalEventRecording> events, kit::Clock& clock,
                                                kit::Clock::Duration portCallLimit)
    : Actor(std::move(executor)),
      userID_(userID),
      store_(std::move(store)),
      sessions_(std::move(sessions)),
      events_(std::move(events)),
      clock_(clock),
      portCallLimit_(portCallLimit) {}

// Not a coroutine: the operation takes its hold on the coordinator when it is called, so one awaited
// after its caller let the coordinator go still finds it.
template <class T>
asio::awaitable<T> Coordinator::runToEnd(asio::awaitable<T> body) {
  return awaitOutcome<T>(shared_from_this(), std::move(body));
}

template <class T>
asio::awaitable<T> Coordinator::awaitOutcome(std::shared_ptr<Coordinator> self, asio::awaitable<T> body) {
  auto outcome = std::make_shared<OperationOutcome<T>>();
  // Not bound to the caller's cancellation: the body always runs to its end on the strand. The
  // caller's own wait below is what a cancellation ends.
  auto strand = self->strand();
  asio::co_spawn(strand, deliverOutcome<T>(std::move(self), std::move(body), outcome), asio::detached);
  for (;;) {
    const auto seen = outcome->ended.generation();
    {
      std::lock_guard lock(outcome->mutex);
      if (outcome->done) {
        if (outcome->error) std::rethrow_exception(outcome->error);
        if constexpr (std::is_void_v<T>) {
          co_return;
        } else {
          co_return std::move(*outcome->value);
        }
      }
    }
    co_await outcome->ended.waitChange(seen);
  }
}

asio::awaitable<std::unordered_map<foundation::AccountID, std::uint64_t>> Coordinator::generations() {
  return kit::holding(shared_from_this(), onStrand(readGenerations()));
}
asio::awaitable<std::unordered_map<foundation::AccountID, std::uint64_t>> Coordinator::readGenerations() {
  co_return generations_;
}

asio::awaitable<std::set<foundation::AccountID>> Coordinator::mutatingAccounts() {
  return kit::holding(shared_from_this(), onStrand(readMutatingAccounts()));
}
asio::awaitable<std::set<foundation::AccountID>> Coordinator::readMutatingAccounts() { co_return mutatingAccounts_; }

asio::awaitable<bool> Coordinator::stoppedCleanupRequired() {
  return kit::holding(shared_from_this(), onStrand(readStoppedCleanupRequired()));
}
asio::awaitable<bool> Coordinator::readStoppedCleanupRequired() { co_return stoppedCleanupRequired_; }

asio::awaitable<std::uint64_t> Coordinator::userGeneration() {
  return kit::holding(shared_from_this(), onStrand(readUserGeneration()));
}
asio::awaitable<std::uint64_t> Coordinator::readUserGeneration() { co_return userGeneration_; }

std::uint64_t Coordinator::generationOf(const AccountID& accountID) const {
  const auto found = generations_.find(accountID);
  return found == generations_.end() ? 0 : found->second;
}

asio::awaitable<void> Coordinator::record(V3LocalEventCode code, std::optional<AccountID> accountID,
                                          std::optional<std::uint64_t> generation,
                                          std::optional<V3LocalConfigurationError> reason) {
  co_await events_->record(V3LocalEvent{.code = code,
                                        .userID = userID_,
                                        .accountID = accountID,
                                        .proxyID = std::nullopt,
                                        .generation = generation,
                                        .reason = reason});
}

asio::awaitable<void> Coordinator::limitedPortCall(asio::awaitable<void> call) {
  return awaitWithin(strand().get_inner_executor(), clock_, portCallLimit_, std::move(call));
}

// ---- Recovery after a stopped run ----------------------------------------------------------------

asio::awaitable<void> Coordinator::recoverStopped() { return runToEnd(doRecoverStopped()); }

asio::awaitable<void> Coordinator::doRecoverStopped() {
  active_.clear();
  generations_.clear();
  stoppedCleanupRequired_ = true;
  ++userGeneration_;  // wraps
  co_await record(V3LocalEventCode::storageOpenedStopped, std::nullopt, userGeneration_);
}

// ---- Login -----------------------------------------------------------------------------------------

asio::awaitable<foundation::AccountSessionIdentity> Coordinator::login(AccountID accountID) {
  return runToEnd(doLogin(accountID, true, std::nullopt));
}

asio::awaitable<foundation::AccountSessionIdentity> Coordinator::prepareLogin(AccountID accountID) {
  return runToEnd(doLogin(accountID, false, std::nullopt));
}

asio::awaitable<foundation::AccountSessionIdentity> Coordinator::restoreSession(AccountID accountID,
                                                                                std::map<std::string, std::string> facts) {
  return runToEnd(doLogin(accountID, false, std::move(facts)));
}

asio::awaitable<foundation::AccountSessionIdentity> Coordinator::doLogin(
    AccountID id, bool presentsWindow, std::optional<std::map<std::string, std::string>> restoredFacts) {
  if (co_await store_.isQuarantined()) fail(E::sessionUnavailable);
  // From here to the revocation below nothing suspends: the checks, the advance of the generation
  // and the removal of the previous binding are one step for the other operations.
  if (mutatingAccounts_.contains(id)) fail(E::accountRevoking);
  if (stoppedCleanupRequired_) fail(E::sessionUnavailable);
  const std::uint64_t generation = generationOf(id) + 1;  // wraps
  generations_[id] = generation;
  const std::uint64_t userGeneration = userGeneration_;
  const kit::Uuid attemptID = kit::Uuid::random();

  if (const auto previous = active_.find(id); previous != active_.end()) {
    const ActiveBinding binding = previous->second;
    active_.erase(previous);
    bool revoked = true;
    try {
      co_await limitedPortCall(sessions_.revoke(binding.identity, binding.authorizationAttemptID));
    } catch (...) {
      revoked = false;  // the port's own error is dropped
    }
    if (!revoked) {
      co_await quarantineFailedRevocation(id, binding.identity, binding.authorizationAttemptID);
      fail(E::sessionUnavailable);
    }
  }

  if (generationOf(id) != generation || userGeneration_ != userGeneration || mutatingAccounts_.contains(id)) {
    fail(E::sessionSuperseded);
  }
  const auto account = co_await store_.account(userID_, id);
  if (!account) fail(E::accountNotFound);
  if (account->lifecycle != V3ConfiguredAccountLifecycle::active) fail(E::accountRevoking);
  if (!account->proxyID && account->proxyBindingCleared.value_or(false)) fail(E::proxyBindingRequiresReconfiguration);
  std::optional<V3LocalProxyRecord> proxy;
  if (account->proxyID) {
    proxy = co_await store_.proxy(userID_, *account->proxyID);
    if (!proxy) fail(E::proxyNotFound);
    if (proxy->historyDedicated) fail(E::proxyBindingRequiresReconfiguration);
  }
  auto configuration = V3AccountLoginConfiguration::make(*account, proxy);
  configuration.presentsWindow = presentsWindow;
  configuration.restoredFacts = std::move(restoredFacts);
  co_await record(V3LocalEventCode::loginStarted, id, generation);

  std::exception_ptr failure;
  try {
    co_return co_await loginThroughPort(id, generation, userGeneration, attemptID, std::move(configuration));
  } catch (...) {
    failure = std::current_exception();
  }
  std::optional<V3LocalConfigurationError> reason;
  try {
    std::rethrow_exception(failure);
  } catch (const V3LocalConfigurationException& e) {
    reason = e.error();
  } catch (...) {
  }
  if (reason) {
    co_await record(V3LocalEventCode::loginFailed, id, generation, *reason);
    std::rethrow_exception(failure);
  }
  co_await record(V3LocalEventCode::loginFailed, id, generation, E::sessionUnavailable);
  fail(E::sessionUnavailable);
}

asio::awaitable<foundation::AccountSessionIdentity> Coordinator::loginThroughPort(
    AccountID id, std::uint64_t generation, std::uint64_t userGeneration, kit::Uuid attemptID,
    V3AccountLoginConfiguration configuration) {
  const AccountSessionIdentity identity = co_await sessions_.login(configuration, attemptID);

  if (generationOf(id) != generation || userGeneration_ != userGeneration || identity.userID != userID_ ||
      identity.accountID != id) {
    co_await rejectNewSession(id, identity, attemptID, generation);
    fail(E::sessionSuperseded);
  }
  const auto account = co_await store_.account(userID_, id);
  if (!account || *account != configuration.account() || account->lifecycle != V3ConfiguredAccountLifecycle::active) {
    co_await rejectNewSession(id, identity, attemptID, std::nullopt);
    fail(E::accountRevoking);
  }
  if (const auto& given = configuration.proxy()) {
    const auto proxy = co_await store_.proxy(userID_, given->proxyID);
    if (!proxy || *proxy != *given) {
      co_await rejectNewSession(id, identity, attemptID, std::nullopt);
      fail(E::sessionSuperseded);
    }
  }
  if (generationOf(id) != generation || userGeneration_ != userGeneration) {
    co_await rejectNewSession(id, identity, attemptID, generation);
    fail(E::sessionSuperseded);
  }
  active_.insert_or_assign(id, ActiveBinding{identity, attemptID});  // no suspension since the check
  co_await record(V3LocalEventCode::loginSucceeded, id, identity.generation);
  co_return identity;
}

// Revokes a session that a login obtained but may not keep. When the revocation fails the session is
// quarantined and the login ends with sessionUnavailable; `staleGeneration` asks for the event of a
// superseded result.
asio::awaitable<void> Coordinator::rejectNewSession(AccountID id, AccountSessionIdentity identity, kit::Uuid attemptID,
                                                    std::optional<std::uint64_t> staleGeneration) {
  bool revoked = true;
  try {
    co_await limitedPortCall(sessions_.revoke(identity, attemptID));
  } catch (...) {
    revoked = false;
  }
  if (!revoked) {
    co_await quarantineFailedRevocation(id, identity, attemptID);
    fail(E::sessionUnavailable);
  }
  if (staleGeneration) {
    co_await record(V3LocalEventCode::staleResultRejected, id, *staleGeneration, E::sessionSuperseded);
  }
}

asio::awaitable<void> Coordinator::quarantineFailedRevocation(AccountID id, AccountSessionIdentity identity,
                                                              kit::Uuid attemptID) {
  mutatingAccounts_.insert(id);
  std::vector<V3PendingSessionRevocation> records;
  if (identity.userID == userID_ && identity.accountID == id) {
    records.push_back(V3PendingSessionRevocation::make(userID_, id, identity, attemptID, V3SessionRevocationOutcome::failed));
  }
  if (const auto bound = active_.find(id); bound != active_.end()) {
    const ActiveBinding other = bound->second;
    active_.erase(bound);
    if (other.identity != identity) {
      records.push_back(V3PendingSessionRevocation::make(userID_, id, other.identity, other.authorizationAttemptID,
                                                         V3SessionRevocationOutcome::pending));
    }
  }
  co_await store_.quarantineSessionRevocations(userID_, {id}, std::move(records));
}

// ---- Logout --------------------------------------------------------------------------------------

asio::awaitable<void> Coordinator::logout(AccountID accountID) { return runToEnd(doLogout(accountID)); }

asio::awaitable<void> Coordinator::doLogout(AccountID id) {
  generations_[id] = generationOf(id) + 1;  // supersedes a login in flight
  std::optional<ActiveBinding> removed;
  if (const auto bound = active_.find(id); bound != active_.end()) {
    removed = bound->second;
    active_.erase(bound);
  }
  bool ended = true;
  try {
    if (removed) {
      co_await limitedPortCall(sessions_.revoke(removed->identity, removed->authorizationAttemptID));
    } else {
      co_await limitedPortCall(sessions_.logout(userID_, id));
    }
  } catch (...) {
    ended = false;  // the port's own error is dropped
  }
  if (ended) {
    co_await record(V3LocalEventCode::logoutCompleted, id, generationOf(id));
    co_return;
  }
  mutatingAccounts_.insert(id);
  if (removed) {
    co_await quarantineFailedRevocation(id, removed->identity, removed->authorizationAttemptID);
  } else {
    co_await store_.quarantineSessionRevocations(userID_, {id}, {});  // nothing is known of the session
  }
  fail(E::sessionUnavailable);
}

// ---- Recovery of quarantined accounts ------------------------------------------------------------

asio::awaitable<void> Coordinator::recoverQuarantinedAccountsAfterStopped() { return runToEnd(doRecoverQuarantined()); }

asio::awaitable<void> Coordinator::doRecoverQuarantined() {
  if (!active_.empty()) fail(E::sessionUnavailable);
  const std::uint64_t start = userGeneration_;
  bool switched = true;
  try {
    co_await limitedPortCall(sessions_.switchUser(std::nullopt));
  } catch (...) {
    switched = false;
  }
  if (!switched) fail(E::sessionUnavailable);
  generations_.clear();
  ++userGeneration_;
  co_await store_.recoverSessionRevocationsAfterStopped(userID_);
  mutatingAccounts_.clear();
  if (userGeneration_ == start + 1) stoppedCleanupRequired_ = false;  // no other reset ran meanwhile
}

// ---- Mutation guard ------------------------------------------------------------------------------

asio::awaitable<void> Coordinator::beginMutation(std::vector<AccountID> ids) {
  if (stoppedCleanupRequired_) fail(E::sessionUnavailable);
  // Blocking, advancing and taking the bindings happen without suspension.
  for (const auto& id : ids) {
    mutatingAccounts_.insert(id);
    generations_[id] = generationOf(id) + 1;
  }
  std::vector<std::pair<AccountID, ActiveBinding>> pairs;
  for (const auto& id : ids) {
    if (const auto bound = active_.find(id); bound != active_.end()) pairs.emplace_back(id, bound->second);
  }

  std::vector<V3PendingSessionRevocation> records;
  bool failed = false;
  for (std::size_t i = 0; i < pairs.size() && !failed; ++i) {
    const auto& [id, binding] = pairs[i];
    active_.erase(id);
    bool revoked = true;
    try {
      co_await limitedPortCall(sessions_.revoke(binding.identity, binding.authorizationAttemptID));
    } catch (...) {
      revoked = false;  // the port's own error is dropped
    }
    failed = !revoked;
    try {
      records.push_back(V3PendingSessionRevocation::make(
          userID_, id, binding.identity, binding.authorizationAttemptID,
          revoked ? V3SessionRevocationOutcome::completed : V3SessionRevocationOutcome::failed));
      if (!revoked) {
        for (std::size_t j = i + 1; j < pairs.size(); ++j) {
          records.push_back(V3PendingSessionRevocation::make(userID_, pairs[j].first, pairs[j].second.identity,
                                                             pairs[j].second.authorizationAttemptID,
                                                             V3SessionRevocationOutcome::pending));
        }
      }
    } catch (const V3LocalConfigurationException&) {
      failed = true;  // quarantine with the records built so far
    }
  }
  if (!failed) co_return;  // the completed records are not written; the caller releases the accounts

  for (const auto& id : ids) active_.erase(id);
  co_await store_.quarantineSessionRevocations(userID_, ids, std::move(records));
  fail(E::sessionUnavailable);
}

void Coordinator::release(const std::vector<AccountID>& ids) {
  for (const auto& id : ids) mutatingAccounts_.erase(id);
}

// ---- Edits ---------------------------------------------------------------------------------------

asio::awaitable<void> Coordinator::updateAccount(V3LocalAccountRecord account, std::uint64_t expectedRevision,
                                                 std::optional<std::string> replacementPlatformPassword,
                                                 V3LocalConfigurationServicePort service, bool preservingSession) {
  return runToEnd(doUpdateAccount(std::move(account), expectedRevision, std::move(replacementPlatformPassword),
                                  std::move(service), preservingSession));
}

asio::awaitable<void> Coordinator::doUpdateAccount(V3LocalAccountRecord r, std::uint64_t expectedRevision,
                                                   std::optional<std::string> password,
                                                   V3LocalConfigurationServicePort service, bool preservingSession) {
  if (r.userID != userID_) fail(E::userScopeMismatch);
  const std::vector<AccountID> taken{r.accountID};
  if (!preservingSession) {
    co_await beginMutation(taken);
  } else {
    if (stoppedCleanupRequired_ || mutatingAccounts_.contains(r.accountID)) fail(E::revisionConflict);
    const auto current = co_await store_.account(userID_, r.accountID);
    if (!current || current->revision != expectedRevision || loginURLOf(*current) != loginURLOf(r) ||
        loginAccountOf(*current) != loginAccountOf(r) || current->lifecycle != r.lifecycle || password) {
      fail(E::revisionConflict);
    }
    if (mutatingAccounts_.contains(r.accountID) || stoppedCleanupRequired_) fail(E::accountRevoking);
    mutatingAccounts_.insert(r.accountID);  // the generation and the session stay
  }
  std::exception_ptr failure;
  try {
    co_await service.updateAccount(std::move(r), expectedRevision, preservingSession ? std::nullopt : std::move(password));
  } catch (...) {
    failure = std::current_exception();
  }
  release(taken);
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> Coordinator::bindProxy(AccountID accountID, std::optional<kit::Uuid> proxyID,
                                             std::uint64_t expectedRevision) {
  return runToEnd(doBindProxy(accountID, proxyID, expectedRevision));
}

asio::awaitable<void> Coordinator::doBindProxy(AccountID id, std::optional<kit::Uuid> proxyID,
                                               std::uint64_t expectedRevision) {
  const std::vector<AccountID> taken{id};
  co_await beginMutation(taken);
  std::exception_ptr failure;
  try {
    co_await store_.bindProxy(userID_, id, proxyID, expectedRevision);
  } catch (...) {
    failure = std::current_exception();
  }
  release(taken);
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> Coordinator::updateProxy(V3LocalProxyRecord proxy, std::uint64_t expectedRevision,
                                               std::optional<V3ProxySecret> replacementSecret,
                                               V3LocalConfigurationServicePort service, bool preservingSessions) {
  return runToEnd(doUpdateProxy(std::move(proxy), expectedRevision, std::move(replacementSecret), std::move(service),
                                preservingSessions));
}

asio::awaitable<void> Coordinator::doUpdateProxy(V3LocalProxyRecord x, std::uint64_t expectedRevision,
                                                 std::optional<V3ProxySecret> secret,
                                                 V3LocalConfigurationServicePort service, bool preservingSessions) {
  if (x.userID != userID_) fail(E::userScopeMismatch);
  std::vector<AccountID> bound;
  for (const auto& account : co_await store_.accounts(userID_)) {
    if (account.proxyID == x.proxyID) bound.push_back(account.accountID);
  }
  if (preservingSessions && !x.historyDedicated) {
    const bool blocked = std::any_of(bound.begin(), bound.end(),
                                     [this](const AccountID& id) { return mutatingAccounts_.contains(id); });
    if (stoppedCleanupRequired_ || blocked) fail(E::accountRevoking);
    for (const auto& id : bound) mutatingAccounts_.insert(id);  // generations and sessions stay
  } else {
    co_await beginMutation(bound);
  }
  std::exception_ptr failure;
  try {
    co_await service.updateProxy(std::move(x), expectedRevision, std::move(secret));
  } catch (...) {
    failure = std::current_exception();
  }
  release(bound);
  if (failure) std::rethrow_exception(failure);
}

// ---- Deletions -----------------------------------------------------------------------------------

asio::awaitable<void> Coordinator::deleteAccount(AccountID accountID, V3LocalConfigurationServicePort service) {
  return runToEnd(doDeleteAccount(accountID, std::move(service)));
}

asio::awaitable<void> Coordinator::doDeleteAccount(AccountID id, V3LocalConfigurationServicePort service) {
  (void)co_await store_.beginAccountRevocation(userID_, id);
  const std::vector<AccountID> taken{id};
  co_await beginMutation(taken);
  // The service awaits this from its own executor: it reads nothing of the coordinator's state.
  V3LocalConfigurationServicePort::RevokeSession revokeSession =
      [executor = strand().get_inner_executor(), clock = &clock_, limit = portCallLimit_,
       portDeleteAccount = sessions_.deleteAccount, userID = userID_, id]() {
        return awaitWithin(executor, *clock, limit, portDeleteAccount(userID, id));
      };
  std::exception_ptr failure;
  try {
    co_await service.deleteAccount(userID_, id, std::move(revokeSession));
  } catch (...) {
    failure = std::current_exception();
  }
  release(taken);
  if (!failure) co_return;
  try {
    std::rethrow_exception(failure);
  } catch (const V3LocalConfigurationException&) {
    throw;
  } catch (...) {
    fail(E::sessionUnavailable);  // the port's or the secret store's own error
  }
}

asio::awaitable<void> Coordinator::deleteProxy(kit::Uuid proxyID, V3LocalConfigurationServicePort service) {
  return runToEnd(doDeleteProxy(proxyID, std::move(service)));
}

asio::awaitable<void> Coordinator::doDeleteProxy(kit::Uuid proxyID, V3LocalConfigurationServicePort service) {
  // Taken before the revocation begins, which clears the bindings.
  std::vector<AccountID> bound;
  for (const auto& account : co_await store_.accounts(userID_)) {
    if (account.proxyID == proxyID) bound.push_back(account.accountID);
  }
  (void)co_await store_.beginProxyRevocation(userID_, proxyID);
  co_await beginMutation(bound);
  std::exception_ptr failure;
  try {
    // The guard above has already revoked the bound sessions.
    co_await service.deleteProxy(userID_, proxyID, noBoundSessionsToRevoke);
  } catch (...) {
    failure = std::current_exception();
  }
  release(bound);
  if (failure) std::rethrow_exception(failure);
}

// ---- User switch and bound sessions ----------------------------------------------------------------

asio::awaitable<void> Coordinator::switchUser(std::optional<UserID> userID) { return runToEnd(doSwitchUser(userID)); }

asio::awaitable<void> Coordinator::doSwitchUser(std::optional<UserID> next) {
  const std::map<AccountID, ActiveBinding> previous = active_;
  ++userGeneration_;  // every operation in flight is superseded
  const std::uint64_t switchedGeneration = userGeneration_;
  generations_.clear();
  active_.clear();
  bool switched = true;
  try {
    co_await limitedPortCall(sessions_.switchUser(next));
  } catch (...) {
    switched = false;  // the port's own error is dropped
  }
  stoppedCleanupRequired_ = true;
  if (switched) {
    co_await events_->record(V3LocalEvent{.code = V3LocalEventCode::userSwitched,
                                          .userID = next,
                                          .accountID = std::nullopt,
                                          .proxyID = std::nullopt,
                                          .generation = switchedGeneration,
                                          .reason = std::nullopt});
    co_return;
  }
  std::vector<AccountID> ids;
  std::vector<V3PendingSessionRevocation> records;
  for (const auto& [id, binding] : previous) {
    mutatingAccounts_.insert(id);
    ids.push_back(id);
  }
  for (const auto& [id, binding] : previous) {
    records.push_back(V3PendingSessionRevocation::make(userID_, id, binding.identity, binding.authorizationAttemptID,
                                                       V3SessionRevocationOutcome::failed));
  }
  if (!previous.empty()) co_await store_.quarantineSessionRevocations(userID_, ids, std::move(records));
  fail(E::sessionUnavailable);
}

asio::awaitable<std::vector<foundation::AccountSessionIdentity>> Coordinator::activeIdentities() {
  return kit::holding(shared_from_this(), onStrand(readActiveIdentities()));
}

asio::awaitable<std::vector<foundation::AccountSessionIdentity>> Coordinator::readActiveIdentities() {
  std::vector<std::pair<std::string, AccountSessionIdentity>> keyed;
  for (const auto& [id, binding] : active_) keyed.emplace_back(id.rawValue().upperString(), binding.identity);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AccountSessionIdentity> identities;
  for (auto& [key, identity] : keyed) identities.push_back(std::move(identity));
  co_return identities;
}

}  // namespace orv::config
