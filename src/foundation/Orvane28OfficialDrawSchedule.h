#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Orvane28OfficialDrawSlot.h"
#include "kit/Instant.h"
#include "kit/TimeZone.h"

namespace orv::foundation {

// The official draw calendar: one draw every 210 seconds on a grid of America/Vancouver wall-clock times
// from 04:33:00 to 03:56:30 the next morning (402 slots), a daily break from 04:00:00 to 04:29:59, an
// awaiting window from 04:30:00 to 04:32:59, and business days that begin at 04:00:00 local time.
// Slots are wall-clock times: a spring-forward night loses the grid points that do not exist, and the
// second pass through a repeated fall-back hour has none.
//
// An immutable value: it reads no clock and touches no file. Operations that step from an instant move
// it by whole seconds and keep its sub-second fraction; an instant whose whole wall second is a slot
// counts as that slot. Instants outside the years 1 to 9999 (or not finite) belong to no slot: the
// classifications are false and the searches give no result.
class Orvane28OfficialDrawSchedule {
 public:
  static constexpr std::string_view timeZoneIdentifier = "America/Vancouver";
  static constexpr double cadenceSeconds = 210;

  // Throws Orvane28OfficialDrawClockException(unsupportedTimeZone) when the zone data is missing.
  Orvane28OfficialDrawSchedule();

  bool isOfficialBreak(kit::Instant t) const;
  bool isAwaitingFirstDraw(kit::Instant t) const;
  bool isDaylightFallbackRepeatedHour(kit::Instant t) const;
  bool isOfficialSlot(kit::Instant t) const;

  // The searches give no result rather than an instant they could not confirm as a slot.
  std::optional<kit::Instant> nextSlot(kit::Instant after) const;
  std::optional<kit::Instant> previousSlot(kit::Instant before) const;
  std::optional<kit::Instant> mostRecentOfficialSlot(kit::Instant at) const;
  // Moves `count` slots forward (positive) or back (negative); 0 gives the instant unchanged.
  std::optional<kit::Instant> addingOfficialSlots(std::int64_t count, kit::Instant to) const;

  // The next 04:33:00 strictly after the instant: the first draw of a business day.
  std::optional<kit::Instant> nextResume(kit::Instant after) const;
  // When draws next pause: the next 04:00:00, or an earlier fall-back transition.
  std::optional<kit::Instant> nextOfficialPauseStart(kit::Instant after) const;
  // End of the repeated fall-back hour containing the instant (the instant itself outside it).
  kit::Instant daylightFallbackEnd(kit::Instant after) const;
  // First slot after the repeated fall-back hour containing the instant (the instant itself outside it).
  std::optional<kit::Instant> daylightFallbackResume(kit::Instant after) const;

  // "YYYY-MM-DD" of the local date, or of the day before when earlier than 04:00:00 local time.
  std::string businessDay(kit::Instant of) const;
  // 04:33:00 of the business day; absent unless the text holds a valid year, month and day.
  std::optional<kit::Instant> businessDayFirstDraw(std::string_view day) const;
  // 03:56:30 of the calendar day after the business day.
  std::optional<kit::Instant> businessDayLastDraw(std::string_view day) const;
  // Number of official slots of the business day; 0 for a text that names no day.
  int businessDaySlotCount(std::string_view day) const;

  // The official state and period numbers at the instant. Periods count official slots from the
  // anchor. Where the anchor cannot number the instant (the count leaves the 64-bit range, or the
  // instant lies outside the calendar's years) the result is the one without an anchor.
  Orvane28OfficialDrawSlot slot(kit::Instant at, const std::optional<Orvane28OfficialPeriodAnchor>& anchor) const;

  // The zone's UTC offset at the instant, in seconds.
  std::int64_t utcOffsetSeconds(kit::Instant at) const;

 protected:
  // Builds the calendar over another zone; only for checks of missing zone data.
  explicit Orvane28OfficialDrawSchedule(std::string_view zoneIdentifier);

 private:
  struct DayGrid;

  std::optional<kit::Instant> alignForward(kit::Instant t) const;
  std::optional<kit::Instant> alignBackward(kit::Instant t) const;
  std::optional<kit::Instant> lastSlotBeforeBreak(kit::Instant on) const;
  std::optional<std::int64_t> nextTransition(std::int64_t after) const;
  std::optional<std::int64_t> slotDelta(kit::Instant from, kit::Instant through) const;

  // Whole-second slot arithmetic by business days (days counted from 1970-01-01 as local dates).
  std::int64_t businessDayNumber(std::int64_t t) const;
  DayGrid dayGrid(std::int64_t day) const;
  std::optional<std::int64_t> slotOfDay(std::int64_t day, int k) const;
  std::vector<std::pair<int, int>> missingSlotsOfDay(std::int64_t day) const;
  int slotsOfDay(std::int64_t day) const;
  int slotsOfDayUpTo(std::int64_t day, std::int64_t t) const;
  std::optional<std::int64_t> nthSlotOfDay(std::int64_t day, std::int64_t index) const;
  std::int64_t slotsInDays(std::int64_t firstDay, std::int64_t endDay) const;
  std::optional<std::int64_t> slotsBetween(std::int64_t from, std::int64_t through) const;
  std::optional<kit::Instant> slotByIndex(std::int64_t day, std::int64_t index) const;

  kit::TimeZone zone_;
};

}  // namespace orv::foundation
