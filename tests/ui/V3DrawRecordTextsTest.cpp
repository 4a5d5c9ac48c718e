// The draw records' pure rules: Beijing days whatever the machine's zone, the table's row, columns and
// widths, the day and time inputs, the list's texts, and the CSV export's ranges, name and bytes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/ZoneFiles.h"
#include "ui/V3DrawRecordTexts.h"

namespace orv::ui {
namespace {

using history::V3HistoryRecord;

kit::Instant utc(const char* iso) { return *kit::Instant::parseIso8601(iso); }

// A draw of the given period and instant.
V3HistoryRecord textsRecord(std::int64_t period, const char* openAt, int b1, int b2, int b3, const char* bizDay = "2026-09-24") {
  V3HistoryRecord r;
  r.period = period;
  r.openAt = utc(openAt);
  r.bizDay = bizDay;
  r.ball1 = b1;
  r.ball2 = b2;
  r.ball3 = b3;
  r.sum = b1 + b2 + b3;
  r.size = r.sum >= 14 ? "大" : "小";
  r.parity = r.sum % 2 ? "单" : "双";
  r.extreme = r.sum <= 5 ? "极小" : r.sum >= 22 ? "极大" : "普通";
  r.combo = r.size + r.parity;
  r.isLeopard = b1 == b2 && b2 == b3;
  return r;
}

// Beijing time from the zone files of the tests, not the machine's.
struct ShanghaiFixture : ::testing::Test {
  test::ZoneFolder zones{"Zone Asia/Shanghai 8:00 - CST\n", test::ZoneFolder::Build::fat};
  V3ShanghaiCalendar calendar{kit::TimeZone::locate("Asia/Shanghai", zones.path())};
};

TEST_F(ShanghaiFixture, daysAndTimesAreBeijingWhateverTheMachineZone) {
  const char* previous = std::getenv("TZ");
  const std::string saved = previous ? previous : "";
  ::setenv("TZ", "America/Vancouver", 1);
  ::tzset();
  // 00:30 Beijing on 24 September is still 23 September in UTC and in Vancouver.
  const auto t = utc("2026-09-23T16:30:00Z");
  EXPECT_EQ(calendar.dayText(t), "2026-09-24");
  EXPECT_EQ(calendar.dateTimeText(t), "2026-09-24 00:30:00");
  EXPECT_EQ(calendar.dateTimeText(t.plus(0.999)), "2026-09-24 00:30:00");
  EXPECT_EQ(calendar.startOfDay(t), utc("2026-09-23T16:00:00Z"));
  EXPECT_EQ(calendar.addingDays(t, -24).secondsSince1970, utc("2026-08-30T16:30:00Z").secondsSince1970);
  EXPECT_EQ(calendar.daysBetween(utc("2026-09-23T15:59:59Z"), t), 1);
  const auto csv = drawRecordsCsv({textsRecord(3400001, "2026-09-23T16:30:00Z", 1, 2, 3)}, calendar);
  EXPECT_NE(csv.find("\n3400001,2026-09-24 00:30:00,"), std::string::npos) << csv;
  if (previous) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(DrawRecordTextsTest, businessDayStartsAtFourInTheMorningVancouverTime) {
  // 10:30Z is 03:30 in Vancouver (daylight saving): still the official day before.
  EXPECT_EQ(formatDayText(currentBusinessDate(utc("2025-06-01T10:30:00Z"))), "2025-05-31");
  EXPECT_EQ(formatDayText(currentBusinessDate(utc("2025-06-01T11:30:00Z"))), "2025-06-01");
  EXPECT_EQ(currentBusinessDate(utc("2025-06-01T11:30:00Z")), utc("2025-05-31T16:00:00Z"));
}

TEST(DrawRecordTextsTest, rowCarriesTheRecordAndTheColumnsShowIt) {
  const auto plain = textsRecord(3400002, "2026-09-24T02:03:04Z", 9, 8, 0);
  auto leopard = textsRecord(3400001, "2026-09-24T01:59:34Z", 5, 5, 5);
  leopard.combo = "大单";
  const auto row = V3DrawRecordRow::from(plain);
  EXPECT_EQ(row, (V3DrawRecordRow{"3400002", "2026-09-24 10:03:04", {9, 8, 0}, 17, "大", "单", "普通", "大单", false}));
  EXPECT_EQ(V3DrawRecordRow::from(plain), row);

  auto reordered = row;
  reordered.balls = {0, 8, 9};
  EXPECT_NE(reordered, row);
  auto corrected = row;
  corrected.combo = "大双";
  EXPECT_NE(corrected, row);

  const std::vector<std::string> plainCells{"3400002", "2026-09-24 10:03:04", "", "", "大", "单", "--", "大单", "--"};
  const std::vector<std::string> leopardCells{"3400001", "2026-09-24 09:59:34", "", "", "大", "单", "--", "大单", "豹子"};
  for (std::size_t c = 0; c < V3DrawRecordColumns::kCount; ++c) {
    EXPECT_EQ(V3DrawRecordColumns::cellText(row, c), plainCells[c]) << c;
    EXPECT_EQ(V3DrawRecordColumns::cellText(V3DrawRecordRow::from(leopard), c), leopardCells[c]) << c;
  }
  auto extreme = row;
  for (const char* text : {"极大", "极小"}) {
    extreme.extreme = text;
    EXPECT_EQ(V3DrawRecordColumns::cellText(extreme, 6), text);
  }
}

TEST(DrawRecordTextsTest, comboColourFollowsSizeUnlessTheSumIsThirteenOrFourteen) {
  struct Case {
    const char* combo;
    const char* size;
    V3DrawRecordColumns::ComboTone tone;
  };
  using Tone = V3DrawRecordColumns::ComboTone;
  for (const auto& c : {Case{"小单和", "小", Tone::text}, Case{"大双和", "大", Tone::text}, Case{"大单", "大", Tone::red},
                        Case{"大双", "大", Tone::red}, Case{"小单", "小", Tone::blue}, Case{"小双", "小", Tone::blue}}) {
    V3DrawRecordRow row;
    row.combo = c.combo;
    row.size = c.size;
    EXPECT_EQ(V3DrawRecordColumns::comboTone(row), c.tone) << c.combo;
  }
}

TEST(DrawRecordTextsTest, columnsAndTheirWidths) {
  EXPECT_EQ(V3DrawRecordColumns::columns(),
            (std::array<std::string, 9>{"期号", "开奖时间", "号码", "总和", "大小", "单双", "极值", "组合", "豹子"}));
  double total = 0;
  for (const double share : V3DrawRecordColumns::widths()) total += share;
  EXPECT_DOUBLE_EQ(total, 1.0);
  EXPECT_EQ(V3DrawRecordColumns::columnWidths(640), (std::array<int, 9>{57, 128, 115, 64, 41, 41, 44, 89, 57}));
  EXPECT_EQ(V3DrawRecordColumns::columnWidths(1000), (std::array<int, 9>{90, 200, 180, 100, 65, 65, 70, 140, 90}));
  EXPECT_EQ(V3DrawRecordColumns::columnWidths(-5), (std::array<int, 9>{}));
}

TEST_F(ShanghaiFixture, dayTextsParseStrictlyAndWriteBack) {
  const auto day = parseDayText("2026-09-24", calendar);
  ASSERT_TRUE(day);
  EXPECT_EQ(*day, utc("2026-09-23T16:00:00Z"));
  EXPECT_EQ(formatDayText(*day, calendar), "2026-09-24");
  EXPECT_TRUE(parseDayText("2024-02-29", calendar));
  for (const char* text : {"2026-9-24", "2026-02-30", "2026-13-01", "2026/09/24", " 2026-09-24", "2026-09-24 ",
                           "２０２６-09-24", "2026-09-2٤", "0000-01-01", "2025-02-29", ""}) {
    EXPECT_FALSE(parseDayText(text, calendar)) << text;
  }
}

TEST(DrawRecordTextsTest, timeInputKeepsSixNumberCharactersWithColons) {
  struct Case {
    const char* input;
    const char* shown;
  };
  for (const auto& c : {Case{"123456", "12:34:56"}, Case{"12:34:56", "12:34:56"}, Case{"1234567", "12:34:56"},
                        Case{"12345", "12:34:5"}, Case{"123", "12:3"}, Case{"12", "12"}, Case{"ab", ""}, Case{"", ""},
                        Case{"１２３", "１２:３"}, Case{"0930", "09:30"}, Case{"999999", "99:99:99"}}) {
    EXPECT_EQ(formattedTimeText(c.input), c.shown) << c.input;
  }
}

TEST(DrawRecordTextsTest, filterTrimAndPeriodSearch) {
  EXPECT_EQ(trimmedFilter("\t 3400001\u3000 "), "3400001");
  EXPECT_EQ(trimmedFilter("\n3400001\n"), "\n3400001\n");
  EXPECT_TRUE(isPeriodSearch("3400001"));
  for (const char* text : {"340000", "34000012", "３４０００01", "340000a", "2026-09"}) EXPECT_FALSE(isPeriodSearch(text)) << text;

  const auto r = textsRecord(3400123, "2026-09-24T02:00:00Z", 1, 2, 3, "2026-09-24");
  for (const char* kept : {"", "3400123", "0012", "2026-09", "09-24"}) EXPECT_TRUE(passesFilter(r, kept)) << kept;
  for (const char* dropped : {"2026-9-24", "大", "3400124"}) EXPECT_FALSE(passesFilter(r, dropped)) << dropped;
}

TEST(DrawRecordTextsTest, countLabelCallsOnlyAsciiSevenDigitsAPeriodSearch) {
  EXPECT_EQ(countLabelText("3400001", "2026-09-24", 1), "期号 3400001 · 共 1 条");
  EXPECT_EQ(countLabelText("340000", "2026-09-24", 0), "2026-09-24 · 共 0 条");
  EXPECT_EQ(countLabelText("34000012", "2026-09-24", 3), "2026-09-24 · 共 3 条");
  // Full-width digits are not searched as a period, so they are not labelled as one either.
  EXPECT_EQ(countLabelText("３４００００１", "2026-09-24", 0), "2026-09-24 · 共 0 条");
}

TEST(DrawRecordTextsTest, hintTellsErrorsEmptyHistoryAndEmptyDays) {
  using Tone = V3HistoryHint::Tone;
  EXPECT_EQ(historyHint(std::nullopt, 0), (V3HistoryHint{"本地公共历史库暂时为空，等待BCLC采集或种子导入", Tone::orange}));
  history::V3HistoryRuntimeSnapshot stored;
  stored.baseCount = 10;
  EXPECT_EQ(historyHint(stored, 0), (V3HistoryHint{"当前日期或筛选条件下没有开奖记录", Tone::orange}));
  stored.baseCount = 0;
  stored.temporaryCount = 1;
  EXPECT_EQ(historyHint(stored, 0).text, "当前日期或筛选条件下没有开奖记录");
  EXPECT_EQ(historyHint(stored, 402), (V3HistoryHint{"本地公共历史已载入，共显示 402 条；不依赖账号登录", Tone::green}));
  stored.phase = history::V3HistoryRuntimePhase::error(history::V3HistoryRuntimeErrorSeverity::data, "history_not_connected",
                                                       "历史运行时未接线");
  EXPECT_EQ(historyHint(stored, 402), (V3HistoryHint{"历史运行时未接线", Tone::red}));
}

TEST_F(ShanghaiFixture, dayListsGoBackFromTheSelectedDay) {
  const auto selected = *parseDayText("2026-03-02", calendar);
  EXPECT_EQ(displayedBizDays(selected, 0, calendar), std::vector<std::string>{"2026-03-02"});
  EXPECT_EQ(displayedBizDays(selected, 5, calendar), std::vector<std::string>{"2026-03-02"});
  const auto week = displayedBizDays(selected, 1, calendar);
  EXPECT_EQ(week, (std::vector<std::string>{"2026-03-02", "2026-03-01", "2026-02-28", "2026-02-27", "2026-02-26",
                                            "2026-02-25", "2026-02-24"}));
  EXPECT_EQ(displayedBizDays(selected, 2, calendar).size(), 31u);

  using Range = V3DrawRecordExportRange;
  EXPECT_EQ(V3DrawRecordExportRanges::days(Range::selectedDay, selected, calendar), std::vector<std::string>{"2026-03-02"});
  EXPECT_EQ(V3DrawRecordExportRanges::days(Range::sevenDays, selected, calendar), week);
  const auto month = V3DrawRecordExportRanges::days(Range::thirtyDays, selected, calendar);
  ASSERT_EQ(month.size(), 30u);
  EXPECT_EQ(month.back(), "2026-02-01");
  EXPECT_TRUE(V3DrawRecordExportRanges::days(Range::allHistory, selected, calendar).empty());
}

TEST_F(ShanghaiFixture, exportNamesAndTitles) {
  const auto selected = *parseDayText("2026-09-24", calendar);
  using Range = V3DrawRecordExportRange;
  EXPECT_EQ(V3DrawRecordExportRanges::fileName(Range::allHistory, selected, calendar), "奥凡28开奖记录-全部历史-2026-09-24.csv");
  EXPECT_EQ(V3DrawRecordExportRanges::fileName(Range::sevenDays, selected, calendar), "奥凡28开奖记录-最近7天-2026-09-24.csv");
  EXPECT_EQ(V3DrawRecordExportRanges::fileName(Range::selectedDay, selected, calendar), "奥凡28开奖记录-当天-2026-09-24.csv");
  std::vector<std::string> titles;
  for (const auto range : V3DrawRecordExportRanges::all) titles.push_back(V3DrawRecordExportRanges::title(range));
  EXPECT_EQ(titles, (std::vector<std::string>{"所选当天", "截至所选日期的最近7天", "截至所选日期的最近30天", "全部历史"}));
}

TEST_F(ShanghaiFixture, csvBytes) {
  auto leopard = textsRecord(3400002, "2026-09-23T16:33:30Z", 7, 7, 7);
  const auto plain = textsRecord(3400001, "2026-09-23T16:30:00Z", 1, 2, 3);
  EXPECT_EQ(drawRecordsCsv({leopard, plain}, calendar),
            "期号,开奖时间,球1,球2,球3,总和,大小,单双,极值,组合,豹子\n"
            "3400002,2026-09-24 00:33:30,7,7,7,21,大,单,普通,大单,豹子\n"
            "3400001,2026-09-24 00:30:00,1,2,3,6,小,双,普通,小双,");
  EXPECT_EQ(drawRecordsCsv({}, calendar), "期号,开奖时间,球1,球2,球3,总和,大小,单双,极值,组合,豹子");
}

}  // namespace
}  // namespace orv::ui
