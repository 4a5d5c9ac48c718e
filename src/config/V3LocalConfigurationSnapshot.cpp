#include "config/V3LocalConfigurationSnapshot.h"

#include "config/RecordRules.h"
#include "config/V3LocalConfigurationError.h"

namespace orv::config {

V3PendingSessionRevocation V3PendingSessionRevocation::make(foundation::UserID userID, foundation::AccountID accountID,
                                                            foundation::AccountSessionIdentity identity,
                                                            kit::Uuid authorizationAttemptID,
                                                            V3SessionRevocationOutcome outcome) {
  if (identity.userID != userID || identity.accountID != accountID) {
    throw V3LocalConfigurationException(V3LocalConfigurationError::userScopeMismatch);
  }
  return V3PendingSessionRevocation{userID, accountID, identity, authorizationAttemptID, outcome};
}

V3PendingSecretCleanup V3PendingSecretCleanup::make(std::optional<kit::Uuid> cleanupID, foundation::UserID userID,
                                                    std::optional<foundation::AccountID> accountID,
                                                    std::optional<kit::Uuid> proxyID, V3SecretCleanupKind kind,
                                                    std::optional<V3SecretReference> secretReference,
                                                    V3SecretCleanupReason reason) {
  const bool userWide =
      reason == V3SecretCleanupReason::abandonedUserEnrollment || reason == V3SecretCleanupReason::deleteUser;
  const bool scopeHolds = (accountID.has_value() != proxyID.has_value()) || (!accountID && !proxyID && userWide);
  const bool contentHolds = (kind == V3SecretCleanupKind::userPassword && !secretReference && userWide) ||
                            (kind == V3SecretCleanupKind::secretReference && secretReference);
  if (!scopeHolds || !contentHolds) throw V3LocalConfigurationException(V3LocalConfigurationError::invalidValue);
  return V3PendingSecretCleanup{cleanupID.value_or(kit::Uuid::random()),
                                userID,
                                accountID,
                                proxyID,
                                kind,
                                std::move(secretReference),
                                reason};
}

kit::json::Value toJson(const V3PendingSessionRevocation& record) {
  return kit::json::ObjectWriter()
      .field("userID", record.userID)
      .field("accountID", record.accountID)
      .field("identity", record.identity)
      .field("authorizationAttemptID", detail::uuidToJson(record.authorizationAttemptID))
      .field("outcome", record.outcome)
      .take();
}

V3PendingSessionRevocation fromJson(const kit::json::Value& value, kit::json::Tag<V3PendingSessionRevocation>) {
  const kit::json::ObjectReader reader(value);
  return V3PendingSessionRevocation{
      .userID = reader.required<foundation::UserID>("userID"),
      .accountID = reader.required<foundation::AccountID>("accountID"),
      .identity = reader.required<foundation::AccountSessionIdentity>("identity"),
      .authorizationAttemptID = detail::requiredUuid(reader, "authorizationAttemptID"),
      .outcome = reader.required<V3SessionRevocationOutcome>("outcome"),
  };
}

kit::json::Value toJson(const V3PendingSecretCleanup& record) {
  kit::json::ObjectWriter writer;
  writer.field("cleanupID", detail::uuidToJson(record.cleanupID))
      .field("userID", record.userID)
      .field("accountID", record.accountID);
  if (record.proxyID) writer.field("proxyID", detail::uuidToJson(*record.proxyID));
  writer.field("kind", record.kind).field("secretReference", record.secretReference).field("reason", record.reason);
  return writer.take();
}

V3PendingSecretCleanup fromJson(const kit::json::Value& value, kit::json::Tag<V3PendingSecretCleanup>) {
  const kit::json::ObjectReader reader(value);
  return V3PendingSecretCleanup{
      .cleanupID = detail::requiredUuid(reader, "cleanupID"),
      .userID = reader.required<foundation::UserID>("userID"),
      .accountID = reader.optional<foundation::AccountID>("accountID"),
      .proxyID = detail::optionalUuid(reader, "proxyID"),
      .kind = reader.required<V3SecretCleanupKind>("kind"),
      .secretReference = reader.optional<V3SecretReference>("secretReference"),
      .reason = reader.required<V3SecretCleanupReason>("reason"),
  };
}

kit::json::Value toJson(const V3LocalConfigurationSnapshot& snapshot) {
  return kit::json::ObjectWriter()
      .field("revision", snapshot.revision)
      .field("users", snapshot.users)
      .field("accounts", snapshot.accounts)
      .field("proxies", snapshot.proxies)
      .field("pendingSecretCleanups", snapshot.pendingSecretCleanups)
      .field("pendingSessionRevocations", snapshot.pendingSessionRevocations)
      .take();
}

V3LocalConfigurationSnapshot fromJson(const kit::json::Value& value, kit::json::Tag<V3LocalConfigurationSnapshot>) {
  const kit::json::ObjectReader reader(value);
  V3LocalConfigurationSnapshot snapshot;
  snapshot.revision = reader.required<std::uint64_t>("revision");
  snapshot.users = reader.required<std::vector<V3LocalUserRecord>>("users");
  snapshot.accounts = reader.required<std::vector<V3LocalAccountRecord>>("accounts");
  snapshot.proxies = reader.required<std::vector<V3LocalProxyRecord>>("proxies");
  snapshot.pendingSecretCleanups =
      reader.optional<std::vector<V3PendingSecretCleanup>>("pendingSecretCleanups").value_or(std::vector<V3PendingSecretCleanup>{});
  snapshot.pendingSessionRevocations =
      reader.optional<std::vector<V3PendingSessionRevocation>>("pendingSessionRevocations")
          .value_or(std::vector<V3PendingSessionRevocation>{});
  return snapshot;
}

}  // namespace orv::config
