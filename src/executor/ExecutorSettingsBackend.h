#pragma once

// The account and proxy settings backend of the scheduler machine: what the settings pages, the
// account form and the main window's account list reach the signed-in user's accounts, drafts of new
// accounts and proxy nodes through. Made over the executor root after every sign-in (and afresh for a
// single homepage command); it answers only for the user who was signed in when it was made, and only
// while that sign-in's connection lifetime holds: afterwards every throwing operation refuses with
// SchedulerError accountUnavailable ("账号尚未登录或配置不可用。").
//
// Main thread: every operation first moves onto the root's executor and runs there. Its coroutines
// hold the backend weakly and look again after each wait; one that finds it gone ends with
// accountUnavailable. The work itself is the scheduler model's, the account pages', the account
// configuration files', the secret vault's and, per proxy operation, a fresh V3ProxySettingsService's;
// the backend keeps no accounts, no proxies and no passwords, and writes nothing to any log.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "executor/V3AccountSettingsBackend.h"
#include "executor/V3ProxySettingsBackend.h"
#include "executor/V3ProxySettingsService.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"

namespace orv::config {
struct V3LocalAccountRecord;
}
namespace orv::scheduler {
class SchedulerModel;
}

namespace orv::executor {

class ExecutorRoot;
class HomepageSchedulerConnectionLifetime;

class ExecutorSettingsBackend final : public V3AccountSettingsBackend,
                                      public V3ProxySettingsBackend,
                                      public std::enable_shared_from_this<ExecutorSettingsBackend> {
 public:
  // How often the account row stream rebuilds its rows.
  static constexpr std::chrono::seconds kSnapshotInterval{1};

  // A backend for the user the root's scheduler model serves now, under the root's current connection
  // lifetime. Starts nothing. `probes`: where the proxy tests go (none: the service's own, timed on
  // the root's clock).
  static std::shared_ptr<ExecutorSettingsBackend> create(std::shared_ptr<ExecutorRoot> root,
                                                         std::optional<V3ProxySettingsProbes> probes = std::nullopt);
  ExecutorSettingsBackend(const ExecutorSettingsBackend&) = delete;
  ExecutorSettingsBackend& operator=(const ExecutorSettingsBackend&) = delete;

  const std::optional<foundation::UserID>& userID() const { return userID_; }
  const std::shared_ptr<scheduler::SchedulerModel>& scheduler() const;
  // The drafts whose save is running (main thread).
  const std::set<kit::Uuid>& savingDrafts() const { return savingDrafts_; }

  // ---- Accounts ----
  std::shared_ptr<platform::V3AccountConfigurationFiles> configurationFiles() const override {
    return configurationFiles_;
  }
  asio::awaitable<std::vector<V3AccountInfoSnapshot>> listAccounts() override;
  // The rows once a second while the session lasts; newest rows only (a slow reader skips to the
  // latest). Ends by itself once the session is over, the user changed or the backend is gone; ending
  // the stream stops its loop.
  asio::awaitable<HomepageStream<std::vector<V3AccountInfoSnapshot>>> accountSnapshots() override;
  asio::awaitable<std::vector<V3ProxyNodeSnapshot>> listAccountProxies() override;
  asio::awaitable<void> saveAccount(platform::V3AccountFormCommand command) override;
  asio::awaitable<void> deleteAccount(kit::Uuid id) override;
  asio::awaitable<void> setEnabled(kit::Uuid id, bool enabled) override;
  asio::awaitable<void> openCapture(platform::V3AccountFormCommand command, std::function<void()> onSave,
                                    std::function<void()> onTemplate) override;
  asio::awaitable<void> verifyTemplate(platform::V3AccountFormCommand command,
                                       std::function<void()> onVerified) override;
  asio::awaitable<std::optional<std::string>> readPlatformPassword(kit::Uuid id) override;

  // ---- Account pages ----
  asio::awaitable<void> openWeb(kit::Uuid id) override;
  asio::awaitable<void> loginAccount(kit::Uuid id) override;
  asio::awaitable<std::vector<V3AccountInfoSnapshot>> existingWebAccounts() override;
  asio::awaitable<void> restoreWeb(kit::Uuid id) override;
  asio::awaitable<void> notifyCapture(kit::Uuid id, std::string title, std::string detail) override;
  asio::awaitable<void> logoutPlatform(kit::Uuid id) override;
  asio::awaitable<void> stopBrowser(kit::Uuid id) override;

  // ---- Drafts of new accounts ----
  asio::awaitable<void> saveDraft(platform::V3AccountFormCommand command) override;
  asio::awaitable<std::vector<platform::V3AccountDraftRecovery>> recoverableDrafts() override;
  asio::awaitable<platform::V3AccountFormCommand> restoreDraft(kit::Uuid id) override;
  asio::awaitable<void> discardDraft(kit::Uuid id) override;

  // ---- Proxy nodes ----
  asio::awaitable<std::vector<V3ProxyNodeSnapshot>> listProxies() override;
  asio::awaitable<void> createProxy(std::string name, std::string kind, std::string host, std::string port,
                                    std::string username, std::string password, bool historyDedicated) override;
  asio::awaitable<void> updateProxy(kit::Uuid id, std::string name, std::string kind, std::string host,
                                    std::string port, std::string username, std::string password,
                                    bool historyDedicated) override;
  asio::awaitable<void> updateProxy(kit::Uuid id, std::string name, std::string kind, std::string host,
                                    std::string port, std::string username, std::string password,
                                    bool historyDedicated, bool replacingMissingCredential) override;
  asio::awaitable<void> deleteProxy(kit::Uuid id) override;
  asio::awaitable<V3ProxyConnectivityDisplayOutcome> testConnectivity(kit::Uuid id) override;

 private:
  struct Body;  // the operations' coroutines, each over a weak backend
  using Weak = std::weak_ptr<ExecutorSettingsBackend>;

  ExecutorSettingsBackend(std::shared_ptr<ExecutorRoot> root, std::optional<V3ProxySettingsProbes> probes);

  // The session guard: the lifetime holds, a user was signed in when the backend was made and the
  // model still serves that user. Throws SchedulerError accountUnavailable otherwise.
  void requireActive() const;
  // The stored record of the account, after the guard; accountUnavailable when there is none.
  config::V3LocalAccountRecord record(const kit::Uuid& id) const;
  // A new proxy settings service for the signed-in user, after the guard.
  std::shared_ptr<V3ProxySettingsService> proxyService() const;
  template <class T>
  asio::awaitable<T> onMain(asio::awaitable<T> operation);

  const std::shared_ptr<ExecutorRoot> root_;
  const std::optional<foundation::UserID> userID_;
  const std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime_;
  const std::shared_ptr<platform::V3AccountConfigurationFiles> configurationFiles_;
  const std::optional<V3ProxySettingsProbes> probes_;
  std::set<kit::Uuid> savingDrafts_;
};

}  // namespace orv::executor
