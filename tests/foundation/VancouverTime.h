#pragma once

#include <date/date.h>

#include <cmath>
#include <cstdint>

#include "kit/Instant.h"
#include "kit/TimeZone.h"

namespace orv::test {

// The instant of a wall-clock time in `zone` (never a fixed offset). A repeated wall-clock time gives
// its first occurrence unless `pass` says otherwise.
inline kit::Instant wallClock(const kit::TimeZone& zone, int year, unsigned month, unsigned day, int hour,
                              int minute, double second,
                              kit::TimeZone::Choose pass = kit::TimeZone::Choose::earliest) {
  const double whole = std::floor(second);
  const auto days =
      date::sys_days{date::year{year} / date::month{month} / date::day{day}}.time_since_epoch().count();
  const std::int64_t local =
      static_cast<std::int64_t>(days) * 86400 + hour * 3600 + minute * 60 + static_cast<std::int64_t>(whole);
  return kit::Instant{static_cast<double>(zone.instantOf(local, pass)) + (second - whole)};
}

// The instant of an America/Vancouver wall-clock time, read through the system's zone files.
inline kit::Instant vancouver(int year, unsigned month, unsigned day, int hour, int minute, double second,
                              kit::TimeZone::Choose pass = kit::TimeZone::Choose::earliest) {
  static const kit::TimeZone zone = kit::TimeZone::locate("America/Vancouver");
  return wallClock(zone, year, month, day, hour, minute, second, pass);
}

// The same for Beijing time (Asia/Shanghai).
inline kit::Instant beijing(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  static const kit::TimeZone zone = kit::TimeZone::locate("Asia/Shanghai");
  return wallClock(zone, year, month, day, hour, minute, second);
}

}  // namespace orv::test
