#pragma once

// The proxy nodes of one signed-in local user: listing, creation, editing with rollback, deletion and
// connectivity tests, over the user's configuration store, configuration service, secret vault and
// (optionally) account lifecycle coordinator. Credentials live only in the vault.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/V3LocalProxyRecord.h"
#include "config/V3ProxySecret.h"
#include "executor/V3ProxyProbes.h"
#include "executor/V3ProxySettingsBackend.h"
#include "foundation/UuidIdentifier.h"
#include "history/URLSessionBCLCTransport.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Uuid.h"

namespace orv::config {
class V3LocalAccountLifecycleCoordinator;
class V3LocalConfigurationService;
class V3LocalConfigurationStore;
class V3LocalSecretVault;
}  // namespace orv::config

namespace orv::executor {

// Where the built-in connectivity probes go; tests point them at loopback servers and a virtual clock.
struct V3ProxySettingsProbes {
  kit::Clock* clock = &kit::SystemClock::instance();
  V3ProxyTCPConnector tcpConnector;                    // the system's when empty
  std::optional<history::BCLCEndpoints> kenoEndpoints;  // the service's own when absent
};

// A plain object without state of its own: built for one call and dropped, or kept; two services of
// one user behave as one. Operations may interleave; the store's revisions settle every race.
class V3ProxySettingsService final : public V3ProxySettingsBackend {
 public:
  using UserID = foundation::UserID;
  // Empty callbacks are unset. Each is awaited in line where it is called.
  using ProxyCallback = std::function<asio::awaitable<void>(kit::Uuid proxyID)>;
  using CatalogCallback = std::function<asio::awaitable<void>()>;
  using ConnectivityOverride =
      std::function<asio::awaitable<std::optional<V3ProxyConnectivityDisplayOutcome>>(config::V3LocalProxyRecord)>;

  using Probes = V3ProxySettingsProbes;

  V3ProxySettingsService(UserID userID, std::shared_ptr<config::V3LocalConfigurationStore> store,
                         std::shared_ptr<config::V3LocalConfigurationService> service,
                         std::shared_ptr<config::V3LocalSecretVault> secrets,
                         std::shared_ptr<config::V3LocalAccountLifecycleCoordinator> lifecycle,
                         ProxyCallback onProxyRemoved, ProxyCallback onProxyConfigurationFailed,
                         ProxyCallback onProxyConfigurationChanged, CatalogCallback onProxyCatalogChanged,
                         ConnectivityOverride connectivityOverride, Probes probes = {});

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

  // The check text stored for an outcome: "<n>ms", "连接失败", "检测超时"; none for resultNotSaved.
  static std::optional<std::string> checkText(const V3ProxyConnectivityDisplayOutcome& outcome);

 private:
  asio::awaitable<void> routeUpdate(config::V3LocalProxyRecord record, std::uint64_t expectedRevision,
                                    std::optional<config::V3ProxySecret> replacementSecret);
  asio::awaitable<void> notifyConfigurationChanged(config::V3LocalProxyRecord previous,
                                                   std::optional<config::V3ProxySecret> previousSecret);
  asio::awaitable<void> ensureNameNotDuplicated(std::string name, std::optional<kit::Uuid> excluding);
  asio::awaitable<V3ProxyConnectivityDisplayOutcome> testHistoryCollectionRoute(config::V3LocalProxyRecord record);
  asio::awaitable<V3ProxyConnectivityDisplayOutcome> testTCPConnect(config::V3LocalProxyRecord record);
  static V3ProxyNodeSnapshot snapshot(const config::V3LocalProxyRecord& record, std::string username,
                                      bool credentialMissing);

  const UserID userID_;
  const std::shared_ptr<config::V3LocalConfigurationStore> store_;
  const std::shared_ptr<config::V3LocalConfigurationService> service_;
  const std::shared_ptr<config::V3LocalSecretVault> secrets_;
  const std::shared_ptr<config::V3LocalAccountLifecycleCoordinator> lifecycle_;
  const ProxyCallback onProxyConfigurationFailed_;
  const ProxyCallback onProxyRemoved_;
  const ProxyCallback onProxyConfigurationChanged_;
  const CatalogCallback onProxyCatalogChanged_;
  const ConnectivityOverride connectivityOverride_;
  const Probes probes_;
};

// The proxy port's case for an error of the configuration layer: invalidValue is invalidInput,
// duplicateIdentity duplicateName, a port error itself, anything else persistenceFailed.
V3ProxySettingsBackendError proxySettingsErrorOf(std::exception_ptr error);

}  // namespace orv::executor
