#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/TextIdentifier.h"

namespace orv::foundation {

// A draw period as a number: 1 to 18 ASCII digits, so that it fits file names, SQL values and
// comparisons. A PeriodID holds whatever non-blank text arrived; every path, query or order of
// periods goes through PeriodNumber, whose text has no leading zeros ("00123" and "123" are one
// period). Full-width, Arabic-Indic or fractional digits are never a period number.
class PeriodNumber {
 public:
  static constexpr std::size_t kMaximumDigits = 18;
  static constexpr std::uint64_t kMaximum = 999'999'999'999'999'999ULL;

  // The number written as 1 to 18 ASCII digits and nothing else (no sign, no blank, no trimming).
  static std::optional<PeriodNumber> parse(std::string_view digits);
  // The number of a period identifier whose text is 1 to 18 ASCII digits.
  static std::optional<PeriodNumber> fromPeriodID(const PeriodID& period);
  // No value above kMaximum.
  static std::optional<PeriodNumber> fromValue(std::uint64_t value);

  std::uint64_t value() const noexcept { return value_; }
  // The canonical text: decimal digits without leading zeros ("0" for zero).
  std::string text() const;
  // The period identifier holding the canonical text.
  PeriodID periodID() const;

  friend auto operator<=>(const PeriodNumber&, const PeriodNumber&) = default;

 private:
  explicit PeriodNumber(std::uint64_t value) : value_(value) {}

  std::uint64_t value_ = 0;
};

// Whether the period's text is already the canonical form of a period number: 1 to 18 ASCII digits
// with no leading zero (or exactly "0").
bool isCanonicalPeriodNumber(const PeriodID& period);

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::PeriodNumber> {
  std::size_t operator()(const orv::foundation::PeriodNumber& number) const noexcept {
    return std::hash<std::uint64_t>{}(number.value());
  }
};
