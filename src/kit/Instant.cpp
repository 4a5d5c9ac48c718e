#include "kit/Instant.h"

#include <cmath>
#include <cstdio>

#include "kit/Error.h"

namespace orv::kit {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date of a day count since 1970-01-01 (Howard Hinnant's civil_from_days).
constexpr CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2001, 1, 1) * kSecondsPerDay ==
              static_cast<std::int64_t>(Instant::kSince2001Offset));
static_assert(civilFromDays(-1).year == 1969 && civilFromDays(-1).month == 12 && civilFromDays(-1).day == 31);

constexpr bool isLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr unsigned daysInMonth(std::int64_t year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Milliseconds of 0000-01-01T00:00:00.000Z and of 9999-12-31T23:59:59.999Z.
constexpr std::int64_t kFirstWritableMs = daysFromCivil(0, 1, 1) * kMillisecondsPerDay;
constexpr std::int64_t kLastWritableMs = daysFromCivil(10000, 1, 1) * kMillisecondsPerDay - 1;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Reads `count` ASCII digits at `at`; no value when any is not a digit.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

bool charAt(std::string_view text, std::size_t at, char expected) {
  return at < text.size() && text[at] == expected;
}

}  // namespace

std::int64_t Instant::unixMilliseconds() const {
  if (!std::isfinite(secondsSince1970)) throw Error("instantOutOfRange");
  const double ms = std::floor(secondsSince1970 * 1000.0 + 0.5);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(ms >= -kLimit && ms < kLimit)) throw Error("instantOutOfRange");
  return static_cast<std::int64_t>(ms);
}

std::string Instant::iso8601() const {
  const std::int64_t ms = unixMilliseconds();
  if (ms < kFirstWritableMs || ms > kLastWritableMs) throw Error("instantOutOfRange");
  const std::int64_t days = floorDiv(ms, kMillisecondsPerDay);
  const std::int64_t msOfDay = ms - days * kMillisecondsPerDay;
  const CivilDate date = civilFromDays(days);
  char buffer[32];
  const int length = std::snprintf(
      buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year), date.month,
      date.day, static_cast<int>(msOfDay / 3'600'000), static_cast<int>(msOfDay / 60'000 % 60),
      static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay % 1000));
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<Instant> Instant::parseIso8601(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (!charAt(text, 4, '-') || !charAt(text, 7, '-') || !charAt(text, 10, 'T') || !charAt(text, 13, ':') ||
      !charAt(text, 16, ':')) {
    return std::nullopt;
  }
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  std::size_t at = 19;

  // Optional fraction: "." and 1 to 9 digits.
  double fraction = 0;
  if (charAt(text, at, '.')) {
    ++at;
    std::size_t count = 0;
    std::int64_t value = 0;
    std::int64_t scale = 1;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (++count > 9) return std::nullopt;
      value = value * 10 + (text[at] - '0');
      scale *= 10;
      ++at;
    }
    if (count == 0) return std::nullopt;
    fraction = static_cast<double>(value) / static_cast<double>(scale);
  }

  // Zone: "Z" or ±HH:MM.
  std::int64_t offsetSeconds = 0;
  if (charAt(text, at, 'Z')) {
    ++at;
  } else if (charAt(text, at, '+') || charAt(text, at, '-')) {
    const bool negative = text[at] == '-';
    const auto offsetHours = digits(text, at + 1, 2);
    const auto offsetMinutes = digits(text, at + 4, 2);
    if (!offsetHours || !offsetMinutes || !charAt(text, at + 3, ':') || *offsetHours > 23 ||
        *offsetMinutes > 59) {
      return std::nullopt;
    }
    offsetSeconds =
        (static_cast<std::int64_t>(*offsetHours) * 3600 + *offsetMinutes * 60) * (negative ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  const std::int64_t wholeSeconds = daysFromCivil(*year, *month, *day) * kSecondsPerDay +
                                    static_cast<std::int64_t>(*hour) * 3600 + *minute * 60 + *second -
                                    offsetSeconds;
  return Instant{static_cast<double>(wholeSeconds) + fraction};
}

}  // namespace orv::kit
