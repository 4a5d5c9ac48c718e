#pragma once

#include <compare>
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

  friend constexpr auto operator<=>(const Instant&, const Instant&) = default;
  friend constexpr bool operator==(const Instant&, const Instant&) = default;
};

}  // namespace orv::kit
