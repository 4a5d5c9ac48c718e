#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalProxyRecord.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"

namespace orv::config {

// Everything the session port needs for one login: the account as read for this attempt and the
// proxy it is bound to.
class V3AccountLoginConfiguration {
 public:
  // Throws userScopeMismatch unless the account is active, its proxyID is that of the proxy (absent
  // with absent), and a given proxy belongs to the account's user and is active.
  static V3AccountLoginConfiguration make(V3LocalAccountRecord account, std::optional<V3LocalProxyRecord> proxy);

  const V3LocalAccountRecord& account() const noexcept { return account_; }
  const std::optional<V3LocalProxyRecord>& proxy() const noexcept { return proxy_; }

  bool presentsWindow = true;  // whether the port shows the account's page window
  // Facts of an earlier session being restored, handed to the port unchanged.
  std::optional<std::map<std::string, std::string>> restoredFacts{};

  friend bool operator==(const V3AccountLoginConfiguration&, const V3AccountLoginConfiguration&) = default;

 private:
  V3AccountLoginConfiguration(V3LocalAccountRecord account, std::optional<V3LocalProxyRecord> proxy)
      : account_(std::move(account)), proxy_(std::move(proxy)) {}
  V3LocalAccountRecord account_;
  std::optional<V3LocalProxyRecord> proxy_;
};

// How the account lifecycle coordinator opens, ends and revokes the web sessions of accounts. The
// program's implementation does its work on the main thread; the coordinator only awaits it. Any
// operation may fail with any error; a failed revoke or logout means the session may still be alive.
struct V3ConfiguredAccountSessionPort {
  using AccountID = foundation::AccountID;
  using AccountSessionIdentity = foundation::AccountSessionIdentity;
  using UserID = foundation::UserID;

  // Opens a session for the configuration's account (through its proxy when present) and returns its
  // identity; the attempt ID is quoted again by a later revoke.
  std::function<asio::awaitable<AccountSessionIdentity>(V3AccountLoginConfiguration configuration,
                                                        kit::Uuid authorizationAttemptID)>
      login;
  // Ends exactly that session, authorised under that attempt; fails when the end is not confirmed.
  std::function<asio::awaitable<void>(AccountSessionIdentity identity, kit::Uuid authorizationAttemptID)> revoke;
  // Ends whatever session the account has, without knowing its identity.
  std::function<asio::awaitable<void>(UserID userID, AccountID accountID)> logout;
  // Ends the session of an account being deleted and removes its web data.
  std::function<asio::awaitable<void>(UserID userID, AccountID accountID)> deleteAccount;
  // Ends the sessions kept for the previous user when the served user changes (absent: no user).
  std::function<asio::awaitable<void>(std::optional<UserID> userID)> switchUser;

  // A port whose every operation fails with sessionUnavailable.
  static V3ConfiguredAccountSessionPort disconnected();
};

}  // namespace orv::config
