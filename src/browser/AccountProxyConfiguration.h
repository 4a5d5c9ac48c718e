#pragma once

// An account's proxy (direct, HTTP CONNECT or SOCKS5) and the identifiers of its web data store.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "browser/AccountProxyCredential.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::browser {

class AccountProxyConfiguration {
 public:
  enum class Kind { direct, httpConnect, socks5 };

  // Never fails: a host that normalises is stored normalised, any other is stored as given (and every
  // later validation refuses the record).
  AccountProxyConfiguration(Kind kind, std::string_view host = {}, std::uint16_t port = 0,
                            std::optional<AccountProxyCredentialReference> credentialReference = std::nullopt);

  Kind kind() const noexcept { return kind_; }
  const std::string& host() const noexcept { return host_; }
  std::uint16_t port() const noexcept { return port_; }
  const std::optional<AccountProxyCredentialReference>& credentialReference() const noexcept {
    return credentialReference_;
  }

  // The host to dial; BrowserProfileError invalidProxy for a direct record, port 0 or a host that is not
  // in normalised form.
  std::string validatedEndpointHost() const;
  // invalidProxy (as above) or invalidDirectConfiguration (a direct record with a host, a port or a
  // reference).
  void validateForPersistence() const;

  // The host in normalised form (lower case, IPv6 without brackets), or none.
  static std::optional<std::string> normalizedProxyHost(std::string_view text);

  friend bool operator==(const AccountProxyConfiguration&, const AccountProxyConfiguration&) = default;

 private:
  Kind kind_;
  std::string host_;
  std::uint16_t port_;
  std::optional<AccountProxyCredentialReference> credentialReference_;
};

std::string_view toString(AccountProxyConfiguration::Kind kind);
std::optional<AccountProxyConfiguration::Kind> parseProxyKind(std::string_view text);

// JSON {"kind","host","port"[,"credentialReference"]}. Reading builds the record through the
// constructor and then validates it for persistence (its error is the reading error); writing
// validates first and throws the same error.
kit::json::Value toJson(const AccountProxyConfiguration& configuration);
AccountProxyConfiguration fromJson(const kit::json::Value& value, kit::json::Tag<AccountProxyConfiguration>);

// The data-store identifier derived from a local user and an account instance, for creators that
// pass none: SHA-256 of "orvane-assistant.browser-profile.v2:user:<uuid>:account:<id in lower case>",
// first 16 bytes with version-5 and RFC 4122 variant bits.
struct AccountWebsiteDataStoreIdentifier {
  static kit::Uuid make(const kit::Uuid& userID, const foundation::AccountInstanceID& accountInstanceID);
};

// The identifier of an account's web data store shared by the browser, the session probe and the
// cleaner: SHA-256 of the namespace text, the user's 16 bytes and the account's 16 bytes.
struct AccountWebKitProfileIdentifier {
  static kit::Uuid make(const foundation::UserID& userID, const foundation::AccountID& accountID);
};

}  // namespace orv::browser
