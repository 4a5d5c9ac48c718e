#include "foundation/Orvane28BusinessDay.h"

#include <date/date.h>

#include <cstdio>
#include <utility>

#include "foundation/Orvane28OfficialDrawClockError.h"
#include "kit/TimeZone.h"

namespace orv::foundation {

const std::optional<Orvane28OfficialDrawSchedule>& Orvane28BusinessDay::sharedSchedule() {
  static const std::optional<Orvane28OfficialDrawSchedule> schedule = []() -> std::optional<Orvane28OfficialDrawSchedule> {
    try {
      return Orvane28OfficialDrawSchedule();
    } catch (const Orvane28OfficialDrawClockException&) {
      return std::nullopt;
    }
  }();
  return schedule;
}

const std::optional<kit::TimeZone>& Orvane28BusinessDay::beijingZone() {
  static const std::optional<kit::TimeZone> zone = []() -> std::optional<kit::TimeZone> {
    try {
      return kit::TimeZone::locate("Asia/Shanghai");
    } catch (const kit::TimeZoneError&) {
      return std::nullopt;
    }
  }();
  return zone;
}

Orvane28BusinessDayError::Orvane28BusinessDayError(std::string message)
    : kit::Error("missingTimeZoneData", std::move(message)) {}

const Orvane28OfficialDrawSchedule& Orvane28BusinessDay::requireSchedule(
    const std::optional<Orvane28OfficialDrawSchedule>& schedule) {
  if (!schedule) throw Orvane28BusinessDayError("缺少 America/Vancouver 时区资料");
  return *schedule;
}

void Orvane28BusinessDay::requireTimeZoneData() {
  requireSchedule(sharedSchedule());
  if (!beijingZone()) throw Orvane28BusinessDayError("缺少 Asia/Shanghai 时区资料");
}

std::string Orvane28BusinessDay::string(kit::Instant t) { return requireSchedule(sharedSchedule()).businessDay(t); }

kit::Instant Orvane28BusinessDay::displayDate(kit::Instant t) {
  const auto day = string(t);
  const auto& zone = beijingZone();
  if (!zone) throw Orvane28BusinessDayError("缺少 Asia/Shanghai 时区资料");
  int year = 0;
  unsigned month = 0;
  unsigned dayOfMonth = 0;
  if (std::sscanf(day.c_str(), "%d-%u-%u", &year, &month, &dayOfMonth) != 3) return t;  // an instant outside the calendar
  const date::year_month_day ymd{date::year{year}, date::month{month}, date::day{dayOfMonth}};
  if (!ymd.ok()) return t;
  const auto days = static_cast<std::int64_t>(date::sys_days{ymd}.time_since_epoch().count());
  const auto noon = days * 86400 + 12 * 3600;
  return kit::Instant{static_cast<double>(zone->instantOf(noon, kit::TimeZone::Choose::earliest))};
}

}  // namespace orv::foundation
