#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalProxyRecord.h"
#include "config/V3LocalUserRecord.h"
#include "config/V3SecretReference.h"
#include "foundation/AccountSessionIdentity.h"
#include "config/RawValueCoding.h"
#include "foundation/RawValueEnum.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::config {

enum class V3SessionRevocationOutcome { completed, failed, pending };

enum class V3SecretCleanupKind {
  userPassword,     // a local user's password, not addressed by a reference
  secretReference,  // a secret addressed by a V3SecretReference
};

enum class V3SecretCleanupReason {
  abandonedUserEnrollment,
  abandonedAccountSecret,
  abandonedProxySecret,
  rotatedAccountSecret,
  rotatedProxySecret,
  deleteAccount,
  deleteProxy,
  deleteUser,
};

}  // namespace orv::config

template <>
struct orv::foundation::RawValues<orv::config::V3SessionRevocationOutcome> {
  using E = orv::config::V3SessionRevocationOutcome;
  static constexpr RawValueTable<E, 3> table{
      {{{E::completed, "completed"}, {E::failed, "failed"}, {E::pending, "pending"}}}, "V3SessionRevocationOutcome"};
};

template <>
struct orv::foundation::RawValues<orv::config::V3SecretCleanupKind> {
  using E = orv::config::V3SecretCleanupKind;
  static constexpr RawValueTable<E, 2> table{
      {{{E::userPassword, "userPassword"}, {E::secretReference, "secretReference"}}}, "V3SecretCleanupKind"};
};

template <>
struct orv::foundation::RawValues<orv::config::V3SecretCleanupReason> {
  using E = orv::config::V3SecretCleanupReason;
  static constexpr RawValueTable<E, 8> table{{{{E::abandonedUserEnrollment, "abandonedUserEnrollment"},
                                               {E::abandonedAccountSecret, "abandonedAccountSecret"},
                                               {E::abandonedProxySecret, "abandonedProxySecret"},
                                               {E::rotatedAccountSecret, "rotatedAccountSecret"},
                                               {E::rotatedProxySecret, "rotatedProxySecret"},
                                               {E::deleteAccount, "deleteAccount"},
                                               {E::deleteProxy, "deleteProxy"},
                                               {E::deleteUser, "deleteUser"}}},
                                             "V3SecretCleanupReason"};
};

namespace orv::config {

// An account session whose sign-out at the betting site has been started or could not be confirmed.
struct V3PendingSessionRevocation {
  foundation::UserID userID;
  foundation::AccountID accountID;
  foundation::AccountSessionIdentity identity;  // the exact session to sign out
  kit::Uuid authorizationAttemptID;             // the attempt under which the session was authorised
  V3SessionRevocationOutcome outcome = V3SessionRevocationOutcome::pending;

  // Throws userScopeMismatch unless the identity belongs to that user and that account.
  static V3PendingSessionRevocation make(foundation::UserID userID, foundation::AccountID accountID,
                                         foundation::AccountSessionIdentity identity,
                                         kit::Uuid authorizationAttemptID, V3SessionRevocationOutcome outcome);

  friend bool operator==(const V3PendingSessionRevocation&, const V3PendingSessionRevocation&) = default;
};

// A secret that still has to be deleted from the secret vault.
struct V3PendingSecretCleanup {
  kit::Uuid cleanupID;
  foundation::UserID userID;
  std::optional<foundation::AccountID> accountID{};
  std::optional<kit::Uuid> proxyID{};
  V3SecretCleanupKind kind = V3SecretCleanupKind::secretReference;
  std::optional<V3SecretReference> secretReference{};
  V3SecretCleanupReason reason = V3SecretCleanupReason::deleteAccount;

  // Throws invalidValue unless the scope is one account or one proxy (or neither, for the reasons
  // abandonedUserEnrollment and deleteUser), and the content is either a user password without a
  // reference (for those two reasons) or a secret reference. Without a cleanupID a random one is made.
  static V3PendingSecretCleanup make(std::optional<kit::Uuid> cleanupID, foundation::UserID userID,
                                     std::optional<foundation::AccountID> accountID,
                                     std::optional<kit::Uuid> proxyID, V3SecretCleanupKind kind,
                                     std::optional<V3SecretReference> secretReference, V3SecretCleanupReason reason);

  friend bool operator==(const V3PendingSecretCleanup&, const V3PendingSecretCleanup&) = default;
};

// The whole local configuration of the machine. Checks nothing: the configuration store checks the
// consistency of the records.
struct V3LocalConfigurationSnapshot {
  std::uint64_t revision = 1;
  std::vector<V3LocalUserRecord> users{};
  std::vector<V3LocalAccountRecord> accounts{};
  std::vector<V3LocalProxyRecord> proxies{};
  std::vector<V3PendingSecretCleanup> pendingSecretCleanups{};
  std::vector<V3PendingSessionRevocation> pendingSessionRevocations{};

  friend bool operator==(const V3LocalConfigurationSnapshot&, const V3LocalConfigurationSnapshot&) = default;
};

// All five keys, all required; reading does not check the identity.
kit::json::Value toJson(const V3PendingSessionRevocation& record);
V3PendingSessionRevocation fromJson(const kit::json::Value& value, kit::json::Tag<V3PendingSessionRevocation>);

// Keys "cleanupID", "userID", "accountID", "proxyID", "kind", "secretReference", "reason"; the three
// optionals only when present. Reading does not check the shape.
kit::json::Value toJson(const V3PendingSecretCleanup& record);
V3PendingSecretCleanup fromJson(const kit::json::Value& value, kit::json::Tag<V3PendingSecretCleanup>);

// All six keys, empty lists as empty arrays. Reading requires "revision", "users", "accounts" and
// "proxies"; the two lists of pending work may be missing. Users and proxies are checked as they are read.
kit::json::Value toJson(const V3LocalConfigurationSnapshot& snapshot);
V3LocalConfigurationSnapshot fromJson(const kit::json::Value& value, kit::json::Tag<V3LocalConfigurationSnapshot>);

}  // namespace orv::config
