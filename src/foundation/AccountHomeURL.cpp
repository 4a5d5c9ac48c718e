#include "foundation/AccountHomeURL.h"

#include "foundation/AccountProxyHost.h"
#include "kit/Text.h"

namespace orv::foundation {

std::optional<std::string> AccountHomeURL::normalized(std::string_view text) {
  if (text.empty() || text.size() > kMaximumBytes || hasBlankOrControl(text)) return std::nullopt;
  const auto parsed = kit::Url::parse(text);
  if (!parsed || parsed->normalizedScheme() != "https") return std::nullopt;

  const auto decodedHost = parsed->decodedHost();
  if (!decodedHost || decodedHost->empty()) return std::nullopt;
  const auto host = AccountProxyHost::normalized(kit::text::toLower(*decodedHost));
  if (!host) return std::nullopt;

  // Present but empty counts as present: "https://@h", "https://h/?" and "https://h/#" are refused.
  if (parsed->userInfo || parsed->query || parsed->fragment) return std::nullopt;
  // An empty port ("https://h:/") names no port; refused rather than silently dropped.
  if (parsed->emptyPort || (parsed->port && *parsed->port == 0)) return std::nullopt;

  kit::Url rebuilt;
  rebuilt.scheme = "https";
  rebuilt.host = *host;
  rebuilt.port = parsed->port;
  rebuilt.path = parsed->path;
  if (!rebuilt.isWellFormed() || rebuilt.normalizedScheme() != "https" || rebuilt.normalizedHost() != *host) {
    return std::nullopt;
  }
  return rebuilt.toString();
}

kit::Url AccountHomeURL::url() const {
  // The stored text is a rebuilt URL that passed isWellFormed(), so it parses.
  return *kit::Url::parse(rawValue());
}

}  // namespace orv::foundation
