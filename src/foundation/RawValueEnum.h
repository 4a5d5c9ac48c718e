#pragma once

// The stored words of a plain enumeration: one table per enumeration gives its text form, its exact
// (case-sensitive) reading and its JSON form, a bare string.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kit/Json.h"

namespace orv::foundation {

template <class Enum, std::size_t N>
struct RawValueTable {
  std::array<std::pair<Enum, std::string_view>, N> entries;
  std::string_view what;  // the enumeration's name in decoding errors

  constexpr std::string_view word(Enum value) const {
    for (const auto& [e, w] : entries) {
      if (e == value) return w;
    }
    return {};
  }

  constexpr std::optional<Enum> parse(std::string_view text) const {
    for (const auto& [e, w] : entries) {
      if (w == text) return e;
    }
    return std::nullopt;
  }

  // A string that is one of the words; another word is dataCorrupted, a non-string typeMismatch.
  Enum decode(const kit::json::Value& value) const {
    const std::string& text = value.asString();
    if (const auto parsed = parse(text)) return *parsed;
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "",
                           "invalid raw value \"" + text + "\" of " + std::string(what));
  }

  std::array<Enum, N> all() const {
    std::array<Enum, N> values{};
    for (std::size_t i = 0; i < N; ++i) values[i] = entries[i].first;
    return values;
  }
};

}  // namespace orv::foundation

namespace orv::foundation {

// An enumeration opts in to the generic functions below by a specialisation holding its table:
//   template <> struct RawValues<Color> { static constexpr RawValueTable<Color, 2> table{…}; };
template <class Enum>
struct RawValues;

template <class Enum>
concept HasRawValues = requires {
  RawValues<Enum>::table;
};

template <HasRawValues Enum>
constexpr std::string_view toString(Enum value) {
  return RawValues<Enum>::table.word(value);
}

// Exact and case-sensitive.
template <HasRawValues Enum>
constexpr std::optional<Enum> parseRawValue(std::string_view text) {
  return RawValues<Enum>::table.parse(text);
}

template <HasRawValues Enum>
kit::json::Value toJson(Enum value) {
  return kit::json::Value(toString(value));
}

template <HasRawValues Enum>
void fromJson(const kit::json::Value& value, Enum& out) {
  out = RawValues<Enum>::table.decode(value);
}

}  // namespace orv::foundation
