#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AccountConfiguration.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/BetPlan.h"
#include "kit/Instant.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::foundation {

// The part of an account's configuration that a locked batch depends on.
struct AccountConfigurationSnapshot {
  AccountInstanceID accountInstanceID;
  std::string actualShare;  // trimmed when taken from a configuration; read from JSON as stored
  bool archived = false;
  bool distributionDisabled = false;

  // The configuration's instance, trimmed actual share and two switches; nothing else of it.
  static AccountConfigurationSnapshot of(const AccountConfiguration& configuration);

  friend bool operator==(const AccountConfigurationSnapshot&, const AccountConfigurationSnapshot&) = default;
};

// {"accountInstanceID", "actualShare", "archived", "distributionDisabled"}, all required.
kit::json::Value toJson(const AccountConfigurationSnapshot& snapshot);
AccountConfigurationSnapshot fromJson(const kit::json::Value& value,
                                      kit::json::Tag<AccountConfigurationSnapshot>);

// The handle of a locked batch: its authority batch identifier and a random nonce that never leaves
// the handle (it is not readable, coded, logged or stored). Only the holder of the very handle can
// produce the fingerprint a stored batch was locked with; a handle made anew for the same identifier,
// as after a restart, never can. Lives in memory only.
class LockedBatchHandle {
 public:
  // Mixed into the persistence fingerprint and the authority batch identifier. Batches are stored
  // under digests of these texts: they never change.
  static constexpr std::string_view kCapabilityDomain = "orvane28.core.locked-batch.capability-fp.v1";
  static constexpr std::string_view kAuthorityBatchDomain = "orvane28.core.authority-batch-id.v1|";

  // A handle with a fresh random nonce.
  explicit LockedBatchHandle(std::string opaqueID);

  const std::string& opaqueID() const noexcept { return opaqueID_; }

  // 64 lowercase hexadecimal digits: SHA-256 of the capability domain, "|", the identifier, "|" and
  // the nonce in lowercase canonical form.
  std::string persistenceFingerprint() const;
  // Whether the text is exactly this handle's fingerprint (case-sensitive, in constant time).
  bool authorizes(std::string_view persistenceFingerprint) const;

  // "auth_" and the SHA-256 digits of the authority-batch domain followed by the key (as given);
  // always 69 characters.
  static std::string authorityBatchID(std::string_view businessBatchKey);
  // SHA-256 of the text's UTF-8 bytes, 64 lowercase hexadecimal digits, for audit records.
  static std::string digestForAudit(std::string_view text);

  friend bool operator==(const LockedBatchHandle&, const LockedBatchHandle&) = default;

  std::size_t hash() const noexcept;

 private:
  std::string opaqueID_;
  kit::Uuid capabilityNonce_;
};

// A locked batch: the plans of one business batch with a snapshot of each account's configuration,
// under the handle that locked it. No JSON form: it is stored field by field with the handle's
// fingerprint, and comes back through rehydratePersisted.
struct AuthoritativeBatch {
  LockedBatchHandle handle;
  kit::Instant preparedAt;
  std::vector<BetPlan> plans;
  std::vector<AccountConfigurationSnapshot> accountSnapshots;  // one per account

  // The handle's identifier.
  const std::string& authorityBatchID() const noexcept { return handle.opaqueID(); }
  // The batch identifier of the first plan; empty without plans.
  std::string businessBatchKey() const;

  // A stored batch again, for a caller that presents `handle`. Throws CoreBettingError: batchNotFound
  // unless the handle produces `capabilityFingerprint` (checked first); mixedBatch when there is no
  // plan, the first plan's batch identifier is empty or another plan's differs, the handle belongs to
  // another batch, or the plans and the snapshots cover different accounts.
  static AuthoritativeBatch rehydratePersisted(LockedBatchHandle handle,
                                               std::string_view capabilityFingerprint,
                                               kit::Instant preparedAt, std::vector<BetPlan> plans,
                                               std::vector<AccountConfigurationSnapshot> accountSnapshots);

  friend bool operator==(const AuthoritativeBatch&, const AuthoritativeBatch&) = default;
};

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::LockedBatchHandle> {
  std::size_t operator()(const orv::foundation::LockedBatchHandle& handle) const noexcept {
    return handle.hash();
  }
};
