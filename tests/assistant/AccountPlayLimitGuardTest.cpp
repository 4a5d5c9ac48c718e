#include "assistant/AccountPlayLimitGuard.h"

#include <gtest/gtest.h>

#include "ExecutionFixtures.h"

namespace orv::assistant {
namespace {

using fixtures::dec;
using foundation::Gameplay;
using Guard = AccountPlayLimitGuard;
using namespace play_limit_case;

std::optional<AccountPlayLimitError> guardErrorOf(const std::vector<Guard::Line>& lines,
                                                  std::optional<std::vector<AccountPlayLimitRow>> rows,
                                                  const std::map<std::string, kit::Decimal>& occupied = {}) {
  try {
    Guard::validate(lines, foundation::LotteryProduct::orvane20, rows, occupied);
  } catch (const AccountPlayLimitError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(AccountPlayLimitGuardTest, PlayNames) {
  const struct {
    const char* key;
    Gameplay gameplay;
    const char* play;  // nullptr: none
  } rows[] = {
      {"和值", Gameplay::main, nullptr},        {"和值28", Gameplay::main, nullptr},
      {"和值-1", Gameplay::main, nullptr},      {"和值x", Gameplay::main, nullptr},
      {"和值05", Gameplay::main, "和值5,22"},   {"和值 13", Gameplay::main, "和值13,14"},
      {"和值14", Gameplay::single, "和值13,14"}, {"和值0", Gameplay::main, "和值0,27"},
      {"和值24", Gameplay::main, "和值3,24"},   {"Q1大", Gameplay::main, nullptr},
      {"Q1大", Gameplay::single, "两面"},       {"q35", Gameplay::single, "1-3球号"},
      {"Q45", Gameplay::single, nullptr},       {"Q1大单", Gameplay::single, nullptr},
      {"大", Gameplay::single, "大小"},         {" 大\n", Gameplay::main, "大小"},
      {"小双", Gameplay::main, "大小单双"},     {"蓝波", Gameplay::main, "色波"},
      {"和", Gameplay::main, "龙虎和"},         {"极小", Gameplay::main, "极值大小"},
      {"豹子", Gameplay::main, "豹子"},         {"  ", Gameplay::main, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    const auto play = Guard::playName(row.key, row.gameplay);
    if (row.play) {
      EXPECT_EQ(play, row.play);
    } else {
      EXPECT_FALSE(play);
    }
  }
}

TEST(AccountPlayLimitGuardTest, LimitRows) {
  const auto limits = Guard::limitsByPlay({{"大小", "10,000", " 5000 "},
                                           {"单双", "--", "100"},
                                           {"色波", "0", "100"},
                                           {"龙虎和", "1", "2"},
                                           {"龙虎和", "1", "2"},
                                           {"龙虎和", "1", "2"}});
  ASSERT_EQ(limits.size(), 1u);
  EXPECT_EQ(limits.at("大小"), (Guard::Limit{dec("10000"), dec("5000")}));
}

TEST(AccountPlayLimitGuardTest, ValidationAndMessages) {
  const std::vector<AccountPlayLimitRow> table{{"大小", "500", "1000"}, {"单双", "--", "100"}};
  EXPECT_FALSE(guardErrorOf({}, table));
  for (const auto& rows : {std::optional<std::vector<AccountPlayLimitRow>>(), std::optional(std::vector<AccountPlayLimitRow>{})}) {
    const auto error = guardErrorOf({}, rows);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->userMessage(), "个人资讯缺少该彩种的限额，请登录刷新");
  }
  auto error = guardErrorOf({{"单", Gameplay::main, 1}}, table);
  EXPECT_EQ(*error, AccountPlayLimitError(PlayUnavailable{"单双", "单"}));
  EXPECT_EQ(error->userMessage(), "个人资讯缺少玩法「单双」的限额，请登录刷新");
  EXPECT_EQ(*guardErrorOf({{"Q9", Gameplay::main, 1}}, table), AccountPlayLimitError(PlayUnavailable{"Q9", "Q9"}));

  EXPECT_FALSE(guardErrorOf({{"大", Gameplay::main, 500}, {"大", Gameplay::main, 500}}, table));
  EXPECT_FALSE(guardErrorOf({{"大", Gameplay::main, 500}, {"小", Gameplay::main, 500}, {"大", Gameplay::main, 500}}, table));
  error = guardErrorOf({{"大", Gameplay::main, 500}, {"大", Gameplay::main, 500}, {"大", Gameplay::main, 1}}, table);
  EXPECT_EQ(*error, AccountPlayLimitError(PeriodLimitExceeded{"大小", dec("1001"), dec("1000"), dec("1")}));
  EXPECT_EQ(error->userMessage(), "玩法「大小」本期累计 1001 超过单期上限 1000，超出 1");
  error = guardErrorOf({{"大", Gameplay::main, 101}}, table, {{"大小|大", dec("900")}});
  EXPECT_EQ(*error, AccountPlayLimitError(PeriodLimitExceeded{"大小", dec("1001"), dec("1000"), dec("1")}));

  error = guardErrorOf({{"大", Gameplay::main, 0}}, table);
  EXPECT_EQ(*error, AccountPlayLimitError(SingleLimitExceeded{"大小", "大", 0, dec("500"), dec("0")}));
  error = guardErrorOf({{"小", Gameplay::single, 501}}, table);
  EXPECT_EQ(error->userMessage(), "玩法「大小」的「小」单注 501 超过单注上限 500，超出 1");
  EXPECT_EQ(AccountPlayLimitError(LimitUnreadable{"色波"}).userMessage(), "个人资讯里玩法「色波」的限额读不到，请登录刷新");
}

// Blanks around an item key never open a second period allowance.
TEST(AccountPlayLimitGuardTest, BlanksShareOnePeriodAllowance) {
  const std::vector<AccountPlayLimitRow> table{{"大小", "500", "1000"}};
  const auto error = guardErrorOf({{" 大", Gameplay::main, 500}, {"大", Gameplay::main, 500}, {"大 ", Gameplay::main, 1}}, table);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is<PeriodLimitExceeded>());
  EXPECT_TRUE(guardErrorOf({{"大", Gameplay::main, 101}}, table, {{"大小| 大", dec("900")}}));
}

}  // namespace
}  // namespace orv::assistant
