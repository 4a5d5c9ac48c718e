#include <gtest/gtest.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <optional>
#include <utility>

#include "ui/V3HeaderPopoverRules.h"
#include "ui/V3PeriodStyle.h"

namespace orv::ui {
namespace {

TEST(V3PeriodStyleTest, PxRoundsTheScaledSizeHalvesAwayFromZero) {
  const std::pair<double, double> table[] = {{4, 4},   {5, 4},   {8, 7},    {9, 8},    {10, 9},  {11.5, 10},
                                             {12.5, 11}, {13, 11}, {13.5, 12}, {14, 12}, {15, 13}, {16, 14},
                                             {32, 28},  {36, 32}, {40, 35},   {222, 196}, {250, 221}};
  for (auto [v, expected] : table) EXPECT_EQ(V3PeriodStyle::px(v), expected) << v;
  EXPECT_EQ(V3PeriodStyle::px(-5), -4);
  EXPECT_EQ(V3PeriodStyle::px(0), 0);
}

TEST(V3PeriodStyleTest, ColoursWashAndShadow) {
  EXPECT_EQ(V3PeriodStyle::wash(0), Rgba::bytes(20, 24, 34, 0));
  EXPECT_EQ(V3PeriodStyle::wash(1), Rgba::bytes(20, 24, 34, 1));
  EXPECT_EQ(V3PeriodStyle::muted, Rgba::bytes(139, 147, 161));
  EXPECT_EQ(V3PeriodStyle::ink, Rgba::bytes(32, 37, 47));
  EXPECT_EQ(V3PeriodStyle::accent, Rgba::bytes(35, 96, 240));
  const Shadow shadow = V3PeriodStyle::cardShadow();
  EXPECT_EQ(shadow.color, Rgba::bytes(16, 24, 50, 0.22));
  EXPECT_EQ(shadow.blurRadius, 35);
  EXPECT_EQ(shadow.offsetX, 0);
  EXPECT_EQ(shadow.offsetY, -14);  // downwards on screen
}

TEST(V3PeriodStyleTest, ChevronPointsAndTheirDrawing) {
  const auto up = V3PeriodStyle::chevronPoints(11, true);
  EXPECT_NEAR(up[0].x, 2.64, 1e-9);
  EXPECT_NEAR(up[0].y, 3.96, 1e-9);
  EXPECT_NEAR(up[1].x, 5.5, 1e-9);
  EXPECT_NEAR(up[1].y, 6.82, 1e-9);
  EXPECT_NEAR(up[2].x, 8.36, 1e-9);
  EXPECT_NEAR(up[2].y, 3.96, 1e-9);
  const auto down = V3PeriodStyle::chevronPoints(11, false);
  EXPECT_NEAR(down[0].y, 6.82, 1e-9);
  EXPECT_NEAR(down[1].y, 3.96, 1e-9);

  // Drawn with y downwards: an up chevron has its tip near the top (11 − 6.82 = 4.18), a down chevron
  // its tip near the bottom (11 − 3.96 = 7.04). Drawn 10× larger to read the pixels.
  auto inkAt = [](bool pointingUp, int x, int y) {
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 110, 110);
    auto cr = Cairo::Context::create(surface);
    cr->scale(10, 10);
    V3PeriodStyle::drawChevron(cr, 0, 0, 11, pointingUp);
    surface->flush();
    const unsigned char* pixel = surface->get_data() + y * surface->get_stride() + x * 4;
    return static_cast<int>(pixel[3]);
  };
  EXPECT_GT(inkAt(true, 55, 42), 200);   // the tip of the up chevron
  EXPECT_EQ(inkAt(true, 55, 70), 0);
  EXPECT_GT(inkAt(false, 55, 70), 200);  // the tip of the down chevron
  EXPECT_EQ(inkAt(false, 55, 42), 0);
}

TEST(V3HeaderPopoverRulesTest, SealFieldAcceptsWholeSecondsFromZeroThrough209) {
  const std::pair<const char*, std::optional<int>> table[] = {
      {" 12 ", 12},  {"12", 12},  {"\t12\n", 12}, {"\u300012\u3000", 12}, {"+12", 12},   {"0", 0},
      {"209", 209},  {"-0", 0},   {"007", 7},     {"12秒", std::nullopt}, {"1.5", std::nullopt},
      {"", std::nullopt}, {"   ", std::nullopt}, {"210", std::nullopt}, {"-1", std::nullopt},
      {"1 2", std::nullopt}, {"+", std::nullopt}, {"１２", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"\xff" "12", std::nullopt}};
  for (const auto& [text, expected] : table) EXPECT_EQ(V3HeaderPopoverRules::sealSeconds(text), expected) << text;
}

TEST(V3HeaderPopoverRulesTest, CardsLieUnderTheirAnchorsAndInsideTheCover) {
  using V3HeaderPopoverRules::sealCardFrame;
  using V3HeaderPopoverRules::statusCardFrame;
  // Seal card: 221 wide, centred under the anchor, 9 below it, 8 from the side edges.
  EXPECT_EQ(sealCardFrame({400, 50, 120, 29}, 1200, 180), (V3PopoverFrame{349.5, 88, 221, 180}));
  EXPECT_EQ(sealCardFrame({0, 50, 60, 29}, 1200, 180).x, 8);
  EXPECT_EQ(sealCardFrame({1150, 50, 50, 29}, 1200, 180).x, 1200 - 229);
  EXPECT_EQ(sealCardFrame({400, 900, 120, 29}, 1200, 180).y, 938);  // no vertical limit
  // Status card: 280 wide, 8 below the anchor, kept 8 inside the cover on every side.
  EXPECT_EQ(statusCardFrame({400, 50, 120, 29}, 1200, 800, 260), (V3PopoverFrame{320, 87, 280, 260}));
  EXPECT_EQ(statusCardFrame({1150, 50, 50, 29}, 1200, 800, 260).x, 1200 - 288);
  EXPECT_EQ(statusCardFrame({0, 50, 60, 29}, 1200, 800, 260).x, 8);
  EXPECT_EQ(statusCardFrame({400, 300, 120, 29}, 1200, 500, 260).y, 500 - 260 - 8);  // pushed up over the pill
  EXPECT_EQ(statusCardFrame({400, 50, 120, 29}, 1200, 200, 260).y, 8);              // too short: the top wins
}

}  // namespace
}  // namespace orv::ui
