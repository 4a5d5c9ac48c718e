#include "foundation/Orvane28OfficialDrawSchedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/Orvane28OfficialDrawClockError.h"
#include "foundation/VancouverTime.h"

namespace orv::foundation {
namespace {

using kit::Instant;
using test::vancouver;
using Phase = Orvane28OfficialDrawPhase;

const Orvane28OfficialDrawSchedule& schedule() {
  static const Orvane28OfficialDrawSchedule value;
  return value;
}

// An ordinary business day in winter time, and the two clock-change nights of 2024.
Instant jan5(int h, int m, double s) { return vancouver(2024, 1, 5, h, m, s); }
Instant jan6(int h, int m, double s) { return vancouver(2024, 1, 6, h, m, s); }
Instant mar10(int h, int m, double s) { return vancouver(2024, 3, 10, h, m, s); }
Instant nov3(int h, int m, double s) { return vancouver(2024, 11, 3, h, m, s); }
Instant nov3SecondPass(int h, int m, double s) { return vancouver(2024, 11, 3, h, m, s, kit::TimeZone::Choose::latest); }

// ---- the rules stepped one slot at a time, as the calendar defines them ----------------------------

std::optional<std::int64_t> walkedDelta(Instant from, Instant through) {
  std::int64_t n = 0;
  auto p = from;
  if (through >= from) {
    while (true) {
      const auto q = schedule().nextSlot(p);
      if (!q) return std::nullopt;
      if (*q > through) return n;
      p = *q;
      ++n;
    }
  }
  while (p > through) {
    const auto q = schedule().previousSlot(p);
    if (!q) return std::nullopt;
    p = *q;
    --n;
  }
  return n;
}

std::optional<Instant> walkedAdd(std::int64_t n, Instant t) {
  std::optional<Instant> p = t;
  for (; n > 0 && p; --n) p = schedule().nextSlot(*p);
  for (; n < 0 && p; ++n) p = schedule().previousSlot(*p);
  return p;
}

Orvane28OfficialDrawSlot walkedSlot(Instant t, const Orvane28OfficialPeriodAnchor& anchor) {
  const auto& s = schedule();
  Orvane28OfficialDrawSlot slot;
  slot.utcOffsetSeconds = s.utcOffsetSeconds(t);
  const auto delta = *walkedDelta(anchor.scheduledOpenAt, t);
  const auto c = anchor.period + delta;
  slot.currentPeriod = std::to_string(c + 1);
  slot.nextPeriod = std::to_string(c + 2);
  if (s.isDaylightFallbackRepeatedHour(t)) {
    slot.phase = Phase::officialBreak;
    slot.scheduledOpenAt = slot.nextResumeAt = s.daylightFallbackResume(t);
    return slot;
  }
  const auto resume = *s.nextResume(t);
  if (resume.plus(-210) <= t && t < resume) {
    slot.phase = Phase::running;
    slot.scheduledOpenAt = resume;
  } else if (s.isOfficialBreak(t)) {
    slot.phase = Phase::officialBreak;
    slot.scheduledOpenAt = slot.nextResumeAt = resume;
  } else {
    slot.phase = Phase::running;
    slot.scheduledOpenAt = walkedAdd(1, *walkedAdd(delta, anchor.scheduledOpenAt));
  }
  return slot;
}

// ---- classification ------------------------------------------------------------------------------

TEST(OfficialDrawScheduleTest, ClassifiesTheWallClockGrid) {
  struct Case {
    Instant t;
    bool slot, inBreak, awaiting;
  };
  const Case cases[] = {
      {jan5(4, 33, 0), true, false, false},   {jan5(4, 36, 30), true, false, false},
      {jan5(4, 35, 0), false, false, false},  {jan5(4, 36, 30.5), true, false, false},
      {jan6(3, 56, 30), true, false, false},  {jan6(3, 59, 59), false, false, false},
      {jan6(4, 0, 0), false, true, false},    {jan6(4, 29, 59), false, true, false},
      {jan6(4, 30, 0), false, false, true},   {jan6(4, 31, 30), false, false, true},
      {jan6(4, 32, 59), false, false, true},  {jan6(4, 33, 0), true, false, false},
      {jan5(0, 0, 0), false, false, false},   {jan5(0, 2, 0), true, false, false},   {jan5(0, 1, 30), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t.secondsSince1970);
    EXPECT_EQ(schedule().isOfficialSlot(c.t), c.slot);
    EXPECT_EQ(schedule().isOfficialBreak(c.t), c.inBreak);
    EXPECT_EQ(schedule().isAwaitingFirstDraw(c.t), c.awaiting);
  }
}

TEST(OfficialDrawScheduleTest, StepsBetweenSlots) {
  const auto& s = schedule();
  EXPECT_EQ(s.nextSlot(jan6(3, 56, 30)), jan6(4, 33, 0));
  EXPECT_EQ(s.nextSlot(jan5(4, 33, 0)), jan5(4, 36, 30));
  EXPECT_EQ(s.nextSlot(jan5(4, 34, 0)), jan5(4, 36, 30));
  EXPECT_EQ(s.nextSlot(jan6(4, 12, 34)), jan6(4, 33, 0));
  EXPECT_EQ(s.nextSlot(jan5(4, 36, 30.5)), jan5(4, 40, 0.5));
  EXPECT_EQ(s.previousSlot(jan6(4, 33, 0)), jan6(3, 56, 30));
  EXPECT_EQ(s.mostRecentOfficialSlot(jan6(4, 20, 0)), jan6(3, 56, 30));
  EXPECT_EQ(s.mostRecentOfficialSlot(jan5(4, 36, 30)), jan5(4, 36, 30));
  EXPECT_EQ(s.mostRecentOfficialSlot(jan5(4, 37, 0.25)), jan5(4, 36, 30.25));
  EXPECT_EQ(s.addingOfficialSlots(402, jan5(4, 33, 0)), jan6(4, 33, 0));
  EXPECT_EQ(s.addingOfficialSlots(-1, jan5(4, 33, 0)), jan5(3, 56, 30));
  EXPECT_EQ(s.addingOfficialSlots(0, jan5(4, 35, 0)), jan5(4, 35, 0));
  EXPECT_EQ(s.nextResume(jan6(4, 32, 59)), jan6(4, 33, 0));
  EXPECT_EQ(s.nextResume(jan5(4, 33, 0)), jan6(4, 33, 0));
  EXPECT_EQ(s.nextOfficialPauseStart(jan6(4, 0, 0)), vancouver(2024, 1, 7, 4, 0, 0));
  EXPECT_EQ(s.nextOfficialPauseStart(jan6(3, 0, 0)), jan6(4, 0, 0));
}

TEST(OfficialDrawScheduleTest, SpringForwardNightLosesSeventeenSlots) {
  const auto& s = schedule();
  const auto before = mar10(1, 57, 30);
  const auto after = mar10(3, 0, 30);
  EXPECT_EQ(s.nextSlot(before), after);
  EXPECT_EQ(after.secondsSince(before), 180);
  EXPECT_EQ(s.previousSlot(after), before);
  EXPECT_EQ(s.businessDaySlotCount("2024-03-09"), 385);
  EXPECT_EQ(s.utcOffsetSeconds(after) - s.utcOffsetSeconds(before), 3600);
}

TEST(OfficialDrawScheduleTest, FallBackNightKeepsTheFirstPassOnly) {
  const auto& s = schedule();
  const auto firstPass = nov3(1, 57, 30);
  const auto resume = nov3(2, 1, 0);
  EXPECT_TRUE(s.isOfficialSlot(nov3(1, 1, 30)));
  EXPECT_TRUE(s.isOfficialSlot(firstPass));
  EXPECT_FALSE(s.isDaylightFallbackRepeatedHour(nov3(1, 59, 59)));
  for (const auto t : {nov3SecondPass(1, 0, 0), nov3SecondPass(1, 1, 30), nov3SecondPass(1, 59, 59)}) {
    EXPECT_TRUE(s.isDaylightFallbackRepeatedHour(t));
    EXPECT_FALSE(s.isOfficialSlot(t));
  }
  EXPECT_FALSE(s.isDaylightFallbackRepeatedHour(resume));
  EXPECT_EQ(s.nextSlot(firstPass), resume);
  EXPECT_EQ(s.previousSlot(resume), firstPass);
  EXPECT_EQ(s.daylightFallbackResume(nov3SecondPass(1, 20, 0)), resume);
  EXPECT_EQ(s.daylightFallbackEnd(nov3SecondPass(1, 20, 0)), nov3(2, 0, 0));
  EXPECT_EQ(s.nextOfficialPauseStart(nov3(0, 30, 0)), nov3SecondPass(1, 0, 0));
  EXPECT_EQ(s.nextOfficialPauseStart(nov3SecondPass(1, 30, 0)), nov3(4, 0, 0));
  EXPECT_EQ(s.businessDaySlotCount("2024-11-02"), 402);
}

TEST(OfficialDrawScheduleTest, SlotCountsMatchTheStepwiseWalk) {
  // Besides 2024 and 2025: the end of local mean time (a 748-second jump at midnight), war time and
  // the end of 1945's peace time, with clock changes at other hours and offsets.
  for (const char* day : {"2024-01-05", "2024-03-09", "2024-11-02", "2025-03-08", "2025-11-01", "1883-12-31",
                          "1918-04-13", "1942-02-08", "1945-08-14", "1945-09-29"}) {
    SCOPED_TRACE(day);
    const auto first = schedule().businessDayFirstDraw(day);
    const auto last = schedule().businessDayLastDraw(day);
    ASSERT_TRUE(first && last);
    int walked = 1;
    for (auto c = *first; (c = *schedule().nextSlot(c)) <= *last;) ++walked;
    EXPECT_EQ(schedule().businessDaySlotCount(day), walked);
  }
}

TEST(OfficialDrawScheduleTest, BusinessDays) {
  const auto& s = schedule();
  EXPECT_EQ(s.businessDay(vancouver(2024, 3, 2, 3, 59, 59)), "2024-03-01");
  EXPECT_EQ(s.businessDay(vancouver(2024, 3, 2, 4, 0, 0)), "2024-03-02");
  EXPECT_EQ(s.businessDay(vancouver(2024, 3, 1, 3, 0, 0)), "2024-02-29");
  EXPECT_EQ(s.businessDay(vancouver(2024, 1, 1, 3, 59, 59.9)), "2023-12-31");
  EXPECT_EQ(s.businessDay(nov3SecondPass(1, 30, 0)), "2024-11-02");
  EXPECT_EQ(s.businessDayFirstDraw("2024-01-05"), jan5(4, 33, 0));
  EXPECT_EQ(s.businessDayLastDraw("2024-01-05"), jan6(3, 56, 30));
  for (const char* bad : {"2024-01", "x-y-z", "", "2024-02-30", "2024-13-01", "2024-01-05-07"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(s.businessDayFirstDraw(bad));
    EXPECT_FALSE(s.businessDayLastDraw(bad));
    EXPECT_EQ(s.businessDaySlotCount(bad), 0);
  }
}

TEST(OfficialDrawScheduleTest, InstantsOutsideTheCalendarHaveNoSlot) {
  const auto& s = schedule();
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                           -1e300}) {
    const Instant t{bad};
    EXPECT_FALSE(s.isOfficialSlot(t));
    EXPECT_FALSE(s.nextSlot(t));
    EXPECT_FALSE(s.previousSlot(t));
    EXPECT_FALSE(s.addingOfficialSlots(1, t));
    EXPECT_EQ(s.businessDay(t), "0000-00-00");
    const auto slot = s.slot(t, Orvane28OfficialPeriodAnchor{1000, jan5(4, 33, 0), jan5(4, 33, 0)});
    EXPECT_EQ(slot.phase, Phase::awaitingAnchor);
    EXPECT_FALSE(slot.currentPeriod);
  }
  EXPECT_FALSE(s.addingOfficialSlots(std::numeric_limits<std::int64_t>::max(), jan5(4, 33, 0)));
  EXPECT_FALSE(s.addingOfficialSlots(std::numeric_limits<std::int64_t>::min(), jan5(4, 33, 0)));
  EXPECT_FALSE(s.addingOfficialSlots(-1, vancouver(1, 1, 1, 12, 0, 0)));
}

struct MissingZone : Orvane28OfficialDrawSchedule {
  MissingZone() : Orvane28OfficialDrawSchedule("Nowhere/Atlantis") {}
};

TEST(OfficialDrawScheduleTest, MissingZoneDataIsUnsupported) {
  try {
    MissingZone schedule;
    FAIL() << "built a schedule without zone data";
  } catch (const Orvane28OfficialDrawClockException& e) {
    EXPECT_EQ(e.error(), Orvane28OfficialDrawClockError::unsupportedTimeZone);
    EXPECT_EQ(e.code(), "unsupportedTimeZone");
  }
}

// ---- adding slots and the slot at an instant --------------------------------------------------------

TEST(OfficialDrawScheduleTest, AddingSlotsMatchesStepwiseWalk) {
  const Instant starts[] = {jan5(4, 33, 0),         jan5(4, 35, 0.75),        mar10(0, 10, 0.5),
                            vancouver(2024, 3, 9, 20, 0, 0), nov3(1, 20, 0), nov3SecondPass(1, 20, 0.25),
                            vancouver(2024, 11, 2, 23, 3, 0.5), jan6(4, 10, 0)};
  for (const auto start : starts) {
    SCOPED_TRACE(start.secondsSince1970);
    for (const int direction : {1, -1}) {
      auto walked = start;
      for (int n = 1; n <= 900; ++n) {
        walked = direction > 0 ? *schedule().nextSlot(walked) : *schedule().previousSlot(walked);
        ASSERT_EQ(schedule().addingOfficialSlots(direction * n, start), walked) << n * direction;
      }
    }
  }
}

TEST(OfficialDrawScheduleTest, SlotAtAnInstantAnchoredOnAnOrdinaryDay) {
  const std::int64_t p = 5'000'000;
  const Orvane28OfficialPeriodAnchor anchor{p, jan5(4, 33, 0), jan5(4, 40, 0)};
  struct Case {
    Instant t;
    Phase phase;
    std::int64_t current;
    Instant scheduled;
    std::optional<Instant> resume;
  };
  const Case cases[] = {
      {jan5(4, 33, 0), Phase::running, p + 1, jan5(4, 36, 30), {}},
      {jan5(4, 36, 29.9), Phase::running, p + 1, jan5(4, 36, 30), {}},
      {jan5(4, 36, 30), Phase::running, p + 2, jan5(4, 40, 0), {}},
      {jan5(4, 32, 59), Phase::running, p, jan5(4, 33, 0), {}},
      {jan6(3, 56, 30), Phase::running, p + 402, jan6(4, 33, 0), {}},
      {jan6(4, 0, 0), Phase::officialBreak, p + 402, jan6(4, 33, 0), jan6(4, 33, 0)},
      {jan6(4, 29, 29), Phase::officialBreak, p + 402, jan6(4, 33, 0), jan6(4, 33, 0)},
      {jan6(4, 29, 30), Phase::running, p + 402, jan6(4, 33, 0), {}},
      {jan6(4, 31, 0), Phase::running, p + 402, jan6(4, 33, 0), {}},
      {jan6(4, 33, 0), Phase::running, p + 403, jan6(4, 36, 30), {}},
      {jan5(4, 0, 0), Phase::officialBreak, p, jan5(4, 33, 0), jan5(4, 33, 0)},
      {vancouver(2024, 1, 4, 4, 33, 0), Phase::running, p - 401, vancouver(2024, 1, 4, 4, 36, 30), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t.secondsSince1970);
    const auto slot = schedule().slot(c.t, anchor);
    EXPECT_EQ(slot.phase, c.phase);
    EXPECT_EQ(slot.currentPeriod, std::to_string(c.current));
    EXPECT_EQ(slot.nextPeriod, std::to_string(c.current + 1));
    EXPECT_EQ(slot.scheduledOpenAt, c.scheduled);
    EXPECT_EQ(slot.nextResumeAt, c.resume);
    EXPECT_EQ(slot.utcOffsetSeconds, schedule().utcOffsetSeconds(c.t));
  }
}

TEST(OfficialDrawScheduleTest, SlotAtAnInstantAcrossClockChanges) {
  const Orvane28OfficialPeriodAnchor spring{1000, vancouver(2024, 3, 9, 4, 33, 0), {}};
  const auto lastWinterSlot = *walkedDelta(spring.scheduledOpenAt, mar10(1, 57, 30));
  auto slot = schedule().slot(mar10(1, 58, 0), spring);
  EXPECT_EQ(slot.phase, Phase::running);
  EXPECT_EQ(slot.currentPeriod, std::to_string(1000 + lastWinterSlot + 1));
  EXPECT_EQ(slot.scheduledOpenAt, mar10(3, 0, 30));
  EXPECT_EQ(schedule().slot(mar10(3, 0, 30), spring).utcOffsetSeconds - slot.utcOffsetSeconds, 3600);

  const Orvane28OfficialPeriodAnchor fall{2000, vancouver(2024, 11, 2, 4, 33, 0), {}};
  const auto resumeSlot = *walkedDelta(fall.scheduledOpenAt, nov3(2, 1, 0));
  slot = schedule().slot(nov3SecondPass(1, 30, 0), fall);
  EXPECT_EQ(slot.phase, Phase::officialBreak);
  EXPECT_EQ(slot.currentPeriod, std::to_string(2000 + resumeSlot));
  EXPECT_EQ(slot.scheduledOpenAt, nov3(2, 1, 0));
  EXPECT_EQ(slot.nextResumeAt, nov3(2, 1, 0));
  EXPECT_EQ(slot.utcOffsetSeconds, schedule().utcOffsetSeconds(nov3(4, 0, 0)));
  EXPECT_LT(slot.utcOffsetSeconds, schedule().utcOffsetSeconds(nov3(1, 30, 0)));
}

TEST(OfficialDrawScheduleTest, SlotAtAnInstantWithoutAnAnchor) {
  auto slot = schedule().slot(jan5(10, 0, 0), std::nullopt);
  EXPECT_EQ(slot, (Orvane28OfficialDrawSlot{Phase::awaitingAnchor, {}, {}, {}, {}, slot.utcOffsetSeconds}));
  slot = schedule().slot(jan6(4, 10, 0), std::nullopt);
  EXPECT_EQ(slot.phase, Phase::officialBreak);
  EXPECT_EQ(slot.nextResumeAt, jan6(4, 33, 0));
  slot = schedule().slot(jan6(4, 31, 0), std::nullopt);
  EXPECT_EQ(slot.phase, Phase::awaitingAnchor);
  EXPECT_FALSE(slot.nextResumeAt);
  slot = schedule().slot(nov3SecondPass(1, 20, 0), std::nullopt);
  EXPECT_EQ(slot.phase, Phase::officialBreak);
  EXPECT_EQ(slot.nextResumeAt, nov3(2, 1, 0));
  EXPECT_FALSE(slot.currentPeriod);
}

TEST(OfficialDrawScheduleTest, PeriodsCountAcrossAYearAndBelowZero) {
  const Orvane28OfficialPeriodAnchor anchor{10, jan5(4, 33, 0), {}};
  // 2024 is a leap year, and its spring-forward night loses 17 slots.
  const auto slot = schedule().slot(vancouver(2025, 1, 5, 4, 33, 0), anchor);
  EXPECT_EQ(slot.currentPeriod, std::to_string(10 + 366 * 402 - 17 + 1));
  EXPECT_EQ(slot.scheduledOpenAt, vancouver(2025, 1, 5, 4, 36, 30));
  // Four slots before an anchor of period 1 (03:46:00, 03:49:30, 03:53:00, 03:56:30).
  const auto before = schedule().slot(jan5(3, 46, 0), Orvane28OfficialPeriodAnchor{1, jan5(4, 33, 0), {}});
  EXPECT_EQ(before.currentPeriod, "-2");
  EXPECT_EQ(before.nextPeriod, "-1");
}

TEST(OfficialDrawScheduleTest, PeriodsThatLeaveTheRangeGiveNoNumbers) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  const Orvane28OfficialPeriodAnchor anchor{max - 3, jan5(4, 33, 0), {}};
  EXPECT_EQ(schedule().slot(jan5(4, 33, 0), anchor).nextPeriod, std::to_string(max - 1));
  EXPECT_EQ(schedule().slot(jan5(4, 36, 30), anchor).nextPeriod, std::to_string(max));
  const auto beyond = schedule().slot(jan5(4, 40, 0), anchor);
  EXPECT_EQ(beyond.phase, Phase::awaitingAnchor);
  EXPECT_FALSE(beyond.currentPeriod);
  EXPECT_FALSE(beyond.scheduledOpenAt);
}

// Periods far from the anchor, counted in long jumps, agree with the sum of the business days' slots,
// back to local mean time and forward past the latest known clock change.
TEST(OfficialDrawScheduleTest, FarPeriodsAgreeWithTheBusinessDaysSlotCounts) {
  const auto& s = schedule();
  const Orvane28OfficialPeriodAnchor anchor{5'000'000'000'000, jan5(4, 33, 0), {}};
  const auto anchorDay = date::local_days{date::year{2024} / 1 / 5};
  struct Case {
    int year;
    unsigned month, day;
  };
  for (const auto [year, month, day] :
       {Case{1883, 12, 30}, Case{1918, 4, 14}, Case{1945, 9, 30}, Case{1987, 4, 5}, Case{2024, 1, 4}, Case{2024, 1, 6},
        Case{2030, 7, 1}}) {
    const auto local = date::local_days{date::year{year} / month / day};
    SCOPED_TRACE(date::format("%F", local));
    const bool before = local < anchorDay;
    std::int64_t slots = 0;  // official slots of the business days between the two days
    for (auto d = std::min(local, anchorDay); d < std::max(local, anchorDay); d += date::days{1}) {
      slots += s.businessDaySlotCount(date::format("%F", d));
    }
    const auto first = vancouver(year, month, day, 4, 33, 0);
    const auto drawn = before ? anchor.period - slots : anchor.period + slots;  // the period drawn at `first`
    for (const auto [offset, current] : {std::pair{-1.0, drawn}, {-0.5, drawn}, {0.0, drawn + 1}, {0.5, drawn + 1}}) {
      EXPECT_EQ(s.slot(first.plus(offset), anchor).currentPeriod, std::to_string(current)) << offset;
    }
    EXPECT_EQ(s.addingOfficialSlots(drawn - anchor.period, anchor.scheduledOpenAt), first);
    EXPECT_EQ(s.addingOfficialSlots(anchor.period - drawn, first), anchor.scheduledOpenAt);
  }
}

// The counted slots agree with walking the calendar one slot at a time, around breaks and clock changes,
// from whole, fractional, off-grid and later anchors.
TEST(OfficialDrawScheduleTest, SlotAtAnInstantMatchesStepwiseWalk) {
  struct Window {
    Instant from, to;
  };
  const Window windows[] = {{jan5(22, 0, 0), jan6(6, 0, 0)},
                            {vancouver(2024, 3, 9, 22, 0, 0), mar10(6, 0, 0)},
                            {vancouver(2024, 11, 2, 22, 0, 0), nov3(6, 0, 0)}};
  for (const auto& w : windows) {
    std::vector<Orvane28OfficialPeriodAnchor> anchors = {
        {100, w.from.plus(-(22 * 3600.0) + 4 * 3600 + 33 * 60), {}},    // 04:33:00 of the day before
        {200, w.from.plus(180 + 0.25), {}},                            // 22:03:00.25, a slot with a fraction
        {250, *schedule().mostRecentOfficialSlot(w.to.plus(-3600)), {}},  // after many of the instants
        // Not slots: counting starts from the instant itself.
        {300, w.from.plus(3600 + 7), {}},                              // 23:00:07, off the grid
        {500, w.to.plus(-(6 * 3600.0) + 4 * 3600 + 10 * 60 + 13), {}},  // 04:10:13, in the break
        {600, w.to.plus(-(6 * 3600.0) + 4 * 3600 + 31 * 60 + 30), {}},  // 04:31:30, in the awaiting window
    };
    if (schedule().isDaylightFallbackRepeatedHour(nov3SecondPass(1, 20, 0)) && w.to == nov3(6, 0, 0)) {
      anchors.push_back({700, nov3SecondPass(1, 20, 0.5), {}});
    }
    for (const auto& anchor : anchors) {
      ASSERT_EQ(schedule().isOfficialSlot(anchor.scheduledOpenAt), anchor.period < 300);
      for (auto t = w.from; t < w.to; t = t.plus(127.3)) {
        SCOPED_TRACE(testing::Message() << anchor.period << " at " << t.secondsSince1970);
        ASSERT_EQ(schedule().slot(t, anchor), walkedSlot(t, anchor));
      }
    }
  }
}

}  // namespace
}  // namespace orv::foundation
