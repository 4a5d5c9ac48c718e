#include "foundation/AccountConfigurationAuthority.h"

#include <unordered_map>

#include "foundation/ActualShare.h"
#include "kit/Text.h"

namespace orv::foundation {

VersionedAccountConfiguration VersionedAccountConfiguration::validating(
    const AccountConfiguration& configuration, AccountConfigurationRevision revision,
    kit::Instant updatedAt) {
  return VersionedAccountConfiguration(AccountConfigurationAuthority::validated(configuration), revision,
                                       updatedAt);
}

AccountConfiguration AccountConfigurationAuthority::validated(const AccountConfiguration& configuration) {
  std::string name = kit::text::trim(configuration.name);
  // Ill-formed UTF-8 is refused too: the stored configuration could not be written as JSON.
  if (name.empty() || !kit::text::isValidUtf8(name) ||
      kit::text::graphemeCount(name) > kMaximumNameCharacters || kit::text::containsControlCharacter(name)) {
    throw AccountConfigurationDomainError(AccountConfigurationDomainError::InvalidName{});
  }
  ActualShare share = ActualShare::make(configuration.actualShare, name);
  if (configuration.distributionDisabled != configuration.distributionDisabledSource.has_value()) {
    throw AccountConfigurationDomainError(
        AccountConfigurationDomainError::IncoherentDistributionDisabledSource{});
  }
  AccountConfiguration result = configuration;
  result.name = std::move(name);
  result.actualShare = std::move(share.persistedText);
  return result;
}

std::vector<EffectiveAccountConfigurationSnapshot> AccountConfigurationAuthority::merge(
    const std::vector<VersionedAccountConfiguration>& persisted,
    const std::vector<RedactedAccountRuntimeSnapshot>& runtime) {
  std::unordered_map<AccountInstanceID, AccountConfigurationRevision> stored;
  stored.reserve(persisted.size());
  for (const auto& element : persisted) {
    const auto validated = VersionedAccountConfiguration::validating(element.configuration(),
                                                                     element.revision(), element.updatedAt());
    const AccountInstanceID& id = validated.configuration().instanceID;
    if (!stored.emplace(id, validated.revision()).second) {
      throw AccountConfigurationDomainError(AccountConfigurationDomainError::DuplicateAccountInstance{id});
    }
  }

  std::unordered_map<AccountInstanceID, const RedactedAccountRuntimeSnapshot*> live;
  live.reserve(runtime.size());
  for (const auto& snapshot : runtime) {
    const AccountInstanceID& id = snapshot.accountInstanceID;
    if (live.contains(id)) {
      throw AccountConfigurationDomainError(AccountConfigurationDomainError::DuplicateRuntimeSnapshot{id});
    }
    const auto found = stored.find(id);
    if (found == stored.end()) {
      throw AccountConfigurationDomainError(AccountConfigurationDomainError::UnknownRuntimeAccount{id});
    }
    if (snapshot.observedConfigurationRevision > found->second) {
      throw AccountConfigurationDomainError(AccountConfigurationDomainError::RuntimeRevisionAhead{id});
    }
    live.emplace(id, &snapshot);
  }

  std::vector<EffectiveAccountConfigurationSnapshot> effective;
  effective.reserve(persisted.size());
  for (const auto& element : persisted) {
    const auto found = live.find(element.configuration().instanceID);
    if (found == live.end()) {
      effective.push_back({element, std::nullopt, false});
    } else {
      effective.push_back(
          {element, *found->second, found->second->observedConfigurationRevision < element.revision()});
    }
  }
  return effective;
}

asio::awaitable<VersionedAccountConfiguration> AccountConfigurationRepository::createNow(
    AccountConfiguration configuration, const kit::Clock& clock) {
  co_return co_await create(std::move(configuration), clock.now());
}

asio::awaitable<VersionedAccountConfiguration> AccountConfigurationRepository::compareAndSwapNow(
    AccountInstanceID instanceID, AccountConfigurationRevision expectedRevision,
    AccountConfiguration replacement, const kit::Clock& clock) {
  co_return co_await compareAndSwap(std::move(instanceID), expectedRevision, std::move(replacement),
                                    clock.now());
}

}  // namespace orv::foundation
