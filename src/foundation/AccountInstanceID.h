#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "kit/Json.h"

namespace orv::foundation {

// The identifier of one betting-site account instance: 12 to 120 characters, each an ASCII letter,
// an ASCII digit, "_" or "-", letter case significant. The scheduler makes it from the text of the
// account's UUID. Keys per-account state in capture, browsers and keychain references.
class AccountInstanceID {
 public:
  static constexpr std::size_t kMinimumLength = 12;
  static constexpr std::size_t kMaximumLength = 120;

  // Trims white space and newlines at both ends, then checks the rest; no value when it is not an
  // identifier. The identifier holds the trimmed text.
  static std::optional<AccountInstanceID> make(std::string_view text);
  // The same, but throws CoreBettingError::InvalidAccountInstanceID carrying the text as passed in.
  static AccountInstanceID validating(std::string_view text);

  const std::string& rawValue() const noexcept { return rawValue_; }
  const std::string& description() const noexcept { return rawValue_; }

  friend bool operator==(const AccountInstanceID&, const AccountInstanceID&) = default;
  friend std::strong_ordering operator<=>(const AccountInstanceID&, const AccountInstanceID&) = default;

 private:
  explicit AccountInstanceID(std::string rawValue) : rawValue_(std::move(rawValue)) {}

  std::string rawValue_;
};

// JSON: a plain string, read through `make` (so surrounding blanks go). A string that is no identifier
// is dataCorrupted with the detail "账号实例标识无效"; a non-string is typeMismatch.
kit::json::Value toJson(const AccountInstanceID& id);
AccountInstanceID fromJson(const kit::json::Value& value, kit::json::Tag<AccountInstanceID>);

// A map keyed by AccountInstanceID is written as one array that alternates key and value,
// [id1, value1, id2, value2, …], in the map's order. Reading needs an even number of elements; a key
// that occurs twice keeps its last value.
template <class Map>
  requires std::is_same_v<typename Map::key_type, AccountInstanceID>
kit::json::Value toJson(const Map& map) {
  kit::json::Array elements;
  elements.reserve(map.size() * 2);
  for (const auto& [key, value] : map) {
    elements.push_back(toJson(key));
    elements.push_back(kit::json::encode(value));
  }
  return kit::json::Value::array(std::move(elements));
}

template <class Map>
  requires std::is_same_v<typename Map::key_type, AccountInstanceID>
void fromJson(const kit::json::Value& value, Map& map) {
  const kit::json::Array& elements = value.asArray();
  if (elements.size() % 2 != 0) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "",
                           "keyed array with an odd number of elements");
  }
  map.clear();
  for (std::size_t i = 0; i < elements.size(); i += 2) {
    std::size_t at = i;
    try {
      auto key = fromJson(elements[i], kit::json::Tag<AccountInstanceID>{});
      at = i + 1;
      map.insert_or_assign(std::move(key), kit::json::decode<typename Map::mapped_type>(elements[i + 1]));
    } catch (const kit::json::Error& error) {
      throw error.atIndex(at);
    }
  }
}

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::AccountInstanceID> {
  std::size_t operator()(const orv::foundation::AccountInstanceID& id) const noexcept {
    return std::hash<std::string>{}(id.rawValue());
  }
};
