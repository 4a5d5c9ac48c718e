#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/RawValueEnum.h"
#include "kit/Decimal.h"

namespace orv::foundation {

// The one rule for share texts (成数, in tenths): digits with an optional fraction, or a point and digits
// (ASCII digits only; no sign, exponent, grouping or inner blank), from 0.5 to 10 inclusive.
struct ActualShareRule {
  static const kit::Decimal& minimumTenths();  // 0.5
  static const kit::Decimal& maximumTenths();  // 10
  static constexpr std::string_view requirementText = "实际成数必须是 0.5 ~ 10（必填）";

  // The share in tenths of the trimmed text, or nothing when it is missing, empty or invalid.
  static std::optional<kit::Decimal> tenths(std::optional<std::string_view> text);
  // tenths / 10, or nothing.
  static std::optional<kit::Decimal> ratio(std::optional<std::string_view> text);
  static bool isValidTenths(const kit::Decimal& value);
};

// An account's actual share (成数): a plain decimal from 0.5 to 10 as stored ("5", "0.5", ".5", "10.0"),
// and its ratio, the share divided by 10.
struct ActualShare {
  static constexpr std::string_view kMinimum = "0.5";
  static constexpr std::string_view kMaximum = "10";

  std::string persistedText;  // the trimmed text as stored
  kit::Decimal ratio;         // share / 10, exact

  // How a real amount divided by the ratio becomes a whole virtual amount.
  enum class RoundingUnit {
    truncate,     // rounds down
    halfUp,       // to the nearest, halves away from zero
    ceilPlusOne,  // rounds up
  };

  // Trims the text of white space and newlines, then throws CoreBettingError: missingActualShare
  // (carrying the account name) when nothing is left, invalidActualShare (name and trimmed text) when
  // it is not digits with an optional fraction (or a point and digits; no sign, no exponent) or lies
  // outside 0.5...10.
  static ActualShare make(std::string_view persistedText, std::string_view accountName);

  static kit::RoundingMode roundingMode(RoundingUnit unit);

  // The real amount divided by the ratio, rounded to a whole number by the unit. Throws
  // CoreBettingError with the account name and item key: invalidRealAmount for a real amount not
  // above zero, virtualAmountOverflow when the result is not a whole number above zero that fits a
  // signed 64-bit integer.
  std::int64_t virtualAmount(const kit::Decimal& realAmount, std::string_view accountName, std::string_view itemKey,
                             RoundingUnit unit) const;

  friend bool operator==(const ActualShare&, const ActualShare&) = default;
};

// "truncate", "halfUp", "ceilPlusOne".
template <>
struct RawValues<ActualShare::RoundingUnit> {
  using E = ActualShare::RoundingUnit;
  static constexpr RawValueTable<E, 3> table{
      {{{E::truncate, "truncate"}, {E::halfUp, "halfUp"}, {E::ceilPlusOne, "ceilPlusOne"}}}, "ActualShare.RoundingUnit"};
};

}  // namespace orv::foundation
