#pragma once

// The one https origin an account's page may show and take messages from: scheme, lower-case host
// and a port that is absent for 443. Compared field by field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orv::browser {

struct TrustedWebOrigin {
  std::string scheme;               // always "https"
  std::string host;                 // lower case, never empty (an IPv6 address without brackets)
  std::optional<std::uint16_t> port;  // 1...65535; absent for 443 and when none is named

  // No value unless the scheme is https (any case), the host is not empty and the port lies in
  // 1...65535; 443 becomes absent.
  static std::optional<TrustedWebOrigin> make(std::string_view scheme, std::string_view host,
                                              std::optional<std::int64_t> port);
  // The origin of an absolute URL: it needs a scheme and a host; its port is the explicit one.
  static std::optional<TrustedWebOrigin> fromUrl(std::string_view url);
  // The origin of a frame's security origin; port 0 counts as absent.
  static std::optional<TrustedWebOrigin> fromSecurityOrigin(std::string_view protocol, std::string_view host,
                                                            std::uint16_t port);

  // Whether the URL's origin equals this one.
  bool contains(std::string_view url) const;

  // "https://host[:port]".
  std::string toString() const;

  friend bool operator==(const TrustedWebOrigin&, const TrustedWebOrigin&) = default;
};

struct TrustedWebOriginHash {
  std::size_t operator()(const TrustedWebOrigin& origin) const noexcept;
};

// The host of a URL as the browser reports a refused navigation: lower case, brackets of an IPv6
// address removed, empty when the URL has none.
std::string hostOfUrl(std::string_view url);
// The path of a URL (raw), empty when it cannot be parsed.
std::string pathOfUrl(std::string_view url);

// The decisions of the account web security policy that need no web view.
class AccountWebSecurityDecisions {
 public:
  explicit AccountWebSecurityDecisions(std::unordered_set<TrustedWebOrigin, TrustedWebOriginHash> allowedOrigins)
      : allowedOrigins_(std::move(allowedOrigins)) {}

  // True for an http or https URL that has a host; the allowed origins are not consulted.
  static bool authorizeUserInitiatedNavigation(std::string_view url);
  bool isTrustedBridgeOrigin(const std::optional<TrustedWebOrigin>& origin) const;

 private:
  std::unordered_set<TrustedWebOrigin, TrustedWebOriginHash> allowedOrigins_;
};

}  // namespace orv::browser
