#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Json.h"

namespace orv::foundation {

// A number above zero that names a version or a position (a configuration revision, a browser
// generation, a reading's sequence). `Kind` gives the refusal of 0 (`throwZero`) and the description
// of the JSON reading error (`kZeroMessage`). JSON: a bare unsigned integer.
template <class Kind>
class PositiveNumber {
 public:
  static std::optional<PositiveNumber> make(std::uint64_t rawValue) {
    if (rawValue == 0) return std::nullopt;
    return PositiveNumber(rawValue);
  }
  // Throws the kind's error for 0.
  static PositiveNumber validating(std::uint64_t rawValue) {
    if (rawValue == 0) Kind::throwZero();
    return PositiveNumber(rawValue);
  }

  std::uint64_t rawValue() const noexcept { return rawValue_; }

  friend bool operator==(const PositiveNumber&, const PositiveNumber&) = default;
  friend std::strong_ordering operator<=>(const PositiveNumber&, const PositiveNumber&) = default;

  friend kit::json::Value toJson(const PositiveNumber& number) { return kit::json::Value(number.rawValue_); }
  // 0 is dataCorrupted with the kind's message; other failures are the integer read's own.
  friend PositiveNumber fromJson(const kit::json::Value& value, kit::json::Tag<PositiveNumber>) {
    const auto number = make(value.asUint64());
    if (!number)
      throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", std::string(Kind::kZeroMessage));
    return *number;
  }

 private:
  explicit PositiveNumber(std::uint64_t rawValue) : rawValue_(rawValue) {}
  std::uint64_t rawValue_;
};

}  // namespace orv::foundation

template <class Kind>
struct std::hash<orv::foundation::PositiveNumber<Kind>> {
  std::size_t operator()(const orv::foundation::PositiveNumber<Kind>& number) const noexcept {
    return std::hash<std::uint64_t>{}(number.rawValue());
  }
};
