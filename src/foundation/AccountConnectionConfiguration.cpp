#include "foundation/AccountConnectionConfiguration.h"

#include "foundation/AccountConnectionConfigurationError.h"

namespace orv::foundation {

AccountConnectionProxyConfiguration AccountConnectionProxyConfiguration::make(
    AccountConnectionProxyKind kind, std::optional<AccountProxyHost> host,
    std::optional<AccountProxyPort> port, std::optional<ProxyCredentialsKeychainReference> credentials) {
  if (kind == AccountConnectionProxyKind::direct) {
    if (host || port || credentials) {
      throw AccountConnectionConfigurationError(AccountConnectionConfigurationError::IncoherentDirectProxy{});
    }
  } else if (!host || !port || !credentials) {
    throw AccountConnectionConfigurationError(AccountConnectionConfigurationError::IncompleteProxy{});
  }
  return AccountConnectionProxyConfiguration(kind, std::move(host), port, std::move(credentials));
}

const AccountConnectionProxyConfiguration& AccountConnectionProxyConfiguration::direct() {
  static const AccountConnectionProxyConfiguration value(AccountConnectionProxyKind::direct, std::nullopt,
                                                         std::nullopt, std::nullopt);
  return value;
}

AccountConnectionConfiguration AccountConnectionConfiguration::make(
    std::optional<AccountHomeURL> homeURL, std::optional<RedactedPlatformAccountDisplayValue> displayValue,
    std::optional<PlatformPasswordKeychainReference> passwordReference,
    AccountConnectionProxyConfiguration proxy) {
  const int present =
      int(homeURL.has_value()) + int(displayValue.has_value()) + int(passwordReference.has_value());
  if ((present == 0 && proxy != AccountConnectionProxyConfiguration::direct()) ||
      (present != 0 && present != 3)) {
    throw AccountConnectionConfigurationError(AccountConnectionConfigurationError::IncompleteConnection{});
  }
  return AccountConnectionConfiguration(std::move(homeURL), std::move(displayValue),
                                        std::move(passwordReference), std::move(proxy));
}

const AccountConnectionConfiguration& AccountConnectionConfiguration::unconfigured() {
  static const AccountConnectionConfiguration value(std::nullopt, std::nullopt, std::nullopt,
                                                    AccountConnectionProxyConfiguration::direct());
  return value;
}

}  // namespace orv::foundation
