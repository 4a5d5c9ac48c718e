#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace orv::foundation {

// The stored words of a plain enumeration, as a table of (case, word) pairs.
template <class Enum, std::size_t N>
using EnumWords = std::array<std::pair<Enum, std::string_view>, N>;

template <class Enum, std::size_t N>
constexpr std::string_view wordOf(const EnumWords<Enum, N>& words, Enum value) {
  for (const auto& [candidate, word] : words) {
    if (candidate == value) return word;
  }
  return {};
}

// The case whose word is exactly `text`.
template <class Enum, std::size_t N>
constexpr std::optional<Enum> valueOf(const EnumWords<Enum, N>& words, std::string_view text) {
  for (const auto& [candidate, word] : words) {
    if (word == text) return candidate;
  }
  return std::nullopt;
}

}  // namespace orv::foundation
