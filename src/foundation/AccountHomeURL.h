#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Json.h"
#include "kit/Url.h"

namespace orv::foundation {

// The home page of an account on the betting platform: an absolute "https" address with a lower-case
// scheme and host (a valid proxy-style host, so no IPv6 literal), an optional port and a path; never
// user information, a query or a fragment. Stored as the rebuilt address's text, nothing appended.
class AccountHomeURL {
 public:
  static constexpr std::size_t kMaximumBytes = 2048;

  static std::optional<AccountHomeURL> make(std::string_view text);
  // The same; throws AccountConnectionConfigurationError (invalidHomeURL).
  static AccountHomeURL validating(std::string_view text);

  const std::string& rawValue() const noexcept { return rawValue_; }
  // The stored address parsed into its components.
  kit::Url url() const;

  friend bool operator==(const AccountHomeURL&, const AccountHomeURL&) = default;

 private:
  explicit AccountHomeURL(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

// JSON: a bare string. Anything but a valid address is dataCorrupted "账号主页必须是可信 HTTPS 地址";
// reading normalises.
kit::json::Value toJson(const AccountHomeURL& url);
AccountHomeURL fromJson(const kit::json::Value& value, kit::json::Tag<AccountHomeURL>);

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::AccountHomeURL> {
  std::size_t operator()(const orv::foundation::AccountHomeURL& url) const noexcept {
    return std::hash<std::string>{}(url.rawValue());
  }
};
