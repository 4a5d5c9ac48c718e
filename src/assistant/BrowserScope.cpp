#include "assistant/BrowserScope.h"

#include "kit/Text.h"
#include "kit/Url.h"

namespace orv::assistant {

namespace {

bool isScopeIdentifier(std::string_view id) {
  if (id.size() < 12 || id.size() > 120) return false;
  for (const char c : id) {
    if (!kit::text::isAsciiLetterOrDigit(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace

BrowserScope::BrowserScope(BrowserScopeKind kind, std::string id) : kind_(kind), id_(std::move(id)) {
  // Only ASCII letters, digits, "_" and "-" pass, so a blank at either end cannot.
  if (!isScopeIdentifier(id_)) throw BrowserScopeError(BrowserScopeError::InvalidScopeID{});
}

BrowserScope::BrowserScope(const foundation::AccountInstanceID& accountID)
    : kind_(BrowserScopeKind::account), id_(accountID.rawValue()) {}

BrowserScope BrowserScope::unchecked(BrowserScopeKind kind, std::string id) {
  return BrowserScope(Unchecked{}, kind, std::move(id));
}

kit::json::Value toJson(const BrowserScope& scope) {
  return kit::json::ObjectWriter().field("kind", scope.kind()).field("id", scope.id()).take();
}

BrowserScope fromJson(const kit::json::Value& value, kit::json::Tag<BrowserScope>) {
  const kit::json::ObjectReader reader(value);
  return BrowserScope::unchecked(reader.required<BrowserScopeKind>("kind"), reader.required<std::string>("id"));
}

kit::json::Value toJson(BrowserBookmarkSlot slot) { return kit::json::Value(static_cast<int>(slot)); }

void fromJson(const kit::json::Value& value, BrowserBookmarkSlot& slot) {
  const std::int64_t number = value.asInt64();
  if (number != 1) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "",
                           "invalid raw value " + std::to_string(number) + " of BrowserBookmarkSlot");
  }
  slot = BrowserBookmarkSlot::platform;
}

std::optional<BrowserBookmarkURL> BrowserBookmarkURL::make(std::string_view text) {
  if (kit::text::trim(text) != text) return std::nullopt;
  if (text.size() > kMaximumBytes) return std::nullopt;
  auto url = kit::Url::parse(text);
  if (!url) return std::nullopt;
  const std::string scheme = url->normalizedScheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!url->host || url->host->empty()) return std::nullopt;
  if (url->userInfo) return std::nullopt;
  url->scheme = scheme;
  // The host as written, letters lowered; escapes and IP literals keep their form.
  url->host = kit::text::asciiLower(*url->host);
  if (!url->isWellFormed()) return std::nullopt;
  return BrowserBookmarkURL(url->toString());
}

kit::json::Value toJson(const BrowserBookmarkURL& url) { return kit::json::Value(url.rawValue()); }

BrowserBookmarkURL fromJson(const kit::json::Value& value, kit::json::Tag<BrowserBookmarkURL>) {
  auto url = BrowserBookmarkURL::make(value.asString());
  if (!url) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "invalid bookmark address");
  return std::move(*url);
}

BrowserBookmark::BrowserBookmark(BrowserBookmarkSlot slot, std::string_view name, BrowserBookmarkURL url)
    : slot_(slot), name_(kit::text::trim(name)), url_(std::move(url)) {
  if (name_.empty() || name_.size() > kMaximumNameBytes || !kit::text::isValidUtf8(name_) ||
      kit::text::containsCc(name_) || kit::text::containsCf(name_)) {
    throw BrowserScopeError(BrowserScopeError::InvalidBookmarkName{});
  }
}

BrowserBookmark BrowserBookmark::unchecked(BrowserBookmarkSlot slot, std::string name, BrowserBookmarkURL url) {
  return BrowserBookmark(Unchecked{}, slot, std::move(name), std::move(url));
}

kit::json::Value toJson(const BrowserBookmark& bookmark) {
  return kit::json::ObjectWriter()
      .field("slot", bookmark.slot())
      .field("name", bookmark.name())
      .field("url", bookmark.url())
      .take();
}

BrowserBookmark fromJson(const kit::json::Value& value, kit::json::Tag<BrowserBookmark>) {
  const kit::json::ObjectReader reader(value);
  auto slot = reader.required<BrowserBookmarkSlot>("slot");
  auto name = reader.required<std::string>("name");
  return BrowserBookmark::unchecked(slot, std::move(name), reader.required<BrowserBookmarkURL>("url"));
}

VersionedBrowserBookmarks::VersionedBrowserBookmarks(BrowserScope scope, BrowserBookmark platform,
                                                     std::uint64_t revision)
    : scope_(std::move(scope)), platform_(std::move(platform)), revision_(revision) {
  if (revision_ == 0 || platform_.slot() != BrowserBookmarkSlot::platform) {
    throw BrowserScopeError(BrowserScopeError::InvalidBookmarkSet{});
  }
}

}  // namespace orv::assistant
