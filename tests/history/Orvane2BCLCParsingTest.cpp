#include "history/Orvane2BCLCParsing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Orvane28BusinessDay.h"
#include "kit/TimeZone.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

std::string nums(int count, int from = 1) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "<num>" + std::to_string(from + i) + "</num>";
  return out;
}

std::optional<BCLCNextDraw> readNext(const std::string& text) {
  try {
    return Orvane2BCLCParsing::parseNextDraw(text);
  } catch (const Orvane2BCLCParsingFailure& failure) {
    EXPECT_EQ(failure, Orvane2BCLCParsingFailure::badNextDraw());
    return std::nullopt;
  }
}

TEST(Orvane2BCLCParsingTest, NextDrawDocuments) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> period;  // none: the document fails
  };
  const Case cases[] = {
      {"<draw>123</draw>" + nums(20), 123},
      {"<draw> 123\t</draw>" + nums(20), 123},
      {"<draw>\n123\n</draw>" + nums(20), std::nullopt},
      {"<draw>+5</draw>" + nums(20), 5},
      {"<draw>-5</draw>" + nums(20), -5},
      {"<draw>12a</draw>" + nums(20), std::nullopt},
      {"<draw>١٢</draw>" + nums(20), std::nullopt},  // Arabic-Indic digits are not ASCII digits
      {"<draw>9223372036854775807</draw>" + nums(20), INT64_MAX},
      {"<draw>9223372036854775808</draw>" + nums(20), std::nullopt},
      {"<draw>-9223372036854775808</draw>" + nums(20), INT64_MIN},
      {"<draw>7</draw><draw>8</draw>" + nums(20), 7},
      {"<Draw>7</Draw>" + nums(20), std::nullopt},
      {"<draw id=\"1\">7</draw>" + nums(20), std::nullopt},
      {"<draw>7" + nums(20), std::nullopt},
      {"<draw>7</draw>" + nums(19), std::nullopt},
      {"<draw>7</draw>" + nums(21), std::nullopt},
      {"<draw>7</draw>" + nums(20) + "<num>x</num>", 7},            // 21 elements, one not a number
      {"<draw>7</draw>" + nums(19) + "<num attr=\"1\">20</num>", std::nullopt},  // not counted
      {"<draw>7</draw>" + nums(20) + "<num>21", 7},                 // an open mark without close ends the list
      {"<draw>7</draw>" + nums(10) + "<num>11" + nums(10, 12), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto draw = readNext(c.text);
    ASSERT_EQ(draw.has_value(), c.period.has_value()) << c.text;
    if (draw) {
      EXPECT_EQ(draw->period, *c.period) << c.text;
      EXPECT_EQ(draw->numbers.size(), 20u);
    }
  }
  const auto draw = readNext("<x><draw>1</draw>" + nums(20, 61) + "</x>");
  ASSERT_TRUE(draw);
  EXPECT_EQ(draw->numbers.front(), 61);
  EXPECT_EQ(draw->numbers.back(), 80);
}

// The instant of a wall-clock time in Vancouver, found through the zone's own offset (no offset is
// written into the test).
kit::Instant vancouver(std::int64_t days, int hour, int minute, int second,
                       kit::TimeZone::Choose choose = kit::TimeZone::Choose::earliest) {
  static const auto zone = kit::TimeZone::locate("America/Vancouver");
  const std::int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
  return kit::Instant{static_cast<double>(zone.instantOf(local, choose))};
}

constexpr std::int64_t kDec5of2026 = 20792;  // days since 1970-01-01

std::string row(std::int64_t period, const std::string& date, const std::string& time, int count) {
  std::string numbers;
  for (int i = 1; i <= count; ++i) numbers += (i > 1 ? "," : "") + std::to_string(i);
  return R"({"drawNbr":)" + std::to_string(period) + R"(,"drawDate":")" + date + R"(","drawTime":")" + time +
         R"(","drawNbrs":[)" + numbers + R"(],"bonus":"x"})";
}

std::string pageFailure(const std::string& bytes) {
  try {
    Orvane2BCLCParsing::parseLatestPage(bytes);
  } catch (const Orvane2BCLCParsingFailure& failure) {
    EXPECT_EQ(failure.failureCase(), Orvane2BCLCParsingFailure::Case::badJSON);
    return failure.message();
  }
  ADD_FAILURE() << "expected a failure: " << bytes;
  return {};
}

TEST(Orvane2BCLCParsingTest, PagesOfLatestDraws) {
  const auto rows = Orvane2BCLCParsing::parseLatestPage(
      "[" + row(3400001, "Dec 5, 2026", "09:31:30 PM", 20) + "," + row(3400000, "Dec 5, 2026", "12:00:00 AM", 20) +
      "," + row(3399999, "Dec 5, 2026", "12:00:00 PM", 20) + "]");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].period, 3400001);
  EXPECT_EQ(rows[0].numbers.size(), 20u);
  EXPECT_EQ(rows[0].openAt, vancouver(kDec5of2026, 21, 31, 30));
  EXPECT_EQ(rows[1].openAt, vancouver(kDec5of2026, 0, 0, 0));
  EXPECT_EQ(rows[2].openAt, vancouver(kDec5of2026, 12, 0, 0));
  EXPECT_TRUE(Orvane2BCLCParsing::parseLatestPage("[]").empty());

  // Numbers out of range or repeated come back as the page lists them.
  const auto odd = Orvane2BCLCParsing::parseLatestPage(
      R"([{"drawNbr":1,"drawDate":"Jan 2, 2025","drawTime":"01:02:03 AM","drawNbrs":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,99]}])");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].numbers.back(), 99);
}

TEST(Orvane2BCLCParsingTest, PagesThatFailAsAWhole) {
  const std::string good = row(3400001, "Dec 5, 2026", "09:31:30 PM", 20);
  EXPECT_EQ(pageFailure("[" + good + "," + row(3400000, "Dec 5, 2026", "09:28:00 PM", 19) + "," + good + "]"),
            "行 3400000 时间/号码不合法");
  EXPECT_EQ(pageFailure("[" + row(42, "Dec 5, 2026", "13:00:00 PM", 20) + "]"), "行 42 时间/号码不合法");
  const std::string badDates[] = {"Feb 30, 2026", "Dex 5, 2026", "Dec 5 2026", "Dec 5, 26", "Dec 123, 2026",
                                  "December 5, 2026"};
  for (const auto& date : badDates) {
    EXPECT_EQ(pageFailure("[" + row(7, date, "09:31:30 PM", 20) + "]"), "行 7 时间/号码不合法") << date;
  }
  for (const auto& time : {"00:31:30 PM", "09:60:30 PM", "09:31:30", "9:31:30 XM", "09:31:30 PM "}) {
    EXPECT_EQ(pageFailure("[" + row(8, "Dec 5, 2026", time, 20) + "]"), "行 8 时间/号码不合法") << time;
  }

  // Decoding failures carry the decoder's description, not the row text.
  const std::string malformed[] = {
      "",
      "{}",
      "[1]",
      R"([{"drawNbr":"5","drawDate":"Dec 5, 2026","drawTime":"09:31:30 PM","drawNbrs":[]}])",
      R"([{"drawNbr":5,"drawDate":"Dec 5, 2026","drawTime":"09:31:30 PM"}])",
      R"([{"drawNbr":5,"drawDate":"Dec 5, 2026","drawTime":"09:31:30 PM","drawNbrs":[1.5]}])",
      "[" + good + ",",
  };
  for (const auto& bytes : malformed) {
    const auto message = pageFailure(bytes);
    EXPECT_FALSE(message.empty()) << bytes;
    EXPECT_EQ(message.find("时间/号码不合法"), std::string::npos) << bytes;
  }
  EXPECT_NE(pageFailure(malformed[4]).find("drawNbrs"), std::string::npos);
}

TEST(Orvane2BCLCParsingTest, ClockChangesOfVancouver) {
  constexpr std::int64_t kMarch9of2025 = 20156;
  constexpr std::int64_t kNovember2of2025 = 20394;
  // 02:30 does not exist on the spring-forward night: the row does not read.
  EXPECT_EQ(Orvane2BCLCParsing::readDrawDate("Mar 9, 2025 02:30:00 AM"), std::nullopt);
  EXPECT_EQ(Orvane2BCLCParsing::readDrawDate("Mar 9, 2025 03:30:00 AM"), vancouver(kMarch9of2025, 3, 30, 0));
  // 01:30 comes twice on the fall-back night: the later one, as a strict date reader takes it.
  const auto repeated = Orvane2BCLCParsing::readDrawDate("Nov 2, 2025 01:30:00 AM");
  EXPECT_EQ(repeated, vancouver(kNovember2of2025, 1, 30, 0, kit::TimeZone::Choose::latest));
  EXPECT_NE(repeated, vancouver(kNovember2of2025, 1, 30, 0, kit::TimeZone::Choose::earliest));
}

// Without the zone's data the reader must not fall back to the machine's zone: the page fails with the
// business day's own error. Runs in a fresh process, where no zone has been read yet.
TEST(Orvane2BCLCParsingDeathTest, WithoutVancouverZoneDataThePageFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  orv::test::TempDir emptyZoneFolder;
  EXPECT_EXIT(
      {
        setenv("TZDIR", emptyZoneFolder.path().c_str(), 1);
        try {
          Orvane2BCLCParsing::parseLatestPage("[" + row(1, "Dec 5, 2026", "09:31:30 PM", 20) + "]");
        } catch (const foundation::Orvane28BusinessDayError& error) {
          std::exit(error.message() == "缺少 America/Vancouver 时区资料" ? 0 : 2);
        } catch (...) {
          std::exit(3);
        }
        std::exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orv::history
