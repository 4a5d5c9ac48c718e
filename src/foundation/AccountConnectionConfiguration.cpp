#include "foundation/AccountConnectionConfiguration.h"

#include "foundation/AccountConnectionConfigurationError.h"
#include "foundation/RawValueEnum.h"

namespace orv::foundation {

namespace {

constexpr RawValueTable<AccountConnectionProxyKind, 3> kProxyKindWords{
    {{{AccountConnectionProxyKind::direct, "direct"},
      {AccountConnectionProxyKind::httpConnect, "httpConnect"},
      {AccountConnectionProxyKind::socks5, "socks5"}}},
    "AccountConnectionProxyKind"};

}  // namespace

std::string_view toString(AccountConnectionProxyKind kind) { return kProxyKindWords.word(kind); }

std::optional<AccountConnectionProxyKind> parseAccountConnectionProxyKind(std::string_view text) {
  return kProxyKindWords.parse(text);
}

kit::json::Value toJson(AccountConnectionProxyKind kind) { return kit::json::Value(toString(kind)); }

void fromJson(const kit::json::Value& value, AccountConnectionProxyKind& kind) {
  kind = kProxyKindWords.decode(value);
}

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
