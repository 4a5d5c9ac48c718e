#pragma once

// A proxy profile: a named, reusable HTTP CONNECT or SOCKS5 proxy with its keychain-held credentials and
// an address to test it through, which accounts can be bound to. The catalog that keeps profiles is the
// application's.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/AccountConnectionConfiguration.h"
#include "foundation/AccountProxyHost.h"
#include "foundation/CaseError.h"
#include "foundation/KeychainReference.h"
#include "kit/Json.h"

namespace orv::assistant {

namespace proxy_profile_case {
using foundation::error_case::Plain;
}

// The profile's constructor raises invalidProfile; the other two are the catalog's.
using ProxyProfileCatalogError =
    foundation::CaseError<proxy_profile_case::Plain<"invalidProfile">, proxy_profile_case::Plain<"duplicateName">,
                          proxy_profile_case::Plain<"missingProfile">>;
namespace proxy_profile_error {
using InvalidProfile = proxy_profile_case::Plain<"invalidProfile">;
using DuplicateName = proxy_profile_case::Plain<"duplicateName">;
using MissingProfile = proxy_profile_case::Plain<"missingProfile">;
}  // namespace proxy_profile_error

// A UUID in its canonical text, lower case.
class ProxyProfileID {
 public:
  // Any letter case in; no value unless the text is a canonical UUID.
  static std::optional<ProxyProfileID> make(std::string_view text);
  static ProxyProfileID make();  // a new random identifier

  const std::string& rawValue() const noexcept { return rawValue_; }
  friend bool operator==(const ProxyProfileID&, const ProxyProfileID&) = default;
  friend auto operator<=>(const ProxyProfileID&, const ProxyProfileID&) = default;

 private:
  explicit ProxyProfileID(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

// JSON: the bare text, read through `make` (dataCorrupted when it is no UUID).
kit::json::Value toJson(const ProxyProfileID& id);
ProxyProfileID fromJson(const kit::json::Value& value, kit::json::Tag<ProxyProfileID>);

class ProxyProfile {
 public:
  static constexpr std::size_t kMaximumNameCharacters = 80;

  // The name trimmed: not empty, at most 80 user-perceived characters, no Cc or Cf character; not
  // `direct`; a credentials reference; a test address with an http or https scheme (either case) and a
  // host. Else ProxyProfileCatalogError invalidProfile.
  ProxyProfile(ProxyProfileID id, std::string_view name, foundation::AccountConnectionProxyKind kind,
               foundation::AccountProxyHost host, foundation::AccountProxyPort port,
               std::optional<foundation::ProxyCredentialsKeychainReference> credentialsKeychainReference,
               std::string_view testURL);

  const ProxyProfileID& id() const noexcept { return id_; }
  const std::string& name() const noexcept { return name_; }
  foundation::AccountConnectionProxyKind kind() const noexcept { return kind_; }
  const foundation::AccountProxyHost& host() const noexcept { return host_; }
  foundation::AccountProxyPort port() const noexcept { return port_; }
  const std::optional<foundation::ProxyCredentialsKeychainReference>& credentialsKeychainReference() const noexcept {
    return credentials_;
  }
  const std::string& testURL() const noexcept { return testURL_; }

  // The profile as an account's proxy.
  foundation::AccountConnectionProxyConfiguration connectionProxy() const;

  friend bool operator==(const ProxyProfile&, const ProxyProfile&) = default;

 private:
  ProxyProfileID id_;
  std::string name_;
  foundation::AccountConnectionProxyKind kind_;
  foundation::AccountProxyHost host_;
  foundation::AccountProxyPort port_;
  std::optional<foundation::ProxyCredentialsKeychainReference> credentials_;
  std::string testURL_;
};

}  // namespace orv::assistant
