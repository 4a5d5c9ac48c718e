#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "history/V3ManualDraw.h"
#include "ui/V3ManualDrawRules.h"

namespace orv::ui {
namespace {

namespace manualDrawRules = V3ManualDrawRules;

TEST(V3ManualDrawRules, SumReadsLooselyAndSubmissionStrictly) {
  struct Case {
    std::array<std::string, 3> texts;
    std::string sum;
    std::optional<std::array<int, 3>> balls;
  };
  const Case cases[] = {
      {{"3", "4", "8"}, "和值：15", std::array<int, 3>{3, 4, 8}},
      {{"05", "4", "8"}, "和值：17", std::nullopt},          // reads as 5, refused on submission
      {{" 5", "4", "8"}, "和值：—", std::array<int, 3>{5, 4, 8}},  // a space: no sum, accepted on submission
      {{"\u30005\t", "0", "9"}, "和值：—", std::array<int, 3>{5, 0, 9}},
      {{"12", "4", "8"}, "和值：—", std::nullopt},
      {{"", "4", "8"}, "和值：—", std::nullopt},
      {{"+5", "-0", "8"}, "和值：13", std::nullopt},
      {{"-1", "4", "8"}, "和值：—", std::nullopt},
      {{"a", "4", "8"}, "和值：—", std::nullopt},
      {{"５", "4", "8"}, "和值：—", std::nullopt},
      {{"5\n", "4", "8"}, "和值：—", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manualDrawRules::sumText(c.texts), c.sum) << c.texts[0];
    EXPECT_EQ(manualDrawRules::strictBalls(c.texts), c.balls) << c.texts[0];
  }
}

TEST(V3ManualDrawRules, CardPlaceAndFailureSummary) {
  // Centred 8 under the anchor; near the right edge of 500 wide: x 132.
  EXPECT_EQ(manualDrawRules::cardOrigin(250, 40, 800, 700), (manualDrawRules::CardOrigin{70, 48}));
  EXPECT_EQ(manualDrawRules::cardOrigin(480, 40, 500, 700).x, 132);
  EXPECT_EQ(manualDrawRules::cardOrigin(10, 40, 500, 700).x, 8);
  // Too little room below: the card's bottom stays 8 inside; a content too low keeps the top at 8.
  EXPECT_EQ(manualDrawRules::cardOrigin(250, 300, 800, 500).y, 192);
  EXPECT_EQ(manualDrawRules::cardOrigin(250, 100, 800, 300).y, 8);

  EXPECT_EQ(manualDrawRules::loadFailureSummary(std::make_exception_ptr(
                history::V3ManualDrawException(history::V3ManualDrawFailure::noPendingDraw))),
            "当前无待补开奖结果");
  EXPECT_EQ(manualDrawRules::loadFailureSummary(std::make_exception_ptr(
                history::V3ManualDrawException(history::V3ManualDrawFailure::unavailable))),
            "暂时无法手动开奖");
  EXPECT_EQ(manualDrawRules::loadFailureSummary(std::make_exception_ptr(std::runtime_error("x"))), "暂时无法手动开奖");
}

}  // namespace
}  // namespace orv::ui
