#include "kit/TimeZone.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/ZoneFiles.h"

namespace orv::kit {
namespace {

using test::ZoneFolder;
using Kind = TimeZone::LocalTime::Kind;

std::int64_t utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  const auto day = date::sys_days{date::year{y} / date::month{m} / date::day{d}};
  return static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + hh * 3600 + mm * 60 + ss;
}

// Wall-clock seconds since 1970-01-01 00:00:00 of a local date and time.
std::int64_t wall(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return utc(y, m, d, hh, mm, ss);
}

// Zones whose footers cover the rule shapes: month-week-day dates, a negative time (Nuuk), Julian
// dates with a negative time (Test/Julian), and daylight saving across the new year (Test/Sydney).
constexpr std::string_view kRuleZoo = R"(
Rule EU 1977 1980 - Apr Sun>=1 1:00u 1:00 S
Rule EU 1977 1995 - Sep lastSun 1:00u 0 -
Rule EU 1981 max - Mar lastSun 1:00u 1:00 S
Rule EU 1996 max - Oct lastSun 1:00u 0 -
Zone Test/Nuuk -3:26:56 - LMT 1916 Jul 28
	-2:00 - -02 1980 Apr 6 2:00
	-2:00 EU -02/-01
Rule JR 1990 max - Mar 1 1:00u 1:00 D
Rule JR 1990 max - Oct 1 1:00u 0 S
Zone Test/Julian -1:00 - XST 1980
	-2:00 JR X%sT
Rule AU 2008 max - Apr Sun>=1 2:00s 0 S
Rule AU 2008 max - Oct Sun>=1 2:00s 1:00 D
Zone Test/Sydney 10:04:52 - LMT 1895 Feb
	10:00 AU AE%sT
)";

std::string allZones() { return std::string(test::kVancouverZoneSource) + std::string(kRuleZoo); }

class ZoneFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fat_ = new ZoneFolder(allZones(), ZoneFolder::Build::fat);
    slim_ = new ZoneFolder(allZones(), ZoneFolder::Build::slim);
  }
  static void TearDownTestSuite() {
    delete fat_;
    delete slim_;
  }
  static ZoneFolder* fat_;
  static ZoneFolder* slim_;
};
ZoneFolder* ZoneFilesTest::fat_ = nullptr;
ZoneFolder* ZoneFilesTest::slim_ = nullptr;

TEST(PosixTimeZoneRuleTest, ReadsTheRuleShapesZoneFilesUse) {
  using DateKind = PosixTimeZoneRule::Date::Kind;
  const auto vancouver = PosixTimeZoneRule::parse("PST8PDT,M3.2.0,M11.1.0");
  ASSERT_TRUE(vancouver);
  EXPECT_EQ(vancouver->standardName, "PST");
  EXPECT_EQ(vancouver->standardOffsetSeconds, -8 * 3600);
  EXPECT_EQ(vancouver->daylightName, "PDT");
  EXPECT_EQ(vancouver->daylightOffsetSeconds, -7 * 3600);
  EXPECT_EQ(vancouver->start.kind, DateKind::monthWeekDay);
  EXPECT_EQ(vancouver->start.month, 3);
  EXPECT_EQ(vancouver->start.week, 2);
  EXPECT_EQ(vancouver->start.weekday, 0);
  EXPECT_EQ(vancouver->start.secondsOfDay, 7200);
  EXPECT_EQ(vancouver->end.month, 11);

  const auto nuuk = PosixTimeZoneRule::parse("<-02>2<-01>,M3.5.0/-1,M10.5.0/0");
  ASSERT_TRUE(nuuk);
  EXPECT_EQ(nuuk->standardName, "-02");
  EXPECT_EQ(nuuk->daylightOffsetSeconds, -3600);
  EXPECT_EQ(nuuk->start.secondsOfDay, -3600);
  EXPECT_EQ(nuuk->end.secondsOfDay, 0);

  const auto julian = PosixTimeZoneRule::parse("XST2XDT,J60/-1,J274/0");
  ASSERT_TRUE(julian);
  EXPECT_EQ(julian->start.kind, DateKind::julianNoLeap);
  EXPECT_EQ(julian->start.day, 60);

  const auto allYear = PosixTimeZoneRule::parse("XXX3EDT4,0/0,J365/25");
  ASSERT_TRUE(allYear);
  EXPECT_EQ(allYear->start.kind, DateKind::dayOfYear);
  EXPECT_EQ(allYear->end.secondsOfDay, 25 * 3600);
  EXPECT_EQ(allYear->daylightOffsetSeconds, -4 * 3600);

  const auto fixed = PosixTimeZoneRule::parse("<+0530>-5:30");
  ASSERT_TRUE(fixed);
  EXPECT_FALSE(fixed->hasDaylightSaving());
  EXPECT_EQ(fixed->standardOffsetSeconds, 5 * 3600 + 30 * 60);

  // Daylight saving without dates follows the C library's default rule.
  const auto noDates = PosixTimeZoneRule::parse("EST5EDT");
  ASSERT_TRUE(noDates);
  EXPECT_EQ(noDates->start.month, 3);
  EXPECT_EQ(noDates->end.month, 11);
  EXPECT_EQ(noDates->daylightOffsetSeconds, -4 * 3600);

  EXPECT_TRUE(PosixTimeZoneRule::parse("AAA-167BBB,M1.1.0/-167:59:59,J1/167:59:59") == std::nullopt);
  EXPECT_TRUE(PosixTimeZoneRule::parse("AAA-24BBB,M1.1.0/-167:59:59,J1/167:59:59"));
}

TEST(PosixTimeZoneRuleTest, RefusesWhatIsNotARule) {
  for (const std::string_view text : {"",
                                      "PST",
                                      "PS8",
                                      "<AB>3",
                                      "<PST8",
                                      "PST8PDT,",
                                      "PST8PDT,M3.2.0",
                                      "PST8PDT,M3.2.0,M11.1.0,",
                                      "PST8PDT,M13.2.0,M11.1.0",
                                      "PST8PDT,M3.6.0,M11.1.0",
                                      "PST8PDT,M3.2.7,M11.1.0",
                                      "PST8PDT,M0.2.0,M11.1.0",
                                      "PST8PDT,J0,J365",
                                      "PST8PDT,366,0",
                                      "PST25",
                                      "PST8PDT,M3.2.0/168,M11.1.0",
                                      "PST8PDT,M3.2.0/2:60,M11.1.0",
                                      "PST8:00:60",
                                      "PST8PDT7x",
                                      "PST0008",
                                      "PST8PDT,M3.2.0/,M11.1.0",
                                      "PST8 PDT"}) {
    EXPECT_FALSE(PosixTimeZoneRule::parse(text)) << text;
  }
}

// Every instant around every transition from 1970 to 2100, plus a coarse grid through those years and
// a few far ones, on both builds: the same offset, flag, abbreviation and wall clock as localtime_r.
TEST_F(ZoneFilesTest, AgreesWithTheCLibraryOnBothBuilds) {
  const std::int64_t from = utc(1970, 1, 1);
  const std::int64_t until = utc(2100, 12, 31);
  for (const auto* folder : {fat_, slim_}) {
    for (const std::string_view id :
         {"America/Vancouver", "Test/Nuuk", "Test/Julian", "Test/Sydney", "Asia/Shanghai"}) {
      const auto file = folder->file(id);
      const auto zone = TimeZone::locate(id, folder->path());
      std::vector<std::int64_t> instants;
      for (auto t = from; t < until; t += 29 * 86400 + 3671) instants.push_back(t);
      int transitions = 0;
      for (auto x = zone.nextTransition(from); x && *x < until; x = zone.nextTransition(*x)) {
        instants.insert(instants.end(), {*x - 1, *x, *x + 1});
        ++transitions;
      }
      instants.insert(instants.end(),
                      {utc(2400, 7, 1), utc(2499, 3, 30, 9, 59, 59), utc(9999, 6, 15), utc(1900, 1, 1)});
      for (const auto t : instants) {
        const auto expected = test::cLibraryLocalTime(file, t);
        const auto period = zone.periodAt(t);
        ASSERT_EQ(period.utcOffsetSeconds, expected.utcOffsetSeconds) << id << " at " << t;
        ASSERT_EQ(period.isDaylightSaving, expected.isDaylightSaving) << id << " at " << t;
        ASSERT_EQ(period.abbreviation, expected.abbreviation) << id << " at " << t;
        ASSERT_EQ(zone.localTime(t), expected.localTime) << id << " at " << t;
        ASSERT_LE(period.begin, t);
        ASSERT_GT(period.end, t);
      }
      if (id != "Asia/Shanghai") EXPECT_GE(transitions, 2 * 90) << id;
    }
  }
}

TEST_F(ZoneFilesTest, SlimFilesListFewTransitionsAndTheRuleDoesTheRest) {
  const auto fat = TimeZone::locate("America/Vancouver", fat_->path());
  const auto slim = TimeZone::locate("America/Vancouver", slim_->path());
  EXPECT_EQ(fat.footer(), "PST8PDT,M3.2.0,M11.1.0");
  EXPECT_EQ(slim.footer(), "PST8PDT,M3.2.0,M11.1.0");
  EXPECT_LT(std::filesystem::file_size(slim_->file("America/Vancouver")),
            std::filesystem::file_size(fat_->file("America/Vancouver")));
  for (const auto& zone : {fat, slim}) {
    // Summer 2024 (listed by the fat file only) and 2038 onwards (listed by neither).
    EXPECT_EQ(zone.utcOffsetAt(utc(2024, 7, 1)), -7 * 3600);
    EXPECT_EQ(zone.utcOffsetAt(utc(2024, 1, 1)), -8 * 3600);
    EXPECT_EQ(zone.abbreviationAt(utc(2038, 7, 1)), "PDT");
    EXPECT_EQ(zone.utcOffsetAt(utc(2161, 7, 1)), -7 * 3600);
    EXPECT_EQ(zone.utcOffsetAt(utc(9999, 7, 1)), -7 * 3600);
    EXPECT_EQ(zone.utcOffsetAt(utc(9999, 12, 31, 23, 59, 59)), -8 * 3600);
    EXPECT_EQ(zone.nextTransition(utc(2037, 12, 1)), utc(2038, 3, 14, 10));
    EXPECT_EQ(zone.previousTransition(utc(2038, 3, 14, 10)), utc(2037, 11, 1, 9));
    EXPECT_EQ(zone.previousTransition(utc(2038, 3, 14, 10) + 1), utc(2038, 3, 14, 10));
    EXPECT_EQ(zone.nextTransition(utc(2038, 3, 14, 10)), utc(2038, 11, 7, 9));
    const auto summer = zone.periodAt(utc(2040, 6, 1));
    EXPECT_EQ(summer.begin, utc(2040, 3, 11, 10));
    EXPECT_EQ(summer.end, utc(2040, 11, 4, 9));
  }
}

// Local times around the clock changes, inside and past the listed years, on both builds.
TEST_F(ZoneFilesTest, ResolvesRepeatedAndSkippedWallTimes) {
  struct Case {
    std::int64_t local;
    Kind kind;
    std::int64_t earliest;
    std::int64_t latest;
  };
  const std::vector<Case> cases = {
      {wall(2024, 3, 10, 1, 59, 59), Kind::unique, utc(2024, 3, 10, 9, 59, 59), utc(2024, 3, 10, 9, 59, 59)},
      {wall(2024, 3, 10, 2, 0, 0), Kind::skipped, utc(2024, 3, 10, 10), utc(2024, 3, 10, 10)},
      {wall(2024, 3, 10, 2, 59, 59), Kind::skipped, utc(2024, 3, 10, 10), utc(2024, 3, 10, 10)},
      {wall(2024, 3, 10, 3, 0, 0), Kind::unique, utc(2024, 3, 10, 10), utc(2024, 3, 10, 10)},
      {wall(2024, 11, 3, 0, 59, 59), Kind::unique, utc(2024, 11, 3, 7, 59, 59), utc(2024, 11, 3, 7, 59, 59)},
      {wall(2024, 11, 3, 1, 0, 0), Kind::repeated, utc(2024, 11, 3, 8), utc(2024, 11, 3, 9)},
      {wall(2024, 11, 3, 1, 59, 59), Kind::repeated, utc(2024, 11, 3, 8, 59, 59),
       utc(2024, 11, 3, 9, 59, 59)},
      {wall(2024, 11, 3, 2, 0, 0), Kind::unique, utc(2024, 11, 3, 10), utc(2024, 11, 3, 10)},
      {wall(2040, 3, 11, 2, 30, 0), Kind::skipped, utc(2040, 3, 11, 10), utc(2040, 3, 11, 10)},
      {wall(2040, 7, 1, 12, 0, 0), Kind::unique, utc(2040, 7, 1, 19), utc(2040, 7, 1, 19)},
      {wall(2040, 11, 4, 1, 30, 0), Kind::repeated, utc(2040, 11, 4, 8, 30), utc(2040, 11, 4, 9, 30)},
      {wall(9999, 11, 7, 1, 30, 0), Kind::repeated, utc(9999, 11, 7, 8, 30), utc(9999, 11, 7, 9, 30)},
      {wall(1700, 1, 1, 0, 0, 0), Kind::unique, utc(1700, 1, 1, 8, 12, 28), utc(1700, 1, 1, 8, 12, 28)},
  };
  for (const auto* folder : {fat_, slim_}) {
    const auto zone = TimeZone::locate("America/Vancouver", folder->path());
    for (const auto& c : cases) {
      const auto resolved = zone.resolve(c.local);
      EXPECT_EQ(resolved.kind, c.kind) << c.local;
      EXPECT_EQ(zone.instantOf(c.local, TimeZone::Choose::earliest), c.earliest) << c.local;
      EXPECT_EQ(zone.instantOf(c.local, TimeZone::Choose::latest), c.latest) << c.local;
      if (c.kind == Kind::skipped) {
        EXPECT_EQ(resolved.first.utcOffsetSeconds, -8 * 3600);
        EXPECT_EQ(resolved.second.utcOffsetSeconds, -7 * 3600);
        EXPECT_EQ(resolved.first.end, resolved.second.begin);
      }
    }
  }
}

TEST_F(ZoneFilesTest, JulianDatesWithANegativeTimeCountMarchFirstInLeapYears) {
  for (const auto* folder : {fat_, slim_}) {
    const auto zone = TimeZone::locate("Test/Julian", folder->path());
    EXPECT_EQ(zone.footer(), "XST2XDT,J60/-1,J274/0");
    // J60 is March 1 in leap years too; "/-1" is 23:00 standard time the evening before.
    EXPECT_EQ(zone.nextTransition(utc(2088, 1, 1)), utc(2088, 3, 1, 1));
    EXPECT_EQ(zone.nextTransition(utc(2089, 1, 1)), utc(2089, 3, 1, 1));
    EXPECT_EQ(zone.resolve(wall(2088, 2, 29, 23, 30)).kind, Kind::skipped);
    EXPECT_EQ(zone.nextTransition(utc(2088, 3, 2)), utc(2088, 10, 1, 1));
  }
}

// A footer that keeps daylight saving all year (start 00:00 January 1, end 25:00 December 31).
TEST(TimeZoneTest, DaylightSavingAllYearNeverEnds) {
  const auto bytes = test::handMadeZoneFile(
      {{utc(2000, 1, 1), 1}}, {{-3 * 3600, false, "XXX"}, {-4 * 3600, true, "EDT"}}, "XXX3EDT4,0/0,J365/25");
  const auto zone = TimeZone::fromTzif("Test/AllYear", bytes);
  for (const auto t : {utc(2000, 6, 1), utc(2024, 1, 1, 0, 30), utc(2024, 12, 31, 23), utc(2399, 1, 1, 1),
                       utc(9000, 2, 29)}) {
    EXPECT_EQ(zone.utcOffsetAt(t), -4 * 3600) << t;
    EXPECT_EQ(zone.abbreviationAt(t), "EDT") << t;
  }
  EXPECT_EQ(zone.nextTransition(utc(1999, 1, 1)), utc(2000, 1, 1));
  EXPECT_EQ(zone.nextTransition(utc(2000, 1, 1)), std::nullopt);
  EXPECT_EQ(zone.periodAt(utc(2050, 1, 1)).end, TimeZone::kEndOfTime);
}

// A file that lists no transitions is its footer rule at every instant, before 1970 too.
TEST(TimeZoneTest, FileWithoutTransitionsIsItsFooterRule) {
  const auto zone = TimeZone::fromTzif(
      "Test/RuleOnly", test::handMadeZoneFile({}, {{-8 * 3600, false, "PST"}}, "PST8PDT,M3.2.0,M11.1.0"));
  EXPECT_EQ(zone.utcOffsetAt(utc(1960, 7, 1)), -7 * 3600);
  EXPECT_EQ(zone.utcOffsetAt(utc(1960, 12, 1)), -8 * 3600);
  EXPECT_EQ(zone.nextTransition(utc(1601, 1, 1)), utc(1601, 3, 11, 10));  // second Sunday of March 1601
  EXPECT_EQ(zone.abbreviationAt(utc(2300, 1, 1)), "PST");
  EXPECT_EQ(zone.instantOf(wall(1960, 11, 6, 1, 30), TimeZone::Choose::latest), utc(1960, 11, 6, 9, 30));
}

// An empty footer leaves the last listed type in force; so does a version 1 file, which has none.
TEST(TimeZoneTest, EmptyFooterKeepsTheLastListedOffset) {
  test::TempDir dir;
  const auto bytes =
      test::handMadeZoneFile({{utc(1990, 4, 1, 10), 1}, {utc(1990, 10, 28, 9), 0}, {utc(2000, 4, 2, 10), 1}},
                             {{-8 * 3600, false, "PST"}, {-7 * 3600, true, "PDT"}}, "");
  const auto file = dir.path() / "Empty";
  std::ofstream(file, std::ios::binary) << bytes;
  const auto zone = TimeZone::locate("Empty", dir.path());
  EXPECT_EQ(zone.footer(), "");
  for (const auto t : {utc(1980, 1, 1), utc(1990, 7, 1), utc(1995, 1, 1), utc(2000, 4, 2, 10),
                       utc(2000, 12, 1), utc(2090, 1, 1)}) {
    const auto expected = test::cLibraryLocalTime(file, t);
    EXPECT_EQ(zone.utcOffsetAt(t), expected.utcOffsetSeconds) << t;
    EXPECT_EQ(zone.abbreviationAt(t), expected.abbreviation) << t;
  }
  EXPECT_EQ(zone.nextTransition(utc(2000, 4, 2, 10)), std::nullopt);
  EXPECT_EQ(zone.previousTransition(utc(2090, 1, 1)), utc(2000, 4, 2, 10));
  EXPECT_EQ(zone.previousTransition(utc(1990, 4, 1, 10)), std::nullopt);

  // The same data as version 1: 32-bit times, no footer.
  std::string v1Block = "TZif";
  v1Block.push_back('\0');
  v1Block.append(15, '\0');
  const char counts[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 8};
  v1Block.append(counts, sizeof counts);
  for (const auto t : {utc(1990, 4, 1, 10), utc(1990, 10, 28, 9), utc(2000, 4, 2, 10)}) {
    for (int shift = 24; shift >= 0; shift -= 8) v1Block.push_back(static_cast<char>((t >> shift) & 0xff));
  }
  v1Block += std::string("\x01\x00\x01", 3);
  v1Block += std::string("\xff\xff\x8f\x80\x00\x00\xff\xff\x9d\x90\x01\x04", 12);
  v1Block += std::string("PST\0PDT\0", 8);
  const auto v1Zone = TimeZone::fromTzif("V1", v1Block);
  EXPECT_EQ(v1Zone.footer(), "");
  EXPECT_EQ(v1Zone.utcOffsetAt(utc(2090, 1, 1)), -7 * 3600);
  EXPECT_EQ(v1Zone.utcOffsetAt(utc(1995, 1, 1)), -8 * 3600);
  EXPECT_EQ(v1Zone.abbreviationAt(utc(1980, 1, 1)), "PST");
}

// Within the listed transitions the zone reads exactly as the date/tz library reads the same file.
TEST(TimeZoneTest, ListedTransitionsReadAsTheDateLibraryReadsThem) {
  for (const std::string_view id : {"America/Vancouver", "Asia/Shanghai"}) {
    const auto* reference = date::locate_zone(id);
    const auto zone = TimeZone::locate(id, "/usr/share/zoneinfo");
    // The date library's ends of time are the first and last days of its year range.
    const auto unbounded = [](date::sys_seconds t) {
      return t.time_since_epoch().count() < utc(-30000, 1, 1) ||
             t.time_since_epoch().count() > utc(30000, 1, 1);
    };
    auto info = reference->get_info(date::sys_seconds{std::chrono::seconds{utc(1800, 1, 1)}});
    int periods = 0;
    while (!unbounded(info.end)) {
      const auto x = info.end.time_since_epoch().count();
      for (const auto t : {x - 3601, x - 1, x}) {
        const auto expected = reference->get_info(date::sys_seconds{std::chrono::seconds{t}});
        const auto period = zone.periodAt(t);
        const bool listed = !unbounded(expected.end);
        ASSERT_EQ(period.utcOffsetSeconds, expected.offset.count()) << id << " " << t;
        ASSERT_EQ(period.isDaylightSaving, expected.save.count() != 0) << id << " " << t;
        ASSERT_EQ(period.abbreviation, expected.abbrev) << id << " " << t;
        if (unbounded(expected.begin)) {
          ASSERT_EQ(period.begin, TimeZone::kBeginningOfTime) << id << " " << t;
        } else {
          ASSERT_EQ(period.begin, expected.begin.time_since_epoch().count()) << id << " " << t;
        }
        if (listed) ASSERT_EQ(period.end, expected.end.time_since_epoch().count()) << id << " " << t;
        // Local times around the transition's wall clock, both ways.
        const auto local = t + expected.offset.count();
        for (const auto l : {local - 1800, local, local + 1800}) {
          const auto reads = reference->get_info(date::local_seconds{std::chrono::seconds{l}});
          if (!unbounded(reads.first.end) &&
              (reads.result == date::local_info::unique || !unbounded(reads.second.end))) {
            const auto resolved = zone.resolve(l);
            const auto kind = reads.result == date::local_info::unique      ? Kind::unique
                              : reads.result == date::local_info::ambiguous ? Kind::repeated
                                                                            : Kind::skipped;
            ASSERT_EQ(resolved.kind, kind) << id << " local " << l;
            const auto earliest = date::sys_seconds{std::chrono::seconds{zone.instantOf(l)}};
            const auto latest =
                date::sys_seconds{std::chrono::seconds{zone.instantOf(l, TimeZone::Choose::latest)}};
            ASSERT_EQ(earliest, reference->to_sys(date::local_seconds{std::chrono::seconds{l}},
                                                  date::choose::earliest));
            ASSERT_EQ(latest,
                      reference->to_sys(date::local_seconds{std::chrono::seconds{l}}, date::choose::latest));
          }
        }
      }
      info = reference->get_info(info.end);
      ++periods;
    }
    EXPECT_GT(periods, 10) << id;
  }
}

TEST(TimeZoneTest, ReadsTheFolderInTzdir) {
  ZoneFolder folder(kRuleZoo, ZoneFolder::Build::slim);
  {
    test::ScopedTzdir tzdir(folder.path());
    EXPECT_EQ(TimeZone::systemFolder(), folder.path());
    EXPECT_EQ(TimeZone::locate("Test/Julian").footer(), "XST2XDT,J60/-1,J274/0");
  }
  test::ScopedTzdir empty("");
  EXPECT_EQ(TimeZone::systemFolder(), "/usr/share/zoneinfo");
}

TEST(TimeZoneTest, RefusesMissingAndMalformedZones) {
  test::TempDir dir;
  const auto expectError = [&](std::string_view id, std::string_view code) {
    try {
      (void)TimeZone::locate(id, dir.path());
      ADD_FAILURE() << id << " was read";
    } catch (const TimeZoneError& error) {
      EXPECT_EQ(error.code(), code) << id << ": " << error.what();
    }
  };
  std::filesystem::create_directories(dir.path() / "Folder");
  std::ofstream(dir.path() / "secret", std::ios::binary) << "TZif";
  expectError("America/Nowhere", "timeZoneUnavailable");
  expectError("Folder", "timeZoneUnavailable");
  expectError("../secret", "timeZoneUnavailable");
  expectError("/etc/localtime", "timeZoneUnavailable");
  expectError("Folder/../secret", "timeZoneUnavailable");
  expectError("", "timeZoneUnavailable");

  const auto good = test::handMadeZoneFile(
      {{0, 1}, {1000, 0}}, {{-8 * 3600, false, "PST"}, {-7 * 3600, true, "PDT"}}, "PST8PDT,M3.2.0,M11.1.0");
  ASSERT_NO_THROW((void)TimeZone::fromTzif("Good", good));
  std::vector<std::pair<std::string, std::string>> bad = {
      {"NotTzif", "JUNK" + good.substr(4)},
      {"Cut", good.substr(0, good.size() - 30)},
      {"NoFooter", good.substr(0, good.size() - 24)},
      {"BadFooter", test::handMadeZoneFile({{0, 0}}, {{0, false, "UTC"}}, "UTC0XDT,M13.1.0,M1.1.0")},
      {"OpenFooter", good.substr(0, good.size() - 1)},
      {"BadType", test::handMadeZoneFile({{0, 3}}, {{0, false, "UTC"}}, "")},
      {"Unordered", test::handMadeZoneFile({{1000, 0}, {0, 0}}, {{0, false, "UTC"}}, "")},
      {"NoTypes", test::handMadeZoneFile({}, {}, "")},
      {"HugeOffset", test::handMadeZoneFile({}, {{100000, false, "BIG"}}, "")},
      {"Empty", ""},
  };
  for (const auto& [name, bytes] : bad) {
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    expectError(name, "timeZoneMalformed");
  }
}

}  // namespace
}  // namespace orv::kit
