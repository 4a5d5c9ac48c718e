#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace orv::executor::detail {

// The case whose word in `table` is exactly `text` (case-sensitive, not trimmed).
template <class Enum, std::size_t N>
std::optional<Enum> parseByWord(const std::pair<Enum, std::string_view> (&table)[N], std::string_view text) noexcept {
  for (const auto& [value, word] : table) {
    if (word == text) return value;
  }
  return std::nullopt;
}

template <class Enum, std::size_t N>
std::string_view wordOf(const std::pair<Enum, std::string_view> (&table)[N], Enum value) noexcept {
  for (const auto& [candidate, word] : table) {
    if (candidate == value) return word;
  }
  return {};
}

}  // namespace orv::executor::detail
