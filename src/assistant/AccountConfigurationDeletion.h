#pragma once

// The deleting side of the account configuration repository, and the vocabulary of the clean-up of an
// account's secrets (its platform password and proxy credentials in the secret store) after its
// configuration is gone. The repository, the job queue and the runner are the application's.

#include <optional>

#include "foundation/AccountConfigurationAuthority.h"
#include "foundation/KeychainReference.h"
#include "foundation/RawValueEnum.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Instant.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::assistant {

using foundation::fromJson;
using foundation::toJson;

// What a deletion hands back: the configuration as it was stored, and when it was removed.
struct DeletedAccountConfiguration {
  foundation::VersionedAccountConfiguration deleted;
  kit::Instant deletedAt;
  friend bool operator==(const DeletedAccountConfiguration&, const DeletedAccountConfiguration&) = default;
};

class AccountConfigurationDeletingRepository : public foundation::AccountConfigurationRepository {
 public:
  // Removes the instance's configuration at the expected revision, stamped `at`. What a stale revision
  // or a missing configuration gives is the implementation's.
  virtual asio::awaitable<DeletedAccountConfiguration> deleteConfiguration(
      foundation::AccountInstanceID instanceID, foundation::AccountConfigurationRevision expectedRevision,
      kit::Instant at) = 0;

  // The same, stamped with the clock's time read once, now; the result and failures pass unchanged.
  asio::awaitable<DeletedAccountConfiguration> deleteConfigurationNow(
      foundation::AccountInstanceID instanceID, foundation::AccountConfigurationRevision expectedRevision,
      const kit::Clock& clock);
};

struct AccountSecretCleanupJobID {
  kit::Uuid rawValue = kit::Uuid::random();
  friend bool operator==(const AccountSecretCleanupJobID&, const AccountSecretCleanupJobID&) = default;
};

// JSON: {"rawValue": "<UUID>"}; a bare UUID text is refused.
kit::json::Value toJson(const AccountSecretCleanupJobID& id);
void fromJson(const kit::json::Value& value, AccountSecretCleanupJobID& id);

enum class AccountSecretCleanupJobState { prepared, ready };

// A queued removal of the secrets a configuration referenced, tied to the revision it was prepared
// against. How a job moves from prepared to ready is the runner's.
struct AccountSecretCleanupJob {
  AccountSecretCleanupJobID id;
  foundation::AccountInstanceID accountInstanceID;
  foundation::AccountConfigurationRevision expectedRevision;
  std::optional<foundation::PlatformPasswordKeychainReference> platformPasswordReference;
  std::optional<foundation::ProxyCredentialsKeychainReference> proxyCredentialsReference;
  AccountSecretCleanupJobState state;
  kit::Instant queuedAt;
  friend bool operator==(const AccountSecretCleanupJob&, const AccountSecretCleanupJob&) = default;
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::AccountSecretCleanupJobState> {
  using E = assistant::AccountSecretCleanupJobState;
  static constexpr RawValueTable<E, 2> table{{{{E::prepared, "prepared"}, {E::ready, "ready"}}},
                                             "AccountSecretCleanupJobState"};
};
}  // namespace orv::foundation
