#pragma once

// The native view of an account's saved web session: the cookies its web data store kept, and one
// request to the betting site's realtime query that tells whether those cookies still carry a login.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/V3LocalProxyRecord.h"
#include "config/V3ProxySecret.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"

namespace orv::platform {

// One HTTP cookie as a saved session holds it.
struct HttpCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  // None: a session cookie.
  std::optional<std::chrono::system_clock::time_point> expires;
  bool secure = false;

  // A cookie that a Cookie header can carry: a non-empty name of visible ASCII without "=" or ";",
  // a value without ";", control characters or blanks at its ends, a non-empty domain. Anything
  // else is refused (none).
  static std::optional<HttpCookie> make(std::string name, std::string value, std::string domain, std::string path,
                                        std::optional<std::chrono::system_clock::time_point> expires, bool secure);
  friend bool operator==(const HttpCookie&, const HttpCookie&) = default;
};

namespace V3AccountSessionProbe {

using Clock = std::chrono::system_clock;

// The live cookies of a binary cookie file ("cook" format: big-endian page table, little-endian
// pages and records, expiry in seconds since 2001-01-01 UTC), in file order. A malformed file gives
// fewer cookies, never an error. A cookie is live when its expiry (or the far future for a session
// cookie) lies strictly after `now`.
std::vector<HttpCookie> parseBinaryCookies(std::span<const std::uint8_t> data, Clock::time_point now);
std::vector<HttpCookie> parseBinaryCookies(std::span<const std::uint8_t> data);

// The live cookies of a web data store's cookie database (the moz_cookies table: expiry in seconds
// since 1970), opened read-only and never created. None when the file is missing or cannot be read.
std::optional<std::vector<HttpCookie>> cookiesFromDatabase(const std::filesystem::path& file, Clock::time_point now);

// <dataStoreRoot>/<identifier in lower case>/data/cookies.sqlite
std::filesystem::path cookieDatabasePath(const std::filesystem::path& dataStoreRoot,
                                         const foundation::UserID& userID, const foundation::AccountID& accountID);

// The account's cookies: those of the cookie database when it gives any live cookie, otherwise every
// cookie of the web data store as WebKit holds it (unfiltered). Await on the main thread's executor.
// Never throws.
asio::awaitable<std::vector<HttpCookie>> cookies(std::filesystem::path dataStoreRoot, foundation::UserID userID,
                                                 foundation::AccountID accountID);

struct ProbeRequest {
  std::string loginURL;
  std::vector<HttpCookie> cookies;
  std::string requestPath;
  std::vector<std::pair<std::string, std::string>> queryParameters;
  std::optional<config::V3LocalProxyRecord> proxy;
  std::optional<config::V3ProxySecret> proxySecret;
  std::chrono::duration<double> timeout{6.0};
  // Trusted certificates in place of the system's store (tests).
  std::optional<std::string> caPem;
};

// One POST without a body to the login host's realtime query, with the cookies of that host only,
// directly or through the account's proxy alone. A redirect is never followed: a 3xx answer, like
// every other failure, gives none. The facts: "credit" (accountLimit as sent), and when usable
// "unsettled", "today_profit", "pan_type". Never throws.
asio::awaitable<std::optional<std::map<std::string, std::string>>> probe(ProbeRequest request);
std::optional<std::map<std::string, std::string>> probeBlocking(const ProbeRequest& request);

}  // namespace V3AccountSessionProbe

}  // namespace orv::platform
