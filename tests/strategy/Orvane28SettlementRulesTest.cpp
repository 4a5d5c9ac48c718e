#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "strategy/Orvane28SettlementRules.h"

namespace orv::strategy {
namespace {

using Outcome = Orvane28SettlementRules::Outcome;

struct Row {
  std::string product;
  std::string key;
  int total;
  std::optional<int> ball1, ball2, ball3;
  std::optional<std::string> hot;
  Outcome expected;
};

TEST(Orvane28SettlementRulesTest, SettlesEveryKindOfPlay) {
  const auto dec = [](std::string_view t) { return kit::Decimal::fromText(t); };
  const auto win = [&](std::optional<std::string> odds = std::nullopt) {
    return Outcome::win(odds ? std::optional(dec(*odds)) : std::nullopt);
  };
  const std::string o20 = "orvane20";
  const std::string disk = "orvane_disk";
  const std::nullopt_t _ = std::nullopt;
  const Row rows[] = {
      // The 13/14 rule of orvane20: special two-face odds, and the ties of 小单 and 大双.
      {o20, "大", 14, _, _, _, "1.6", win("1.6")},
      {o20, "大", 14, _, _, _, _, win()},
      {disk, "大", 14, _, _, _, "1.6", win()},
      {o20, "小", 13, _, _, _, "1.6", win("1.6")},
      {o20, "单", 13, _, _, _, "1.6", win("1.6")},
      {o20, "大", 13, _, _, _, "1.6", Outcome::lose()},
      {o20, "双", 13, _, _, _, "1.6", Outcome::lose()},
      {o20, "双", 14, _, _, _, "1.6", win("1.6")},
      {o20, "小单", 13, _, _, _, _, Outcome::refund()},
      {disk, "小单", 13, _, _, _, _, win()},
      {o20, "小双", 13, _, _, _, _, Outcome::lose()},
      {o20, "大单", 13, _, _, _, _, Outcome::lose()},
      {o20, "大双", 14, _, _, _, _, Outcome::refund()},
      {disk, "大双", 14, _, _, _, _, win()},
      {o20, "大", 15, _, _, _, "1.6", win()},  // the override only at 13 and 14
      {o20, "极大", 14, _, _, _, "1.6", Outcome::lose()},
      // The extremes of the sum.
      {o20, "大", 27, _, _, _, _, win()},
      {o20, "单", 27, _, _, _, _, win()},
      {o20, "极大", 27, _, _, _, _, win()},
      {o20, "大单", 27, _, _, _, _, win()},
      {o20, "极大", 22, _, _, _, _, win()},
      {o20, "极大", 21, _, _, _, _, Outcome::lose()},
      {o20, "小", 0, _, _, _, _, win()},
      {o20, "双", 0, _, _, _, _, win()},
      {o20, "极小", 0, _, _, _, _, win()},
      {o20, "极小", 5, _, _, _, _, win()},
      {o20, "极小", 6, _, _, _, _, Outcome::lose()},
      {o20, "小双", 0, _, _, _, _, win()},
      // Waves: 0, 13, 14 and 27 are in none of them.
      {o20, "红波", 0, _, _, _, _, Outcome::lose()},
      {o20, "绿波", 13, _, _, _, _, Outcome::lose()},
      {o20, "蓝波", 14, _, _, _, _, Outcome::lose()},
      {o20, "红波", 27, _, _, _, _, Outcome::lose()},
      {o20, "红波", 3, _, _, _, _, win()},
      {o20, "绿波", 22, _, _, _, _, win()},
      {o20, "蓝波", 26, _, _, _, _, win()},
      // Sums: bare, "sum_", signed, framed by spaces or tabs; never a line break.
      {o20, "13", 13, _, _, _, _, win()},
      {o20, "sum_13", 13, _, _, _, _, win()},
      {o20, " \t13 ", 13, _, _, _, _, win()},
      {o20, "\tsum_13\t", 13, _, _, _, _, win()},
      {o20, "+13", 13, _, _, _, _, win()},
      {o20, "13", 12, _, _, _, _, Outcome::lose()},
      {o20, "13\n", 13, _, _, _, _, Outcome::unknown()},
      {o20, "28", 13, _, _, _, _, Outcome::unknown()},
      {o20, "sum_", 13, _, _, _, _, Outcome::unknown()},
      {o20, "sum_99999999999999999999999", 13, _, _, _, _, Outcome::unknown()},
      // Balls.
      {o20, "豹子", 3, 1, 1, 1, _, win()},
      {o20, "豹子", 4, 1, 1, 2, _, Outcome::lose()},
      {o20, "豹子", 3, 1, _, 1, _, Outcome::unknown()},
      {o20, "龙", 13, 9, 2, 2, _, win()},
      {o20, "龙", 13, 3, 4, 6, _, Outcome::lose()},
      {o20, "龙", 13, 4, 5, 4, _, Outcome::refund()},
      {o20, "虎", 13, 4, 5, 4, _, Outcome::refund()},
      {o20, "虎", 13, 3, 4, 6, _, win()},
      {o20, "和", 13, 4, 5, 4, _, win()},
      {o20, "和", 13, 4, 4, 5, _, Outcome::lose()},
      {o20, "龙", 13, 4, 5, _, _, Outcome::unknown()},
      {o20, "ball2_7", 13, 1, _, 5, _, Outcome::unknown()},
      {o20, "ball2_7", 13, 1, 7, 5, _, win()},
      {o20, "ball3_大", 13, 1, 7, 5, _, win()},
      {o20, "ball3_大", 13, 1, 8, 4, _, Outcome::lose()},
      {o20, "ball3_小", 13, 1, 8, 4, _, win()},
      {o20, "ball1_单", 13, 1, 8, 4, _, win()},
      {o20, "ball1_双", 13, 1, 8, 4, _, Outcome::lose()},
      {o20, "ball4_1", 13, 1, 1, 1, _, Outcome::unknown()},
      {o20, "ball17", 13, 1, 1, 1, _, Outcome::unknown()},
      {o20, "ball1_10", 13, 1, 1, 1, _, Outcome::unknown()},
      {o20, "ball1_中", 13, 1, 1, 1, _, Outcome::unknown()},
      {o20, "黄波", 0, _, _, _, _, Outcome::unknown()},
  };
  for (const auto& r : rows) {
    const std::optional<kit::Decimal> hot = r.hot ? std::optional(kit::Decimal::fromText(*r.hot)) : std::nullopt;
    const auto outcome = Orvane28SettlementRules::outcome(r.product, r.key, r.total, r.ball1, r.ball2, r.ball3, hot);
    EXPECT_EQ(outcome, r.expected) << r.product << " " << r.key << " @" << r.total;
  }
}

}  // namespace
}  // namespace orv::strategy
