#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/V3LocalAccountSettings.h"
#include "config/V3LocalConfigurationServicePort.h"
#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalSecretVault.h"

namespace orv::config {

// Every change of the local configuration that involves a secret: the secret goes into the vault first,
// then the record that names it into the store; a secret staged for a change that failed is removed at
// once or queued as an abandoned clean-up; a replaced or deleted secret is queued in the same write
// that stops using it and removed afterwards. Keeps no state of its own: operations may interleave
// while they wait on the store or the vault, and the store's checks settle every race.
class V3LocalConfigurationService {
 public:
  using UserID = foundation::UserID;
  using AccountID = foundation::AccountID;
  using RevokeSession = V3LocalConfigurationServicePort::RevokeSession;
  using RevokeBoundSessions = V3LocalConfigurationServicePort::RevokeBoundSessions;
  using RevokeAllSessions = std::function<asio::awaitable<void>()>;

  V3LocalConfigurationService(std::shared_ptr<V3LocalConfigurationStore> store,
                              std::shared_ptr<V3LocalSecretVault> secrets);

  const std::shared_ptr<V3LocalConfigurationStore>& store() const { return store_; }

  // Users.
  asio::awaitable<void> createUser(UserID userID, std::string displayName, std::string password);
  // authenticationFailed for an unknown user, a user being deleted and a wrong password alike.
  asio::awaitable<V3LocalUserRecord> authenticateUser(UserID userID, std::string password);
  asio::awaitable<void> changeUserPassword(UserID userID, std::string currentPassword, std::string newPassword);
  asio::awaitable<void> deleteUser(UserID userID, RevokeAllSessions revokeAllSessions);

  // Accounts.
  asio::awaitable<void> createAccount(UserID userID, AccountID accountID, std::string displayName,
                                      std::string platformIdentifier, std::optional<std::string> platformPassword,
                                      std::optional<V3LocalAccountSettings> settings, std::optional<kit::Uuid> proxyID);
  asio::awaitable<void> updateAccount(V3LocalAccountRecord record, std::uint64_t expectedRevision,
                                      std::optional<std::string> replacementPlatformPassword);
  asio::awaitable<void> deleteAccount(UserID userID, AccountID accountID, RevokeSession revokeSession);

  // Proxies.
  asio::awaitable<void> createProxy(UserID userID, kit::Uuid proxyID, std::string displayName, V3ProxyKind kind,
                                    std::string host, std::uint16_t port, std::optional<V3ProxySecret> secret,
                                    bool historyDedicated);
  asio::awaitable<void> updateProxy(V3LocalProxyRecord record, std::uint64_t expectedRevision,
                                    std::optional<V3ProxySecret> replacementSecret);
  asio::awaitable<void> deleteProxy(UserID userID, kit::Uuid proxyID, RevokeBoundSessions revokeBoundSessions);

  // Performs every pending clean-up of the user (of everyone), in the store's order; the first failure
  // ends the run.
  asio::awaitable<void> retryPendingSecretCleanupsAfterStoppedRecovery(UserID userID);
  asio::awaitable<void> retryAllPendingSecretCleanupsAfterStoppedRecovery();

  // The port of the account lifecycle coordinator, bound to this service.
  static V3LocalConfigurationServicePort port(std::shared_ptr<V3LocalConfigurationService> service);

 private:
  asio::awaitable<void> performPendingSecretCleanups(UserID userID,
                                                     std::function<bool(const V3PendingSecretCleanup&)> matching);
  asio::awaitable<void> performCleanup(V3PendingSecretCleanup cleanup);
  // After a failed change: removes the staged secret, or queues its clean-up; rethrows the change's
  // error (or the queueing error). After persistenceUncertain the record may already name the secret:
  // it is kept and nothing is queued.
  asio::awaitable<void> abandonStaged(std::exception_ptr error, V3SecretReference staged, V3SecretOwner owner,
                                      V3PendingSecretCleanup cleanup);

  std::shared_ptr<V3LocalConfigurationStore> store_;
  std::shared_ptr<V3LocalSecretVault> secrets_;
};

}  // namespace orv::config
