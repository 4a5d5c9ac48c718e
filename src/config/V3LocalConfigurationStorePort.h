#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalConfigurationSnapshot.h"
#include "config/V3LocalProxyRecord.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"

namespace orv::config {

// What the account lifecycle coordinator uses of a local user's configuration store: reads of the
// current snapshot and the writes that begin deletions, bind proxies, quarantine unconfirmed session
// revocations and recover them. The store is a serially executing object; every operation is awaited
// and fails only with V3LocalConfigurationException.
struct V3LocalConfigurationStorePort {
  using AccountID = foundation::AccountID;
  using UserID = foundation::UserID;

  // True once a write of the document failed with persistenceFailed, persistenceUncertain or
  // corruptStorage; the store then refuses every change. Never fails.
  std::function<asio::awaitable<bool>()> isQuarantined;
  // The user's accounts in stored order, whatever their lifecycle. Never fails.
  std::function<asio::awaitable<std::vector<V3LocalAccountRecord>>(UserID userID)> accounts;
  // The first account of the snapshot with that user and ID, whatever its lifecycle. Never fails.
  std::function<asio::awaitable<std::optional<V3LocalAccountRecord>>(UserID userID, AccountID accountID)> account;
  // The first proxy of the snapshot with that user and ID, whatever its lifecycle. Never fails.
  std::function<asio::awaitable<std::optional<V3LocalProxyRecord>>(UserID userID, kit::Uuid proxyID)> proxy;
  // accountNotFound; otherwise marks the account revoking, disabled and without proxy (nothing when
  // it is already revoking) and queues the clean-up of its platform password.
  std::function<asio::awaitable<V3LocalAccountRecord>(UserID userID, AccountID accountID)> beginAccountRevocation;
  // proxyNotFound; otherwise marks the proxy revoking (nothing when it already is), unbinds its
  // accounts with proxyBindingCleared, and queues the clean-up of its credentials.
  std::function<asio::awaitable<V3LocalProxyRecord>(UserID userID, kit::Uuid proxyID)> beginProxyRevocation;
  // Binds the account to the proxy, or to none when absent: accountNotFound, revisionConflict,
  // accountRevoking, proxyNotFound.
  std::function<asio::awaitable<void>(UserID userID, AccountID accountID, std::optional<kit::Uuid> proxyID,
                                      std::uint64_t expectedRevision)>
      bindProxy;
  // Replaces the user's pending revocations of these accounts by `records` and quarantines the
  // accounts (active becomes quarantined; all disabled and without proxy). userScopeMismatch for a
  // repeated ID, a record of another user or account, or an ID that is not the user's account.
  std::function<asio::awaitable<void>(UserID userID, std::vector<AccountID> accountIDs,
                                      std::vector<V3PendingSessionRevocation> records)>
      quarantineSessionRevocations;
  // Drops the user's pending revocations and returns the quarantined accounts to active, disabled
  // and without proxy; persistenceFailed while the store is quarantined.
  std::function<asio::awaitable<void>(UserID userID)> recoverSessionRevocationsAfterStopped;

  // A port whose every operation fails with persistenceFailed.
  static V3LocalConfigurationStorePort disconnected();
};

}  // namespace orv::config
