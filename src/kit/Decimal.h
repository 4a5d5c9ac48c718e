#pragma once

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Error.h"

namespace orv::kit {

__extension__ using DecimalCoefficient = unsigned __int128;

// How `Decimal::rounded` treats the digits it drops.
enum class RoundingMode : std::uint8_t {
  halfAwayFromZero,        // 2.5 → 3, -2.5 → -3 (the default, "plain")
  halfEven,                // 2.5 → 2, 3.5 → 4 (bankers')
  towardZero,              // truncation
  awayFromZero,            // any dropped digit rounds the magnitude up
  towardNegativeInfinity,  // floor
  towardPositiveInfinity,  // ceiling
};

// The stable codes of `DecimalError` (and the reasons `Decimal::parse` reports).
enum class DecimalErrorCode : std::uint8_t {
  overflow,            // the exact result does not fit 38 digits and exponents -128…127
  divisionByZero,      // divisor is zero
  notANumber,          // an operand is the not-a-number value
  emptyText,           // parse: nothing to read
  invalidSyntax,       // parse: not [+-]digits[.digits][e[+-]digits]
  tooManyDigits,       // parse: more than 38 significant digits
  exponentOutOfRange,  // parse: the value needs an exponent outside -128…127
};

// "overflow", "divisionByZero", "notANumber", "emptyText", "invalidSyntax", "tooManyDigits",
// "exponentOutOfRange".
std::string_view toString(DecimalErrorCode code) noexcept;

class DecimalError : public Error {
 public:
  explicit DecimalError(DecimalErrorCode code);
  DecimalErrorCode errorCode() const noexcept { return errorCode_; }

 private:
  DecimalErrorCode errorCode_;
};

// An exact base-10 number: sign, coefficient below 10^38 and exponent -128…127
// (value = ±coefficient × 10^exponent), or the distinct not-a-number value. No heap; 24 bytes.
//
// The coefficient keeps the digits as given: "1.50" is 150 × 10^-2 and prints as "1.50".
// Equality, ordering and hashing are numeric (1.5 == 1.50, 100 == 1E2). Zero has no sign and an
// exponent ≤ 0. Addition, subtraction and multiplication are exact or fail with "overflow" (their
// `rounding…` forms round to 38 digits instead); division rounds half away from zero to 38 significant
// digits. Throwing operators and `try…` functions
// returning std::nullopt are both offered.
class Decimal {
 public:
  using Coefficient = DecimalCoefficient;
  static constexpr int maxDigits = 38;
  static constexpr int minExponent = -128;
  static constexpr int maxExponent = 127;
  // Longest text `toString` produces: "-" then 38 digits then 127 zeros.
  static constexpr std::size_t maxTextLength = 1 + 38 + 127;

  // Fixed-size text, for formatting without the heap.
  struct Text {
    std::array<char, maxTextLength> chars{};
    std::uint8_t length = 0;
    std::string_view view() const noexcept { return {chars.data(), length}; }
  };

  constexpr Decimal() noexcept = default;  // 0

  // Exact conversion from any integer (not bool, not characters).
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
           !std::same_as<
               T, wchar_t>) constexpr Decimal(T value) noexcept {  // NOLINT(google-explicit-constructor):
                                                                   // lossless
    if constexpr (std::is_signed_v<T>) {
      const bool negative = value < 0;
      const auto magnitude =
          negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
      lo_ = magnitude;
      flags_ = negative ? kNegative : 0;
    } else {
      lo_ = static_cast<std::uint64_t>(value);
    }
  }
  Decimal(float) = delete;
  Decimal(double) = delete;
  Decimal(long double) = delete;

  // ±coefficient × 10^exponent; nullopt when coefficient ≥ 10^38 or the exponent lies outside
  // -128…127. A zero coefficient gives 0 (exponent clamped to ≤ 0).
  static std::optional<Decimal> make(bool negative, Coefficient coefficient, int exponent) noexcept;
  static constexpr Decimal zero() noexcept { return Decimal(); }
  static constexpr Decimal nan() noexcept {
    Decimal d;
    d.flags_ = kNaN;
    return d;
  }

  // Exact reading of POSIX text: optional sign, digits with an optional point (at least one digit
  // on each side of a point, or ".5"), optional exponent e/E[+-]digits. No spaces, no locale, no
  // "NaN"/"Infinity". More than 38 significant digits (leading zeros and trailing zeros aside) are
  // refused, never rounded; so is a value that no exponent -128…127 can hold.
  // Given `why`, a refusal reports its reason there.
  static std::optional<Decimal> parse(std::string_view text, DecimalErrorCode* why = nullptr) noexcept;
  // As `parse`, throwing DecimalError with the reason.
  static Decimal fromText(std::string_view text);

  // Positional notation with the digits as kept ("1.50", "100", "-0.0125", "0.000"); "NaN".
  std::string toString() const;
  Text toText() const noexcept;

  bool isNaN() const noexcept { return (flags_ & kNaN) != 0; }
  bool isZero() const noexcept { return !isNaN() && lo_ == 0 && hi_ == 0; }
  // True for values below zero (never for 0 or NaN).
  bool isNegative() const noexcept { return (flags_ & kNegative) != 0; }

  Coefficient coefficient() const noexcept { return (static_cast<Coefficient>(hi_) << 64) | lo_; }
  int exponent() const noexcept { return exponent_; }
  // Count of fraction digits as kept: -exponent ("1.50" → 2, "1E2" → -2).
  int scale() const noexcept { return -exponent_; }

  // The same value with trailing zeros stripped from the coefficient ("1.500" → "1.5", "100" → "1E2",
  // which prints as "100"). Zero becomes 0 with exponent 0.
  Decimal normalized() const noexcept;

  // Rounds to `scale` fraction digits (a negative scale rounds to tens, hundreds, …). The result keeps
  // exactly `scale` fraction digits where 38 digits and the exponent range allow, else as many as fit.
  // Throws DecimalError: notANumber, or overflow when the rounded value does not fit.
  Decimal rounded(int scale, RoundingMode mode = RoundingMode::halfAwayFromZero) const;
  std::optional<Decimal> tryRounded(int scale,
                                    RoundingMode mode = RoundingMode::halfAwayFromZero) const noexcept;

  // The integer value; nullopt for NaN, values with a non-zero fraction, and values out of range.
  std::optional<std::int64_t> toInt64() const noexcept;
  std::optional<std::uint64_t> toUint64() const noexcept;

  // Agrees with ==: numerically equal decimals hash alike.
  std::size_t hash() const noexcept;

  Decimal operator-() const noexcept;  // 0 stays 0, NaN stays NaN
  Decimal abs() const noexcept;

  // Arithmetic. The operators throw DecimalError (notANumber, overflow, divisionByZero); the `try`
  // forms return nullopt and, given `why`, report the code there.
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  Decimal& operator+=(const Decimal& b) { return *this = *this + b; }
  Decimal& operator-=(const Decimal& b) { return *this = *this - b; }
  Decimal& operator*=(const Decimal& b) { return *this = *this * b; }
  Decimal& operator/=(const Decimal& b) { return *this = *this / b; }

  static std::optional<Decimal> tryAdd(const Decimal& a, const Decimal& b,
                                       DecimalErrorCode* why = nullptr) noexcept;
  static std::optional<Decimal> trySubtract(const Decimal& a, const Decimal& b,
                                            DecimalErrorCode* why = nullptr) noexcept;
  static std::optional<Decimal> tryMultiply(const Decimal& a, const Decimal& b,
                                            DecimalErrorCode* why = nullptr) noexcept;
  static std::optional<Decimal> tryDivide(const Decimal& a, const Decimal& b,
                                          DecimalErrorCode* why = nullptr) noexcept;

  // Rounding forms of +, − and ×: the exact result when it fits (the same value and digits as
  // tryAdd, trySubtract, tryMultiply), else that result rounded once to 38 significant digits, halves
  // away from zero; a result below the exponent range is rounded at exponent -128 (to 0 when nothing
  // is left). Nullopt with "overflow" only for a result above the range, "notANumber" for a NaN operand.
  static std::optional<Decimal> roundingAdd(const Decimal& a, const Decimal& b,
                                            DecimalErrorCode* why = nullptr) noexcept;
  static std::optional<Decimal> roundingSubtract(const Decimal& a, const Decimal& b,
                                                 DecimalErrorCode* why = nullptr) noexcept;
  static std::optional<Decimal> roundingMultiply(const Decimal& a, const Decimal& b,
                                                 DecimalErrorCode* why = nullptr) noexcept;

  // Numeric equality. NaN equals NaN (so that == stays an equivalence that agrees with hash()), but
  // NaN is unordered: <, <=, >, >= with a NaN operand are false.
  friend bool operator==(const Decimal& a, const Decimal& b) noexcept;
  friend std::partial_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept;

  friend std::ostream& operator<<(std::ostream& out, const Decimal& d);

 private:
  static constexpr std::uint8_t kNegative = 1;
  static constexpr std::uint8_t kNaN = 2;

  friend struct DecimalAccess;

  std::uint64_t lo_ = 0;
  std::uint64_t hi_ = 0;
  std::int8_t exponent_ = 0;
  std::uint8_t flags_ = 0;
};

}  // namespace orv::kit

template <>
struct std::hash<orv::kit::Decimal> {
  std::size_t operator()(const orv::kit::Decimal& d) const noexcept { return d.hash(); }
};
