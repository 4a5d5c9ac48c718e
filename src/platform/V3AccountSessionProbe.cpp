#include "platform/V3AccountSessionProbe.h"

#include "platform/V3AccountPlatformFacts.h"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "browser/AccountProxyConfiguration.h"
#include "browser/AccountWebKitDataStore.h"
#include "browser/AccountBrowserProfile.h"
#include "kit/Decimal.h"
#include "kit/GioCall.h"
#include "kit/Http.h"
#include "kit/Json.h"
#include "kit/Sqlite.h"
#include "kit/Text.h"
#include "kit/Url.h"

namespace orv::platform {

namespace {

using CookieClock = std::chrono::system_clock;

bool cookieNameAllowed(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '=' || c == ';' || c == ',') return false;
  }
  return true;
}

bool cookieValueAllowed(std::string_view value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ';') return false;
  }
  return value.empty() || (value.front() != ' ' && value.back() != ' ');
}

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double kReferenceEpochSeconds = 978307200.0;

std::optional<CookieClock::time_point> timePointFromUnixSeconds(double seconds) {
  // Beyond about ±292 years the clock's nanoseconds overflow: such a date is taken as the far future
  // (or the far past), which is what it means for liveness.
  constexpr double kLimit = 9.0e9;
  if (std::isnan(seconds)) return std::nullopt;
  if (seconds > kLimit) return CookieClock::time_point::max();
  if (seconds < -kLimit) return CookieClock::time_point::min();
  return CookieClock::time_point{} + std::chrono::duration_cast<CookieClock::duration>(std::chrono::duration<double>(seconds));
}

bool isLive(const HttpCookie& cookie, CookieClock::time_point now) {
  return !cookie.expires || *cookie.expires > now;
}

class BinaryCookieBytes {
 public:
  explicit BinaryCookieBytes(std::span<const std::uint8_t> data) : data_(data) {}

  std::optional<std::uint64_t> be32(std::uint64_t at) const {
    if (!has(at, 4)) return std::nullopt;
    return (std::uint64_t{data_[at]} << 24) | (std::uint64_t{data_[at + 1]} << 16) |
           (std::uint64_t{data_[at + 2]} << 8) | std::uint64_t{data_[at + 3]};
  }
  std::optional<std::uint64_t> le32(std::uint64_t at) const {
    if (!has(at, 4)) return std::nullopt;
    return (std::uint64_t{data_[at + 3]} << 24) | (std::uint64_t{data_[at + 2]} << 16) |
           (std::uint64_t{data_[at + 1]} << 8) | std::uint64_t{data_[at]};
  }
  std::optional<double> leDouble(std::uint64_t at) const {
    if (!has(at, 8)) return std::nullopt;
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | data_[at + static_cast<std::uint64_t>(i)];
    return std::bit_cast<double>(bits);
  }
  std::optional<std::string> cString(std::uint64_t start, std::uint64_t limit) const {
    if (start >= limit || start >= data_.size()) return std::nullopt;
    const std::uint64_t end = std::min<std::uint64_t>(limit, data_.size());
    std::uint64_t stop = start;
    while (stop < end && data_[stop] != 0) ++stop;
    std::string text(reinterpret_cast<const char*>(data_.data()) + start, stop - start);
    if (!kit::text::isValidUtf8(text)) return std::nullopt;
    return text;
  }
  std::uint64_t size() const { return data_.size(); }

 private:
  bool has(std::uint64_t at, std::uint64_t width) const { return at <= data_.size() && data_.size() - at >= width; }
  std::span<const std::uint8_t> data_;
};

std::string cookieHeader(const std::vector<HttpCookie>& cookies) {
  std::string header;
  for (const auto& cookie : cookies) {
    if (!header.empty()) header += "; ";
    header += cookie.name;
    header += '=';
    header += cookie.value;
  }
  return header;
}

std::optional<kit::http::HttpProxy> httpProxyOf(const config::V3LocalProxyRecord& record,
                                                const std::optional<config::V3ProxySecret>& secret) {
  if (record.port == 0 || record.host.empty()) return std::nullopt;
  kit::http::HttpProxy proxy;
  proxy.kind = record.kind == config::V3ProxyKind::socks5 ? kit::http::HttpProxy::Kind::socks5
                                                          : kit::http::HttpProxy::Kind::httpConnect;
  proxy.host = record.host;
  proxy.port = record.port;
  if (secret && (!secret->username().empty() || !secret->password().empty())) {
    proxy.username = secret->username();
    proxy.password = secret->password();
  }
  return proxy;
}

}  // namespace

std::optional<HttpCookie> HttpCookie::make(std::string name, std::string value, std::string domain, std::string path,
                                           std::optional<std::chrono::system_clock::time_point> expires, bool secure) {
  if (!cookieNameAllowed(name) || !cookieValueAllowed(value) || domain.empty()) return std::nullopt;
  if (path.empty()) path = "/";
  return HttpCookie{std::move(name), std::move(value), std::move(domain), std::move(path), expires, secure};
}

namespace V3AccountSessionProbe {

std::vector<HttpCookie> parseBinaryCookies(std::span<const std::uint8_t> data, CookieClock::time_point now) {
  std::vector<HttpCookie> kept;
  const BinaryCookieBytes bytes(data);
  if (data.size() < 8 || std::memcmp(data.data(), "cook", 4) != 0) return kept;
  const auto pageCount = bytes.be32(4);
  if (!pageCount) return kept;
  std::vector<std::uint64_t> pageSizes;
  for (std::uint64_t i = 0; i < *pageCount; ++i) {
    const auto size = bytes.be32(8 + 4 * i);
    if (!size) return {};
    pageSizes.push_back(*size);
  }
  std::uint64_t pageStart = 8 + 4 * *pageCount;
  for (const std::uint64_t pageSize : pageSizes) {
    const std::uint64_t P = pageStart;
    pageStart += pageSize;
    const std::uint64_t E = std::min(P + pageSize, bytes.size());
    const auto recordCount = bytes.le32(P + 4);
    if (!recordCount) continue;
    for (std::uint64_t j = 0; j < *recordCount; ++j) {
      const auto offset = bytes.le32(P + 8 + 4 * j);
      if (!offset) break;
      const std::uint64_t R = P + *offset;
      const auto size = bytes.le32(R);
      const auto flags = bytes.le32(R + 8);
      const auto domainAt = bytes.le32(R + 16);
      const auto nameAt = bytes.le32(R + 20);
      const auto pathAt = bytes.le32(R + 24);
      const auto valueAt = bytes.le32(R + 28);
      const auto expiry = bytes.leDouble(R + 40);
      if (!size || !flags || !domainAt || !nameAt || !pathAt || !valueAt || !expiry) continue;
      const std::uint64_t F = std::min(R + *size, E);
      auto domain = bytes.cString(R + *domainAt, F);
      auto name = domain ? bytes.cString(R + *nameAt, F) : std::nullopt;
      auto path = name ? bytes.cString(R + *pathAt, F) : std::nullopt;
      auto value = path ? bytes.cString(R + *valueAt, F) : std::nullopt;
      if (!value) continue;
      std::optional<CookieClock::time_point> expires;
      if (*expiry > 0) expires = timePointFromUnixSeconds(kReferenceEpochSeconds + *expiry);
      auto cookie = HttpCookie::make(std::move(*name), std::move(*value), std::move(*domain), std::move(*path),
                                     expires, (*flags & 1U) != 0);
      if (cookie && isLive(*cookie, now)) kept.push_back(std::move(*cookie));
    }
  }
  return kept;
}

std::vector<HttpCookie> parseBinaryCookies(std::span<const std::uint8_t> data) {
  return parseBinaryCookies(data, CookieClock::now());
}

std::optional<std::vector<HttpCookie>> cookiesFromDatabase(const std::filesystem::path& file, CookieClock::time_point now) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  try {
    kit::sqlite::OpenOptions options;
    options.busyTimeout = std::chrono::milliseconds(2000);
    auto db = kit::sqlite::Database::openReadOnly(file, options);
    auto statement = db.prepare("SELECT name, value, host, path, expiry, isSecure FROM moz_cookies ORDER BY id");
    std::vector<HttpCookie> kept;
    while (statement.step()) {
      auto textAt = [&](int column) -> std::optional<std::string> {
        if (statement.columnType(column) != kit::sqlite::ColumnType::text) return std::nullopt;
        auto text = statement.columnText(column);
        if (!kit::text::isValidUtf8(text)) return std::nullopt;
        return text;
      };
      auto name = textAt(0);
      auto value = textAt(1);
      auto host = textAt(2);
      auto path = statement.isNull(3) ? std::optional<std::string>("/") : textAt(3);
      if (!name || !value || !host || !path) continue;
      std::optional<CookieClock::time_point> expires;
      const auto expiryType = statement.columnType(4);
      if (expiryType == kit::sqlite::ColumnType::integer || expiryType == kit::sqlite::ColumnType::real) {
        const double seconds = statement.columnType(4) == kit::sqlite::ColumnType::integer
                                   ? static_cast<double>(statement.columnInt64(4))
                                   : statement.columnDouble(4);
        if (seconds > 0) expires = timePointFromUnixSeconds(seconds);
      }
      bool secure = false;
      if (statement.columnType(5) == kit::sqlite::ColumnType::integer) secure = statement.columnInt64(5) != 0;
      auto cookie = HttpCookie::make(std::move(*name), std::move(*value), std::move(*host), std::move(*path), expires,
                                     secure);
      if (cookie && isLive(*cookie, now)) kept.push_back(std::move(*cookie));
    }
    return kept;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::filesystem::path cookieDatabasePath(const std::filesystem::path& dataStoreRoot, const foundation::UserID& userID,
                                         const foundation::AccountID& accountID) {
  const auto identifier = browser::AccountWebKitProfileIdentifier::make(userID, accountID);
  return browser::AccountWebKitDataStoreRegistry::folder(dataStoreRoot, identifier) / "data" / "cookies.sqlite";
}

asio::awaitable<std::vector<HttpCookie>> cookies(std::filesystem::path dataStoreRoot, foundation::UserID userID,
                                                 foundation::AccountID accountID) {
  try {
    auto fromDisk = cookiesFromDatabase(cookieDatabasePath(dataStoreRoot, userID, accountID), CookieClock::now());
    if (fromDisk && !fromDisk->empty()) co_return std::move(*fromDisk);
    const auto identifier = browser::AccountWebKitProfileIdentifier::make(userID, accountID);
    WebKitNetworkSession* session = browser::AccountWebKitDataStoreRegistry::shared().session(dataStoreRoot, identifier);
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(session);
    g_object_ref(manager);
    auto fetched = co_await kit::mainthread::gioCall([manager](GAsyncReadyCallback callback, gpointer data) {
      webkit_cookie_manager_get_all_cookies(manager, nullptr, callback, data);
    });
    GError* error = nullptr;
    GList* list = webkit_cookie_manager_get_all_cookies_finish(manager, fetched.get(), &error);
    g_object_unref(manager);
    std::vector<HttpCookie> result;
    if (error != nullptr) {
      g_error_free(error);
      co_return result;
    }
    for (GList* it = list; it != nullptr; it = it->next) {
      auto* soup = static_cast<SoupCookie*>(it->data);
      std::optional<CookieClock::time_point> expires;
      if (GDateTime* date = soup_cookie_get_expires(soup)) {
        expires = timePointFromUnixSeconds(static_cast<double>(g_date_time_to_unix(date)));
      }
      auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
      auto cookie = HttpCookie::make(text(soup_cookie_get_name(soup)), text(soup_cookie_get_value(soup)),
                                     text(soup_cookie_get_domain(soup)), text(soup_cookie_get_path(soup)), expires,
                                     soup_cookie_get_secure(soup) != FALSE);
      if (cookie) result.push_back(std::move(*cookie));
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    co_return result;
  } catch (const std::exception&) {
    co_return std::vector<HttpCookie>{};
  }
}

namespace {

std::optional<kit::http::HttpRequest> probeHttpRequest(const ProbeRequest& request) {
  try {
    const auto login = kit::Url::parse(request.loginURL);
    if (!login || !login->host || login->host->empty() || login->normalizedScheme() != "https") return std::nullopt;
    const std::string host = *login->host;
    std::string origin = "https://" + host;
    if (login->port) origin += ":" + std::to_string(*login->port);

    auto target = kit::Url::parse(origin + request.requestPath);
    if (!target || !request.requestPath.starts_with("/")) return std::nullopt;
    std::string query;
    auto appendField = [&query](std::string_view name, std::string_view value) {
      if (!query.empty()) query += '&';
      query += kit::percentEncode(name);
      query += '=';
      query += kit::percentEncode(value);
    };
    for (const auto& [name, value] : request.queryParameters) {
      if (name != "lotteryType") appendField(name, value);
    }
    appendField("lotteryType", "AFN282");
    target->query = query;
    target->fragment.reset();
    if (!target->isWellFormed()) return std::nullopt;

    std::vector<HttpCookie> kept;
    for (const auto& cookie : request.cookies) {
      std::string_view domain = cookie.domain;
      if (domain.starts_with('.')) domain.remove_prefix(1);
      if (domain.empty()) continue;
      if (host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                             host[host.size() - domain.size() - 1] == '.')) {
        kept.push_back(cookie);
      }
    }
    if (kept.empty()) return std::nullopt;

    kit::http::HttpRequest http;
    http.method = kit::http::HttpMethod::post;
    http.url = target->toString();
    http.headers.add("Cookie", cookieHeader(kept));
    http.headers.add("Accept", "application/json, text/plain, */*");
    http.headers.add("X-Requested-With", "XMLHttpRequest");
    http.headers.add("Cache-Control", "no-cache, no-store, must-revalidate");
    http.headers.add("Pragma", "no-cache");
    http.headers.add("User-Agent", browser::BrowserUserAgentIdentity::userAgent());
    http.headers.add("Origin", origin);
    http.headers.add("Referer", origin + "/");
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout);
    if (limit.count() <= 0) return std::nullopt;
    http.timeout = limit;
    http.connectTimeout = limit;
    http.caPem = request.caPem;
    if (request.proxy) {
      http.proxy = httpProxyOf(*request.proxy, request.proxySecret);
      if (!http.proxy) return std::nullopt;
    }
    return http;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::map<std::string, std::string>> probeFacts(const kit::http::HttpResponse& response) {
  try {
    if (response.status < 200 || response.status > 299) return std::nullopt;
    const auto body = kit::json::parse(response.body);
    if (!body.isObject()) return std::nullopt;
    const kit::json::Value* data = body.find("data");
    const kit::json::Value& payload = data != nullptr && data->isObject() ? *data : body;

    const auto credit = V3PlatformTextRules::scalarText(payload.find("accountLimit"));
    if (!credit) return std::nullopt;
    std::string plain;
    for (const char c : *credit) {
      if (c != ',') plain += c;
    }
    const auto amount = kit::Decimal::parse(plain);
    if (!amount || amount->isNaN() || amount->isNegative()) return std::nullopt;

    std::map<std::string, std::string> facts{{"credit", *credit}};
    if (auto unsettled = V3PlatformTextRules::scalarText(payload.find("UnResult"))) facts["unsettled"] = *unsettled;
    if (auto profit = V3PlatformTextRules::scalarText(payload.find("Result"))) facts["today_profit"] = *profit;
    if (auto market = V3PlatformTextRules::scalarText(payload.find("AccType"))) facts["pan_type"] = V3PlatformTextRules::marketLetter(*market);
    return facts;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::map<std::string, std::string>> probeBlocking(const ProbeRequest& request) {
  auto http = probeHttpRequest(request);
  if (!http) return std::nullopt;
  try {
    return probeFacts(kit::http::HttpClient().perform(*http));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

asio::awaitable<std::optional<std::map<std::string, std::string>>> probe(ProbeRequest request) {
  auto http = probeHttpRequest(request);
  if (!http) co_return std::nullopt;
  std::optional<kit::http::HttpResponse> response;
  try {
    response = co_await kit::http::HttpClient().performAsync(std::move(*http));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  co_return probeFacts(*response);
}

}  // namespace V3AccountSessionProbe

}  // namespace orv::platform
