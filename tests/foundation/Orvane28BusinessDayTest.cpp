#include "foundation/Orvane28BusinessDay.h"

#include <gtest/gtest.h>

#include "foundation/Orvane28OfficialSubmissionPeriodPolicy.h"
#include "foundation/VancouverTime.h"

namespace orv::foundation {
namespace {

using test::beijing;
using test::vancouver;

TEST(BusinessDayTest, BeginsAtFourInTheMorningVancouverTime) {
  EXPECT_EQ(Orvane28BusinessDay::string(vancouver(2024, 3, 2, 3, 59, 59)), "2024-03-01");
  EXPECT_EQ(Orvane28BusinessDay::string(vancouver(2024, 3, 2, 4, 0, 0)), "2024-03-02");
  // Beijing noon of 2 March is still the evening of 1 March in Vancouver.
  EXPECT_EQ(Orvane28BusinessDay::string(beijing(2024, 3, 2, 12, 0, 0)), "2024-03-01");
  EXPECT_EQ(Orvane28BusinessDay::string(beijing(2024, 3, 2, 20, 0, 0)), "2024-03-02");
}

TEST(BusinessDayTest, DisplayDateIsBeijingNoonOfTheBusinessDay) {
  const auto noon = beijing(2024, 3, 1, 12, 0, 0);
  for (const auto t : {vancouver(2024, 3, 1, 4, 0, 0), vancouver(2024, 3, 1, 23, 59, 59), beijing(2024, 3, 1, 20, 0, 0),
                       vancouver(2024, 3, 2, 3, 59, 59)}) {
    EXPECT_EQ(Orvane28BusinessDay::displayDate(t), noon);
  }
  EXPECT_EQ(noon, kit::Instant::fromSecondsSince1970(1709265600));  // 2024-03-01T04:00:00Z
  EXPECT_EQ(Orvane28BusinessDay::displayDate(vancouver(2024, 3, 2, 4, 0, 0)), beijing(2024, 3, 2, 12, 0, 0));
}

TEST(BusinessDayTest, MissingZoneDataStopsWithItsMessage) {
  EXPECT_NO_THROW(Orvane28BusinessDay::requireTimeZoneData());
  try {
    Orvane28BusinessDay::requireSchedule(std::nullopt);
    FAIL() << "no error without a schedule";
  } catch (const Orvane28BusinessDayError& e) {
    EXPECT_EQ(e.code(), "missingTimeZoneData");
    EXPECT_EQ(e.message(), "缺少 America/Vancouver 时区资料");
  }
}

TEST(OfficialSubmissionPeriodPolicyTest, PermitsOnlyOneOrTwoPeriodsAheadOfTheLatestDraw) {
  struct Case {
    const char* target;
    std::optional<std::string_view> current, latest;
    bool permitted;
  };
  const Case cases[] = {
      {"1000", "1000", "999", true},
      {"1000", "1000", "998", true},
      {"1000", "1000", "997", false},
      {"1000", "1000", "1000", false},
      {"1000", "1000", "1001", false},
      {"1001", "1000", "999", false},  // the target is not the current period
      {"1000", std::nullopt, "999", false},
      {"1000", "1000", std::nullopt, false},
      {"01000", "01000", "999", false},
      {"+1000", "+1000", "999", false},
      {" 1000", " 1000", "999", false},
      {"", "", "0", false},
      {"1000", "1000", "0999", false},
      {"99999999999999999999", "99999999999999999999", "99999999999999999998", false},
      {"9223372036854775807", "9223372036854775807", "9223372036854775806", true},
      {"2", "2", "0", true},
      {"1", "1", "0", true},
      {"0", "0", "0", false},
      {"１２", "１２", "11", false},  // full-width digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(Orvane28OfficialSubmissionPeriodPolicy::permits(c.target, c.current, c.latest), c.permitted);
  }
}

}  // namespace
}  // namespace orv::foundation
