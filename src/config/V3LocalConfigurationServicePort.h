#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalProxyRecord.h"
#include "config/V3ProxySecret.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"

namespace orv::config {

// What the account lifecycle coordinator uses of a local user's configuration service (the store
// composed with the secret vault): the stored edits and deletions it wraps in its session discipline.
// Passwords and proxy credentials only pass through. Errors are passed on unchanged.
struct V3LocalConfigurationServicePort {
  using AccountID = foundation::AccountID;
  using UserID = foundation::UserID;
  // Ends the session of the account being deleted; awaited by deleteAccount before the secrets go.
  using RevokeSession = std::function<asio::awaitable<void>()>;
  // Ends the sessions of the accounts bound to the proxy being deleted.
  using RevokeBoundSessions = std::function<asio::awaitable<void>(std::vector<AccountID>)>;

  // Stores an edited account (revision expectedRevision + 1), with a new platform password when given.
  std::function<asio::awaitable<void>(V3LocalAccountRecord account, std::uint64_t expectedRevision,
                                      std::optional<std::string> replacementPlatformPassword)>
      updateAccount;
  // Stores an edited proxy, with new credentials when given; a history-dedicated proxy loses its accounts.
  std::function<asio::awaitable<void>(V3LocalProxyRecord proxy, std::uint64_t expectedRevision,
                                      std::optional<V3ProxySecret> replacementSecret)>
      updateProxy;
  // Begins the account's revocation, awaits revokeSession, clears its secrets, removes the record.
  std::function<asio::awaitable<void>(UserID userID, AccountID accountID, RevokeSession revokeSession)> deleteAccount;
  // Takes the bound accounts, begins the proxy's revocation, awaits revokeBoundSessions with them,
  // clears its credentials, removes the record.
  std::function<asio::awaitable<void>(UserID userID, kit::Uuid proxyID, RevokeBoundSessions revokeBoundSessions)>
      deleteProxy;

  // A port whose every operation fails with persistenceFailed.
  static V3LocalConfigurationServicePort disconnected();
};

}  // namespace orv::config
