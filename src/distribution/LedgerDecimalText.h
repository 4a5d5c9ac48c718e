#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/Json.h"

namespace orv::distribution {

// The only form in which the ledger takes an amount, ratio, odds or rebate: canonical decimal text.
// Non-empty ASCII digits with at most one point; the integer piece is "0" or does not begin with "0";
// a fraction has 1 to 24 digits (trailing zeros allowed). No sign, exponent, grouping or blank.
// Equality compares the text: 1.5 and 1.50 are both canonical and different values.
class LedgerDecimalText {
 public:
  static std::optional<LedgerDecimalText> make(std::string_view rawValue) {
    if (!isCanonical(rawValue)) return std::nullopt;
    return LedgerDecimalText(std::string(rawValue));
  }

  const std::string& rawValue() const noexcept { return rawValue_; }

  // The raw text when it is canonical, positive unless `allowsZero`, and at most `maximum` (an
  // integer text without a point); otherwise DistributionLedgerError::invalidDecimal(field). The
  // comparison works on the text alone.
  static std::string validated(const LedgerDecimalText& value, std::string_view field, std::string_view maximum,
                               bool allowsZero);

  static bool isCanonical(std::string_view text) noexcept;
  // At least one digit 1-9: on canonical text, greater than zero.
  static bool isPositive(std::string_view text) noexcept;
  static bool isAtMost(std::string_view text, std::string_view maximum) noexcept;

  friend bool operator==(const LedgerDecimalText&, const LedgerDecimalText&) = default;

 private:
  explicit LedgerDecimalText(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

// A single JSON string; reading a text that is not canonical is corrupt data ("Expected canonical
// decimal text").
kit::json::Value toJson(const LedgerDecimalText& value);
LedgerDecimalText fromJson(const kit::json::Value& json, kit::json::Tag<LedgerDecimalText>);

}  // namespace orv::distribution

template <>
struct std::hash<orv::distribution::LedgerDecimalText> {
  std::size_t operator()(const orv::distribution::LedgerDecimalText& value) const noexcept {
    return std::hash<std::string>{}(value.rawValue());
  }
};
