// The schedule over zone files compiled at test time from Vancouver's rules as tzdata 2025b has them,
// in both builds: "fat" files list transitions up to 2037, "slim" ones only up to 2007, and the
// footer rule must give every later clock change.
#include <date/date.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "foundation/Orvane28OfficialDrawClockError.h"
#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "support/TempDir.h"
#include "support/ZoneFiles.h"

namespace orv::foundation {
namespace {

using kit::Instant;
using test::ZoneFolder;

Instant utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  const auto day = date::sys_days{date::year{y} / date::month{m} / date::day{d}}.time_since_epoch().count();
  return Instant{static_cast<double>(static_cast<std::int64_t>(day) * 86400 + hh * 3600 + mm * 60 + ss)};
}

struct Build {
  const char* name;
  ZoneFolder::Build build;
  friend void PrintTo(const Build& build, std::ostream* out) { *out << build.name; }
};

class ScheduleOverZoneFilesTest : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    folder_.emplace(test::kVancouverZoneSource, GetParam().build);
    test::ScopedTzdir tzdir(folder_->path());
    schedule_.emplace();
  }
  const Orvane28OfficialDrawSchedule& schedule() const { return *schedule_; }

 private:
  std::optional<ZoneFolder> folder_;
  std::optional<Orvane28OfficialDrawSchedule> schedule_;
};

TEST_P(ScheduleOverZoneFilesTest, SpringForwardAndFallBackDaysInsideAndPastTheListedYears) {
  struct Case {
    const char* day;
    int slots;
  };
  for (const auto& c :
       {Case{"2024-03-09", 385}, Case{"2024-11-02", 402}, Case{"2024-07-01", 402}, Case{"2038-03-13", 385},
        Case{"2038-11-06", 402}, Case{"2040-03-10", 385}, Case{"2040-11-03", 402}, Case{"2040-07-01", 402},
        Case{"2161-03-07", 385}, Case{"9999-03-13", 385}}) {
    EXPECT_EQ(schedule().businessDaySlotCount(c.day), c.slots) << c.day;
  }
}

TEST_P(ScheduleOverZoneFilesTest, FirstDrawsAtFourThirtyThreeVancouverTime) {
  EXPECT_EQ(schedule().businessDayFirstDraw("2024-03-09"), utc(2024, 3, 9, 12, 33, 0));   // PST
  EXPECT_EQ(schedule().businessDayFirstDraw("2024-03-10"), utc(2024, 3, 10, 11, 33, 0));  // PDT
  EXPECT_EQ(schedule().businessDayFirstDraw("2038-07-01"), utc(2038, 7, 1, 11, 33, 0));
  EXPECT_EQ(schedule().businessDayFirstDraw("2040-12-01"), utc(2040, 12, 1, 12, 33, 0));
  EXPECT_EQ(schedule().businessDay(utc(2040, 7, 1, 10, 59, 59)), "2040-06-30");  // 03:59:59 PDT
  EXPECT_EQ(schedule().businessDay(utc(2040, 7, 1, 11, 0, 0)), "2040-07-01");
  EXPECT_EQ(schedule().utcOffsetSeconds(utc(2040, 7, 1, 11, 0, 0)), -25200);
  EXPECT_TRUE(schedule().isDaylightFallbackRepeatedHour(utc(2040, 11, 4, 9, 30, 0)));
  EXPECT_EQ(schedule().nextSlot(utc(2040, 3, 11, 9, 57, 30)),
            utc(2040, 3, 11, 10, 0, 30));  // 01:57:30 → 03:00:30
}

// Anchor P at 04:33:00 of a summer day D past the listed years: P + 402 is current at 03:56:30 of D + 1.
TEST_P(ScheduleOverZoneFilesTest, PeriodsCountedFromAnAnchorPastTheListedYears) {
  const auto anchorAt = utc(2040, 7, 10, 11, 33, 0);  // 04:33:00 PDT
  const Orvane28OfficialPeriodAnchor anchor{5'000'000, anchorAt, anchorAt};
  const auto lastSlot = utc(2040, 7, 11, 10, 56, 30);  // 03:56:30 PDT of D + 1
  const auto slot = schedule().slot(lastSlot, anchor);
  EXPECT_EQ(slot.phase, Orvane28OfficialDrawPhase::running);
  EXPECT_EQ(slot.currentPeriod, "5000402");
  EXPECT_EQ(slot.scheduledOpenAt, utc(2040, 7, 11, 11, 33, 0));
  EXPECT_EQ(slot.utcOffsetSeconds, -25200);
  EXPECT_EQ(schedule().addingOfficialSlots(402, anchorAt), utc(2040, 7, 11, 11, 33, 0));
  EXPECT_EQ(schedule().addingOfficialSlots(401, anchorAt), lastSlot);
  // A spring-forward day between anchor and instant counts 385.
  const auto march = utc(2040, 3, 10, 12, 33, 0);  // 04:33:00 PST, the business day of the clock change
  EXPECT_EQ(schedule().addingOfficialSlots(385, march), utc(2040, 3, 11, 11, 33, 0));
}

INSTANTIATE_TEST_SUITE_P(Builds, ScheduleOverZoneFilesTest,
                         ::testing::Values(Build{"fat", ZoneFolder::Build::fat},
                                           Build{"slim", ZoneFolder::Build::slim}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduleZoneDataTest, MissingOrMalformedZoneFileRefusesTheSchedule) {
  test::TempDir dir;
  {
    test::ScopedTzdir tzdir(dir.path());
    EXPECT_THROW(Orvane28OfficialDrawSchedule(), Orvane28OfficialDrawClockException);
  }
  std::filesystem::create_directories(dir.path() / "America");
  std::ofstream(dir.path() / "America" / "Vancouver", std::ios::binary) << "TZif2 but nothing else";
  test::ScopedTzdir tzdir(dir.path());
  try {
    Orvane28OfficialDrawSchedule schedule;
    ADD_FAILURE() << "a schedule over a malformed zone file";
  } catch (const Orvane28OfficialDrawClockException& error) {
    EXPECT_EQ(error.error(), Orvane28OfficialDrawClockError::unsupportedTimeZone);
  }
}

}  // namespace
}  // namespace orv::foundation
