#include "browser/AccountWebKitSessionRuntime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>
#include <limits>
#include <utility>

#include "browser/AccountProxyConfiguration.h"
#include "browser/AccountWebKitPlatformReadPort.h"
#include "foundation/AccountPlatformReadFailure.h"
#include "kit/MainThread.h"
#include "kit/TaskSet.h"

namespace orv::browser {

namespace {

using foundation::AccountPlatformReadError;
using foundation::AccountPlatformReadFailure;
using Failure = AccountWebKitSessionConfigurationFailure;

AccountWebKitSessionConfigurationError sessionConfigurationError(Failure failure) {
  return AccountWebKitSessionConfigurationError(failure);
}

AccountPlatformReadError readUnavailable() { return AccountPlatformReadError(AccountPlatformReadFailure::unavailable); }

}  // namespace

AccountWebKitSessionRuntime::AccountWebKitSessionRuntime(
    std::shared_ptr<AccountLoginAuthorizationPort> authorizationPort, AccountPlatformReadPageContract pageContract,
    std::shared_ptr<AccountPlatformReadScriptProviding> scriptProvider,
    std::shared_ptr<AccountWebSessionEventRecording> events,
    std::shared_ptr<AccountWebKitDataStoreProviding> dataStoreProvider, kit::Clock& clock,
    asio::any_io_executor portExecutor)
    : authorizationPort_(std::move(authorizationPort)),
      pageContract_(std::move(pageContract)),
      scriptProvider_(std::move(scriptProvider)),
      events_(std::move(events)),
      dataStoreProvider_(std::move(dataStoreProvider)),
      clock_(&clock),
      portExecutor_(std::move(portExecutor)) {}

std::shared_ptr<AccountWebKitSessionRuntime> AccountWebKitSessionRuntime::create(
    std::shared_ptr<AccountLoginAuthorizationPort> authorizationPort, AccountPlatformReadPageContract pageContract,
    std::shared_ptr<AccountPlatformReadScriptProviding> scriptProvider,
    std::shared_ptr<AccountWebSessionEventRecording> events,
    std::shared_ptr<AccountWebKitDataStoreProviding> dataStoreProvider, kit::Clock& clock,
    asio::any_io_executor portExecutor) {
  return std::shared_ptr<AccountWebKitSessionRuntime>(new AccountWebKitSessionRuntime(
      std::move(authorizationPort), std::move(pageContract), std::move(scriptProvider), std::move(events),
      std::move(dataStoreProvider), clock, std::move(portExecutor)));
}

std::shared_ptr<AccountWebKitSessionRuntime> AccountWebKitSessionRuntime::lockOrGone(const Weak& weak) {
  auto self = weak.lock();
  if (!self) kit::throwOwnerGone();
  return self;
}

AccountWebSessionEvent AccountWebKitSessionRuntime::eventOf(AccountWebSessionEventCode code, const Scope& scope,
                                                            std::optional<std::uint64_t> generation,
                                                            std::optional<std::string> reasonCode) const {
  return AccountWebSessionEvent{code, scope.userID, scope.accountID, generation, std::nullopt, std::move(reasonCode)};
}

// ---- queries --------------------------------------------------------------------------------------

asio::awaitable<std::vector<foundation::AccountSessionIdentity>> AccountWebKitSessionRuntime::activeIdentities() {
  co_return authority_->snapshot();
}

const AccountWebKitProfile* AccountWebKitSessionRuntime::activeProfileOf(const foundation::UserID& userID,
                                                                         const foundation::AccountID& accountID) const {
  if (activeUserID_ != userID) return nullptr;
  auto it = profileStates_.find(Scope{userID, accountID});
  if (it == profileStates_.end() || it->second.kind != ProfileState::Kind::active) return nullptr;
  return it->second.profile.get();
}

WebKitWebView* AccountWebKitSessionRuntime::webView(const foundation::UserID& userID,
                                                    const foundation::AccountID& accountID) const {
  const AccountWebKitProfile* profile = activeProfileOf(userID, accountID);
  return profile != nullptr ? profile->webView() : nullptr;
}

std::optional<kit::Uuid> AccountWebKitSessionRuntime::websiteDataStoreIdentifier(
    const foundation::UserID& userID, const foundation::AccountID& accountID) const {
  const AccountWebKitProfile* profile = activeProfileOf(userID, accountID);
  if (profile == nullptr) return std::nullopt;
  return profile->dataStoreIdentifier();
}

// ---- login ----------------------------------------------------------------------------------------

asio::awaitable<std::shared_ptr<foundation::AccountPlatformReadPort>> AccountWebKitSessionRuntime::login(
    foundation::UserID userID, foundation::AccountID accountID, kit::Uuid authorizationAttemptID) {
  return doLogin(weak_from_this(), Scope{userID, accountID}, authorizationAttemptID);
}

void AccountWebKitSessionRuntime::requireLoginAvailable(const Scope& scope) const {
  auto it = profileStates_.find(scope);
  if (it == profileStates_.end()) return;
  if (it->second.kind == ProfileState::Kind::clearing) throw sessionConfigurationError(Failure::profileCleanupInProgress);
  if (it->second.kind == ProfileState::Kind::quarantined) throw sessionConfigurationError(Failure::profileCleanupQuarantined);
}

bool AccountWebKitSessionRuntime::loginAttemptIsCurrent(const Scope& scope, const Attempt& attempt) const {
  if (attempt.globalEpoch != globalEpoch_) return false;
  auto epoch = userEpochs_.find(scope.userID);
  if (epoch == userEpochs_.end() || epoch->second != attempt.userEpoch) return false;
  auto current = currentAttempts_.find(scope);
  return current != currentAttempts_.end() && current->second == attempt;
}

void AccountWebKitSessionRuntime::releaseLoginBarrierIfOwned(const kit::Uuid& id) {
  if (!cleanupBarrier_ || cleanupBarrier_->id != id) return;
  if (profileStates_.empty()) {
    activeUserID_.reset();
    cleanupBarrier_.reset();
  } else {
    abandonCleanupBarrier(id);
  }
}

bool AccountWebKitSessionRuntime::profileIsCurrent(const Scope& scope,
                                                   const std::shared_ptr<AccountWebKitProfile>& profile) const {
  auto it = profileStates_.find(scope);
  return it != profileStates_.end() && it->second.kind == ProfileState::Kind::active && it->second.profile == profile;
}

std::shared_ptr<AccountWebKitProfile> AccountWebKitSessionRuntime::profileForLogin(const Scope& scope) {
  if (auto it = profileStates_.find(scope); it != profileStates_.end()) {
    requireLoginAvailable(scope);
    return it->second.profile;
  }
  const kit::Uuid identifier = AccountWebKitProfileIdentifier::make(scope.userID, scope.accountID);
  WebKitNetworkSession* store = dataStoreProvider_->makeDataStore(identifier);
  if (dataStoreOwners_.contains(store)) throw sessionConfigurationError(Failure::reusedWebsiteDataStore);
  auto profile = AccountWebKitProfile::create(scope.userID, scope.accountID, identifier, store, pageContract_,
                                              scriptProvider_, events_, *clock_);
  dataStoreOwners_.emplace(store, scope);
  profileStates_.insert_or_assign(scope, ProfileState{ProfileState::Kind::active, profile, nullptr, nullptr});
  return profile;
}

asio::awaitable<void> AccountWebKitSessionRuntime::rejectLoginAttempt(Weak weak, Scope scope, Attempt attempt) {
  std::shared_ptr<AccountWebSessionEventRecording> events;
  AccountWebSessionEvent event{AccountWebSessionEventCode::loginRejected, scope.userID, scope.accountID,
                               std::nullopt, std::nullopt, std::nullopt};
  {
    auto self = lockOrGone(weak);
    if (auto it = self->currentAttempts_.find(scope); it != self->currentAttempts_.end() && it->second == attempt) {
      self->currentAttempts_.erase(it);
    }
    events = self->events_;
  }
  co_await events->record(std::move(event));
}

asio::awaitable<std::shared_ptr<foundation::AccountPlatformReadPort>> AccountWebKitSessionRuntime::doLogin(
    Weak weak, Scope scope, kit::Uuid attemptID) {
  const foundation::UserID& userID = scope.userID;
  Attempt attempt;
  std::shared_ptr<AccountLoginAuthorizationPort> authorization;
  {
    // Admission, in one turn.
    auto self = lockOrGone(weak);
    if (!self->consumedAttempts_.insert(attemptID).second) throw readUnavailable();
    if (self->cleanupBarrier_) throw sessionConfigurationError(Failure::profileCleanupInProgress);
    self->requireLoginAvailable(scope);
    if (self->activeUserID_ != userID) {
      self->globalEpoch_ += 1;
      self->currentAttempts_.clear();
    }
    const std::uint64_t userEpoch = self->userEpochs_[userID] + 1;
    self->userEpochs_[userID] = userEpoch;
    std::erase_if(self->currentAttempts_, [&](const auto& entry) { return entry.first.userID == userID; });
    attempt = Attempt{attemptID, self->globalEpoch_, userEpoch};
    self->currentAttempts_.insert_or_assign(scope, attempt);
    authorization = self->authorizationPort_;
  }

  const std::optional<AccountLoginAuthorizationResult> result =
      co_await authorization->authorizeLogin(scope.userID, scope.accountID, attemptID);
  bool refused = false;
  bool switchUser = false;
  {
    auto self = lockOrGone(weak);
    refused = !self->loginAttemptIsCurrent(scope, attempt) || self->cleanupBarrier_.has_value() ||
              result != AccountLoginAuthorizationResult{attemptID, scope.userID, scope.accountID};
    switchUser = !refused && self->activeUserID_ != userID;
  }
  if (refused) {
    co_await rejectLoginAttempt(weak, scope, attempt);
    throw readUnavailable();
  }

  if (switchUser) {
    const kit::Uuid barrierID = kit::Uuid::random();
    {
      auto self = lockOrGone(weak);
      self->cleanupBarrier_ = CleanupBarrier{barrierID, false};
      self->authority_->invalidateAll();
    }
    std::exception_ptr cleanupError;
    try {
      co_await cleanupAllProfiles(weak);
    } catch (...) {
      cleanupError = std::current_exception();
    }
    if (cleanupError) {
      lockOrGone(weak)->abandonCleanupBarrier(barrierID);
      co_await rejectLoginAttempt(weak, scope, attempt);
      std::rethrow_exception(cleanupError);
    }
    bool lost = false;
    {
      auto self = lockOrGone(weak);
      lost = !self->cleanupBarrier_ || self->cleanupBarrier_->id != barrierID ||
             !self->loginAttemptIsCurrent(scope, attempt);
      if (lost) {
        self->releaseLoginBarrierIfOwned(barrierID);
      } else {
        self->cleanupBarrier_.reset();
        self->activeUserID_ = userID;
      }
    }
    if (lost) {
      co_await rejectLoginAttempt(weak, scope, attempt);
      throw readUnavailable();
    }
  }

  // Establishment, in one turn.
  std::optional<foundation::AccountSessionIdentity> identity;
  std::shared_ptr<AccountWebKitProfile> profile;
  std::shared_ptr<AccountWebSessionEventRecording> events;
  bool stale = false;
  {
    auto self = lockOrGone(weak);
    stale = !self->loginAttemptIsCurrent(scope, attempt) || self->cleanupBarrier_.has_value() ||
            self->activeUserID_ != userID;
    if (!stale) {
      self->requireLoginAvailable(scope);
      const std::uint64_t previous = self->generations_.contains(scope) ? self->generations_.at(scope) : 0;
      if (previous == std::numeric_limits<std::uint64_t>::max()) throw readUnavailable();
      self->generations_.insert_or_assign(scope, previous + 1);
      identity = foundation::AccountSessionIdentity::make(scope.userID, scope.accountID, previous + 1,
                                                          foundation::SessionInstanceID(kit::Uuid::random()));
      profile = self->profileForLogin(scope);
      self->authority_->activate(*identity);
      events = self->events_;
    }
  }
  if (stale) {
    co_await rejectLoginAttempt(weak, scope, attempt);
    throw readUnavailable();
  }
  co_await events->record(AccountWebSessionEvent{AccountWebSessionEventCode::sessionEstablished, scope.userID,
                                                 scope.accountID, identity->generation, std::nullopt, std::nullopt});

  // Confirmation.
  {
    auto self = lockOrGone(weak);
    if (self->loginAttemptIsCurrent(scope, attempt) && !self->cleanupBarrier_ && self->activeUserID_ == userID &&
        self->profileIsCurrent(scope, profile) && self->authority_->permits(*identity)) {
      self->currentAttempts_.erase(scope);
      co_return AccountWebKitPlatformReadPort::make(self->portExecutor_, *identity, profile, self->authority_,
                                                    self->events_);
    }
    self->authority_->invalidateIfCurrent(*identity);
  }
  co_await rejectLoginAttempt(weak, scope, attempt);
  throw readUnavailable();
}

// ---- ending sessions and cleaning up ---------------------------------------------------------------

void AccountWebKitSessionRuntime::invalidateAuthentication(const foundation::UserID& userID) {
  globalEpoch_ += 1;
  userEpochs_[userID] += 1;
  std::erase_if(currentAttempts_, [&](const auto& entry) { return entry.first.userID == userID; });
}

std::shared_ptr<AccountWebKitCleanupSignal> AccountWebKitSessionRuntime::startCleanup(
    const Scope& scope, const std::shared_ptr<CleanupLease>& lease) {
  auto signal = AccountWebKitCleanupSignal::create(kit::mainthread::executor(), *clock_);
  profileStates_.insert_or_assign(scope, ProfileState{ProfileState::Kind::clearing, nullptr, lease, signal});
  auto finished = std::make_shared<bool>(false);
  asio::co_spawn(kit::mainthread::executor(), runCleanup(weak_from_this(), scope, lease, signal, finished),
                 asio::detached);
  asio::co_spawn(kit::mainthread::executor(),
                 enforceRunDeadline(weak_from_this(), scope, lease, signal, finished, clock_), asio::detached);
  return signal;
}

asio::awaitable<void> AccountWebKitSessionRuntime::runCleanup(Weak weak, Scope scope,
                                                              std::shared_ptr<CleanupLease> lease,
                                                              std::shared_ptr<AccountWebKitCleanupSignal> signal,
                                                              std::shared_ptr<bool> finished) {
  std::shared_ptr<AccountWebKitDataStoreProviding> provider;
  {
    auto self = weak.lock();
    if (!self) co_return;  // the signal stays unresolved; its waiters end by their limits
    provider = self->dataStoreProvider_;
  }
  co_await lease->profile->destroy();
  Outcome outcome = Outcome::success;
  try {
    co_await provider->removeDataStore(lease->profile->dataStoreIdentifier(), lease->profile->dataStore());
  } catch (...) {
    outcome = Outcome::failure;  // what the provider said goes no further than the outcome
  }
  if (*finished) co_return;  // the deadline came first
  *finished = true;
  co_await completeCleanup(weak, scope, lease, signal, outcome);
}

asio::awaitable<void> AccountWebKitSessionRuntime::enforceRunDeadline(Weak weak, Scope scope,
                                                                      std::shared_ptr<CleanupLease> lease,
                                                                      std::shared_ptr<AccountWebKitCleanupSignal> signal,
                                                                      std::shared_ptr<bool> finished,
                                                                      kit::Clock* clock) {
  try {
    co_await clock->sleepFor(std::chrono::milliseconds(cleanupRunDeadlineMilliseconds));
  } catch (const boost::system::system_error&) {
    // A clock that goes away ends the run's deadline as if it had passed.
  }
  if (*finished) co_return;
  *finished = true;
  co_await completeCleanup(weak, scope, lease, signal, Outcome::timedOut);
}

asio::awaitable<void> AccountWebKitSessionRuntime::completeCleanup(Weak weak, Scope scope,
                                                                   std::shared_ptr<CleanupLease> lease,
                                                                   std::shared_ptr<AccountWebKitCleanupSignal> signal,
                                                                   Outcome outcome) {
  std::optional<AccountWebSessionEvent> event;
  std::shared_ptr<AccountWebSessionEventRecording> events;
  {
    auto self = weak.lock();
    if (!self) co_return;
    auto it = self->profileStates_.find(scope);
    if (it == self->profileStates_.end() || it->second.kind != ProfileState::Kind::clearing ||
        it->second.lease != lease || it->second.signal != signal) {
      co_return;
    }
    events = self->events_;
    if (outcome == Outcome::success) {
      self->profileStates_.erase(it);
      self->dataStoreOwners_.erase(lease->profile->dataStore());
      if (lease->deleteGenerationOnSuccess) self->generations_.erase(scope);
      signal->resolve(outcome);
      if (lease->requiresRecoveryEvent) event = self->eventOf(AccountWebSessionEventCode::profileCleanupRecovered, scope);
    } else {
      it->second = ProfileState{ProfileState::Kind::quarantined, nullptr, lease, nullptr};
      lease->requiresRecoveryEvent = true;
      self->authority_->invalidate(scope.userID, scope.accountID);
      signal->resolve(outcome);
      const Failure reason =
          outcome == Outcome::timedOut ? Failure::profileCleanupTimedOut : Failure::dataStoreRemovalFailed;
      event = self->eventOf(AccountWebSessionEventCode::profileCleanupFailed, scope, std::nullopt,
                            std::string(rawValue(reason)));
    }
  }
  if (event) co_await events->record(std::move(*event));
}

asio::awaitable<AccountWebKitCleanupResult> AccountWebKitSessionRuntime::cleanupProfile(Weak weak, Scope scope,
                                                                                        bool deleteGenerationOnSuccess,
                                                                                        bool startIfActive,
                                                                                        std::uint64_t timeout) {
  std::shared_ptr<CleanupLease> lease;
  std::shared_ptr<AccountWebKitCleanupSignal> signal;
  std::shared_ptr<AccountWebSessionEventRecording> events;
  {
    auto self = lockOrGone(weak);
    auto it = self->profileStates_.find(scope);
    if (it == self->profileStates_.end()) {
      if (deleteGenerationOnSuccess) self->generations_.erase(scope);
      co_return AccountWebKitCleanupResult::alreadyClear;
    }
    ProfileState& state = it->second;
    switch (state.kind) {
      case ProfileState::Kind::active:
        if (!startIfActive) throw sessionConfigurationError(Failure::profileStillActive);
        lease = std::make_shared<CleanupLease>(CleanupLease{state.profile, deleteGenerationOnSuccess, false});
        signal = self->startCleanup(scope, lease);
        break;
      case ProfileState::Kind::clearing:
        lease = state.lease;
        signal = state.signal;
        if (deleteGenerationOnSuccess) lease->deleteGenerationOnSuccess = true;
        break;
      case ProfileState::Kind::quarantined:
        lease = state.lease;
        if (deleteGenerationOnSuccess) lease->deleteGenerationOnSuccess = true;
        signal = self->startCleanup(scope, lease);
        break;
    }
    events = self->events_;
  }
  const std::optional<Outcome> outcome = co_await signal->wait(timeout);
  if (outcome == Outcome::success) co_return AccountWebKitCleanupResult::cleared;
  if (outcome == Outcome::failure) throw sessionConfigurationError(Failure::dataStoreRemovalFailed);
  if (outcome == Outcome::timedOut) throw sessionConfigurationError(Failure::profileCleanupTimedOut);
  lease->requiresRecoveryEvent = true;
  co_await events->record(AccountWebSessionEvent{AccountWebSessionEventCode::profileCleanupTimedOut, scope.userID,
                                                 scope.accountID, std::nullopt, std::nullopt,
                                                 std::string(rawValue(Failure::profileCleanupTimedOut))});
  throw sessionConfigurationError(Failure::profileCleanupTimedOut);
}

asio::awaitable<void> AccountWebKitSessionRuntime::cleanupAllProfiles(Weak weak) {
  std::vector<Scope> scopes;
  {
    auto self = lockOrGone(weak);
    for (const auto& [scope, state] : self->profileStates_) scopes.push_back(scope);
  }
  std::exception_ptr first;
  for (const Scope& scope : scopes) {
    try {
      (void)co_await cleanupProfile(weak, scope, false, true, defaultCleanupWaitMilliseconds);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

asio::awaitable<void> AccountWebKitSessionRuntime::logout(foundation::UserID userID, foundation::AccountID accountID) {
  return doLogout(weak_from_this(), Scope{userID, accountID});
}

asio::awaitable<void> AccountWebKitSessionRuntime::doLogout(Weak weak, Scope scope) {
  std::optional<std::uint64_t> generation;
  std::shared_ptr<AccountWebSessionEventRecording> events;
  {
    auto self = lockOrGone(weak);
    self->invalidateAuthentication(scope.userID);
    if (auto identity = self->authority_->current(scope.userID, scope.accountID)) generation = identity->generation;
    self->authority_->invalidate(scope.userID, scope.accountID);
    events = self->events_;
  }
  (void)co_await cleanupProfile(weak, scope, false, true, defaultCleanupWaitMilliseconds);
  co_await events->record(AccountWebSessionEvent{AccountWebSessionEventCode::sessionLoggedOut, scope.userID,
                                                 scope.accountID, generation, std::nullopt, std::nullopt});
}

asio::awaitable<void> AccountWebKitSessionRuntime::deleteAccount(foundation::UserID userID,
                                                                 foundation::AccountID accountID) {
  return doDeleteAccount(weak_from_this(), Scope{userID, accountID});
}

asio::awaitable<void> AccountWebKitSessionRuntime::doDeleteAccount(Weak weak, Scope scope) {
  std::shared_ptr<AccountWebSessionEventRecording> events;
  {
    auto self = lockOrGone(weak);
    self->invalidateAuthentication(scope.userID);
    self->authority_->invalidate(scope.userID, scope.accountID);
    events = self->events_;
  }
  (void)co_await cleanupProfile(weak, scope, true, true, defaultCleanupWaitMilliseconds);
  lockOrGone(weak)->generations_.erase(scope);
  co_await events->record(AccountWebSessionEvent{AccountWebSessionEventCode::accountProfileDeleted, scope.userID,
                                                 scope.accountID, std::nullopt, std::nullopt, std::nullopt});
}

void AccountWebKitSessionRuntime::abandonCleanupBarrier(const kit::Uuid& id) {
  if (cleanupBarrier_ && cleanupBarrier_->id == id) cleanupBarrier_->abandoned = true;
}

void AccountWebKitSessionRuntime::releaseAbandonedBarrierIfSafe() {
  if (cleanupBarrier_ && cleanupBarrier_->abandoned && profileStates_.empty()) {
    activeUserID_.reset();
    cleanupBarrier_.reset();
  }
}

asio::awaitable<void> AccountWebKitSessionRuntime::switchUser(std::optional<foundation::UserID> to) {
  return doSwitchUser(weak_from_this(), std::move(to));
}

asio::awaitable<void> AccountWebKitSessionRuntime::doSwitchUser(Weak weak, std::optional<foundation::UserID> to) {
  const kit::Uuid barrierID = kit::Uuid::random();
  {
    auto self = lockOrGone(weak);
    self->cleanupBarrier_ = CleanupBarrier{barrierID, false};
    self->globalEpoch_ += 1;
    self->currentAttempts_.clear();
    self->authority_->invalidateAll();
  }
  std::exception_ptr error;
  try {
    co_await cleanupAllProfiles(weak);
  } catch (...) {
    error = std::current_exception();
  }
  auto self = lockOrGone(weak);
  if (error) {
    self->abandonCleanupBarrier(barrierID);
    std::rethrow_exception(error);
  }
  if (!self->cleanupBarrier_ || self->cleanupBarrier_->id != barrierID) {
    throw sessionConfigurationError(Failure::profileCleanupInProgress);
  }
  self->activeUserID_ = std::move(to);
  self->cleanupBarrier_.reset();
}

asio::awaitable<AccountWebKitCleanupResult> AccountWebKitSessionRuntime::retryCleanup(
    foundation::UserID userID, foundation::AccountID accountID, std::uint64_t timeoutMilliseconds) {
  return doRetryCleanup(weak_from_this(), Scope{userID, accountID}, timeoutMilliseconds);
}

asio::awaitable<AccountWebKitCleanupResult> AccountWebKitSessionRuntime::doRetryCleanup(Weak weak, Scope scope,
                                                                                        std::uint64_t timeout) {
  if (timeout < AccountPlatformReadPageContract::minimumTimeoutMilliseconds ||
      timeout > AccountPlatformReadPageContract::maximumTimeoutMilliseconds) {
    throw sessionConfigurationError(Failure::invalidTimeout);
  }
  const AccountWebKitCleanupResult result = co_await cleanupProfile(weak, scope, false, false, timeout);
  lockOrGone(weak)->releaseAbandonedBarrierIfSafe();
  co_return result;
}

}  // namespace orv::browser
