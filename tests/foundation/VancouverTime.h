#pragma once

#include <date/tz.h>

#include <cmath>

#include "kit/Instant.h"

namespace orv::test {

// The instant of an America/Vancouver wall-clock time, read through the tz database (never a fixed
// offset). A repeated wall-clock time gives its first occurrence unless `pass` says otherwise.
inline kit::Instant vancouver(int year, unsigned month, unsigned day, int hour, int minute, double second,
                              date::choose pass = date::choose::earliest) {
  static const date::time_zone* zone = date::locate_zone("America/Vancouver");
  const double whole = std::floor(second);
  const auto local = date::local_days{date::year{year} / date::month{month} / date::day{day}} +
                     std::chrono::hours{hour} + std::chrono::minutes{minute} +
                     std::chrono::seconds{static_cast<int>(whole)};
  const auto utc = zone->to_sys(local, pass);
  return kit::Instant{static_cast<double>(utc.time_since_epoch().count()) + (second - whole)};
}

// The same for Beijing time (Asia/Shanghai).
inline kit::Instant beijing(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  static const date::time_zone* zone = date::locate_zone("Asia/Shanghai");
  const auto local = date::local_days{date::year{year} / date::month{month} / date::day{day}} +
                     std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second};
  return kit::Instant{static_cast<double>(zone->to_sys(local).time_since_epoch().count())};
}

}  // namespace orv::test
