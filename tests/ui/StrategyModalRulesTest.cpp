#include <gtest/gtest.h>

#include "ui/V3StrategyModalRules.h"

namespace orv::ui {
namespace {

TEST(StrategyModalRules, CentredTextRectInsetsAndCentres) {
  struct Case {
    V3TextRect bounds;
    double natural;
    double inset;
    V3TextRect expected;
  };
  const Case cases[] = {
      {{0, 0, 20, 30}, 16, 2, {2, 7, 16, 16}},         // 2 in from each side of a 20-wide field
      {{10, 4, 120, 36}, 18, 0, {10, 13, 120, 18}},    // no inset: the base width
      {{0, 0, 3, 20}, 16, 2, {2, 2, 0, 16}},           // narrower than both insets: width 0
      {{0, 0, 50, 10}, 16, 0, {0, -3, 50, 16}},        // taller text overflows equally, not clamped
  };
  for (const auto& c : cases) EXPECT_EQ(centeredTextRect(c.bounds, c.natural, c.inset), c.expected);
}

TEST(StrategyModalRules, ScrollWrapGrowsWithItsContentUpToTheLimit) {
  EXPECT_DOUBLE_EQ(modalScrollWrapHeight(100, 240), 112);
  EXPECT_DOUBLE_EQ(modalScrollWrapHeight(600, 240), 252);
  EXPECT_DOUBLE_EQ(modalScrollWrapHeight(240, 240), 252);
}

}  // namespace
}  // namespace orv::ui
