#pragma once

// The scheduler model over a real lifecycle coordinator, configuration store, secret vault and account
// configuration files, with the account pages, their session port and the draw history runtime
// scripted: for the account opening, capture, logout, deletion, update and proxy operations.

#include <boost/asio/co_spawn.hpp>

#include "capture/AccountCapturedAPIConfigurationFolder.h"
#include "capture/CaptureFileError.h"
#include "capture/CaptureFixtures.h"
#include "config/V3LocalAccountLifecycleCoordinator.h"
#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalFileSecretVault.h"
#include "history/V3ProxyChangeQueue.h"
#include "kit/Json.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerLedger.h"
#include "SchedulerModelFixture.h"

namespace orv::scheduler::smodeltest {

inline constexpr const char* kSaccountsLogin = "Player01";
inline constexpr const char* kSaccountsOrigin = "https://site.test";
inline constexpr const char* kSaccountsLoginURL = "https://site.test/login";

// The account pages' calls beyond the sessions, in the order made.
struct SaccountsPages {
  std::vector<std::string> calls;
  bool platformLogoutThrows = false;
  bool suspendFindsDraft = true;
  kit::Clock::Duration promoteDelay{};
  int updateFailures = 0;  // the next this many configuration updates fail
  std::vector<config::V3LocalAccountRecord> updated;
  std::vector<platform::V3AccountFormCommand> presented;
  std::function<void()> onSave;
  std::function<void()> onTemplate;
};

// The session port of the real coordinator.
struct SaccountsSessions {
  std::uint64_t generation = 100;
  std::set<kit::Uuid> loginFails;
  bool logoutFails = false;
  std::vector<std::string> calls;
  std::function<void()> onLogin;  // called as each login starts
};

struct SaccountsHistoryCalls {
  std::vector<std::string> calls;  // "begin catalog", "end catalog", "changed <id>", "removed <id>"
  kit::Clock::Duration catalogDelay{};
};

class SaccountsFixture : public SchedulerModelFixture {
 protected:
  void adjustOptions(SchedulerModel::Options& options) override {
    auto baseBrowsers = options.makeBrowsers;
    options.makeBrowsers = [this, baseBrowsers](std::shared_ptr<config::V3LocalConfigurationStore> store,
                                                std::shared_ptr<config::V3LocalSecretVault> secrets) {
      configStore = store;
      auto port = baseBrowsers(store, secrets);
      port.sessionPort = [this] { return sessionPort(); };
      port.restoreWeb = [this](UserID, kit::Uuid id) -> asio::awaitable<void> {
        pages.calls.push_back("restoreWeb " + id.upperString());
        co_return;
      };
      port.requestPlatformLogout = [this](UserID, kit::Uuid id) -> asio::awaitable<bool> {
        pages.calls.push_back("platformLogout " + id.upperString());
        if (pages.platformLogoutThrows) throw kit::Error("page_failed", "页面退出失败");
        co_return true;
      };
      port.logout = [this](UserID, AccountID id) -> asio::awaitable<void> {
        pages.calls.push_back("close " + id.rawValue().upperString());
        co_return;
      };
      port.presentCapture = [this](UserID, platform::V3AccountFormCommand command, std::function<void()> onSave,
                                   std::function<void()> onTemplate) -> asio::awaitable<void> {
        pages.calls.push_back("presentCapture");
        pages.presented.push_back(std::move(command));
        pages.onSave = std::move(onSave);
        pages.onTemplate = std::move(onTemplate);
        co_return;
      };
      port.presentTemplateVerification = [this](UserID, platform::V3AccountFormCommand command,
                                                 std::function<void()>) -> asio::awaitable<void> {
        pages.calls.push_back("templateVerification " + command.id.upperString());
        co_return;
      };
      port.focusCapture = [this](UserID, kit::Uuid) -> asio::awaitable<void> {
        pages.calls.push_back("focusCapture");
        co_return;
      };
      port.suspendDraftForSave = [this](UserID, kit::Uuid) -> asio::awaitable<bool> {
        pages.calls.push_back("suspend");
        co_return pages.suspendFindsDraft;
      };
      port.resumeDraftAfterFailedSave = [this](UserID, kit::Uuid) -> asio::awaitable<void> {
        pages.calls.push_back("resume");
        co_return;
      };
      port.promoteDraft = [this](UserID, kit::Uuid) -> asio::awaitable<void> {
        pages.calls.push_back("promote");
        if (pages.promoteDelay != kit::Clock::Duration{}) co_await clock.sleepFor(pages.promoteDelay);
      };
      port.updateAccountConfiguration = [this](UserID, config::V3LocalAccountRecord record) -> asio::awaitable<void> {
        pages.calls.push_back("updateConfiguration " + std::to_string(record.revision));
        if (pages.updateFailures > 0) {
          --pages.updateFailures;
          throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::sessionSuperseded);
        }
        pages.updated.push_back(std::move(record));
        co_return;
      };
      return port;
    };
    options.makeLifecycle = [this](UserID user, config::V3ConfiguredAccountSessionPort sessions) {
      return SchedulerLifecycle::of(config::V3LocalAccountLifecycleCoordinator::create(
          io.get_executor(), user, config::V3LocalConfigurationStore::port(configStore), std::move(sessions), nullptr,
          clock));
    };
    auto baseHistory = options.makeHistory;
    options.makeHistory = [this, baseHistory](std::filesystem::path root, std::filesystem::path selection,
                                              history::V3HistoryRuntimeDependencies dependencies) {
      auto port = baseHistory(std::move(root), std::move(selection), std::move(dependencies));
      port->proxyCatalogDidChange = [this]() -> asio::awaitable<void> {
        historyCalls.calls.push_back("begin catalog");
        if (historyCalls.catalogDelay != kit::Clock::Duration{}) co_await clock.sleepFor(historyCalls.catalogDelay);
        historyCalls.calls.push_back("end catalog");
      };
      port->proxyNodeConfigurationChanged = [this](kit::Uuid id) -> asio::awaitable<void> {
        historyCalls.calls.push_back("changed " + id.upperString());
        co_return;
      };
      port->proxyNodeWasRemoved = [this](kit::Uuid id) -> asio::awaitable<void> {
        historyCalls.calls.push_back("removed " + id.upperString());
        co_return;
      };
      return port;
    };
  }

  config::V3ConfiguredAccountSessionPort sessionPort() {
    config::V3ConfiguredAccountSessionPort port;
    port.login = [this](config::V3AccountLoginConfiguration configuration,
                        kit::Uuid) -> asio::awaitable<AccountSessionIdentity> {
      const auto& account = configuration.account();
      sessions.calls.push_back("login " + account.accountID.rawValue().upperString());
      if (sessions.onLogin) sessions.onLogin();
      if (sessions.loginFails.count(account.accountID.rawValue())) throw kit::Error("login_failed", "登录失败");
      co_return AccountSessionIdentity{account.userID, account.accountID, ++sessions.generation,
                                       foundation::SessionInstanceID(kit::Uuid::random())};
    };
    port.revoke = [this](AccountSessionIdentity identity, kit::Uuid) -> asio::awaitable<void> {
      sessions.calls.push_back("revoke " + identity.accountID.rawValue().upperString());
      co_return;
    };
    port.logout = [this](UserID, AccountID id) -> asio::awaitable<void> {
      sessions.calls.push_back("logout " + id.rawValue().upperString());
      if (sessions.logoutFails) throw kit::Error("logout_failed", "退出失败");
      co_return;
    };
    port.deleteAccount = [this](UserID, AccountID id) -> asio::awaitable<void> {
      sessions.calls.push_back("delete " + id.rawValue().upperString());
      co_return;
    };
    port.switchUser = [](std::optional<UserID>) -> asio::awaitable<void> { co_return; };
    return port;
  }

  // Settings bound to the captured login.
  static config::V3LocalAccountSettings saccountsSettings(std::string login = kSaccountsLogin) {
    config::V3LocalAccountSettings settings;
    settings.loginURL = kSaccountsLoginURL;
    settings.loginAccount = std::move(login);
    return settings;
  }

  // A fully captured configuration of `id` bound to `login`, imported into its draft or account folder.
  void importCaptured(const kit::Uuid& id, bool draft, const std::string& login = kSaccountsLogin) {
    auto snapshot = capture::test::fullyCaptured(id.upperString());
    snapshot.platformAccountFingerprint = capture::AccountCapturedAPIConfigurationFolder::platformAccountFingerprint(login);
    run(model->files()->importConfiguration(kit::json::encodeText(snapshot), id, draft, login, kSaccountsOrigin));
  }

  std::filesystem::path accountFolder(const kit::Uuid& id, bool draft) const {
    return platform::V3AccountConfigurationFiles::accountDirectory(model->files()->root(), id, draft);
  }

  std::optional<config::V3LocalAccountRecord> stored(const AccountID& id) {
    return run(store().account(kSmodelUser, id));
  }
  std::optional<config::V3LocalProxyRecord> storedProxy(const kit::Uuid& id) {
    return run(store().proxy(kSmodelUser, id));
  }
  const config::V3LocalAccountRecord* listed(const AccountID& id) const {
    for (const auto& record : model->accounts.get()) {
      if (record.accountID == id) return &record;
    }
    return nullptr;
  }

  // Starts an operation without waiting for it; `done` tells when it has ended.
  struct SaccountsRunning {
    bool done = false;
    std::exception_ptr error;
  };
  std::shared_ptr<SaccountsRunning> begin(asio::awaitable<void> op) {
    auto state = std::make_shared<SaccountsRunning>();
    asio::co_spawn(io, std::move(op), [state](std::exception_ptr e) {
      state->done = true;
      state->error = e;
    });
    clock.runUntilIdle();
    return state;
  }

  // The error kind an operation ends with; none when it succeeds.
  template <class T>
  std::optional<SchedulerError::Kind> schedulerKind(asio::awaitable<T> op) {
    try {
      run(std::move(op));
    } catch (const SchedulerError& e) {
      return e.kind();
    }
    return std::nullopt;
  }
  template <class T>
  std::optional<config::V3LocalConfigurationError> configurationError(asio::awaitable<T> op) {
    try {
      run(std::move(op));
    } catch (const config::V3LocalConfigurationException& e) {
      return e.error();
    }
    return std::nullopt;
  }

  std::shared_ptr<config::V3LocalConfigurationStore> configStore;
  SaccountsPages pages;
  SaccountsSessions sessions;
  SaccountsHistoryCalls historyCalls;
};

}  // namespace orv::scheduler::smodeltest
