#include "config/V3LocalConfigurationService.h"

#include "config/V3LocalConfigurationError.h"
#include "kit/Task.h"
#include "kit/TaskSet.h"

namespace orv::config {

namespace {

using foundation::AccountID;
using foundation::UserID;
using Error = V3LocalConfigurationError;
using Reason = V3SecretCleanupReason;

[[noreturn]] void serviceFail(Error error) { throw V3LocalConfigurationException(error); }

bool isError(const std::exception_ptr& error, Error code) {
  try {
    std::rethrow_exception(error);
  } catch (const V3LocalConfigurationException& e) {
    return e.error() == code;
  } catch (...) {
    return false;
  }
}

}  // namespace

V3LocalConfigurationService::V3LocalConfigurationService(std::shared_ptr<V3LocalConfigurationStore> store,
                                                         std::shared_ptr<V3LocalSecretVault> secrets)
    : store_(std::move(store)), secrets_(std::move(secrets)) {}

asio::awaitable<void> V3LocalConfigurationService::abandonStaged(std::exception_ptr error, V3SecretReference staged,
                                                                 V3SecretOwner owner, V3PendingSecretCleanup cleanup) {
  if (isError(error, Error::persistenceUncertain) || kit::isOperationAborted(error)) std::rethrow_exception(error);
  bool removed = false;
  try {
    co_await secrets_->removeSecret(staged, owner);
    removed = true;
  } catch (...) {
    if (kit::isOperationAborted(std::current_exception())) throw;
  }
  if (!removed) co_await store_->queueSecretCleanup(std::move(cleanup));
  std::rethrow_exception(error);
}

// --- users ----------------------------------------------------------------------------------------------

asio::awaitable<void> V3LocalConfigurationService::createUser(UserID userID, std::string displayName,
                                                              std::string password) {
  if (co_await store_->user(userID)) serviceFail(Error::duplicateIdentity);
  const V3LocalUserRecord record = V3LocalUserRecord::make({.userID = userID, .displayName = displayName});
  co_await secrets_->enrollUserPassword(std::move(password), userID);
  std::exception_ptr failure;
  try {
    co_await store_->addUser(record);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (isError(failure, Error::persistenceUncertain) || kit::isOperationAborted(failure)) std::rethrow_exception(failure);
  bool removed = false;
  try {
    co_await secrets_->removeUserPassword(userID);
    removed = true;
  } catch (...) {
    if (kit::isOperationAborted(std::current_exception())) throw;
  }
  if (!removed) {
    co_await store_->queueSecretCleanup(V3PendingSecretCleanup::make(std::nullopt, userID, std::nullopt, std::nullopt,
                                                                     V3SecretCleanupKind::userPassword, std::nullopt,
                                                                     Reason::abandonedUserEnrollment));
  }
  std::rethrow_exception(failure);
}

asio::awaitable<V3LocalUserRecord> V3LocalConfigurationService::authenticateUser(UserID userID, std::string password) {
  const auto record = co_await store_->user(userID);
  if (!record || co_await store_->isUserRevoking(userID)) serviceFail(Error::authenticationFailed);
  bool accepted = false;
  try {
    co_await secrets_->verifyUserPassword(std::move(password), userID);
    accepted = true;
  } catch (...) {
    if (kit::isOperationAborted(std::current_exception())) throw;
  }
  if (!accepted) serviceFail(Error::authenticationFailed);
  co_return *record;
}

asio::awaitable<void> V3LocalConfigurationService::changeUserPassword(UserID userID, std::string currentPassword,
                                                                      std::string newPassword) {
  co_await authenticateUser(userID, std::move(currentPassword));
  co_await secrets_->replaceUserPassword(std::move(newPassword), userID);
}

asio::awaitable<void> V3LocalConfigurationService::deleteUser(UserID userID, RevokeAllSessions revokeAllSessions) {
  co_await store_->beginUserRevocation(userID);
  if (revokeAllSessions) co_await revokeAllSessions();
  co_await performPendingSecretCleanups(userID, [](const V3PendingSecretCleanup& c) { return c.reason == Reason::deleteUser; });
  co_await store_->finishUserDeletion(userID);
}

// --- accounts -----------------------------------------------------------------------------------------

asio::awaitable<void> V3LocalConfigurationService::createAccount(UserID userID, AccountID accountID,
                                                                 std::string displayName, std::string platformIdentifier,
                                                                 std::optional<std::string> platformPassword,
                                                                 std::optional<V3LocalAccountSettings> settings,
                                                                 std::optional<kit::Uuid> proxyID) {
  std::optional<V3SecretReference> staged;
  if (platformPassword) staged = co_await secrets_->stagePlatformPassword(*platformPassword, userID, accountID);
  std::exception_ptr failure;
  try {
    const auto record = V3LocalAccountRecord::make({.userID = userID,
                                                    .accountID = accountID,
                                                    .displayName = displayName,
                                                    .platformIdentifier = platformIdentifier,
                                                    .proxyID = proxyID,
                                                    .platformCredentialReference = staged,
                                                    .settings = settings});
    co_await store_->addAccount(record);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (!staged) std::rethrow_exception(failure);
  co_await abandonStaged(failure, *staged, V3SecretOwnerAccount{userID, accountID},
                         V3PendingSecretCleanup::make(std::nullopt, userID, accountID, std::nullopt,
                                                      V3SecretCleanupKind::secretReference, staged,
                                                      Reason::abandonedAccountSecret));
}

asio::awaitable<void> V3LocalConfigurationService::updateAccount(V3LocalAccountRecord record,
                                                                 std::uint64_t expectedRevision,
                                                                 std::optional<std::string> replacementPlatformPassword) {
  const auto current = co_await store_->account(record.userID, record.accountID);
  if (!current) serviceFail(Error::accountNotFound);
  std::optional<V3SecretReference> staged;
  if (replacementPlatformPassword) {
    staged = co_await secrets_->stagePlatformPassword(*replacementPlatformPassword, record.userID, record.accountID);
    record.platformCredentialReference = staged;
  }
  std::optional<V3PendingSecretCleanup> rotation;
  if (staged && current->platformCredentialReference && current->platformCredentialReference != staged) {
    rotation = V3PendingSecretCleanup::make(std::nullopt, record.userID, record.accountID, std::nullopt,
                                            V3SecretCleanupKind::secretReference, current->platformCredentialReference,
                                            Reason::rotatedAccountSecret);
  }
  std::exception_ptr failure;
  try {
    co_await store_->updateAccount(record, expectedRevision, rotation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!staged) std::rethrow_exception(failure);
    co_await abandonStaged(failure, *staged, V3SecretOwnerAccount{record.userID, record.accountID},
                           V3PendingSecretCleanup::make(std::nullopt, record.userID, record.accountID, std::nullopt,
                                                        V3SecretCleanupKind::secretReference, staged,
                                                        Reason::abandonedAccountSecret));
  }
  if (rotation) co_await performCleanup(*rotation);
}

asio::awaitable<void> V3LocalConfigurationService::deleteAccount(UserID userID, AccountID accountID,
                                                                 RevokeSession revokeSession) {
  co_await store_->beginAccountRevocation(userID, accountID);
  if (revokeSession) co_await revokeSession();
  co_await performPendingSecretCleanups(userID, [accountID](const V3PendingSecretCleanup& c) {
    return c.reason == Reason::deleteAccount && c.accountID == accountID;
  });
  co_await store_->finishAccountDeletion(userID, accountID);
}

// --- proxies ------------------------------------------------------------------------------------------

asio::awaitable<void> V3LocalConfigurationService::createProxy(UserID userID, kit::Uuid proxyID,
                                                               std::string displayName, V3ProxyKind kind,
                                                               std::string host, std::uint16_t port,
                                                               std::optional<V3ProxySecret> secret,
                                                               bool historyDedicated) {
  std::optional<V3SecretReference> staged;
  if (secret) staged = co_await secrets_->stageProxySecret(*secret, userID, proxyID);
  std::exception_ptr failure;
  try {
    const auto record = V3LocalProxyRecord::make({.userID = userID,
                                                  .proxyID = proxyID,
                                                  .displayName = displayName,
                                                  .kind = kind,
                                                  .host = host,
                                                  .port = port,
                                                  .credentialReference = staged,
                                                  .historyDedicated = historyDedicated});
    co_await store_->addProxy(record);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (!staged) std::rethrow_exception(failure);
  co_await abandonStaged(failure, *staged, V3SecretOwnerProxy{userID, proxyID},
                         V3PendingSecretCleanup::make(std::nullopt, userID, std::nullopt, proxyID,
                                                      V3SecretCleanupKind::secretReference, staged,
                                                      Reason::abandonedProxySecret));
}

asio::awaitable<void> V3LocalConfigurationService::updateProxy(V3LocalProxyRecord record, std::uint64_t expectedRevision,
                                                               std::optional<V3ProxySecret> replacementSecret) {
  std::optional<V3LocalProxyRecord> current;
  for (auto& p : co_await store_->proxies(record.userID)) {
    if (p.proxyID == record.proxyID) {
      current = std::move(p);
      break;
    }
  }
  if (!current) serviceFail(Error::proxyNotFound);
  std::optional<V3SecretReference> staged;
  if (replacementSecret) {
    staged = co_await secrets_->stageProxySecret(*replacementSecret, record.userID, record.proxyID);
    record.credentialReference = staged;
  }
  std::optional<V3SecretReference> obsolete;
  if (staged) {
    if (current->credentialReference && current->credentialReference != staged) obsolete = current->credentialReference;
  } else if (!record.credentialReference) {
    obsolete = current->credentialReference;
  }
  std::optional<V3PendingSecretCleanup> rotation;
  if (obsolete) {
    rotation = V3PendingSecretCleanup::make(std::nullopt, record.userID, std::nullopt, record.proxyID,
                                            V3SecretCleanupKind::secretReference, obsolete, Reason::rotatedProxySecret);
  }
  std::exception_ptr failure;
  try {
    co_await store_->updateProxy(record, expectedRevision, rotation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!staged) std::rethrow_exception(failure);
    co_await abandonStaged(failure, *staged, V3SecretOwnerProxy{record.userID, record.proxyID},
                           V3PendingSecretCleanup::make(std::nullopt, record.userID, std::nullopt, record.proxyID,
                                                        V3SecretCleanupKind::secretReference, staged,
                                                        Reason::abandonedProxySecret));
  }
  if (rotation) co_await performCleanup(*rotation);
  if (record.historyDedicated) co_await store_->unbindAccountsForHistoryDedicatedProxy(record.userID, record.proxyID);
}

asio::awaitable<void> V3LocalConfigurationService::deleteProxy(UserID userID, kit::Uuid proxyID,
                                                               RevokeBoundSessions revokeBoundSessions) {
  std::vector<AccountID> bound;
  for (const auto& a : co_await store_->accounts(userID)) {
    if (a.proxyID == proxyID) bound.push_back(a.accountID);
  }
  co_await store_->beginProxyRevocation(userID, proxyID);
  if (revokeBoundSessions) co_await revokeBoundSessions(std::move(bound));
  co_await performPendingSecretCleanups(userID, [proxyID](const V3PendingSecretCleanup& c) {
    return c.reason == Reason::deleteProxy && c.proxyID == proxyID;
  });
  co_await store_->finishProxyDeletion(userID, proxyID);
}

// --- clean-ups ----------------------------------------------------------------------------------------

asio::awaitable<void> V3LocalConfigurationService::performCleanup(V3PendingSecretCleanup cleanup) {
  if (cleanup.kind == V3SecretCleanupKind::secretReference) {
    if (!cleanup.secretReference) serviceFail(Error::corruptStorage);
    if (cleanup.accountID) {
      co_await secrets_->removeSecret(*cleanup.secretReference, V3SecretOwnerAccount{cleanup.userID, *cleanup.accountID});
    } else if (cleanup.proxyID) {
      co_await secrets_->removeSecret(*cleanup.secretReference, V3SecretOwnerProxy{cleanup.userID, *cleanup.proxyID});
    } else {
      serviceFail(Error::corruptStorage);
    }
  } else {
    co_await secrets_->removeUserPassword(cleanup.userID);
  }
  co_await store_->completeSecretCleanup(cleanup.cleanupID, cleanup.userID);
}

asio::awaitable<void> V3LocalConfigurationService::performPendingSecretCleanups(
    UserID userID, std::function<bool(const V3PendingSecretCleanup&)> matching) {
  for (auto& cleanup : co_await store_->pendingSecretCleanups(userID)) {
    if (matching(cleanup)) co_await performCleanup(std::move(cleanup));
  }
}

asio::awaitable<void> V3LocalConfigurationService::retryPendingSecretCleanupsAfterStoppedRecovery(UserID userID) {
  co_await performPendingSecretCleanups(userID, [](const V3PendingSecretCleanup&) { return true; });
}

asio::awaitable<void> V3LocalConfigurationService::retryAllPendingSecretCleanupsAfterStoppedRecovery() {
  for (auto& cleanup : co_await store_->allPendingSecretCleanups()) co_await performCleanup(std::move(cleanup));
}

V3LocalConfigurationServicePort V3LocalConfigurationService::port(std::shared_ptr<V3LocalConfigurationService> service) {
  V3LocalConfigurationServicePort p;
  p.updateAccount = [service](V3LocalAccountRecord record, std::uint64_t expectedRevision,
                              std::optional<std::string> replacement) {
    return kit::holding(service, service->updateAccount(std::move(record), expectedRevision, std::move(replacement)));
  };
  p.updateProxy = [service](V3LocalProxyRecord record, std::uint64_t expectedRevision,
                            std::optional<V3ProxySecret> replacement) {
    return kit::holding(service, service->updateProxy(std::move(record), expectedRevision, std::move(replacement)));
  };
  p.deleteAccount = [service](UserID userID, AccountID accountID, RevokeSession revokeSession) {
    return kit::holding(service, service->deleteAccount(userID, accountID, std::move(revokeSession)));
  };
  p.deleteProxy = [service](UserID userID, kit::Uuid proxyID, RevokeBoundSessions revokeBoundSessions) {
    return kit::holding(service, service->deleteProxy(userID, proxyID, std::move(revokeBoundSessions)));
  };
  return p;
}

}  // namespace orv::config
