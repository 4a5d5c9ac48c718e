#pragma once

// Browser scopes and bookmarks: the key under which every browser of the assistant core keeps its state
// apart (an account's own page session, or a capture source that only captures the betting site's
// requests), the one bookmark slot a scope has, the validated bookmark address and the versioned bookmark
// set of a scope. The store of bookmark sets is the application's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/AccountInstanceID.h"
#include "foundation/CaseError.h"
#include "foundation/RawValueEnum.h"
#include "kit/Json.h"

namespace orv::assistant {

enum class BrowserScopeKind { account, captureSource };

}  // namespace orv::assistant

template <>
struct orv::foundation::RawValues<orv::assistant::BrowserScopeKind> {
  using E = orv::assistant::BrowserScopeKind;
  static constexpr RawValueTable<E, 2> table{{{{E::account, "account"}, {E::captureSource, "capture_source"}}},
                                             "BrowserScopeKind"};
};

namespace orv::assistant {

using foundation::fromJson;
using foundation::toJson;

namespace browser_scope_case {
using foundation::error_case::Plain;
// The bookmark store's refusal of a change made against another revision than the stored one.
struct StaleRevision {
  static constexpr std::string_view kCode = "staleRevision";
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  friend bool operator==(const StaleRevision&, const StaleRevision&) = default;
};
}  // namespace browser_scope_case

// The constructors below raise invalidScopeID, invalidBookmarkName and invalidBookmarkSet; the other
// cases belong to the bookmark store.
class BrowserScopeError
    : public foundation::CaseError<browser_scope_case::StaleRevision, browser_scope_case::Plain<"invalidScopeID">,
                                   browser_scope_case::Plain<"invalidBookmarkName">,
                                   browser_scope_case::Plain<"invalidBookmarkURL">,
                                   browser_scope_case::Plain<"invalidBookmarkSet">,
                                   browser_scope_case::Plain<"scopeNotFound">,
                                   browser_scope_case::Plain<"accountPlatformURLRequiresHTTPS">> {
 public:
  using StaleRevision = browser_scope_case::StaleRevision;
  using InvalidScopeID = browser_scope_case::Plain<"invalidScopeID">;
  using InvalidBookmarkName = browser_scope_case::Plain<"invalidBookmarkName">;
  using InvalidBookmarkURL = browser_scope_case::Plain<"invalidBookmarkURL">;
  using InvalidBookmarkSet = browser_scope_case::Plain<"invalidBookmarkSet">;
  using ScopeNotFound = browser_scope_case::Plain<"scopeNotFound">;
  using AccountPlatformURLRequiresHTTPS = browser_scope_case::Plain<"accountPlatformURLRequiresHTTPS">;
  using CaseError::CaseError;
};

// An account scope or a capture-source scope with its identifier (12-120 ASCII letters, digits, "_"
// or "-", nothing trimmed silently).
class BrowserScope {
 public:
  // Throws BrowserScopeError invalidScopeID.
  BrowserScope(BrowserScopeKind kind, std::string id);
  explicit BrowserScope(const foundation::AccountInstanceID& accountID);
  // A decoded scope: taken as it stands, the identifier rule not applied.
  static BrowserScope unchecked(BrowserScopeKind kind, std::string id);

  BrowserScopeKind kind() const noexcept { return kind_; }
  const std::string& id() const noexcept { return id_; }

  friend bool operator==(const BrowserScope&, const BrowserScope&) = default;
  friend auto operator<=>(const BrowserScope&, const BrowserScope&) = default;

 private:
  struct Unchecked {};
  BrowserScope(Unchecked, BrowserScopeKind kind, std::string id) : kind_(kind), id_(std::move(id)) {}
  BrowserScopeKind kind_;
  std::string id_;
};

// {"kind", "id"}; read as it stands.
kit::json::Value toJson(const BrowserScope& scope);
BrowserScope fromJson(const kit::json::Value& value, kit::json::Tag<BrowserScope>);

// The one slot of a scope's bookmarks: the betting platform's page. JSON: the number 1.
enum class BrowserBookmarkSlot : int { platform = 1 };
kit::json::Value toJson(BrowserBookmarkSlot slot);
void fromJson(const kit::json::Value& value, BrowserBookmarkSlot& slot);

// A bookmark address: at most 2048 bytes, http or https (either case), a host, no user information,
// nothing to trim; kept with scheme and host in lower case and the rest as written.
class BrowserBookmarkURL {
 public:
  static constexpr std::size_t kMaximumBytes = 2048;
  static std::optional<BrowserBookmarkURL> make(std::string_view text);

  const std::string& rawValue() const noexcept { return rawValue_; }
  friend bool operator==(const BrowserBookmarkURL&, const BrowserBookmarkURL&) = default;

 private:
  explicit BrowserBookmarkURL(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

// JSON: the bare text, read through `make` (dataCorrupted when refused).
kit::json::Value toJson(const BrowserBookmarkURL& url);
BrowserBookmarkURL fromJson(const kit::json::Value& value, kit::json::Tag<BrowserBookmarkURL>);

class BrowserBookmark {
 public:
  static constexpr std::size_t kMaximumNameBytes = 80;
  // The name trimmed: not empty, at most 80 UTF-8 bytes, no Cc or Cf character. Throws BrowserScopeError
  // invalidBookmarkName.
  BrowserBookmark(BrowserBookmarkSlot slot, std::string_view name, BrowserBookmarkURL url);
  static BrowserBookmark unchecked(BrowserBookmarkSlot slot, std::string name, BrowserBookmarkURL url);

  BrowserBookmarkSlot slot() const noexcept { return slot_; }
  const std::string& name() const noexcept { return name_; }
  const BrowserBookmarkURL& url() const noexcept { return url_; }

  friend bool operator==(const BrowserBookmark&, const BrowserBookmark&) = default;

 private:
  struct Unchecked {};
  BrowserBookmark(Unchecked, BrowserBookmarkSlot slot, std::string name, BrowserBookmarkURL url)
      : slot_(slot), name_(std::move(name)), url_(std::move(url)) {}
  BrowserBookmarkSlot slot_;
  std::string name_;
  BrowserBookmarkURL url_;
};

// {"slot", "name", "url"}: slot and address checked by their own readers, the name taken as written.
kit::json::Value toJson(const BrowserBookmark& bookmark);
BrowserBookmark fromJson(const kit::json::Value& value, kit::json::Tag<BrowserBookmark>);

class VersionedBrowserBookmarks {
 public:
  // Throws BrowserScopeError invalidBookmarkSet for revision 0 or a bookmark outside the platform slot.
  VersionedBrowserBookmarks(BrowserScope scope, BrowserBookmark platform, std::uint64_t revision);

  const BrowserScope& scope() const noexcept { return scope_; }
  const BrowserBookmark& platform() const noexcept { return platform_; }
  std::uint64_t revision() const noexcept { return revision_; }

  friend bool operator==(const VersionedBrowserBookmarks&, const VersionedBrowserBookmarks&) = default;

 private:
  BrowserScope scope_;
  BrowserBookmark platform_;
  std::uint64_t revision_;
};

}  // namespace orv::assistant
