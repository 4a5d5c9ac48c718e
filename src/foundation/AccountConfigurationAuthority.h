#pragma once

#include <optional>
#include <vector>

#include "foundation/AccountConfiguration.h"
#include "foundation/AccountConfigurationRevision.h"
#include "foundation/RedactedAccountRuntimeSnapshot.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Instant.h"

namespace orv::foundation {

// A stored account configuration: always in validated form, with its revision and the time it was
// written.
class VersionedAccountConfiguration {
 public:
  // Validates the configuration with AccountConfigurationAuthority::validated and keeps the result;
  // its failures pass through.
  static VersionedAccountConfiguration validating(const AccountConfiguration& configuration,
                                                  AccountConfigurationRevision revision,
                                                  kit::Instant updatedAt);

  const AccountConfiguration& configuration() const noexcept { return configuration_; }
  AccountConfigurationRevision revision() const noexcept { return revision_; }
  kit::Instant updatedAt() const noexcept { return updatedAt_; }

  friend bool operator==(const VersionedAccountConfiguration&,
                         const VersionedAccountConfiguration&) = default;

 private:
  VersionedAccountConfiguration(AccountConfiguration configuration, AccountConfigurationRevision revision,
                                kit::Instant updatedAt)
      : configuration_(std::move(configuration)), revision_(revision), updatedAt_(updatedAt) {}

  AccountConfiguration configuration_;
  AccountConfigurationRevision revision_;
  kit::Instant updatedAt_;
};

// One stored configuration with the live snapshot of the same account, if any, and whether that
// snapshot was read under an older revision.
struct EffectiveAccountConfigurationSnapshot {
  VersionedAccountConfiguration persisted;
  std::optional<RedactedAccountRuntimeSnapshot> runtime;
  bool runtimeIsStale = false;

  const AccountInstanceID& accountInstanceID() const noexcept { return persisted.configuration().instanceID; }
  const std::string& name() const noexcept { return persisted.configuration().name; }
  const std::string& actualShare() const noexcept { return persisted.configuration().actualShare; }
  bool archived() const noexcept { return persisted.configuration().archived; }
  bool distributionDisabled() const noexcept { return persisted.configuration().distributionDisabled; }
  const std::optional<DistributionDisabledSource>& distributionDisabledSource() const noexcept {
    return persisted.configuration().distributionDisabledSource;
  }
  const AccountConnectionConfiguration& connection() const noexcept {
    return persisted.configuration().connection;
  }

  friend bool operator==(const EffectiveAccountConfigurationSnapshot&,
                         const EffectiveAccountConfigurationSnapshot&) = default;
};

// The rules of stored configurations.
struct AccountConfigurationAuthority {
  static constexpr std::size_t kMaximumNameCharacters = 120;

  // The configuration with its name trimmed and its share in stored form. Throws, first failure wins:
  // AccountConfigurationDomainError invalidName (name empty, not well-formed UTF-8, over 120 characters,
  // or holding a control character anywhere); CoreBettingError missingActualShare / invalidActualShare; then
  // AccountConfigurationDomainError incoherentDistributionDisabledSource (disabled without a source, or
  // enabled with one).
  static AccountConfiguration validated(const AccountConfiguration& configuration);

  // One effective snapshot per stored configuration, in the order given. The stored side is the
  // authority: each account once on each side, no snapshot of an account that is not stored or under a
  // newer revision than the stored one. Throws the first inconsistency (validation failures,
  // duplicateAccountInstance, duplicateRuntimeSnapshot, unknownRuntimeAccount, runtimeRevisionAhead)
  // and returns nothing partial.
  static std::vector<EffectiveAccountConfigurationSnapshot> merge(
      const std::vector<VersionedAccountConfiguration>& persisted,
      const std::vector<RedactedAccountRuntimeSnapshot>& runtime);
};

// Where account configurations are stored. How revisions are assigned and what a failed
// compare-and-swap reports are the implementation's business.
class AccountConfigurationRepository {
 public:
  virtual ~AccountConfigurationRepository() = default;

  virtual asio::awaitable<VersionedAccountConfiguration> create(AccountConfiguration configuration,
                                                                kit::Instant at) = 0;
  virtual asio::awaitable<std::optional<VersionedAccountConfiguration>> configuration(
      AccountInstanceID instanceID) = 0;
  // Every stored configuration.
  virtual asio::awaitable<std::vector<VersionedAccountConfiguration>> allConfigurations() = 0;
  // Replaces the stored configuration only while its revision is still `expectedRevision`.
  virtual asio::awaitable<VersionedAccountConfiguration> compareAndSwap(
      AccountInstanceID instanceID, AccountConfigurationRevision expectedRevision,
      AccountConfiguration replacement, kit::Instant at) = 0;

  // The same writes stamped with the clock's time now; failures pass through.
  asio::awaitable<VersionedAccountConfiguration> createNow(AccountConfiguration configuration,
                                                           const kit::Clock& clock);
  asio::awaitable<VersionedAccountConfiguration> compareAndSwapNow(
      AccountInstanceID instanceID, AccountConfigurationRevision expectedRevision,
      AccountConfiguration replacement, const kit::Clock& clock);
};

}  // namespace orv::foundation
