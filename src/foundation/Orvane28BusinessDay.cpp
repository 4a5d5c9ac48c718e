#include "foundation/Orvane28BusinessDay.h"

#include <date/tz.h>

#include <cstdio>
#include <utility>

#include "foundation/Orvane28OfficialDrawClockError.h"

namespace orv::foundation {
namespace {

const std::optional<Orvane28OfficialDrawSchedule>& sharedSchedule() {
  static const std::optional<Orvane28OfficialDrawSchedule> schedule = []() -> std::optional<Orvane28OfficialDrawSchedule> {
    try {
      return Orvane28OfficialDrawSchedule();
    } catch (const Orvane28OfficialDrawClockException&) {
      return std::nullopt;
    }
  }();
  return schedule;
}

const date::time_zone* beijingZone() {
  static const date::time_zone* zone = []() -> const date::time_zone* {
    try {
      return date::locate_zone("Asia/Shanghai");
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return zone;
}

}  // namespace

Orvane28BusinessDayError::Orvane28BusinessDayError(std::string message)
    : kit::Error("missingTimeZoneData", std::move(message)) {}

const Orvane28OfficialDrawSchedule& Orvane28BusinessDay::requireSchedule(
    const std::optional<Orvane28OfficialDrawSchedule>& schedule) {
  if (!schedule) throw Orvane28BusinessDayError("缺少 America/Vancouver 时区资料");
  return *schedule;
}

void Orvane28BusinessDay::requireTimeZoneData() {
  requireSchedule(sharedSchedule());
  if (beijingZone() == nullptr) throw Orvane28BusinessDayError("缺少 Asia/Shanghai 时区资料");
}

std::string Orvane28BusinessDay::string(kit::Instant t) { return requireSchedule(sharedSchedule()).businessDay(t); }

kit::Instant Orvane28BusinessDay::displayDate(kit::Instant t) {
  const auto day = string(t);
  const auto* zone = beijingZone();
  if (zone == nullptr) throw Orvane28BusinessDayError("缺少 Asia/Shanghai 时区资料");
  int year = 0;
  unsigned month = 0;
  unsigned dayOfMonth = 0;
  if (std::sscanf(day.c_str(), "%d-%u-%u", &year, &month, &dayOfMonth) != 3) return t;  // an instant outside the calendar
  const date::year_month_day ymd{date::year{year}, date::month{month}, date::day{dayOfMonth}};
  if (!ymd.ok()) return t;
  const auto noon = date::local_days{ymd} + std::chrono::hours{12};
  const auto utc = zone->to_sys(noon, date::choose::earliest);
  return kit::Instant{static_cast<double>(utc.time_since_epoch().count())};
}

}  // namespace orv::foundation
