#pragma once

#include <optional>
#include <string>

#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "kit/Error.h"
#include "kit/Instant.h"
#include "kit/TimeZone.h"

namespace orv::foundation {

// The time zone data that the business day needs is missing. code() "missingTimeZoneData"; the
// message names the zone ("缺少 America/Vancouver 时区资料").
class Orvane28BusinessDayError : public kit::Error {
 public:
  explicit Orvane28BusinessDayError(std::string message);
};

// The one answer, across the program, to which business day an instant belongs. The schedule behind it
// is built once per process; without America/Vancouver zone data nothing falls back to another zone:
// start-up calls requireTimeZoneData() and stops, and every later call throws the same error.
class Orvane28BusinessDay {
 public:
  Orvane28BusinessDay() = delete;

  // "YYYY-MM-DD": the America/Vancouver date, or the day before when earlier than 04:00:00 local time.
  static std::string string(kit::Instant t);
  // 12:00:00 Beijing time (Asia/Shanghai) on the business day's date.
  static kit::Instant displayDate(kit::Instant t);

  // Throws Orvane28BusinessDayError("缺少 America/Vancouver 时区资料") when the zone data is missing.
  static void requireTimeZoneData();
  // The schedule, or the error above when it could not be built.
  static const Orvane28OfficialDrawSchedule& requireSchedule(const std::optional<Orvane28OfficialDrawSchedule>& schedule);

  // The process's one official schedule and Asia/Shanghai zone, each read once; none when their zone
  // data is missing.
  static const std::optional<Orvane28OfficialDrawSchedule>& sharedSchedule();
  static const std::optional<kit::TimeZone>& beijingZone();
};

}  // namespace orv::foundation
