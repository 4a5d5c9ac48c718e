#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/ConnectionText.h"
#include "kit/Json.h"

namespace orv::foundation {

// The host of an account's proxy: a dotted-decimal IPv4 address as given, or a host name of ASCII
// letters, digits and "-" labels in lower case. Never a scheme, port, user, path or IPv6 literal, and
// never padded with blanks (they are refused, not trimmed). JSON: a bare string; anything else is
// dataCorrupted "代理主机无效".
class AccountProxyHost : public ConnectionText<AccountProxyHost> {
 public:
  static constexpr std::size_t kMaximumBytes = 253;
  static constexpr std::size_t kMaximumLabelBytes = 63;

  using Failure = AccountConnectionConfigurationError::InvalidProxyHost;
  static constexpr std::string_view kJsonMessage = "代理主机无效";
  static std::optional<std::string> normalized(std::string_view text);

 private:
  friend class ConnectionText<AccountProxyHost>;
  AccountProxyHost() = default;
};

// The port of an account's proxy, 1 to 65535.
class AccountProxyPort {
 public:
  static std::optional<AccountProxyPort> make(std::uint16_t number);
  // Throws AccountConnectionConfigurationError (invalidProxyPort carrying the number) outside 1...65535.
  static AccountProxyPort validating(std::int64_t number);

  std::uint16_t rawValue() const noexcept { return rawValue_; }

  friend bool operator==(const AccountProxyPort&, const AccountProxyPort&) = default;
  friend std::strong_ordering operator<=>(const AccountProxyPort&, const AccountProxyPort&) = default;

 private:
  explicit AccountProxyPort(std::uint16_t rawValue) : rawValue_(rawValue) {}
  std::uint16_t rawValue_;
};

// JSON: a bare integer. The integer read's own errors pass through; a number outside 1...65535 is
// dataCorrupted "代理端口必须在 1...65535".
kit::json::Value toJson(const AccountProxyPort& port);
AccountProxyPort fromJson(const kit::json::Value& value, kit::json::Tag<AccountProxyPort>);

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::AccountProxyPort> {
  std::size_t operator()(const orv::foundation::AccountProxyPort& port) const noexcept {
    return std::hash<std::uint16_t>{}(port.rawValue());
  }
};
