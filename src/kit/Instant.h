#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::kit {

// A point in time: seconds since 1970-01-01T00:00:00Z as a double, the form in which the program's
// dates are kept. JSON forms of some records count from 2001-01-01T00:00:00Z instead.
struct Instant {
  // Seconds between 1970-01-01 and 2001-01-01 (UTC).
  static constexpr double kSince2001Offset = 978307200.0;

  double secondsSince1970 = 0;

  static constexpr Instant fromSecondsSince1970(double seconds) { return Instant{seconds}; }
  static constexpr Instant fromSince2001(double seconds) { return Instant{seconds + kSince2001Offset}; }
  constexpr double since2001() const { return secondsSince1970 - kSince2001Offset; }

  constexpr Instant plus(double seconds) const { return Instant{secondsSince1970 + seconds}; }
  constexpr double secondsSince(Instant earlier) const { return secondsSince1970 - earlier.secondsSince1970; }

  // ISO 8601 in UTC with milliseconds: "2026-12-16T22:33:37.123Z".
  std::string iso8601() const;
  // Reads ISO 8601 date-times with "Z" or a numeric offset and optional fractional seconds.
  static std::optional<Instant> parseIso8601(std::string_view text);

  // The text forms in detail. `iso8601()` rounds to the nearest millisecond as `unixMilliseconds()`
  // does (59.9995 s carries into the next minute) and throws kit::Error "instantOutOfRange" for an
  // instant that is not finite or falls outside the years 0000 to 9999. `parseIso8601` accepts exactly
  // "YYYY-MM-DDTHH:MM:SS", then optionally "." and 1 to 9 digits, then "Z" or "+HH:MM" / "-HH:MM"
  // (offset hours 00-23, minutes 00-59); upper-case "T" and "Z" only; month, day (leap years
  // included), hour 00-23, minute and second 00-59 are checked; anything else gives no value.

  // Whole milliseconds since 1970 (the log and wire form of an instant).
  static constexpr Instant fromUnixMilliseconds(std::int64_t milliseconds) {
    return Instant{static_cast<double>(milliseconds) / 1000.0};
  }
  // The instant rounded to the nearest millisecond (a half millisecond rounds towards the later
  // instant), as `iso8601()` writes it. Throws kit::Error "instantOutOfRange" when the value is not
  // finite or lies outside what 64-bit milliseconds hold.
  std::int64_t unixMilliseconds() const;

  friend constexpr auto operator<=>(const Instant&, const Instant&) = default;
  friend constexpr bool operator==(const Instant&, const Instant&) = default;
};

}  // namespace orv::kit
