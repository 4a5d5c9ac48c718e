#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/ConnectionText.h"
#include "kit/Url.h"

namespace orv::foundation {

// The home page of an account on the betting platform: an absolute "https" address with a lower-case
// scheme and host (a valid proxy-style host, so no IPv6 literal), an optional port and a path; never
// user information, a query or a fragment. Stored as the rebuilt address's text, nothing appended.
// JSON: a bare string; anything else is dataCorrupted "账号主页必须是可信 HTTPS 地址".
class AccountHomeURL : public ConnectionText<AccountHomeURL> {
 public:
  static constexpr std::size_t kMaximumBytes = 2048;

  using Failure = AccountConnectionConfigurationError::InvalidHomeURL;
  static constexpr std::string_view kJsonMessage = "账号主页必须是可信 HTTPS 地址";
  static std::optional<std::string> normalized(std::string_view text);

  // The stored address parsed into its components.
  kit::Url url() const;

 private:
  friend class ConnectionText<AccountHomeURL>;
  AccountHomeURL() = default;
};

}  // namespace orv::foundation
