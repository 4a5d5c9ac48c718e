#include "foundation/Orvane28OfficialDrawSchedule.h"

#include <date/date.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/Orvane28OfficialDrawClockError.h"

namespace orv::foundation {
namespace {

using Seconds = std::int64_t;

constexpr Seconds kDay = 86400;
constexpr Seconds kCadence = 210;
constexpr Seconds kBreakStart = 4 * 3600;                  // 04:00:00
constexpr Seconds kAwaitingStart = 4 * 3600 + 30 * 60;     // 04:30:00
constexpr Seconds kFirstDraw = 4 * 3600 + 33 * 60;         // 04:33:00
constexpr Seconds kLastDraw = 3 * 3600 + 56 * 60 + 30;     // 03:56:30
constexpr int kSlotsPerDay = 402;
constexpr Seconds kDaySpan = (kSlotsPerDay - 1) * kCadence;  // first to last draw of a business day
constexpr int kSearchTries = 16;
// A fractional instant keeps its fraction only until the next break or clock change: at most one
// business day of slots, walked one at a time.
constexpr int kFractionalSteps = 1000;

// The calendar's years 1 to 9999, so that a day before or after stays representable.
constexpr Seconds kMinSeconds = -62135596800;  // 0001-01-01T00:00:00Z
constexpr Seconds kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z
constexpr std::int64_t kMinDay = kMinSeconds / kDay + 2;
constexpr std::int64_t kMaxDay = kMaxSeconds / kDay - 2;

bool inRange(kit::Instant t) {
  const double s = t.secondsSince1970;
  return std::isfinite(s) && s >= static_cast<double>(kMinSeconds) && s < static_cast<double>(kMaxSeconds + 1);
}

Seconds whole(kit::Instant t) { return static_cast<Seconds>(std::floor(t.secondsSince1970)); }
bool hasFraction(kit::Instant t) { return std::floor(t.secondsSince1970) != t.secondsSince1970; }
kit::Instant at(Seconds s) { return kit::Instant{static_cast<double>(s)}; }

Seconds floorDiv(Seconds a, Seconds b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

Seconds gridElapsed(Seconds wall) { return wall >= kFirstDraw ? wall - kFirstDraw : wall + (kDay - kFirstDraw); }

bool checkedAdd(std::int64_t a, std::int64_t b, std::int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

std::string periodText(std::int64_t period) { return std::to_string(period); }

// A whole number as the platform reads one: optional sign, decimal digits, within 64 bits.
std::optional<std::int64_t> readInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A business-day text: the pieces between "-" that read as whole numbers must be exactly a valid year,
// month and day.
std::optional<std::int64_t> parseBusinessDay(std::string_view text) {
  std::vector<std::int64_t> numbers;
  while (true) {
    const auto dash = text.find('-');
    const auto piece = text.substr(0, dash);
    if (!piece.empty()) {
      if (auto number = readInteger(piece)) numbers.push_back(*number);
    }
    if (dash == std::string_view::npos) break;
    text.remove_prefix(dash + 1);
  }
  if (numbers.size() != 3) return std::nullopt;
  if (numbers[0] < 1 || numbers[0] > 9999 || numbers[1] < 1 || numbers[1] > 12 || numbers[2] < 1 ||
      numbers[2] > 31) {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year{static_cast<int>(numbers[0])},
                                 date::month{static_cast<unsigned>(numbers[1])},
                                 date::day{static_cast<unsigned>(numbers[2])}};
  if (!ymd.ok()) return std::nullopt;
  return date::sys_days{ymd}.time_since_epoch().count();
}

}  // namespace

struct Orvane28OfficialDrawSchedule::DayGrid {
  bool regular = false;  // all 402 slots exist, 210 real seconds apart, under one UTC offset
  Seconds first = 0;     // the first slot, when regular
  Seconds offsetEnd = 0;  // end of the offset period that holds the first slot, when regular
};

Orvane28OfficialDrawSchedule::Orvane28OfficialDrawSchedule() : Orvane28OfficialDrawSchedule(timeZoneIdentifier) {}

namespace {

kit::TimeZone locateZone(std::string_view identifier) {
  try {
    return kit::TimeZone::locate(identifier);
  } catch (const kit::TimeZoneError&) {
    throw Orvane28OfficialDrawClockException(Orvane28OfficialDrawClockError::unsupportedTimeZone);
  }
}

}  // namespace

Orvane28OfficialDrawSchedule::Orvane28OfficialDrawSchedule(std::string_view zoneIdentifier)
    : zone_(locateZone(zoneIdentifier)) {}

// ---- calendar primitives ----------------------------------------------------------------------------

namespace {

struct Wall {
  std::int64_t localDay;  // the local calendar date, days since 1970-01-01
  Seconds seconds;        // seconds since local midnight
};

Wall wallOf(const kit::TimeZone& zone, Seconds s) {
  const auto local = zone.localTime(s);
  const auto day = floorDiv(local, kDay);
  return {day, local - day * kDay};
}

Seconds offsetAt(const kit::TimeZone& zone, Seconds s) { return zone.utcOffsetAt(s); }

// The instant of a wall-clock time on a local date: the first of two occurrences, or the next existing
// time when it does not exist.
Seconds timeOfDay(const kit::TimeZone& zone, std::int64_t localDay, Seconds secondOfDay) {
  return zone.instantOf(localDay * kDay + secondOfDay, kit::TimeZone::Choose::earliest);
}

}  // namespace

std::int64_t Orvane28OfficialDrawSchedule::utcOffsetSeconds(kit::Instant t) const {
  return inRange(t) ? offsetAt(zone_, whole(t)) : 0;
}

std::optional<std::int64_t> Orvane28OfficialDrawSchedule::nextTransition(std::int64_t after) const {
  auto period = zone_.periodAt(after);
  for (int i = 0; i < 8; ++i) {
    const Seconds x = period.end;
    if (x > kMaxSeconds) return std::nullopt;
    const auto next = zone_.periodAt(x);
    if (next.utcOffsetSeconds != period.utcOffsetSeconds) return x;
    period = next;
  }
  return std::nullopt;
}

// ---- classification ------------------------------------------------------------------------------

bool Orvane28OfficialDrawSchedule::isOfficialBreak(kit::Instant t) const {
  if (!inRange(t)) return false;
  const auto wall = wallOf(zone_, whole(t)).seconds;
  return wall >= kBreakStart && wall < kAwaitingStart;
}

bool Orvane28OfficialDrawSchedule::isAwaitingFirstDraw(kit::Instant t) const {
  if (!inRange(t)) return false;
  const auto wall = wallOf(zone_, whole(t)).seconds;
  return wall >= kAwaitingStart && wall < kFirstDraw;
}

bool Orvane28OfficialDrawSchedule::isDaylightFallbackRepeatedHour(kit::Instant t) const {
  if (!inRange(t) || !inRange(t.plus(-3600))) return false;
  const auto s = whole(t);
  return offsetAt(zone_, s) < offsetAt(zone_, s - 3600);
}

bool Orvane28OfficialDrawSchedule::isOfficialSlot(kit::Instant t) const {
  if (isOfficialBreak(t) || isAwaitingFirstDraw(t) || isDaylightFallbackRepeatedHour(t) || !inRange(t)) return false;
  return gridElapsed(wallOf(zone_, whole(t)).seconds) % kCadence == 0;
}

// ---- stepping ------------------------------------------------------------------------------------

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::alignForward(kit::Instant t) const {
  const auto s = whole(t);
  const auto r = gridElapsed(wallOf(zone_, s).seconds) % kCadence;
  if (r == 0) return t;
  const auto p = t.plus(static_cast<double>(kCadence - r));
  if (!inRange(p)) return std::nullopt;
  if (offsetAt(zone_, whole(p)) == offsetAt(zone_, s)) return p;
  const auto x = nextTransition(s);
  if (x && at(*x) < p) return at(*x);
  return p;
}

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::alignBackward(kit::Instant t) const {
  const auto s = whole(t);
  const auto r = gridElapsed(wallOf(zone_, s).seconds) % kCadence;
  if (r == 0) return t;
  const auto p = t.plus(-static_cast<double>(r));
  if (!inRange(p)) return std::nullopt;
  if (offsetAt(zone_, whole(p)) == offsetAt(zone_, s)) return p;
  const auto x = nextTransition(whole(p));
  if (x && at(*x) <= t) return at(*x - 1);
  return p;
}

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::nextSlot(kit::Instant after) const {
  auto c = after.plus(1);
  for (int attempt = 0; attempt < kSearchTries; ++attempt) {
    if (!inRange(c)) return std::nullopt;
    if (isDaylightFallbackRepeatedHour(c)) {
      c = daylightFallbackEnd(c);
    } else if (isOfficialBreak(c) || isAwaitingFirstDraw(c)) {
      const auto resume = nextResume(c);
      if (!resume) return std::nullopt;
      c = *resume;
    } else {
      const auto a = alignForward(c);
      if (!a) return std::nullopt;
      if (*a == c) return c;
      c = *a;
    }
  }
  return std::nullopt;
}

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::previousSlot(kit::Instant before) const {
  auto c = before.plus(-1);
  for (int attempt = 0; attempt < kSearchTries; ++attempt) {
    if (!inRange(c)) return std::nullopt;
    if (isDaylightFallbackRepeatedHour(c)) {
      c = daylightFallbackEnd(c).plus(-3601);
    } else if (isOfficialBreak(c) || isAwaitingFirstDraw(c)) {
      const auto last = lastSlotBeforeBreak(c);
      if (!last) return std::nullopt;
      c = *last;
    } else {
      const auto a = alignBackward(c);
      if (!a) return std::nullopt;
      if (*a == c) return c;
      c = *a;
    }
  }
  return std::nullopt;
}

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::mostRecentOfficialSlot(kit::Instant t) const {
  if (isOfficialSlot(t)) return t;
  return previousSlot(t);
}

kit::Instant Orvane28OfficialDrawSchedule::daylightFallbackEnd(kit::Instant t) const {
  if (!isDaylightFallbackRepeatedHour(t)) return t;
  const auto intoHour = wallOf(zone_, whole(t)).seconds % 3600;
  return t.plus(static_cast<double>(3600 - intoHour));
}

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::daylightFallbackResume(kit::Instant t) const {
  if (!isDaylightFallbackRepeatedHour(t)) return t;
  return nextSlot(daylightFallbackEnd(t).plus(-1));
}

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::nextResume(kit::Instant t) const {
  if (!inRange(t)) return std::nullopt;
  const auto day = wallOf(zone_, whole(t)).localDay;
  const auto today = at(timeOfDay(zone_, day, kFirstDraw));
  if (t < today) return today;
  return at(timeOfDay(zone_, day + 1, kFirstDraw));
}

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::nextOfficialPauseStart(kit::Instant t) const {
  if (!inRange(t)) return std::nullopt;
  const auto s = whole(t);
  const auto day = wallOf(zone_, s).localDay;
  auto pause = at(timeOfDay(zone_, day, kBreakStart));
  if (pause <= t) pause = at(timeOfDay(zone_, day + 1, kBreakStart));
  const auto x = nextTransition(s);
  if (x && at(*x) < pause && offsetAt(zone_, *x) < offsetAt(zone_, *x - 1)) return at(*x);
  return pause;
}

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::lastSlotBeforeBreak(kit::Instant on) const {
  if (!inRange(on)) return std::nullopt;
  return at(timeOfDay(zone_, wallOf(zone_, whole(on)).localDay, kLastDraw));
}

// ---- business days -------------------------------------------------------------------------------

std::string Orvane28OfficialDrawSchedule::businessDay(kit::Instant t) const {
  if (!inRange(t)) return "0000-00-00";
  const date::year_month_day ymd{date::sys_days{date::days{businessDayNumber(whole(t))}}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::businessDayFirstDraw(std::string_view text) const {
  const auto day = parseBusinessDay(text);
  if (!day) return std::nullopt;
  return at(timeOfDay(zone_, *day, kFirstDraw));
}

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::businessDayLastDraw(std::string_view text) const {
  const auto day = parseBusinessDay(text);
  if (!day) return std::nullopt;
  return at(timeOfDay(zone_, *day + 1, kLastDraw));
}

int Orvane28OfficialDrawSchedule::businessDaySlotCount(std::string_view text) const {
  const auto day = parseBusinessDay(text);
  return day ? slotsOfDay(*day) : 0;
}

// ---- whole-second slot arithmetic ---------------------------------------------------------------
//
// The official slots of business day D are the wall-clock times D 04:33:00 + k × 210 s, k = 0…401, each
// at its first occurrence; a time that does not exist has none. Counting by days gives the same slots
// as stepping with nextSlot/previousSlot, without walking every slot between distant instants.

std::int64_t Orvane28OfficialDrawSchedule::businessDayNumber(std::int64_t t) const {
  const auto wall = wallOf(zone_, t);
  return wall.seconds < kBreakStart ? wall.localDay - 1 : wall.localDay;
}

Orvane28OfficialDrawSchedule::DayGrid Orvane28OfficialDrawSchedule::dayGrid(std::int64_t day) const {
  const Seconds local = day * kDay + kFirstDraw;
  const auto resolved = zone_.resolve(local);
  if (resolved.kind != kit::TimeZone::LocalTime::Kind::unique) return {};
  const Seconds first = local - resolved.first.utcOffsetSeconds;
  const Seconds offsetEnd = resolved.first.end;
  return {first + kDaySpan < offsetEnd, first, offsetEnd};
}

std::optional<std::int64_t> Orvane28OfficialDrawSchedule::slotOfDay(std::int64_t day, int k) const {
  const Seconds local = day * kDay + kFirstDraw + k * kCadence;
  const auto resolved = zone_.resolve(local);
  if (resolved.kind == kit::TimeZone::LocalTime::Kind::skipped) return std::nullopt;
  return local - resolved.first.utcOffsetSeconds;
}

// The grid indices k of `day` whose wall-clock times do not exist (skipped by a spring-forward
// transition), as sorted half-open ranges.
std::vector<std::pair<int, int>> Orvane28OfficialDrawSchedule::missingSlotsOfDay(std::int64_t day) const {
  std::vector<std::pair<int, int>> gaps;
  const Seconds base = day * kDay + kFirstDraw;  // local time of k = 0
  const Seconds from = timeOfDay(zone_, day, kFirstDraw) - 2 * 3600;
  const Seconds until = from + kDaySpan + 4 * 3600;
  auto period = zone_.periodAt(from);
  while (period.end < until) {
    const Seconds x = period.end;
    const auto next = zone_.periodAt(x);
    if (next.utcOffsetSeconds > period.utcOffsetSeconds) {
      // Local times from x + old offset up to x + new offset do not exist.
      const auto firstIndex = [&](Seconds local) {
        const Seconds k = -floorDiv(-(local - base), kCadence);  // ceiling
        return static_cast<int>(std::clamp<Seconds>(k, 0, kSlotsPerDay));
      };
      const int k0 = firstIndex(x + period.utcOffsetSeconds);
      const int k1 = firstIndex(x + next.utcOffsetSeconds);
      if (k0 < k1) gaps.emplace_back(k0, k1);
    }
    period = next;
  }
  return gaps;
}

int Orvane28OfficialDrawSchedule::slotsOfDay(std::int64_t day) const {
  if (dayGrid(day).regular) return kSlotsPerDay;
  int count = kSlotsPerDay;
  for (const auto& [k0, k1] : missingSlotsOfDay(day)) count -= k1 - k0;
  return count;
}

int Orvane28OfficialDrawSchedule::slotsOfDayUpTo(std::int64_t day, std::int64_t t) const {
  const auto grid = dayGrid(day);
  if (grid.regular) {
    if (t < grid.first) return 0;
    return static_cast<int>(std::min<Seconds>(kSlotsPerDay, (t - grid.first) / kCadence + 1));
  }
  // The grid times in order, a missing one standing at the transition that skips it, never decrease:
  // find the last one at or before t, then leave out the missing ones up to it.
  int low = 0;
  int high = kSlotsPerDay;  // grid times [0, low) are at or before t, [high, 402) after it
  while (low < high) {
    const int k = (low + high) / 2;
    if (timeOfDay(zone_, day, kFirstDraw + k * kCadence) <= t) {
      low = k + 1;
    } else {
      high = k;
    }
  }
  int count = low;
  for (const auto& [k0, k1] : missingSlotsOfDay(day)) count -= std::max(0, std::min(k1, low) - k0);
  return count;
}

std::optional<std::int64_t> Orvane28OfficialDrawSchedule::nthSlotOfDay(std::int64_t day, std::int64_t index) const {
  const auto grid = dayGrid(day);
  if (grid.regular) return grid.first + index * kCadence;
  auto k = index;
  for (const auto& [k0, k1] : missingSlotsOfDay(day)) {
    if (k >= k0) k += k1 - k0;
  }
  if (k < 0 || k >= kSlotsPerDay) return std::nullopt;
  return slotOfDay(day, static_cast<int>(k));
}

std::int64_t Orvane28OfficialDrawSchedule::slotsInDays(std::int64_t firstDay, std::int64_t endDay) const {
  std::int64_t total = 0;
  auto day = firstDay;
  while (day < endDay) {
    const auto grid = dayGrid(day);
    if (grid.regular) {
      // Every following day whose slots end before the offset changes is regular too.
      const auto more = (grid.offsetEnd - 1 - (grid.first + kDaySpan)) / kDay;
      const auto days = std::min<std::int64_t>(more + 1, endDay - day);
      total += kSlotsPerDay * days;
      day += days;
    } else {
      total += slotsOfDay(day);
      ++day;
    }
  }
  return total;
}

std::optional<std::int64_t> Orvane28OfficialDrawSchedule::slotsBetween(std::int64_t from, std::int64_t through) const {
  const auto fromDay = businessDayNumber(from);
  const auto throughDay = businessDayNumber(through);
  return slotsInDays(fromDay, throughDay) - slotsOfDayUpTo(fromDay, from) + slotsOfDayUpTo(throughDay, through);
}

// The slot with the given 1-based index in the sequence of slots that starts with the first slot of
// `day`; indices beyond the day continue into the next days, indices below 1 into the days before.
std::optional<kit::Instant> Orvane28OfficialDrawSchedule::slotByIndex(std::int64_t day, std::int64_t index) const {
  constexpr std::int64_t kLongJump = kSlotsPerDay * 8;
  while (true) {
    if (day < kMinDay || day > kMaxDay) return std::nullopt;
    if (index >= 1) {
      const int count = slotsOfDay(day);
      if (index <= count) {
        const auto slot = nthSlotOfDay(day, index - 1);
        if (!slot) return std::nullopt;
        return at(*slot);
      }
      if (index - count > kLongJump) {
        const auto days = (index - 1) / kSlotsPerDay - 1;  // cannot overshoot: no day has more slots
        if (days > kMaxDay - day) return std::nullopt;
        index -= slotsInDays(day, day + days);
        day += days;
        continue;
      }
      index -= count;
      ++day;
    } else {
      if (index < -kLongJump) {
        const auto days = -(index / kSlotsPerDay);
        if (days > day - kMinDay) return std::nullopt;
        index += slotsInDays(day - days, day);
        day -= days;
        continue;
      }
      --day;
      if (day < kMinDay) return std::nullopt;
      index += slotsOfDay(day);
    }
  }
}

std::optional<kit::Instant> Orvane28OfficialDrawSchedule::addingOfficialSlots(std::int64_t count, kit::Instant to) const {
  if (count == 0) return to;
  if (!inRange(to)) return std::nullopt;
  auto p = to;
  // Steps from an instant with a fraction keep it until a break or a clock change resets it.
  for (int step = 0; count != 0 && hasFraction(p); ++step) {
    if (step == kFractionalSteps) return std::nullopt;
    const auto next = count > 0 ? nextSlot(p) : previousSlot(p);
    if (!next) return std::nullopt;
    p = *next;
    count += count > 0 ? -1 : 1;
  }
  if (count == 0) return p;
  const auto s = whole(p);
  const auto day = businessDayNumber(s);
  // 1-based index, among the slots from the start of p's business day, of the last slot at or before p.
  std::int64_t index = slotsOfDayUpTo(day, s);
  std::int64_t target = 0;
  if (count > 0) {
    if (!checkedAdd(index, count, target)) return std::nullopt;
  } else {
    // The first step back lands on the slot before p, each further step one slot earlier.
    if (isOfficialSlot(p)) --index;
    if (!checkedAdd(index + 1, count, target)) return std::nullopt;
  }
  return slotByIndex(day, target);
}

// Number of official slots later than `from` and not later than `through`; when `through` is earlier,
// minus the number of backward steps from `from` that reach an instant not later than `through`.
std::optional<std::int64_t> Orvane28OfficialDrawSchedule::slotDelta(kit::Instant from, kit::Instant through) const {
  if (!inRange(from) || !inRange(through)) return std::nullopt;
  std::int64_t n = 0;
  auto p = from;
  if (through >= from) {
    for (int step = 0; hasFraction(p); ++step) {
      if (step == kFractionalSteps) return std::nullopt;
      const auto next = nextSlot(p);
      if (!next) return std::nullopt;
      if (*next > through) return n;
      p = *next;
      ++n;
    }
    const auto rest = slotsBetween(whole(p), whole(through));
    if (!rest) return std::nullopt;
    return n + *rest;
  }
  for (int step = 0; p > through && hasFraction(p); ++step) {
    if (step == kFractionalSteps) return std::nullopt;
    const auto previous = previousSlot(p);
    if (!previous) return std::nullopt;
    p = *previous;
    --n;
  }
  if (!(p > through)) return n;
  // From a whole p: one step per slot from the one before p down to the last slot at or before `through`.
  const auto between = slotsBetween(whole(through), whole(p));
  if (!between) return std::nullopt;
  return n - (*between - (isOfficialSlot(p) ? 1 : 0) + 1);
}

// ---- the slot at an instant ----------------------------------------------------------------------

Orvane28OfficialDrawSlot Orvane28OfficialDrawSchedule::slot(kit::Instant t,
                                                            const std::optional<Orvane28OfficialPeriodAnchor>& anchor) const {
  Orvane28OfficialDrawSlot unanchored;
  unanchored.utcOffsetSeconds = utcOffsetSeconds(t);
  const bool repeatedHour = isDaylightFallbackRepeatedHour(t);
  const bool inBreak = isOfficialBreak(t);
  const auto resumeAfterRepeatedHour = repeatedHour ? daylightFallbackResume(t) : std::nullopt;
  if (repeatedHour || inBreak) {
    unanchored.phase = Orvane28OfficialDrawPhase::officialBreak;
    unanchored.nextResumeAt = repeatedHour ? resumeAfterRepeatedHour : nextResume(t);
  }
  if (!anchor) return unanchored;

  const auto delta = slotDelta(anchor->scheduledOpenAt, t);
  if (!delta) return unanchored;
  std::int64_t mostRecent = 0;  // period of the most recent slot at or before t
  std::int64_t current = 0;
  std::int64_t next = 0;
  if (!checkedAdd(anchor->period, *delta, mostRecent) || !checkedAdd(mostRecent, 1, current) ||
      !checkedAdd(current, 1, next)) {
    return unanchored;
  }
  auto numbered = [&](Orvane28OfficialDrawPhase phase, std::optional<kit::Instant> scheduled,
                      std::optional<kit::Instant> resume) {
    if (!scheduled) return unanchored;
    Orvane28OfficialDrawSlot slot;
    slot.phase = phase;
    slot.currentPeriod = periodText(current);
    slot.nextPeriod = periodText(next);
    slot.scheduledOpenAt = scheduled;
    slot.nextResumeAt = resume;
    slot.utcOffsetSeconds = unanchored.utcOffsetSeconds;
    return slot;
  };

  if (repeatedHour) {
    return numbered(Orvane28OfficialDrawPhase::officialBreak, resumeAfterRepeatedHour, resumeAfterRepeatedHour);
  }
  const auto resume = nextResume(t);
  if (resume && resume->plus(-cadenceSeconds) <= t && t < *resume) {
    return numbered(Orvane28OfficialDrawPhase::running, resume, std::nullopt);
  }
  if (inBreak) return numbered(Orvane28OfficialDrawPhase::officialBreak, resume, resume);
  const auto latest = addingOfficialSlots(*delta, anchor->scheduledOpenAt);
  return numbered(Orvane28OfficialDrawPhase::running, latest ? addingOfficialSlots(1, *latest) : std::nullopt,
                  std::nullopt);
}

}  // namespace orv::foundation
