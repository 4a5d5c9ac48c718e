#pragma once

#include <optional>
#include <string_view>

#include "foundation/AccountHomeURL.h"
#include "foundation/AccountProxyHost.h"
#include "foundation/KeychainReference.h"
#include "foundation/RawValueEnum.h"
#include "foundation/RedactedPlatformAccountDisplayValue.h"

namespace orv::foundation {

// How an account's traffic leaves the machine.
enum class AccountConnectionProxyKind { direct, httpConnect, socks5 };

// Stored as "direct", "httpConnect", "socks5" (toString, parseRawValue, JSON a bare string).
template <>
struct RawValues<AccountConnectionProxyKind> {
  using E = AccountConnectionProxyKind;
  static constexpr RawValueTable<E, 3> table{
      {{{E::direct, "direct"}, {E::httpConnect, "httpConnect"}, {E::socks5, "socks5"}}},
      "AccountConnectionProxyKind"};
};

// The proxy of an account: `direct` with nothing else, or an HTTP CONNECT or SOCKS5 proxy with host,
// port and the keychain reference of its credentials, all three (a proxy without credentials cannot
// be represented).
class AccountConnectionProxyConfiguration {
 public:
  // Throws AccountConnectionConfigurationError: incoherentDirectProxy when `direct` comes with any
  // part, incompleteProxy when a proxy lacks one.
  static AccountConnectionProxyConfiguration make(
      AccountConnectionProxyKind kind, std::optional<AccountProxyHost> host,
      std::optional<AccountProxyPort> port, std::optional<ProxyCredentialsKeychainReference> credentials);
  static const AccountConnectionProxyConfiguration& direct();

  AccountConnectionProxyKind kind() const noexcept { return kind_; }
  const std::optional<AccountProxyHost>& host() const noexcept { return host_; }
  const std::optional<AccountProxyPort>& port() const noexcept { return port_; }
  const std::optional<ProxyCredentialsKeychainReference>& credentialsKeychainReference() const noexcept {
    return credentials_;
  }

  friend bool operator==(const AccountConnectionProxyConfiguration&,
                         const AccountConnectionProxyConfiguration&) = default;

 private:
  AccountConnectionProxyConfiguration(AccountConnectionProxyKind kind, std::optional<AccountProxyHost> host,
                                      std::optional<AccountProxyPort> port,
                                      std::optional<ProxyCredentialsKeychainReference> credentials)
      : kind_(kind), host_(std::move(host)), port_(port), credentials_(std::move(credentials)) {}

  AccountConnectionProxyKind kind_;
  std::optional<AccountProxyHost> host_;
  std::optional<AccountProxyPort> port_;
  std::optional<ProxyCredentialsKeychainReference> credentials_;
};

// How one account is reached and signed in, without any secret: home address, masked display value and
// the keychain reference of the platform password (all three, or none with the `direct` proxy), and
// the proxy. Configured exactly when the home address is present.
class AccountConnectionConfiguration {
 public:
  // Throws AccountConnectionConfigurationError (incompleteConnection) when one or two of the first
  // three are missing, or all three are and the proxy is not `direct`.
  static AccountConnectionConfiguration make(
      std::optional<AccountHomeURL> homeURL, std::optional<RedactedPlatformAccountDisplayValue> displayValue,
      std::optional<PlatformPasswordKeychainReference> passwordReference,
      AccountConnectionProxyConfiguration proxy);
  static const AccountConnectionConfiguration& unconfigured();

  const std::optional<AccountHomeURL>& homeURL() const noexcept { return homeURL_; }
  const std::optional<RedactedPlatformAccountDisplayValue>& platformAccountDisplayValue() const noexcept {
    return displayValue_;
  }
  const std::optional<PlatformPasswordKeychainReference>& platformPasswordKeychainReference() const noexcept {
    return passwordReference_;
  }
  const AccountConnectionProxyConfiguration& proxy() const noexcept { return proxy_; }
  bool isConfigured() const noexcept { return homeURL_.has_value(); }

  friend bool operator==(const AccountConnectionConfiguration&,
                         const AccountConnectionConfiguration&) = default;

 private:
  AccountConnectionConfiguration(std::optional<AccountHomeURL> homeURL,
                                 std::optional<RedactedPlatformAccountDisplayValue> displayValue,
                                 std::optional<PlatformPasswordKeychainReference> passwordReference,
                                 AccountConnectionProxyConfiguration proxy)
      : homeURL_(std::move(homeURL)),
        displayValue_(std::move(displayValue)),
        passwordReference_(std::move(passwordReference)),
        proxy_(std::move(proxy)) {}

  std::optional<AccountHomeURL> homeURL_;
  std::optional<RedactedPlatformAccountDisplayValue> displayValue_;
  std::optional<PlatformPasswordKeychainReference> passwordReference_;
  AccountConnectionProxyConfiguration proxy_;
};

}  // namespace orv::foundation
