#include "history/Orvane2Draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "foundation/Orvane28OfficialDrawSchedule.h"

namespace orv::history {
namespace {

std::vector<std::int64_t> oneToTwenty() {
  std::vector<std::int64_t> numbers(20);
  std::iota(numbers.begin(), numbers.end(), 1);
  return numbers;
}

Orvane2ConverterFailure failureOf(const std::vector<std::int64_t>& numbers) {
  try {
    Orvane2Converter::compute(numbers);
  } catch (const Orvane2ConverterFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "expected a failure";
  return Orvane2ConverterFailure::wrongCount(-1);
}

TEST(Orvane2ConverterTest, WorkedExamples) {
  const auto first = Orvane2Converter::compute(oneToTwenty());
  EXPECT_EQ(first, (Orvane2Draw{7, 3, 9, 19, "大", "单", "普通", false, "大单"}));
  EXPECT_EQ(first.resultText(), "7,3,9");

  const std::vector<std::int64_t> second = {80, 3, 17, 25, 4, 66, 12, 9, 31, 40, 55, 61, 2, 8, 71, 77, 19, 23, 45, 50};
  const auto draw = Orvane2Converter::compute(second);
  EXPECT_EQ(draw, (Orvane2Draw{8, 5, 3, 16, "大", "双", "普通", false, "大双"}));
  EXPECT_EQ(draw.resultText(), "8,5,3");

  // Order does not matter, and adding 60 to every number moves each ball's sum by 360.
  auto reversed = second;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(Orvane2Converter::compute(reversed), draw);
  auto shifted = oneToTwenty();
  for (auto& n : shifted) n += 60;
  EXPECT_EQ(Orvane2Converter::compute(shifted).resultText(), "7,3,9");
}

TEST(Orvane2ConverterTest, FailuresInTheirOrder) {
  auto numbers = oneToTwenty();
  numbers.pop_back();
  EXPECT_EQ(failureOf(numbers), Orvane2ConverterFailure::wrongCount(19));
  numbers = oneToTwenty();
  numbers.push_back(0);  // the count decides before any value is looked at
  EXPECT_EQ(failureOf(numbers), Orvane2ConverterFailure::wrongCount(21));

  numbers = oneToTwenty();
  numbers[3] = 0;
  EXPECT_EQ(failureOf(numbers), Orvane2ConverterFailure::outOfRange(0));
  numbers[3] = 81;
  EXPECT_EQ(failureOf(numbers), Orvane2ConverterFailure::outOfRange(81));

  numbers = oneToTwenty();
  numbers[10] = 5;  // 5 again
  EXPECT_EQ(failureOf(numbers), Orvane2ConverterFailure::duplicate(5));
  numbers[7] = 99;  // out of range before the second 5
  EXPECT_EQ(failureOf(numbers), Orvane2ConverterFailure::outOfRange(99));
  numbers[7] = 8;
  numbers[15] = 99;  // after it
  EXPECT_EQ(failureOf(numbers), Orvane2ConverterFailure::duplicate(5));
  EXPECT_EQ(failureOf(numbers).code(), "duplicate");
  EXPECT_FALSE(Orvane2Converter::accepts(numbers));
  EXPECT_TRUE(Orvane2Converter::accepts(oneToTwenty()));
}

// Twenty distinct numbers whose balls are the given ones: 1..16 fixed, then the last number of each
// ball chosen in its own decade for the residue it needs, and 80 last.
std::vector<std::int64_t> numbersFor(int b1, int b2, int b3) {
  std::vector<std::int64_t> numbers(16);
  std::iota(numbers.begin(), numbers.end(), 1);
  auto residue = [](int want, int fixed) { return ((want - fixed) % 10 + 10) % 10; };
  numbers.push_back(20 + residue(b1, 2 + 5 + 8 + 11 + 14));
  numbers.push_back(30 + residue(b2, 3 + 6 + 9 + 12 + 15));
  numbers.push_back(40 + residue(b3, 4 + 7 + 10 + 13 + 16));
  numbers.push_back(80);
  return numbers;
}

TEST(Orvane2ConverterTest, LabelsAtTheirBoundaries) {
  struct Case {
    int b1, b2, b3;
    Orvane2Draw expected;
  };
  const Case cases[] = {
      {4, 4, 5, {4, 4, 5, 13, "小", "单", "普通", false, "小单和"}},
      {4, 5, 5, {4, 5, 5, 14, "大", "双", "普通", false, "大双和"}},
      {1, 2, 2, {1, 2, 2, 5, "小", "单", "极小", false, "小单"}},
      {2, 2, 2, {2, 2, 2, 6, "小", "双", "普通", true, "小双"}},
      {7, 7, 7, {7, 7, 7, 21, "大", "单", "普通", true, "大单"}},
      {7, 7, 8, {7, 7, 8, 22, "大", "双", "极大", false, "大双"}},
      {0, 0, 0, {0, 0, 0, 0, "小", "双", "极小", true, "小双"}},
      {9, 9, 9, {9, 9, 9, 27, "大", "单", "极大", true, "大单"}},
  };
  for (const auto& c : cases) {
    const auto numbers = numbersFor(c.b1, c.b2, c.b3);
    ASSERT_EQ(numbers.size(), 20u) << c.b1 << c.b2 << c.b3;
    EXPECT_EQ(Orvane2Converter::compute(numbers), c.expected) << c.expected.sum;
  }
}

TEST(Orvane2BizDayTest, FollowsTheOfficialBusinessDayWhateverTheCalendar) {
  const foundation::Orvane28OfficialDrawSchedule schedule;
  // 2025-06-10 in Vancouver: find the instant of 04:00:00 local time from the zone's own offset.
  const std::int64_t localFour = (20249LL * 86400) + 4 * 3600;  // 2025-06-10 04:00:00 as wall seconds
  std::int64_t offset = schedule.utcOffsetSeconds(kit::Instant{static_cast<double>(localFour)});
  const kit::Instant four{static_cast<double>(localFour - offset)};
  offset = schedule.utcOffsetSeconds(four);
  ASSERT_EQ(four.secondsSince1970 + static_cast<double>(offset), static_cast<double>(localFour));

  EXPECT_EQ(Orvane2BizDay::string(four), "2025-06-10");
  EXPECT_EQ(Orvane2BizDay::string(four.plus(-60)), "2025-06-09");  // 03:59
  EXPECT_EQ(Orvane2BizDay::string(four.plus(-60), Orvane2BizDay::shanghaiCalendar()), "2025-06-09");
  EXPECT_EQ(Orvane2BizDay::string(four, Orvane2Calendar{"Europe/Paris"}), "2025-06-10");
  EXPECT_EQ(Orvane2BizDay::shanghaiCalendar().timeZoneIdentifier, "Asia/Shanghai");
  EXPECT_EQ(Orvane2HistorySeedPolicy::minimumBusinessDay, "2025-01-01");
}

}  // namespace
}  // namespace orv::history
