#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/V3LocalConfigurationFile.h"
#include "config/V3LocalConfigurationSnapshot.h"
#include "config/V3LocalConfigurationStorePort.h"
#include "config/V3LocalEvent.h"
#include "kit/Actor.h"
#include "kit/AsyncNotifier.h"
#include "kit/FileSystem.h"
#include "kit/Task.h"

namespace orv::config {

// The one owner, within the process, of the configuration document of a data root. It reads the file
// once when it is made, answers every query from memory, and changes the document only through its
// mutation frame: check, copy, change, validate, then under the file lock re-read, compare revisions,
// write atomically, read back, and only then adopt the copy and record the event. A write that fails
// or cannot be confirmed quarantines the store for its life: queries go on, every change is refused.
// A change committed elsewhere is never adopted: later changes fail with revisionConflict.
class V3LocalConfigurationStore : public kit::Actor {
 public:
  using UserID = foundation::UserID;
  using AccountID = foundation::AccountID;
  using DirectorySync = V3LocalConfigurationFile::DirectorySync;

  struct Options {
    // Where events go; a discarding recorder when none is given.
    std::shared_ptr<V3LocalEventRecording> events;
    // The folder sync of every write; fsync of the folder when none is given.
    DirectorySync directorySync;
    // The data root, under which "Orvane28SplitScheduler/LocalConfiguration" holds the files.
    std::filesystem::path applicationSupportRoot;
    // Where the locked read-compare-write of a change runs (flock, fsync): a blocking pool.
    asio::any_io_executor blockingPool;
    kit::FileSystem* fileSystem = &kit::FileSystem::real();
    std::chrono::steady_clock::duration lockDeadline = V3LocalConfigurationFile::kLockDeadline;
  };

  // Opens the document on the calling thread (creating the folder and, when there is no file, an empty
  // document at revision 1). Throws V3LocalConfigurationException; no store exists then.
  V3LocalConfigurationStore(asio::any_io_executor executor, Options options);
  ~V3LocalConfigurationStore() override;

  const std::filesystem::path& configurationURL() const { return configurationURL_; }
  static std::filesystem::path configurationDirectory(const std::filesystem::path& applicationSupportRoot);

  // Queries, from memory, the same whether or not the store is quarantined.
  asio::awaitable<V3LocalConfigurationSnapshot> snapshot();
  asio::awaitable<bool> isQuarantined();
  asio::awaitable<std::optional<V3LocalUserRecord>> user(UserID userID);
  asio::awaitable<bool> isUserRevoking(UserID userID);
  asio::awaitable<std::vector<V3LocalAccountRecord>> accounts(UserID userID);
  asio::awaitable<std::optional<V3LocalAccountRecord>> account(UserID userID, AccountID accountID);
  asio::awaitable<std::vector<V3LocalProxyRecord>> proxies(UserID userID);
  asio::awaitable<std::optional<V3LocalProxyRecord>> proxy(UserID userID, kit::Uuid proxyID);

  // Users.
  asio::awaitable<void> addUser(V3LocalUserRecord record);
  asio::awaitable<void> renameLocalUser(UserID userID, std::string displayName);
  struct UserRevocation {
    std::vector<V3LocalAccountRecord> accounts;
    std::vector<V3LocalProxyRecord> proxies;
  };
  asio::awaitable<UserRevocation> beginUserRevocation(UserID userID);
  asio::awaitable<void> finishUserDeletion(UserID userID);

  // Accounts.
  asio::awaitable<void> addAccount(V3LocalAccountRecord record);
  asio::awaitable<void> updateAccount(V3LocalAccountRecord record, std::uint64_t expectedRevision,
                                      std::optional<V3PendingSecretCleanup> cleanup = std::nullopt);
  asio::awaitable<void> setAccountUserDisabled(UserID userID, AccountID accountID, bool disabled,
                                               std::uint64_t expectedRevision);
  asio::awaitable<void> bindProxy(UserID userID, AccountID accountID, std::optional<kit::Uuid> proxyID,
                                  std::uint64_t expectedRevision);
  asio::awaitable<V3LocalAccountRecord> beginAccountRevocation(UserID userID, AccountID accountID);
  asio::awaitable<V3LocalAccountRecord> finishAccountDeletion(UserID userID, AccountID accountID);

  // Proxies.
  asio::awaitable<void> addProxy(V3LocalProxyRecord record);
  asio::awaitable<void> saveProxyCheck(UserID userID, kit::Uuid proxyID, std::uint64_t expectedRevision,
                                       std::string text);
  asio::awaitable<void> updateProxy(V3LocalProxyRecord record, std::uint64_t expectedRevision,
                                    std::optional<V3PendingSecretCleanup> cleanup = std::nullopt);
  asio::awaitable<std::vector<AccountID>> unbindAccountsForHistoryDedicatedProxy(UserID userID, kit::Uuid proxyID);
  asio::awaitable<V3LocalProxyRecord> beginProxyRevocation(UserID userID, kit::Uuid proxyID);
  asio::awaitable<void> finishProxyDeletion(UserID userID, kit::Uuid proxyID);

  // Pending work: clean-ups sorted by their identifiers' upper-case text.
  asio::awaitable<std::vector<V3PendingSecretCleanup>> pendingSecretCleanups(UserID userID);
  asio::awaitable<std::vector<V3PendingSecretCleanup>> allPendingSecretCleanups();
  asio::awaitable<void> quarantineSessionRevocations(UserID userID, std::vector<AccountID> accountIDs,
                                                     std::vector<V3PendingSessionRevocation> records);
  asio::awaitable<void> recoverSessionRevocationsAfterStopped(UserID userID);
  asio::awaitable<void> queueSecretCleanup(V3PendingSecretCleanup cleanup);
  asio::awaitable<void> completeSecretCleanup(kit::Uuid cleanupID, UserID userID);

  // The port of the account lifecycle coordinator, bound to this store.
  static V3LocalConfigurationStorePort port(std::shared_ptr<V3LocalConfigurationStore> store);

 private:
  class Gate;
  using Body = std::function<void(V3LocalConfigurationSnapshot&)>;

  asio::awaitable<Gate> enterGate();
  asio::awaitable<void> mutate(Gate gate, V3LocalEvent event, Body body);
  // Holds the recorder, not the store: the store may go before the task first runs.
  static asio::awaitable<void> recordOpened(std::shared_ptr<V3LocalEventRecording> events);

  // Member coroutines behind the public operations (arguments by value).
  asio::awaitable<void> doAddUser(V3LocalUserRecord record);
  asio::awaitable<void> doRenameLocalUser(UserID userID, std::string displayName);
  asio::awaitable<UserRevocation> doBeginUserRevocation(UserID userID);
  asio::awaitable<void> doFinishUserDeletion(UserID userID);
  asio::awaitable<void> doAddAccount(V3LocalAccountRecord record);
  asio::awaitable<void> doUpdateAccount(V3LocalAccountRecord record, std::uint64_t expectedRevision,
                                        std::optional<V3PendingSecretCleanup> cleanup);
  asio::awaitable<void> doSetAccountUserDisabled(UserID userID, AccountID accountID, bool disabled,
                                                 std::uint64_t expectedRevision);
  asio::awaitable<void> doBindProxy(UserID userID, AccountID accountID, std::optional<kit::Uuid> proxyID,
                                    std::uint64_t expectedRevision);
  asio::awaitable<V3LocalAccountRecord> doBeginAccountRevocation(UserID userID, AccountID accountID);
  asio::awaitable<V3LocalAccountRecord> doFinishAccountDeletion(UserID userID, AccountID accountID);
  asio::awaitable<void> doAddProxy(V3LocalProxyRecord record);
  asio::awaitable<void> doSaveProxyCheck(UserID userID, kit::Uuid proxyID, std::uint64_t expectedRevision,
                                         std::string text);
  asio::awaitable<void> doUpdateProxy(V3LocalProxyRecord record, std::uint64_t expectedRevision,
                                      std::optional<V3PendingSecretCleanup> cleanup);
  asio::awaitable<std::vector<AccountID>> doUnbindAccountsForHistoryDedicatedProxy(UserID userID, kit::Uuid proxyID);
  asio::awaitable<V3LocalProxyRecord> doBeginProxyRevocation(UserID userID, kit::Uuid proxyID);
  asio::awaitable<void> doFinishProxyDeletion(UserID userID, kit::Uuid proxyID);
  asio::awaitable<void> doQuarantineSessionRevocations(UserID userID, std::vector<AccountID> accountIDs,
                                                       std::vector<V3PendingSessionRevocation> records);
  asio::awaitable<void> doRecoverSessionRevocationsAfterStopped(UserID userID);
  asio::awaitable<void> doQueueSecretCleanup(V3PendingSecretCleanup cleanup);
  asio::awaitable<void> doCompleteSecretCleanup(kit::Uuid cleanupID, UserID userID);

  template <class T, class F>
  asio::awaitable<T> query(F f);

  std::filesystem::path configurationURL_;
  std::filesystem::path lockURL_;
  V3LocalConfigurationSnapshot state_;
  bool quarantined_ = false;
  std::shared_ptr<V3LocalEventRecording> events_;
  DirectorySync syncDirectory_;
  asio::any_io_executor blockingPool_;
  kit::FileSystem* fs_;
  std::chrono::steady_clock::duration lockDeadline_;
  bool gateBusy_ = false;
  kit::AsyncNotifier gateChanged_;
  kit::Task opened_;
};

}  // namespace orv::config
