#include "foundation/AccountHomeURL.h"

#include "foundation/AccountConnectionConfigurationError.h"
#include "foundation/AccountProxyHost.h"
#include "kit/Text.h"

namespace orv::foundation {

std::optional<AccountHomeURL> AccountHomeURL::make(std::string_view text) {
  if (text.empty() || text.size() > kMaximumBytes || detail::hasBlankOrControl(text)) return std::nullopt;
  const auto parsed = kit::Url::parse(text);
  if (!parsed || parsed->normalizedScheme() != "https") return std::nullopt;

  const auto decodedHost = parsed->decodedHost();
  if (!decodedHost || decodedHost->empty()) return std::nullopt;
  const auto host = AccountProxyHost::make(kit::text::toLower(*decodedHost));
  if (!host) return std::nullopt;

  // Present but empty counts as present: "https://@h", "https://h/?" and "https://h/#" are refused.
  if (parsed->userInfo || parsed->query || parsed->fragment) return std::nullopt;
  // An empty port ("https://h:/") names no port; refused rather than silently dropped.
  if (parsed->emptyPort || (parsed->port && *parsed->port == 0)) return std::nullopt;

  kit::Url rebuilt;
  rebuilt.scheme = "https";
  rebuilt.host = host->rawValue();
  rebuilt.port = parsed->port;
  rebuilt.path = parsed->path;
  if (!rebuilt.isWellFormed() || rebuilt.normalizedScheme() != "https" ||
      rebuilt.normalizedHost() != host->rawValue()) {
    return std::nullopt;
  }
  return AccountHomeURL(rebuilt.toString());
}

AccountHomeURL AccountHomeURL::validating(std::string_view text) {
  auto url = make(text);
  if (!url) throw AccountConnectionConfigurationError(AccountConnectionConfigurationError::InvalidHomeURL{});
  return std::move(*url);
}

kit::Url AccountHomeURL::url() const {
  // The stored text is a rebuilt URL that passed isWellFormed(), so it parses.
  return *kit::Url::parse(rawValue_);
}

kit::json::Value toJson(const AccountHomeURL& url) { return kit::json::Value(url.rawValue()); }

AccountHomeURL fromJson(const kit::json::Value& value, kit::json::Tag<AccountHomeURL>) {
  auto url = value.isString() ? AccountHomeURL::make(value.asString()) : std::nullopt;
  if (!url) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "账号主页必须是可信 HTTPS 地址");
  return std::move(*url);
}

}  // namespace orv::foundation
