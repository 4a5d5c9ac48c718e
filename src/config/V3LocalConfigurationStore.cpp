#include "config/V3LocalConfigurationStore.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_set>

#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationIdentity.h"
#include "config/V3LocalConfigurationValidation.h"
#include "kit/Service.h"
#include "kit/TaskSet.h"
#include "kit/Text.h"

namespace orv::config {

namespace {

using foundation::AccountID;
using foundation::UserID;
using Lifecycle = V3ConfiguredAccountLifecycle;
using Reason = V3SecretCleanupReason;
using Snapshot = V3LocalConfigurationSnapshot;
using Error = V3LocalConfigurationError;

[[noreturn]] void storeFail(Error error) { throw V3LocalConfigurationException(error); }

V3LocalEvent storeEvent(V3LocalEventCode code, std::optional<UserID> user, std::optional<AccountID> account = {},
                        std::optional<kit::Uuid> proxy = {}) {
  return V3LocalEvent{code, user, account, proxy, std::nullopt, std::nullopt};
}

const V3LocalUserRecord* findUser(const Snapshot& s, const UserID& userID) {
  for (const auto& u : s.users) {
    if (u.userID == userID) return &u;
  }
  return nullptr;
}

V3LocalAccountRecord* findAccount(Snapshot& s, const UserID& userID, const AccountID& accountID) {
  for (auto& a : s.accounts) {
    if (a.userID == userID && a.accountID == accountID) return &a;
  }
  return nullptr;
}

const V3LocalAccountRecord& requireAccount(const Snapshot& s, const UserID& userID, const AccountID& accountID) {
  const auto* found = findAccount(const_cast<Snapshot&>(s), userID, accountID);
  if (found == nullptr) storeFail(Error::accountNotFound);
  return *found;
}

V3LocalProxyRecord* findProxy(Snapshot& s, const UserID& userID, const kit::Uuid& proxyID) {
  for (auto& p : s.proxies) {
    if (p.userID == userID && p.proxyID == proxyID) return &p;
  }
  return nullptr;
}

bool hasCleanup(const Snapshot& s, const UserID& userID, Reason reason, std::optional<AccountID> account = {},
                std::optional<kit::Uuid> proxy = {}) {
  return std::any_of(s.pendingSecretCleanups.begin(), s.pendingSecretCleanups.end(), [&](const auto& c) {
    return c.userID == userID && c.reason == reason && (!account || c.accountID == account) &&
           (!proxy || c.proxyID == proxy);
  });
}

// A present proxy must be the user's, active, and not on its way out.
void requireProxy(const std::optional<kit::Uuid>& proxyID, const UserID& userID, const Snapshot& s) {
  if (!proxyID) return;
  const auto* proxy = findProxy(const_cast<Snapshot&>(s), userID, *proxyID);
  if (proxy == nullptr || proxy->lifecycle != Lifecycle::active || hasCleanup(s, userID, Reason::deleteProxy, {}, proxyID)) {
    storeFail(Error::proxyNotFound);
  }
}

// Takes an account off its proxy, marking it so that the next login asks for a new choice.
void clearBinding(V3LocalAccountRecord& account) {
  if (!account.proxyID) return;
  account.proxyID.reset();
  account.proxyBindingCleared = true;
}

std::vector<V3PendingSecretCleanup> sortedCleanups(std::vector<V3PendingSecretCleanup> cleanups) {
  std::vector<std::pair<std::string, V3PendingSecretCleanup>> keyed;
  keyed.reserve(cleanups.size());
  for (auto& c : cleanups) keyed.emplace_back(c.cleanupID.upperString(), std::move(c));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<V3PendingSecretCleanup> out;
  out.reserve(keyed.size());
  for (auto& [key, c] : keyed) out.push_back(std::move(c));
  return out;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) { return kit::text::equalsIgnoringCase(a, b); }

}  // namespace

// Held by one change from its first check of the state to its adoption: the locked commit runs on the
// blocking pool, and no other change may check or act on the state meanwhile.
class V3LocalConfigurationStore::Gate {
 public:
  explicit Gate(V3LocalConfigurationStore* store) : store_(store) {}
  Gate(Gate&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
  Gate& operator=(Gate&&) = delete;
  Gate(const Gate&) = delete;
  ~Gate() { release(); }
  // Opens the gate for the next change (also when the holder ends without changing anything).
  void release() {
    if (store_ == nullptr) return;
    auto* store = std::exchange(store_, nullptr);
    store->gateBusy_ = false;
    store->gateChanged_.notifyAll();
  }
  V3LocalConfigurationStore* store() const { return store_; }

 private:
  V3LocalConfigurationStore* store_;
};

std::filesystem::path V3LocalConfigurationStore::configurationDirectory(const std::filesystem::path& root) {
  return root / "Orvane28SplitScheduler" / std::string(V3LocalConfigurationIdentity::directoryName);
}

V3LocalConfigurationStore::V3LocalConfigurationStore(asio::any_io_executor executor, Options options)
    : Actor(executor),
      events_(options.events ? std::move(options.events) : std::make_shared<V3DiscardingLocalEventRecorder>()),
      syncDirectory_(options.directorySync ? std::move(options.directorySync)
                                           : V3LocalConfigurationFile::standardDirectorySync(*options.fileSystem)),
      blockingPool_(options.blockingPool ? options.blockingPool : executor),
      fs_(options.fileSystem),
      lockDeadline_(options.lockDeadline) {
  const std::filesystem::path directory = configurationDirectory(options.applicationSupportRoot);
  V3LocalConfigurationFile::prepareDirectory(directory, *fs_);
  configurationURL_ = directory / std::string(V3LocalConfigurationIdentity::fileName);
  lockURL_ = directory / std::string(V3LocalConfigurationFile::kLockFileName);
  state_ = V3LocalConfigurationFile::withLock(
      lockURL_,
      [&] {
        kit::FileStatus status;
        if (fs_->stat(configurationURL_, status, true) != -ENOENT) {
          return V3LocalConfigurationFile::read(configurationURL_, *fs_);
        }
        Snapshot fresh;
        V3LocalConfigurationFile::persist(fresh, configurationURL_, syncDirectory_, *fs_);
        return fresh;
      },
      *fs_, lockDeadline_);
  validateConfiguration(state_);
  opened_ = kit::Task::start(strand(), recordOpened(events_), "config.storageOpened");
}

V3LocalConfigurationStore::~V3LocalConfigurationStore() = default;

asio::awaitable<void> V3LocalConfigurationStore::recordOpened(std::shared_ptr<V3LocalEventRecording> events) {
  co_await events->record(storeEvent(V3LocalEventCode::storageOpenedStopped, std::nullopt));
}

asio::awaitable<V3LocalConfigurationStore::Gate> V3LocalConfigurationStore::enterGate() {
  while (gateBusy_) {
    const auto seen = gateChanged_.generation();
    if (!gateBusy_) break;
    co_await gateChanged_.waitChange(seen);
  }
  gateBusy_ = true;
  co_return Gate(this);
}

asio::awaitable<void> V3LocalConfigurationStore::mutate(Gate gate, V3LocalEvent event, Body body) {
  struct Opener {
    Gate& gate;
    ~Opener() { gate.release(); }
  } opener{gate};

  if (quarantined_) storeFail(Error::persistenceFailed);
  Snapshot candidate = state_;
  body(candidate);
  if (candidate.revision == std::numeric_limits<std::uint64_t>::max()) storeFail(Error::invalidValue);
  candidate.revision += 1;
  validateConfiguration(candidate);

  const std::uint64_t builtFrom = state_.revision;
  try {
    candidate = co_await kit::runBlocking(
        blockingPool_, [candidate = std::move(candidate), builtFrom, fs = fs_, file = configurationURL_,
                        lock = lockURL_, sync = syncDirectory_, deadline = lockDeadline_]() mutable {
          V3LocalConfigurationFile::withLock(
              lock,
              [&] {
                const Snapshot onDisk = V3LocalConfigurationFile::read(file, *fs);
                if (onDisk.revision != builtFrom) storeFail(Error::revisionConflict);
                V3LocalConfigurationFile::persist(candidate, file, sync, *fs);
              },
              *fs, deadline);
          return std::move(candidate);
        });
  } catch (const V3LocalConfigurationException& e) {
    if (e.error() == Error::persistenceFailed || e.error() == Error::persistenceUncertain ||
        e.error() == Error::corruptStorage) {
      quarantined_ = true;
    }
    throw;
  }
  state_ = std::move(candidate);
  gate.release();
  co_await events_->record(std::move(event));
}

template <class T, class F>
asio::awaitable<T> V3LocalConfigurationStore::query(F f) {
  co_return f();
}

// --- queries ------------------------------------------------------------------------------------------

asio::awaitable<V3LocalConfigurationSnapshot> V3LocalConfigurationStore::snapshot() {
  return onStrand(query<Snapshot>([this] { return state_; }));
}

asio::awaitable<bool> V3LocalConfigurationStore::isQuarantined() {
  return onStrand(query<bool>([this] { return quarantined_; }));
}

asio::awaitable<std::optional<V3LocalUserRecord>> V3LocalConfigurationStore::user(UserID userID) {
  return onStrand(query<std::optional<V3LocalUserRecord>>([this, userID]() -> std::optional<V3LocalUserRecord> {
    const auto* found = findUser(state_, userID);
    if (found == nullptr) return std::nullopt;
    return *found;
  }));
}

asio::awaitable<bool> V3LocalConfigurationStore::isUserRevoking(UserID userID) {
  return onStrand(query<bool>([this, userID] {
    const auto* found = findUser(state_, userID);
    return found != nullptr && found->lifecycle == Lifecycle::revoking;
  }));
}

asio::awaitable<std::vector<V3LocalAccountRecord>> V3LocalConfigurationStore::accounts(UserID userID) {
  return onStrand(query<std::vector<V3LocalAccountRecord>>([this, userID] {
    std::vector<V3LocalAccountRecord> out;
    for (const auto& a : state_.accounts) {
      if (a.userID == userID) out.push_back(a);
    }
    return out;
  }));
}

asio::awaitable<std::optional<V3LocalAccountRecord>> V3LocalConfigurationStore::account(UserID userID,
                                                                                       AccountID accountID) {
  return onStrand(
      query<std::optional<V3LocalAccountRecord>>([this, userID, accountID]() -> std::optional<V3LocalAccountRecord> {
        const auto* found = findAccount(state_, userID, accountID);
        if (found == nullptr) return std::nullopt;
        return *found;
      }));
}

asio::awaitable<std::vector<V3LocalProxyRecord>> V3LocalConfigurationStore::proxies(UserID userID) {
  return onStrand(query<std::vector<V3LocalProxyRecord>>([this, userID] {
    std::vector<V3LocalProxyRecord> out;
    for (const auto& p : state_.proxies) {
      if (p.userID == userID) out.push_back(p);
    }
    return out;
  }));
}

asio::awaitable<std::optional<V3LocalProxyRecord>> V3LocalConfigurationStore::proxy(UserID userID, kit::Uuid proxyID) {
  return onStrand(
      query<std::optional<V3LocalProxyRecord>>([this, userID, proxyID]() -> std::optional<V3LocalProxyRecord> {
        const auto* found = findProxy(state_, userID, proxyID);
        if (found == nullptr) return std::nullopt;
        return *found;
      }));
}

asio::awaitable<std::vector<V3PendingSecretCleanup>> V3LocalConfigurationStore::pendingSecretCleanups(UserID userID) {
  return onStrand(query<std::vector<V3PendingSecretCleanup>>([this, userID] {
    std::vector<V3PendingSecretCleanup> mine;
    for (const auto& c : state_.pendingSecretCleanups) {
      if (c.userID == userID) mine.push_back(c);
    }
    return sortedCleanups(std::move(mine));
  }));
}

asio::awaitable<std::vector<V3PendingSecretCleanup>> V3LocalConfigurationStore::allPendingSecretCleanups() {
  return onStrand(
      query<std::vector<V3PendingSecretCleanup>>([this] { return sortedCleanups(state_.pendingSecretCleanups); }));
}

// --- users ----------------------------------------------------------------------------------------------

asio::awaitable<void> V3LocalConfigurationStore::addUser(V3LocalUserRecord record) {
  return onStrand(doAddUser(std::move(record)));
}

asio::awaitable<void> V3LocalConfigurationStore::doAddUser(V3LocalUserRecord record) {
  Gate gate = co_await enterGate();
  if (findUser(state_, record.userID) != nullptr) storeFail(Error::duplicateIdentity);
  const auto event = storeEvent(V3LocalEventCode::userAdded, record.userID);
  co_await mutate(std::move(gate), event, [&](Snapshot& c) { c.users.push_back(record); });
}

asio::awaitable<void> V3LocalConfigurationStore::renameLocalUser(UserID userID, std::string displayName) {
  return onStrand(doRenameLocalUser(userID, std::move(displayName)));
}

asio::awaitable<void> V3LocalConfigurationStore::doRenameLocalUser(UserID userID, std::string displayName) {
  Gate gate = co_await enterGate();
  const auto* current = findUser(state_, userID);
  if (current == nullptr) storeFail(Error::userNotFound);
  const auto checked = V3LocalUserRecord::make({.userID = userID, .displayName = displayName});
  V3LocalUserRecord renamed = *current;
  renamed.displayName = checked.displayName;
  renamed.revision += 1;
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::userAdded, userID), [&](Snapshot& c) {
    for (auto& u : c.users) {
      if (u.userID == userID) {
        u = renamed;
        return;
      }
    }
    storeFail(Error::userNotFound);
  });
}

asio::awaitable<V3LocalConfigurationStore::UserRevocation> V3LocalConfigurationStore::beginUserRevocation(UserID userID) {
  return onStrand(doBeginUserRevocation(userID));
}

asio::awaitable<V3LocalConfigurationStore::UserRevocation> V3LocalConfigurationStore::doBeginUserRevocation(
    UserID userID) {
  Gate gate = co_await enterGate();
  const auto* current = findUser(state_, userID);
  if (current == nullptr) storeFail(Error::userNotFound);
  UserRevocation copies;
  for (const auto& a : state_.accounts) {
    if (a.userID == userID) copies.accounts.push_back(a);
  }
  for (const auto& p : state_.proxies) {
    if (p.userID == userID) copies.proxies.push_back(p);
  }
  if (current->lifecycle == Lifecycle::revoking) co_return copies;
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::secretCleanupQueued, userID), [&](Snapshot& c) {
    for (auto& u : c.users) {
      if (u.userID == userID) {
        u.lifecycle = Lifecycle::revoking;
        u.revision += 1;
      }
    }
    for (auto& a : c.accounts) {
      if (a.userID != userID) continue;
      a.lifecycle = Lifecycle::revoking;
      a.userDisabled = true;
      a.proxyID.reset();
      a.revision += 1;
    }
    for (auto& p : c.proxies) {
      if (p.userID != userID) continue;
      p.lifecycle = Lifecycle::revoking;
      p.revision += 1;
    }
    c.pendingSecretCleanups.push_back(V3PendingSecretCleanup::make(
        std::nullopt, userID, std::nullopt, std::nullopt, V3SecretCleanupKind::userPassword, std::nullopt, Reason::deleteUser));
    for (const auto& a : copies.accounts) {
      if (!a.platformCredentialReference) continue;
      c.pendingSecretCleanups.push_back(V3PendingSecretCleanup::make(std::nullopt, userID, a.accountID, std::nullopt,
                                                                     V3SecretCleanupKind::secretReference,
                                                                     a.platformCredentialReference, Reason::deleteUser));
    }
    for (const auto& p : copies.proxies) {
      if (!p.credentialReference) continue;
      c.pendingSecretCleanups.push_back(V3PendingSecretCleanup::make(std::nullopt, userID, std::nullopt, p.proxyID,
                                                                     V3SecretCleanupKind::secretReference,
                                                                     p.credentialReference, Reason::deleteUser));
    }
  });
  co_return copies;
}

asio::awaitable<void> V3LocalConfigurationStore::finishUserDeletion(UserID userID) {
  return onStrand(doFinishUserDeletion(userID));
}

asio::awaitable<void> V3LocalConfigurationStore::doFinishUserDeletion(UserID userID) {
  Gate gate = co_await enterGate();
  const auto* current = findUser(state_, userID);
  if (current == nullptr) storeFail(Error::userNotFound);
  if (current->lifecycle != Lifecycle::revoking) storeFail(Error::accountRevoking);
  if (hasCleanup(state_, userID, Reason::deleteUser)) storeFail(Error::credentialUnavailable);
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::userDeleted, userID), [&](Snapshot& c) {
    std::erase_if(c.users, [&](const auto& u) { return u.userID == userID; });
    std::erase_if(c.accounts, [&](const auto& a) { return a.userID == userID; });
    std::erase_if(c.proxies, [&](const auto& p) { return p.userID == userID; });
    std::erase_if(c.pendingSessionRevocations, [&](const auto& r) { return r.userID == userID; });
  });
}

// --- accounts -----------------------------------------------------------------------------------------

asio::awaitable<void> V3LocalConfigurationStore::addAccount(V3LocalAccountRecord record) {
  return onStrand(doAddAccount(std::move(record)));
}

asio::awaitable<void> V3LocalConfigurationStore::doAddAccount(V3LocalAccountRecord record) {
  Gate gate = co_await enterGate();
  const auto* owner = findUser(state_, record.userID);
  if (owner == nullptr) storeFail(Error::userNotFound);
  if (owner->lifecycle == Lifecycle::revoking) storeFail(Error::accountRevoking);
  for (const auto& a : state_.accounts) {
    if (a.accountID == record.accountID) storeFail(Error::duplicateIdentity);
  }
  requireProxy(record.proxyID, record.userID, state_);
  const auto event = storeEvent(V3LocalEventCode::accountAdded, record.userID, record.accountID);
  co_await mutate(std::move(gate), event, [&](Snapshot& c) {
    if (record.settings) record.settings->validate();
    for (const auto& a : c.accounts) {
      if (a.userID == record.userID && sameNameIgnoringCase(a.displayName, record.displayName)) {
        storeFail(Error::duplicateIdentity);
      }
    }
    c.accounts.push_back(record);
  });
}

asio::awaitable<void> V3LocalConfigurationStore::updateAccount(V3LocalAccountRecord record,
                                                               std::uint64_t expectedRevision,
                                                               std::optional<V3PendingSecretCleanup> cleanup) {
  return onStrand(doUpdateAccount(std::move(record), expectedRevision, std::move(cleanup)));
}

asio::awaitable<void> V3LocalConfigurationStore::doUpdateAccount(V3LocalAccountRecord record,
                                                                 std::uint64_t expectedRevision,
                                                                 std::optional<V3PendingSecretCleanup> cleanup) {
  Gate gate = co_await enterGate();
  const auto& current = requireAccount(state_, record.userID, record.accountID);
  if (hasCleanup(state_, record.userID, Reason::deleteUser)) storeFail(Error::accountRevoking);
  if (current.revision != expectedRevision) storeFail(Error::revisionConflict);
  // No revision follows the largest one: such an edit can only be a conflict.
  if (expectedRevision == std::numeric_limits<std::uint64_t>::max() || record.revision != expectedRevision + 1) {
    storeFail(Error::revisionConflict);
  }
  if (current.lifecycle != Lifecycle::active || record.lifecycle != Lifecycle::active) storeFail(Error::accountRevoking);
  requireProxy(record.proxyID, record.userID, state_);
  const auto event = storeEvent(V3LocalEventCode::accountEdited, record.userID, record.accountID);
  co_await mutate(std::move(gate), event, [&](Snapshot& c) {
    if (record.settings) record.settings->validate();
    for (const auto& a : c.accounts) {
      if (a.userID == record.userID && a.accountID != record.accountID &&
          sameNameIgnoringCase(a.displayName, record.displayName)) {
        storeFail(Error::duplicateIdentity);
      }
    }
    *findAccount(c, record.userID, record.accountID) = record;
    if (cleanup) c.pendingSecretCleanups.push_back(*cleanup);
  });
}

asio::awaitable<void> V3LocalConfigurationStore::setAccountUserDisabled(UserID userID, AccountID accountID,
                                                                        bool disabled, std::uint64_t expectedRevision) {
  return onStrand(doSetAccountUserDisabled(userID, accountID, disabled, expectedRevision));
}

asio::awaitable<void> V3LocalConfigurationStore::doSetAccountUserDisabled(UserID userID, AccountID accountID,
                                                                          bool disabled,
                                                                          std::uint64_t expectedRevision) {
  Gate gate = co_await enterGate();
  const auto& current = requireAccount(state_, userID, accountID);
  if (current.revision != expectedRevision) storeFail(Error::revisionConflict);
  if (current.lifecycle != Lifecycle::active) storeFail(Error::accountRevoking);
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::accountEdited, userID, accountID), [&](Snapshot& c) {
    auto* a = findAccount(c, userID, accountID);
    a->userDisabled = disabled;
    a->revision += 1;
  });
}

asio::awaitable<void> V3LocalConfigurationStore::bindProxy(UserID userID, AccountID accountID,
                                                           std::optional<kit::Uuid> proxyID,
                                                           std::uint64_t expectedRevision) {
  return onStrand(doBindProxy(userID, accountID, proxyID, expectedRevision));
}

asio::awaitable<void> V3LocalConfigurationStore::doBindProxy(UserID userID, AccountID accountID,
                                                             std::optional<kit::Uuid> proxyID,
                                                             std::uint64_t expectedRevision) {
  Gate gate = co_await enterGate();
  const auto& current = requireAccount(state_, userID, accountID);
  if (current.revision != expectedRevision) storeFail(Error::revisionConflict);
  if (current.lifecycle != Lifecycle::active) storeFail(Error::accountRevoking);
  requireProxy(proxyID, userID, state_);
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::proxyBound, userID, accountID, proxyID),
                  [&](Snapshot& c) {
                    auto* a = findAccount(c, userID, accountID);
                    a->proxyID = proxyID;
                    a->proxyBindingCleared = false;
                    a->revision += 1;
                  });
}

asio::awaitable<V3LocalAccountRecord> V3LocalConfigurationStore::beginAccountRevocation(UserID userID,
                                                                                       AccountID accountID) {
  return onStrand(doBeginAccountRevocation(userID, accountID));
}

asio::awaitable<V3LocalAccountRecord> V3LocalConfigurationStore::doBeginAccountRevocation(UserID userID,
                                                                                         AccountID accountID) {
  Gate gate = co_await enterGate();
  const V3LocalAccountRecord before = requireAccount(state_, userID, accountID);
  if (before.lifecycle == Lifecycle::revoking) co_return before;
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::accountRevocationStarted, userID, accountID),
                  [&](Snapshot& c) {
                    auto* a = findAccount(c, userID, accountID);
                    a->lifecycle = Lifecycle::revoking;
                    a->userDisabled = true;
                    a->proxyID.reset();
                    a->revision += 1;
                    if (before.platformCredentialReference) {
                      c.pendingSecretCleanups.push_back(V3PendingSecretCleanup::make(
                          std::nullopt, userID, accountID, std::nullopt, V3SecretCleanupKind::secretReference,
                          before.platformCredentialReference, Reason::deleteAccount));
                    }
                  });
  co_return before;
}

asio::awaitable<V3LocalAccountRecord> V3LocalConfigurationStore::finishAccountDeletion(UserID userID,
                                                                                      AccountID accountID) {
  return onStrand(doFinishAccountDeletion(userID, accountID));
}

asio::awaitable<V3LocalAccountRecord> V3LocalConfigurationStore::doFinishAccountDeletion(UserID userID,
                                                                                        AccountID accountID) {
  Gate gate = co_await enterGate();
  const V3LocalAccountRecord current = requireAccount(state_, userID, accountID);
  if (current.lifecycle != Lifecycle::revoking) storeFail(Error::accountRevoking);
  if (hasCleanup(state_, userID, Reason::deleteAccount, accountID)) storeFail(Error::credentialUnavailable);
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::accountDeleted, userID, accountID), [&](Snapshot& c) {
    std::erase_if(c.accounts, [&](const auto& a) { return a.userID == userID && a.accountID == accountID; });
    std::erase_if(c.pendingSessionRevocations,
                  [&](const auto& r) { return r.userID == userID && r.accountID == accountID; });
  });
  co_return current;
}

// --- proxies ------------------------------------------------------------------------------------------

asio::awaitable<void> V3LocalConfigurationStore::addProxy(V3LocalProxyRecord record) {
  return onStrand(doAddProxy(std::move(record)));
}

asio::awaitable<void> V3LocalConfigurationStore::doAddProxy(V3LocalProxyRecord record) {
  Gate gate = co_await enterGate();
  const auto* owner = findUser(state_, record.userID);
  if (owner == nullptr) storeFail(Error::userNotFound);
  if (owner->lifecycle == Lifecycle::revoking) storeFail(Error::accountRevoking);
  for (const auto& p : state_.proxies) {
    if (p.proxyID == record.proxyID) storeFail(Error::duplicateIdentity);
  }
  const auto event = storeEvent(V3LocalEventCode::proxyAdded, record.userID, std::nullopt, record.proxyID);
  co_await mutate(std::move(gate), event, [&](Snapshot& c) {
    for (const auto& p : c.proxies) {
      if (p.userID == record.userID && sameNameIgnoringCase(p.displayName, record.displayName)) {
        storeFail(Error::duplicateIdentity);
      }
    }
    c.proxies.push_back(record);
  });
}

asio::awaitable<void> V3LocalConfigurationStore::saveProxyCheck(UserID userID, kit::Uuid proxyID,
                                                                std::uint64_t expectedRevision, std::string text) {
  return onStrand(doSaveProxyCheck(userID, proxyID, expectedRevision, std::move(text)));
}

asio::awaitable<void> V3LocalConfigurationStore::doSaveProxyCheck(UserID userID, kit::Uuid proxyID,
                                                                  std::uint64_t expectedRevision, std::string text) {
  Gate gate = co_await enterGate();
  const auto* current = findProxy(state_, userID, proxyID);
  if (current == nullptr || current->revision != expectedRevision) storeFail(Error::revisionConflict);
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::proxyEdited, userID, std::nullopt, proxyID),
                  [&](Snapshot& c) { findProxy(c, userID, proxyID)->checkedText = text; });
}

asio::awaitable<void> V3LocalConfigurationStore::updateProxy(V3LocalProxyRecord record, std::uint64_t expectedRevision,
                                                             std::optional<V3PendingSecretCleanup> cleanup) {
  return onStrand(doUpdateProxy(std::move(record), expectedRevision, std::move(cleanup)));
}

asio::awaitable<void> V3LocalConfigurationStore::doUpdateProxy(V3LocalProxyRecord record,
                                                               std::uint64_t expectedRevision,
                                                               std::optional<V3PendingSecretCleanup> cleanup) {
  Gate gate = co_await enterGate();
  const auto* current = findProxy(state_, record.userID, record.proxyID);
  if (current == nullptr) storeFail(Error::proxyNotFound);
  if (hasCleanup(state_, record.userID, Reason::deleteUser)) storeFail(Error::accountRevoking);
  if (current->revision != expectedRevision) storeFail(Error::revisionConflict);
  if (expectedRevision == std::numeric_limits<std::uint64_t>::max() || record.revision != expectedRevision + 1) {
    storeFail(Error::revisionConflict);
  }
  if (current->lifecycle != Lifecycle::active || record.lifecycle != Lifecycle::active) storeFail(Error::accountRevoking);
  if (hasCleanup(state_, record.userID, Reason::deleteProxy, std::nullopt, record.proxyID)) {
    storeFail(Error::proxyNotFound);
  }
  const auto event = storeEvent(V3LocalEventCode::proxyEdited, record.userID, std::nullopt, record.proxyID);
  co_await mutate(std::move(gate), event, [&](Snapshot& c) {
    for (const auto& p : c.proxies) {
      if (p.userID == record.userID && p.proxyID != record.proxyID &&
          sameNameIgnoringCase(p.displayName, record.displayName)) {
        storeFail(Error::duplicateIdentity);
      }
    }
    *findProxy(c, record.userID, record.proxyID) = record;
    if (cleanup) c.pendingSecretCleanups.push_back(*cleanup);
  });
}

asio::awaitable<std::vector<AccountID>> V3LocalConfigurationStore::unbindAccountsForHistoryDedicatedProxy(
    UserID userID, kit::Uuid proxyID) {
  return onStrand(doUnbindAccountsForHistoryDedicatedProxy(userID, proxyID));
}

asio::awaitable<std::vector<AccountID>> V3LocalConfigurationStore::doUnbindAccountsForHistoryDedicatedProxy(
    UserID userID, kit::Uuid proxyID) {
  Gate gate = co_await enterGate();
  std::vector<AccountID> unbound;
  co_await mutate(std::move(gate),
                  storeEvent(V3LocalEventCode::proxyHistoryDedicatedUnbound, userID, std::nullopt, proxyID),
                  [&](Snapshot& c) {
                    unbound.clear();
                    for (auto& a : c.accounts) {
                      if (a.userID != userID || a.proxyID != proxyID) continue;
                      clearBinding(a);
                      a.revision += 1;
                      unbound.push_back(a.accountID);
                    }
                  });
  co_return unbound;
}

asio::awaitable<V3LocalProxyRecord> V3LocalConfigurationStore::beginProxyRevocation(UserID userID, kit::Uuid proxyID) {
  return onStrand(doBeginProxyRevocation(userID, proxyID));
}

asio::awaitable<V3LocalProxyRecord> V3LocalConfigurationStore::doBeginProxyRevocation(UserID userID,
                                                                                     kit::Uuid proxyID) {
  Gate gate = co_await enterGate();
  const auto* current = findProxy(state_, userID, proxyID);
  if (current == nullptr) storeFail(Error::proxyNotFound);
  const V3LocalProxyRecord before = *current;
  if (before.lifecycle == Lifecycle::revoking) co_return before;
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::secretCleanupQueued, userID, std::nullopt, proxyID),
                  [&](Snapshot& c) {
                    auto* p = findProxy(c, userID, proxyID);
                    p->lifecycle = Lifecycle::revoking;
                    p->revision += 1;
                    for (auto& a : c.accounts) {
                      if (a.userID != userID || a.proxyID != proxyID) continue;
                      clearBinding(a);
                      a.revision += 1;
                    }
                    if (before.credentialReference) {
                      c.pendingSecretCleanups.push_back(V3PendingSecretCleanup::make(
                          std::nullopt, userID, std::nullopt, proxyID, V3SecretCleanupKind::secretReference,
                          before.credentialReference, Reason::deleteProxy));
                    }
                  });
  co_return before;
}

asio::awaitable<void> V3LocalConfigurationStore::finishProxyDeletion(UserID userID, kit::Uuid proxyID) {
  return onStrand(doFinishProxyDeletion(userID, proxyID));
}

asio::awaitable<void> V3LocalConfigurationStore::doFinishProxyDeletion(UserID userID, kit::Uuid proxyID) {
  Gate gate = co_await enterGate();
  const auto* current = findProxy(state_, userID, proxyID);
  if (current == nullptr) storeFail(Error::proxyNotFound);
  if (current->lifecycle != Lifecycle::revoking) storeFail(Error::accountRevoking);
  if (hasCleanup(state_, userID, Reason::deleteProxy, std::nullopt, proxyID)) storeFail(Error::credentialUnavailable);
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::proxyDeleted, userID, std::nullopt, proxyID),
                  [&](Snapshot& c) {
                    std::erase_if(c.proxies, [&](const auto& p) { return p.userID == userID && p.proxyID == proxyID; });
                  });
}

// --- pending work -------------------------------------------------------------------------------------

asio::awaitable<void> V3LocalConfigurationStore::quarantineSessionRevocations(
    UserID userID, std::vector<AccountID> accountIDs, std::vector<V3PendingSessionRevocation> records) {
  return onStrand(doQuarantineSessionRevocations(userID, std::move(accountIDs), std::move(records)));
}

asio::awaitable<void> V3LocalConfigurationStore::doQuarantineSessionRevocations(
    UserID userID, std::vector<AccountID> accountIDs, std::vector<V3PendingSessionRevocation> records) {
  Gate gate = co_await enterGate();
  const std::unordered_set<AccountID> listed(accountIDs.begin(), accountIDs.end());
  if (listed.size() != accountIDs.size()) storeFail(Error::userScopeMismatch);
  for (const auto& r : records) {
    if (r.userID != userID || !listed.contains(r.accountID)) storeFail(Error::userScopeMismatch);
  }
  for (const auto& id : accountIDs) {
    if (findAccount(state_, userID, id) == nullptr) storeFail(Error::userScopeMismatch);
  }
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::sessionRevocationQuarantined, userID),
                  [&](Snapshot& c) {
                    std::erase_if(c.pendingSessionRevocations, [&](const auto& r) {
                      return r.userID == userID && listed.contains(r.accountID);
                    });
                    c.pendingSessionRevocations.insert(c.pendingSessionRevocations.end(), records.begin(),
                                                       records.end());
                    for (auto& a : c.accounts) {
                      if (a.userID != userID || !listed.contains(a.accountID)) continue;
                      if (a.lifecycle == Lifecycle::active) a.lifecycle = Lifecycle::quarantined;
                      a.userDisabled = true;
                      clearBinding(a);
                      a.revision += 1;
                    }
                  });
}

asio::awaitable<void> V3LocalConfigurationStore::recoverSessionRevocationsAfterStopped(UserID userID) {
  return onStrand(doRecoverSessionRevocationsAfterStopped(userID));
}

asio::awaitable<void> V3LocalConfigurationStore::doRecoverSessionRevocationsAfterStopped(UserID userID) {
  Gate gate = co_await enterGate();
  if (quarantined_) storeFail(Error::persistenceFailed);
  std::unordered_set<AccountID> recover;
  for (const auto& r : state_.pendingSessionRevocations) {
    if (r.userID == userID) recover.insert(r.accountID);
  }
  for (const auto& a : state_.accounts) {
    if (a.userID == userID && a.lifecycle == Lifecycle::quarantined) recover.insert(a.accountID);
  }
  if (recover.empty()) co_return;
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::sessionRevocationRecovered, userID), [&](Snapshot& c) {
    std::erase_if(c.pendingSessionRevocations, [&](const auto& r) { return r.userID == userID; });
    for (auto& a : c.accounts) {
      if (a.userID != userID || !recover.contains(a.accountID)) continue;
      if (a.lifecycle == Lifecycle::quarantined) a.lifecycle = Lifecycle::active;
      a.userDisabled = true;
      clearBinding(a);
      a.revision += 1;
    }
  });
}

asio::awaitable<void> V3LocalConfigurationStore::queueSecretCleanup(V3PendingSecretCleanup cleanup) {
  return onStrand(doQueueSecretCleanup(std::move(cleanup)));
}

asio::awaitable<void> V3LocalConfigurationStore::doQueueSecretCleanup(V3PendingSecretCleanup cleanup) {
  Gate gate = co_await enterGate();
  for (const auto& c : state_.pendingSecretCleanups) {
    if (c.cleanupID == cleanup.cleanupID) co_return;
  }
  const auto event = storeEvent(V3LocalEventCode::secretCleanupQueued, cleanup.userID, cleanup.accountID, cleanup.proxyID);
  co_await mutate(std::move(gate), event, [&](Snapshot& c) { c.pendingSecretCleanups.push_back(cleanup); });
}

asio::awaitable<void> V3LocalConfigurationStore::completeSecretCleanup(kit::Uuid cleanupID, UserID userID) {
  return onStrand(doCompleteSecretCleanup(cleanupID, userID));
}

asio::awaitable<void> V3LocalConfigurationStore::doCompleteSecretCleanup(kit::Uuid cleanupID, UserID userID) {
  Gate gate = co_await enterGate();
  const bool queued = std::any_of(state_.pendingSecretCleanups.begin(), state_.pendingSecretCleanups.end(),
                                  [&](const auto& c) { return c.cleanupID == cleanupID && c.userID == userID; });
  if (!queued) co_return;
  co_await mutate(std::move(gate), storeEvent(V3LocalEventCode::secretCleanupCompleted, userID), [&](Snapshot& c) {
    const auto found = std::find_if(c.pendingSecretCleanups.begin(), c.pendingSecretCleanups.end(),
                                    [&](const auto& e) { return e.cleanupID == cleanupID && e.userID == userID; });
    c.pendingSecretCleanups.erase(found);
  });
}

// --- the coordinator's port -------------------------------------------------------------------------------

V3LocalConfigurationStorePort V3LocalConfigurationStore::port(std::shared_ptr<V3LocalConfigurationStore> store) {
  V3LocalConfigurationStorePort p;
  p.isQuarantined = [store]() { return kit::holding(store, store->isQuarantined()); };
  p.accounts = [store](UserID userID) { return kit::holding(store, store->accounts(userID)); };
  p.account = [store](UserID userID, AccountID accountID) { return kit::holding(store, store->account(userID, accountID)); };
  p.proxy = [store](UserID userID, kit::Uuid proxyID) { return kit::holding(store, store->proxy(userID, proxyID)); };
  p.beginAccountRevocation = [store](UserID userID, AccountID accountID) {
    return kit::holding(store, store->beginAccountRevocation(userID, accountID));
  };
  p.beginProxyRevocation = [store](UserID userID, kit::Uuid proxyID) {
    return kit::holding(store, store->beginProxyRevocation(userID, proxyID));
  };
  p.bindProxy = [store](UserID userID, AccountID accountID, std::optional<kit::Uuid> proxyID,
                        std::uint64_t expectedRevision) {
    return kit::holding(store, store->bindProxy(userID, accountID, proxyID, expectedRevision));
  };
  p.quarantineSessionRevocations = [store](UserID userID, std::vector<AccountID> accountIDs,
                                           std::vector<V3PendingSessionRevocation> records) {
    return kit::holding(store, store->quarantineSessionRevocations(userID, std::move(accountIDs), std::move(records)));
  };
  p.recoverSessionRevocationsAfterStopped = [store](UserID userID) {
    return kit::holding(store, store->recoverSessionRevocationsAfterStopped(userID));
  };
  return p;
}

}  // namespace orv::config
