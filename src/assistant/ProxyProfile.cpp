#include "assistant/ProxyProfile.h"

#include <cstdlib>

#include "kit/Text.h"
#include "kit/Url.h"
#include "kit/Uuid.h"

namespace orv::assistant {

std::optional<ProxyProfileID> ProxyProfileID::make(std::string_view text) {
  if (!kit::Uuid::parse(text)) return std::nullopt;
  return ProxyProfileID(kit::text::asciiLower(text));
}

ProxyProfileID ProxyProfileID::make() { return ProxyProfileID(kit::Uuid::random().lowerString()); }

kit::json::Value toJson(const ProxyProfileID& id) { return kit::json::Value(id.rawValue()); }

ProxyProfileID fromJson(const kit::json::Value& value, kit::json::Tag<ProxyProfileID>) {
  auto id = ProxyProfileID::make(value.asString());
  if (!id) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "invalid proxy profile identifier");
  return std::move(*id);
}

namespace {

bool validProfileName(const std::string& name) {
  return !name.empty() && kit::text::isValidUtf8(name) &&
         kit::text::graphemeCount(name) <= ProxyProfile::kMaximumNameCharacters && !kit::text::containsCc(name) &&
         !kit::text::containsCf(name);
}

bool validTestURL(std::string_view text) {
  const auto url = kit::Url::parse(text);
  if (!url) return false;
  const std::string scheme = url->normalizedScheme();
  return (scheme == "http" || scheme == "https") && url->host && !url->host->empty();
}

}  // namespace

ProxyProfile::ProxyProfile(ProxyProfileID id, std::string_view name, foundation::AccountConnectionProxyKind kind,
                           foundation::AccountProxyHost host, foundation::AccountProxyPort port,
                           std::optional<foundation::ProxyCredentialsKeychainReference> credentialsKeychainReference,
                           std::string_view testURL)
    : id_(std::move(id)),
      name_(kit::text::trim(name)),
      kind_(kind),
      host_(std::move(host)),
      port_(port),
      credentials_(std::move(credentialsKeychainReference)),
      testURL_(testURL) {
  if (!validProfileName(name_) || kind_ == foundation::AccountConnectionProxyKind::direct || !credentials_ ||
      !validTestURL(testURL_)) {
    throw ProxyProfileCatalogError(proxy_profile_error::InvalidProfile{});
  }
}

foundation::AccountConnectionProxyConfiguration ProxyProfile::connectionProxy() const {
  try {
    return foundation::AccountConnectionProxyConfiguration::make(kind_, host_, port_, credentials_);
  } catch (...) {
    // A constructed profile always satisfies the proxy rules; anything else is a programming error.
    std::abort();
  }
}

}  // namespace orv::assistant
