#pragma once

// Doubles for the account lifecycle coordinator's tests: an in-memory configuration store and service
// that apply every effect the coordinator relies on, a scripted session port and a recording event
// sink. Every call of the store, the service and the port goes through a CallControl, which can make
// a chosen call fail or wait until the test lets it go on.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "ConfigurationFixtures.h"
#include "config/V3ConfiguredAccountSessionPort.h"
#include "config/V3LocalAccountLifecycleCoordinator.h"
#include "config/V3LocalConfigurationServicePort.h"
#include "config/V3LocalConfigurationSnapshot.h"
#include "config/V3LocalConfigurationStorePort.h"
#include "config/V3LocalEvent.h"
#include "kit/AsyncNotifier.h"
#include "kit/AsyncTestSupport.h"
#include "kit/VirtualClock.h"

namespace orv::test::config {

using foundation::AccountSessionIdentity;
using foundation::SessionInstanceID;

// An error that is not a configuration error, as a web page or a secret store might raise.
struct ForeignFailure : std::runtime_error {
  ForeignFailure() : std::runtime_error("page gone") {}
};

class CallControl {
 public:
  // The next call of `op` fails with `error` (each queued error serves one call).
  void failNext(const std::string& op, V3LocalConfigurationError error) {
    failures_[op].push_back(std::make_exception_ptr(V3LocalConfigurationException(error)));
  }
  void failNextForeign(const std::string& op) { failures_[op].push_back(std::make_exception_ptr(ForeignFailure())); }
  // Calls of `op` wait (cancellably) until resume(op).
  void pause(const std::string& op) { paused_.insert(op); }
  void resume(const std::string& op) {
    paused_.erase(op);
    changed_.notifyAll();
  }
  // Calls of `op` never end, and ignore cancellation, like a page that has hung.
  void hang(const std::string& op) { hung_.insert(op); }
  int calls(const std::string& op) const {
    const auto found = calls_.find(op);
    return found == calls_.end() ? 0 : found->second;
  }
  int waiting(const std::string& op) const {
    const auto found = waiting_.find(op);
    return found == waiting_.end() ? 0 : found->second;
  }
  // Every call in order, named by its operation.
  const std::vector<std::string>& log() const { return log_; }

  asio::awaitable<void> enter(std::string op) {
    ++calls_[op];
    log_.push_back(op);
    if (hung_.contains(op)) {
      co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
          [this](auto handler) { parked_.emplace_back(std::move(handler)); }, asio::use_awaitable);
    }
    while (paused_.contains(op)) {
      const auto seen = changed_.generation();
      ++waiting_[op];
      std::exception_ptr cancelled;
      try {
        co_await changed_.waitChange(seen);
      } catch (...) {
        cancelled = std::current_exception();
      }
      --waiting_[op];
      if (cancelled) std::rethrow_exception(cancelled);
    }
    auto& queued = failures_[op];
    if (!queued.empty()) {
      const auto error = queued.front();
      queued.pop_front();
      std::rethrow_exception(error);
    }
  }

 private:
  std::map<std::string, std::deque<std::exception_ptr>> failures_;
  std::set<std::string> paused_;
  std::set<std::string> hung_;
  std::vector<boost::asio::any_completion_handler<void()>> parked_;  // never completed
  std::map<std::string, int> calls_;
  std::map<std::string, int> waiting_;
  std::vector<std::string> log_;
  kit::AsyncNotifier changed_;
};

[[noreturn]] inline void refuse(V3LocalConfigurationError error) { throw V3LocalConfigurationException(error); }

// The store and the service of one configuration document, in memory.
class InMemoryConfiguration : public std::enable_shared_from_this<InMemoryConfiguration> {
 public:
  V3LocalConfigurationSnapshot snapshot;
  bool quarantined = false;
  CallControl control;
  std::vector<V3LocalEvent> storeEvents;
  std::vector<std::vector<V3PendingSessionRevocation>> quarantinedRecords;  // each quarantine call's records
  std::vector<std::optional<std::string>> passwordsSeen;                   // of updateAccount
  std::vector<std::optional<V3ProxySecret>> secretsSeen;                   // of updateProxy

  static std::shared_ptr<InMemoryConfiguration> create() { return std::make_shared<InMemoryConfiguration>(); }

  V3LocalAccountRecord* findAccount(const UserID& user, const AccountID& id) {
    for (auto& a : snapshot.accounts) {
      if (a.userID == user && a.accountID == id) return &a;
    }
    return nullptr;
  }
  V3LocalProxyRecord* findProxy(const UserID& user, const kit::Uuid& id) {
    for (auto& p : snapshot.proxies) {
      if (p.userID == user && p.proxyID == id) return &p;
    }
    return nullptr;
  }
  V3LocalAccountRecord& accountRecord(const AccountID& id) { return *findAccount(kUser, id); }

  V3LocalConfigurationStorePort storePort() {
    auto self = shared_from_this();
    V3LocalConfigurationStorePort port;
    port.isQuarantined = [self] { return self->isQuarantined(); };
    port.accounts = [self](UserID u) { return self->accounts(u); };
    port.account = [self](UserID u, AccountID a) { return self->account(u, a); };
    port.proxy = [self](UserID u, kit::Uuid p) { return self->proxy(u, p); };
    port.beginAccountRevocation = [self](UserID u, AccountID a) { return self->beginAccountRevocation(u, a); };
    port.beginProxyRevocation = [self](UserID u, kit::Uuid p) { return self->beginProxyRevocation(u, p); };
    port.bindProxy = [self](UserID u, AccountID a, std::optional<kit::Uuid> p, std::uint64_t e) {
      return self->bindProxy(u, a, p, e);
    };
    port.quarantineSessionRevocations = [self](UserID u, std::vector<AccountID> ids,
                                               std::vector<V3PendingSessionRevocation> records) {
      return self->quarantineSessionRevocations(u, std::move(ids), std::move(records));
    };
    port.recoverSessionRevocationsAfterStopped = [self](UserID u) { return self->recoverSessionRevocationsAfterStopped(u); };
    return port;
  }

  V3LocalConfigurationServicePort servicePort() {
    auto self = shared_from_this();
    V3LocalConfigurationServicePort port;
    port.updateAccount = [self](V3LocalAccountRecord r, std::uint64_t e, std::optional<std::string> pw) {
      return self->updateAccount(std::move(r), e, std::move(pw));
    };
    port.updateProxy = [self](V3LocalProxyRecord x, std::uint64_t e, std::optional<V3ProxySecret> c) {
      return self->updateProxy(std::move(x), e, std::move(c));
    };
    port.deleteAccount = [self](UserID u, AccountID a, V3LocalConfigurationServicePort::RevokeSession revoke) {
      return self->deleteAccount(u, a, std::move(revoke));
    };
    port.deleteProxy = [self](UserID u, kit::Uuid p, V3LocalConfigurationServicePort::RevokeBoundSessions revoke) {
      return self->deleteProxy(u, p, std::move(revoke));
    };
    return port;
  }

  // ---- Store ----

  asio::awaitable<bool> isQuarantined() {
    co_await control.enter("isQuarantined");
    co_return quarantined;
  }
  asio::awaitable<std::vector<V3LocalAccountRecord>> accounts(UserID u) {
    co_await control.enter("accounts");
    std::vector<V3LocalAccountRecord> out;
    for (const auto& a : snapshot.accounts) {
      if (a.userID == u) out.push_back(a);
    }
    co_return out;
  }
  asio::awaitable<std::optional<V3LocalAccountRecord>> account(UserID u, AccountID a) {
    co_await control.enter("account");
    const auto* found = findAccount(u, a);
    co_return found ? std::optional(*found) : std::nullopt;
  }
  asio::awaitable<std::optional<V3LocalProxyRecord>> proxy(UserID u, kit::Uuid p) {
    co_await control.enter("proxy");
    const auto* found = findProxy(u, p);
    co_return found ? std::optional(*found) : std::nullopt;
  }

  asio::awaitable<V3LocalAccountRecord> beginAccountRevocation(UserID u, AccountID a) {
    co_await enterWrite("beginAccountRevocation");
    co_return startAccountRevocation(u, a);
  }

  asio::awaitable<V3LocalProxyRecord> beginProxyRevocation(UserID u, kit::Uuid p) {
    co_await enterWrite("beginProxyRevocation");
    co_return startProxyRevocation(u, p);
  }

  asio::awaitable<void> bindProxy(UserID u, AccountID a, std::optional<kit::Uuid> p, std::uint64_t expected) {
    co_await enterWrite("bindProxy");
    auto* account = findAccount(u, a);
    if (!account) refuse(V3LocalConfigurationError::accountNotFound);
    if (account->revision != expected) refuse(V3LocalConfigurationError::revisionConflict);
    if (account->lifecycle != V3ConfiguredAccountLifecycle::active) refuse(V3LocalConfigurationError::accountRevoking);
    if (p && !usableProxy(u, *p)) refuse(V3LocalConfigurationError::proxyNotFound);
    account->proxyID = p;
    account->proxyBindingCleared = false;
    ++account->revision;
    write(V3LocalEventCode::proxyBound, u, a, p);
  }

  asio::awaitable<void> quarantineSessionRevocations(UserID u, std::vector<AccountID> ids,
                                                     std::vector<V3PendingSessionRevocation> records) {
    co_await enterWrite("quarantineSessionRevocations");
    const std::set<AccountID> unique(ids.begin(), ids.end());
    if (unique.size() != ids.size()) refuse(V3LocalConfigurationError::userScopeMismatch);
    for (const auto& r : records) {
      if (r.userID != u || !unique.contains(r.accountID)) refuse(V3LocalConfigurationError::userScopeMismatch);
    }
    for (const auto& id : ids) {
      if (!findAccount(u, id)) refuse(V3LocalConfigurationError::userScopeMismatch);
    }
    quarantinedRecords.push_back(records);
    auto& pending = snapshot.pendingSessionRevocations;
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const auto& r) { return r.userID == u && unique.contains(r.accountID); }),
                  pending.end());
    pending.insert(pending.end(), records.begin(), records.end());
    for (const auto& id : ids) {
      auto* account = findAccount(u, id);
      if (account->lifecycle == V3ConfiguredAccountLifecycle::active) {
        account->lifecycle = V3ConfiguredAccountLifecycle::quarantined;
      }
      setAsideAccount(*account);
    }
    write(V3LocalEventCode::sessionRevocationQuarantined, u);
  }

  asio::awaitable<void> recoverSessionRevocationsAfterStopped(UserID u) {
    co_await enterWrite("recoverSessionRevocationsAfterStopped");
    std::set<AccountID> affected;
    for (const auto& r : snapshot.pendingSessionRevocations) {
      if (r.userID == u) affected.insert(r.accountID);
    }
    for (const auto& a : snapshot.accounts) {
      if (a.userID == u && a.lifecycle == V3ConfiguredAccountLifecycle::quarantined) affected.insert(a.accountID);
    }
    if (affected.empty()) co_return;
    auto& pending = snapshot.pendingSessionRevocations;
    pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const auto& r) { return r.userID == u; }),
                  pending.end());
    for (const auto& id : affected) {
      auto* account = findAccount(u, id);
      if (!account) continue;
      if (account->lifecycle == V3ConfiguredAccountLifecycle::quarantined) {
        account->lifecycle = V3ConfiguredAccountLifecycle::active;
      }
      setAsideAccount(*account);
    }
    write(V3LocalEventCode::sessionRevocationRecovered, u);
  }

  // ---- Service ----

  asio::awaitable<void> updateAccount(V3LocalAccountRecord r, std::uint64_t expected, std::optional<std::string> pw) {
    passwordsSeen.push_back(pw);
    co_await enterWrite("updateAccount");
    auto* stored = findAccount(r.userID, r.accountID);
    if (!stored) refuse(V3LocalConfigurationError::accountNotFound);
    if (stored->revision != expected || r.revision != expected + 1) refuse(V3LocalConfigurationError::revisionConflict);
    if (stored->lifecycle != V3ConfiguredAccountLifecycle::active || r.lifecycle != V3ConfiguredAccountLifecycle::active ||
        hasCleanupOf(r.accountID)) {
      refuse(V3LocalConfigurationError::accountRevoking);
    }
    if (r.proxyID && !usableProxy(r.userID, *r.proxyID)) refuse(V3LocalConfigurationError::proxyNotFound);
    if (pw) r.platformCredentialReference = V3SecretReference::random(V3SecretReference::Kind::platformPassword);
    *stored = r;
    write(V3LocalEventCode::accountEdited, r.userID, r.accountID);
  }

  asio::awaitable<void> updateProxy(V3LocalProxyRecord x, std::uint64_t expected, std::optional<V3ProxySecret> c) {
    secretsSeen.push_back(c);
    co_await enterWrite("updateProxy");
    auto* stored = findProxy(x.userID, x.proxyID);
    if (!stored) refuse(V3LocalConfigurationError::proxyNotFound);
    if (stored->revision != expected) refuse(V3LocalConfigurationError::revisionConflict);
    *stored = x;
    if (x.historyDedicated) {
      for (auto& a : snapshot.accounts) {
        if (a.userID == x.userID && a.proxyID == x.proxyID) {
          a.proxyID.reset();
          a.proxyBindingCleared = true;
          ++a.revision;
        }
      }
    }
    write(V3LocalEventCode::proxyEdited, x.userID, std::nullopt, x.proxyID);
  }

  asio::awaitable<void> deleteAccount(UserID u, AccountID a, V3LocalConfigurationServicePort::RevokeSession revoke) {
    co_await control.enter("service.deleteAccount");
    (void)co_await beginAccountRevocation(u, a);
    co_await revoke();
    co_await enterWrite("removeAccount");
    auto& cleanups = snapshot.pendingSecretCleanups;
    cleanups.erase(std::remove_if(cleanups.begin(), cleanups.end(), [&](const auto& c) { return c.accountID == a; }),
                   cleanups.end());
    auto* account = findAccount(u, a);
    if (!account) refuse(V3LocalConfigurationError::accountNotFound);
    if (account->lifecycle != V3ConfiguredAccountLifecycle::revoking) refuse(V3LocalConfigurationError::accountRevoking);
    std::erase_if(snapshot.accounts, [&](const auto& r) { return r.userID == u && r.accountID == a; });
    write(V3LocalEventCode::accountDeleted, u, a);
  }

  asio::awaitable<void> deleteProxy(UserID u, kit::Uuid p, V3LocalConfigurationServicePort::RevokeBoundSessions revoke) {
    co_await control.enter("service.deleteProxy");
    std::vector<AccountID> bound;
    for (const auto& a : snapshot.accounts) {
      if (a.userID == u && a.proxyID == p) bound.push_back(a.accountID);
    }
    (void)co_await beginProxyRevocation(u, p);
    co_await revoke(bound);
    co_await enterWrite("removeProxy");
    auto& cleanups = snapshot.pendingSecretCleanups;
    cleanups.erase(std::remove_if(cleanups.begin(), cleanups.end(), [&](const auto& c) { return c.proxyID == p; }),
                   cleanups.end());
    auto* proxy = findProxy(u, p);
    if (!proxy) refuse(V3LocalConfigurationError::proxyNotFound);
    if (proxy->lifecycle != V3ConfiguredAccountLifecycle::revoking) refuse(V3LocalConfigurationError::accountRevoking);
    std::erase_if(snapshot.proxies, [&](const auto& r) { return r.userID == u && r.proxyID == p; });
    write(V3LocalEventCode::proxyDeleted, u, std::nullopt, p);
  }

 private:
  // A write refuses while the store is quarantined; a write that fails to persist quarantines it.
  asio::awaitable<void> enterWrite(std::string op) {
    if (quarantined) {
      ++refusedWhileQuarantined;
      refuse(V3LocalConfigurationError::persistenceFailed);
    }
    try {
      co_await control.enter(op);
    } catch (const V3LocalConfigurationException& e) {
      if (e.error() == V3LocalConfigurationError::persistenceFailed ||
          e.error() == V3LocalConfigurationError::persistenceUncertain ||
          e.error() == V3LocalConfigurationError::corruptStorage) {
        quarantined = true;
      }
      throw;
    }
  }

 public:
  int refusedWhileQuarantined = 0;

 private:
  void write(V3LocalEventCode code, UserID u, std::optional<AccountID> a = std::nullopt,
             std::optional<kit::Uuid> p = std::nullopt) {
    ++snapshot.revision;
    storeEvents.push_back(V3LocalEvent{.code = code, .userID = u, .accountID = a, .proxyID = p});
  }

  // Disabled and without proxy; a proxy taken away this way must be chosen again.
  static void setAsideAccount(V3LocalAccountRecord& account) {
    account.userDisabled = true;
    if (account.proxyID) {
      account.proxyID.reset();
      account.proxyBindingCleared = true;
    }
    ++account.revision;
  }

  bool usableProxy(const UserID& u, const kit::Uuid& p) {
    const auto* proxy = findProxy(u, p);
    if (!proxy || proxy->lifecycle != V3ConfiguredAccountLifecycle::active) return false;
    return std::none_of(snapshot.pendingSecretCleanups.begin(), snapshot.pendingSecretCleanups.end(),
                        [&](const auto& c) { return c.proxyID == p; });
  }
  bool hasCleanupOf(const AccountID& a) const {
    return std::any_of(snapshot.pendingSecretCleanups.begin(), snapshot.pendingSecretCleanups.end(),
                       [&](const auto& c) { return c.accountID == a; });
  }

  V3LocalAccountRecord startAccountRevocation(const UserID& u, const AccountID& a) {
    auto* account = findAccount(u, a);
    if (!account) refuse(V3LocalConfigurationError::accountNotFound);
    if (account->lifecycle == V3ConfiguredAccountLifecycle::revoking) return *account;
    account->lifecycle = V3ConfiguredAccountLifecycle::revoking;
    account->userDisabled = true;
    account->proxyID.reset();
    ++account->revision;
    if (account->platformCredentialReference) {
      snapshot.pendingSecretCleanups.push_back(V3PendingSecretCleanup::make(
          std::nullopt, u, a, std::nullopt, V3SecretCleanupKind::secretReference, account->platformCredentialReference,
          V3SecretCleanupReason::deleteAccount));
    }
    write(V3LocalEventCode::accountRevocationStarted, u, a);
    return *account;
  }

  V3LocalProxyRecord startProxyRevocation(const UserID& u, const kit::Uuid& p) {
    auto* proxy = findProxy(u, p);
    if (!proxy) refuse(V3LocalConfigurationError::proxyNotFound);
    if (proxy->lifecycle == V3ConfiguredAccountLifecycle::revoking) return *proxy;
    proxy->lifecycle = V3ConfiguredAccountLifecycle::revoking;
    ++proxy->revision;
    for (auto& a : snapshot.accounts) {
      if (a.userID == u && a.proxyID == p) {
        a.proxyID.reset();
        a.proxyBindingCleared = true;
        ++a.revision;
      }
    }
    if (proxy->credentialReference) {
      snapshot.pendingSecretCleanups.push_back(V3PendingSecretCleanup::make(
          std::nullopt, u, std::nullopt, p, V3SecretCleanupKind::secretReference, proxy->credentialReference,
          V3SecretCleanupReason::deleteProxy));
    }
    write(V3LocalEventCode::secretCleanupQueued, u, std::nullopt, p);
    return *proxy;
  }
};

// A session port whose answers the test chooses.
class ScriptedSessions : public std::enable_shared_from_this<ScriptedSessions> {
 public:
  struct Login {
    V3AccountLoginConfiguration configuration;
    kit::Uuid attemptID;
  };
  struct Revoke {
    AccountSessionIdentity identity;
    kit::Uuid attemptID;
  };

  CallControl control;
  std::vector<Login> logins;
  std::vector<Revoke> revokes;
  std::vector<std::optional<UserID>> switches;
  std::set<AccountID> failingRevokes;                    // every revoke of these accounts fails
  std::deque<AccountSessionIdentity> nextIdentities;     // returned by the next logins, before made-up ones
  std::uint64_t issued = 0;                              // generations of the made-up identities

  static std::shared_ptr<ScriptedSessions> create() { return std::make_shared<ScriptedSessions>(); }

  V3ConfiguredAccountSessionPort port() {
    auto self = shared_from_this();
    V3ConfiguredAccountSessionPort port;
    port.login = [self](V3AccountLoginConfiguration c, kit::Uuid attempt) { return self->login(std::move(c), attempt); };
    port.revoke = [self](AccountSessionIdentity identity, kit::Uuid attempt) { return self->revoke(identity, attempt); };
    port.logout = [self](UserID u, AccountID a) { return self->simple("logout", u, a); };
    port.deleteAccount = [self](UserID u, AccountID a) { return self->simple("deleteAccount", u, a); };
    port.switchUser = [self](std::optional<UserID> u) { return self->switchUser(u); };
    return port;
  }

  asio::awaitable<AccountSessionIdentity> login(V3AccountLoginConfiguration c, kit::Uuid attempt) {
    logins.push_back({c, attempt});
    co_await control.enter("login");
    if (!nextIdentities.empty()) {
      const auto identity = nextIdentities.front();
      nextIdentities.pop_front();
      co_return identity;
    }
    co_return AccountSessionIdentity{c.account().userID, c.account().accountID, ++issued,
                                     SessionInstanceID(kit::Uuid::random())};
  }
  asio::awaitable<void> revoke(AccountSessionIdentity identity, kit::Uuid attempt) {
    revokes.push_back({identity, attempt});
    co_await control.enter("revoke");
    if (failingRevokes.contains(identity.accountID)) throw ForeignFailure();
  }
  asio::awaitable<void> simple(std::string op, UserID, AccountID) { co_await control.enter(op); }
  asio::awaitable<void> switchUser(std::optional<UserID> u) {
    switches.push_back(u);
    co_await control.enter("switchUser");
  }
};

class RecordingEvents final : public V3LocalEventRecording {
 public:
  asio::awaitable<void> record(V3LocalEvent event) override {
    events.push_back(std::move(event));
    co_return;
  }
  std::vector<V3LocalEvent> events;
};

// One coordinator over the doubles, on a single-threaded io_context driven by a VirtualClock.
class LifecycleHarness {
 public:
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<InMemoryConfiguration> configuration = InMemoryConfiguration::create();
  std::shared_ptr<ScriptedSessions> sessions = ScriptedSessions::create();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<V3LocalAccountLifecycleCoordinator> coordinator = V3LocalAccountLifecycleCoordinator::create(
      io.get_executor(), kUser, configuration->storePort(), sessions->port(), events, clock);

  V3LocalConfigurationServicePort service() { return configuration->servicePort(); }

  template <class T>
  using Result = std::conditional_t<std::is_void_v<T>, void, std::optional<T>>;

  // Starts `op`; its outcome fills in as the io_context runs.
  template <class T>
  auto start(asio::awaitable<T> op) {
    if constexpr (std::is_void_v<T>) {
      return spawn(io.get_executor(), std::move(op));
    } else {
      return spawn(io.get_executor(), inOptional(std::move(op)));
    }
  }
  template <class T>
  auto startCancellable(asio::awaitable<T> op, asio::cancellation_signal& signal) {
    return spawn(io.get_executor(), inOptional(std::move(op)), signal);
  }

  // Runs `op` until nothing is ready and returns its result or rethrows its error.
  template <class T>
  T run(asio::awaitable<T> op) {
    auto outcome = start(std::move(op));
    clock.runUntilIdle();
    if (!outcome->done) throw std::logic_error("the operation is still waiting");
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(**outcome->value);
  }

  // The configuration error of `op`, or none when it succeeds.
  template <class T>
  std::optional<V3LocalConfigurationError> errorOfRun(asio::awaitable<T> op) {
    return errorOf([&] { run(std::move(op)); });
  }

  // Adds records to the document and makes the coordinator ready for logins.
  void addAccount(const V3LocalAccountRecord& account) { configuration->snapshot.accounts.push_back(account); }
  void addProxy(const V3LocalProxyRecord& proxy) { configuration->snapshot.proxies.push_back(proxy); }
  void recover() { run(coordinator->recoverQuarantinedAccountsAfterStopped()); }

  std::vector<V3LocalEventCode> eventCodes() const {
    std::vector<V3LocalEventCode> codes;
    for (const auto& e : events->events) codes.push_back(e.code);
    return codes;
  }

 private:
  template <class T>
  static asio::awaitable<std::optional<T>> inOptional(asio::awaitable<T> op) {
    co_return std::optional<T>(co_await std::move(op));
  }
  static asio::awaitable<void> inOptional(asio::awaitable<void> op) { co_await std::move(op); }
};

}  // namespace orv::test::config
