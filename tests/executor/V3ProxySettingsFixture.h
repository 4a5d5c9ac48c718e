#pragma once

// The proxy settings service over a real configuration store, configuration service and file-backed
// secret vault on a temporary root, with or without a real account lifecycle coordinator; callbacks
// recorded and scriptable, the vault's reads holdable.

#include <boost/asio/io_context.hpp>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/V3LocalAccountLifecycleCoordinator.h"
#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationService.h"
#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalFileSecretVault.h"
#include "config/V3LocalUserRecord.h"
#include "executor/V3ProxySettingsService.h"
#include "kit/AsyncTestSupport.h"
#include "kit/VirtualClock.h"
#include "support/FaultyFileSystem.h"
#include "support/MemorySecretItemStore.h"
#include "support/TempDir.h"
#include "kit/Text.h"

namespace orv::test::proxysvc {

inline const foundation::UserID kProxyUser{kit::Uuid::parse("11111111-2222-4333-8444-555555555555").value()};

// The file vault, with a hook that runs before each proxy secret read (to hold an edit there).
class ProxyHookedVault final : public config::V3LocalSecretVault {
 public:
  explicit ProxyHookedVault(std::shared_ptr<config::V3LocalSecretVault> inner) : inner_(std::move(inner)) {}
  std::function<asio::awaitable<void>()> beforeProxyRead;
  int proxyReads = 0;

  asio::awaitable<void> enrollUserPassword(std::string p, foundation::UserID u) override {
    return inner_->enrollUserPassword(std::move(p), u);
  }
  asio::awaitable<void> verifyUserPassword(std::string p, foundation::UserID u) override {
    return inner_->verifyUserPassword(std::move(p), u);
  }
  asio::awaitable<void> replaceUserPassword(std::string p, foundation::UserID u) override {
    return inner_->replaceUserPassword(std::move(p), u);
  }
  asio::awaitable<void> removeUserPassword(foundation::UserID u) override { return inner_->removeUserPassword(u); }
  asio::awaitable<config::V3SecretReference> stagePlatformPassword(std::string p, foundation::UserID u,
                                                                   foundation::AccountID a) override {
    return inner_->stagePlatformPassword(std::move(p), u, a);
  }
  asio::awaitable<config::V3SecretReference> stageProxySecret(config::V3ProxySecret s, foundation::UserID u,
                                                              kit::Uuid p) override {
    return inner_->stageProxySecret(std::move(s), u, p);
  }
  asio::awaitable<std::string> readPlatformPassword(config::V3SecretReference r, foundation::UserID u,
                                                    foundation::AccountID a) override {
    return inner_->readPlatformPassword(std::move(r), u, a);
  }
  asio::awaitable<config::V3ProxySecret> readProxySecret(config::V3SecretReference r, foundation::UserID u,
                                                         kit::Uuid p) override {
    ++proxyReads;
    if (beforeProxyRead) {
      auto hook = std::move(beforeProxyRead);
      beforeProxyRead = nullptr;
      co_await hook();
    }
    co_return co_await inner_->readProxySecret(std::move(r), u, p);
  }
  asio::awaitable<void> removeSecret(config::V3SecretReference r, config::V3SecretOwner o) override {
    return inner_->removeSecret(std::move(r), std::move(o));
  }

 private:
  std::shared_ptr<config::V3LocalSecretVault> inner_;
};

inline ::orv::executor::V3ProxySettingsProbes clockProbes(kit::Clock& clock) {
  ::orv::executor::V3ProxySettingsProbes probes;
  probes.clock = &clock;
  return probes;
}

class ProxySettingsFixture {
 public:
  using Error = ::orv::executor::V3ProxySettingsBackendError;
  using Outcome = ::orv::executor::V3ProxyConnectivityDisplayOutcome;

  ProxySettingsFixture() {
    config::V3LocalConfigurationStore::Options options;
    options.applicationSupportRoot = temp.path();
    options.blockingPool = io.get_executor();
    options.fileSystem = &files;
    store = std::make_shared<config::V3LocalConfigurationStore>(io.get_executor(), std::move(options));
    fileVault = std::make_shared<config::V3LocalFileSecretVault>(
        config::V3LocalConfigurationStore::configurationDirectory(temp.path()) / "local-secrets.v1.json",
        std::make_shared<MemorySecretItemStore>(), io.get_executor(),
        config::V3LocalFileSecretVault::Options{.iterations = 10'000});
    vault = std::make_shared<ProxyHookedVault>(fileVault);
    configService = std::make_shared<config::V3LocalConfigurationService>(store, vault);
    run(store->addUser(
        config::V3LocalUserRecord::make({kProxyUser, "小明", 1, config::V3ConfiguredAccountLifecycle::active})));
  }

  // Starts a test of a node; its outcome fills in when it ends.
  std::shared_ptr<::orv::test::Outcome<std::optional<::orv::executor::V3ProxyConnectivityDisplayOutcome>>> startTest(
      ::orv::executor::V3ProxySettingsService& service, kit::Uuid id) {
    return spawn(io.get_executor(), optionally(service.testConnectivity(id)));
  }

  template <class T>
  static asio::awaitable<std::optional<T>> optionally(asio::awaitable<T> op) {
    co_return co_await std::move(op);
  }

  template <class T>
  T run(asio::awaitable<T> op) {
    if constexpr (std::is_void_v<T>) {
      runRaw(std::move(op));
    } else {
      return std::move(*runRaw(optionally(std::move(op))));
    }
  }

  template <class T>
  T runRaw(asio::awaitable<T> op) {
    auto outcome = spawn(io.get_executor(), std::move(op));
    io.restart();
    while (!outcome->done) {
      if (io.run_one() == 0) break;
    }
    clock.runUntilIdle();
    if (!outcome->done) throw std::logic_error("the operation did not finish");
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
  }

  template <class T>
  std::optional<Error> errorOf(asio::awaitable<T> op) {
    try {
      run(std::move(op));
    } catch (const ::orv::executor::V3ProxySettingsBackendException& e) {
      return e.error();
    }
    return std::nullopt;
  }

  // A real coordinator whose session port keeps no sessions; ready for edits.
  void useLifecycle() {
    auto sessions = config::V3ConfiguredAccountSessionPort::disconnected();
    sessions.revoke = [](foundation::AccountSessionIdentity, kit::Uuid) -> asio::awaitable<void> { co_return; };
    sessions.logout = [](foundation::UserID, foundation::AccountID) -> asio::awaitable<void> { co_return; };
    sessions.deleteAccount = [](foundation::UserID, foundation::AccountID) -> asio::awaitable<void> { co_return; };
    sessions.switchUser = [](std::optional<foundation::UserID>) -> asio::awaitable<void> { co_return; };
    lifecycle = config::V3LocalAccountLifecycleCoordinator::create(
        io.get_executor(), kProxyUser, config::V3LocalConfigurationStore::port(store), std::move(sessions), nullptr,
        clock);
    run(lifecycle->recoverQuarantinedAccountsAfterStopped());
  }

  std::unique_ptr<::orv::executor::V3ProxySettingsService> service() {
    ::orv::executor::V3ProxySettingsProbes probes = this->probes;
    if (!probes.tcpConnector && !realConnect) {
      probes.tcpConnector = [](std::string, std::uint16_t, std::shared_ptr<::orv::executor::V3ProxyTCPAbandon>) -> asio::awaitable<void> { co_return; };
    }
    ::orv::executor::V3ProxySettingsService::ProxyCallback changed;
    if (changeCallbackSet) {
      changed = [this](kit::Uuid id) -> asio::awaitable<void> {
        calls.push_back("changed " + id.upperString());
        if (changeFailures > 0) {
          --changeFailures;
          throw std::runtime_error("the running system refused");
        }
        co_return;
      };
    }
    return std::make_unique<::orv::executor::V3ProxySettingsService>(
        kProxyUser, store, configService, vault, lifecycle,
        [this](kit::Uuid id) -> asio::awaitable<void> {
          calls.push_back("removed " + id.upperString());
          co_return;
        },
        [this](kit::Uuid id) -> asio::awaitable<void> {
          calls.push_back("failed " + id.upperString());
          co_return;
        },
        std::move(changed),
        [this]() -> asio::awaitable<void> {
          calls.push_back("catalog");
          co_return;
        },
        connectivityOverride, probes);
  }

  // Creates a node and returns its record.
  config::V3LocalProxyRecord create(std::string name, std::string user = "", std::string password = "",
                                    bool historyDedicated = false, std::string port = "1080") {
    run(service()->createProxy(name, "SOCKS5", "127.0.0.1", port, user, password, historyDedicated));
    for (auto& record : run(store->proxies(kProxyUser))) {
      if (record.displayName == kit::text::trim(name)) return record;
    }
    throw std::logic_error("not created");
  }
  config::V3LocalProxyRecord stored(kit::Uuid id) { return run(store->proxy(kProxyUser, id)).value(); }
  std::optional<config::V3ProxySecret> secretOf(kit::Uuid id) {
    const auto record = stored(id);
    if (!record.credentialReference) return std::nullopt;
    auto read = [](std::shared_ptr<config::V3LocalFileSecretVault> vault, config::V3SecretReference reference,
                   kit::Uuid proxyID) -> asio::awaitable<std::optional<config::V3ProxySecret>> {
      co_return co_await vault->readProxySecret(std::move(reference), kProxyUser, proxyID);
    };
    return run(read(fileVault, *record.credentialReference, id));
  }
  // Makes the node's stored secret unreadable.
  void loseSecret(kit::Uuid id) {
    const auto record = stored(id);
    run(fileVault->removeSecret(*record.credentialReference, config::V3SecretOwnerProxy{kProxyUser, id}));
  }
  std::string configurationText() {
    std::ifstream in(store->configurationURL(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::string vaultText() {
    std::ifstream in(fileVault->fileURL(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  asio::io_context io;
  kit::VirtualClock clock{io};
  TempDir temp;
  FaultyFileSystem files;
  std::shared_ptr<config::V3LocalConfigurationStore> store;
  std::shared_ptr<config::V3LocalFileSecretVault> fileVault;
  std::shared_ptr<ProxyHookedVault> vault;
  std::shared_ptr<config::V3LocalConfigurationService> configService;
  std::shared_ptr<config::V3LocalAccountLifecycleCoordinator> lifecycle;
  ::orv::executor::V3ProxySettingsProbes probes = clockProbes(clock);
  bool realConnect = false;
  ::orv::executor::V3ProxySettingsService::ConnectivityOverride connectivityOverride;
  bool changeCallbackSet = true;
  int changeFailures = 0;
  std::vector<std::string> calls;
};

}  // namespace orv::test::proxysvc
