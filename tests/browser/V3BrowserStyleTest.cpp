#include "browser/V3BrowserStyle.h"

#include <gtest/gtest.h>

namespace orv::browser {
namespace {

TEST(AccountRegionWidth, RoundsUpAddsTheExtraAndCaps) {
  struct Case {
    double measured;
    double minWidth;
    double width;
  };
  for (const Case& c : {Case{0, 96, 96}, Case{70.2, 96, 99}, Case{100, 96, 128}, Case{170, 96, 190}, Case{10, 200, 190}}) {
    EXPECT_DOUBLE_EQ(accountRegionWidth(c.measured, c.minWidth), c.width) << c.measured;
  }
}

TEST(ToolbarBackground, StartPageGreyFollowsTheKeyState) {
  EXPECT_EQ(toolbarBackground(true, true), (Rgba{223 / 255.0, 223 / 255.0, 223 / 255.0, 1}));
  EXPECT_EQ(toolbarBackground(true, false), (Rgba{230 / 255.0, 230 / 255.0, 230 / 255.0, 1}));
  EXPECT_EQ(toolbarBackground(false, false), (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(toolbarBackground(false, true), (Rgba{1, 1, 1, 1}));
}

TEST(ToolbarIconAppearance, PlainAndPrimaryStates) {
  Rgba clear{0, 0, 0, 0};
  auto plain = [](bool enabled, bool hovered, double alpha) {
    return toolbarIconAppearance(false, enabled, hovered, alpha, true);
  };
  EXPECT_EQ(plain(true, true, 0.03).surface, Rgba::bytes(20, 24, 34, 0.07));
  EXPECT_EQ(plain(true, true, 0.12).surface, Rgba::bytes(20, 24, 34, 0.12));
  EXPECT_TRUE(plain(true, true, 0.08).shadow);
  EXPECT_EQ(plain(false, true, 0.08), (ToolbarIconAppearance{clear, V3BrowserStyle::glyphOff, false}));
  EXPECT_EQ(plain(true, false, 0.08), (ToolbarIconAppearance{clear, V3BrowserStyle::glyph, false}));
  EXPECT_EQ(toolbarIconAppearance(true, true, false, 0.08, false).surface, (Rgba{0, 0, 0, 0.88}));
  EXPECT_EQ(toolbarIconAppearance(true, true, true, 0.08, false).glyph, (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(toolbarIconAppearance(true, false, true, 0.08, false), (ToolbarIconAppearance{clear, V3BrowserStyle::glyphOff, false}));
}

TEST(ToolbarLayout, AddressShrinksBeforeTheCentreGroupLeavesTheCentre) {
  // Left group: region 120 + 10 + navigation 72; actions: one 36 button in a host of 5 + 36 + 5.
  const double left = 202;
  const double actions = 46;
  auto wide = toolbarLayout(1600, left, actions);
  EXPECT_TRUE(wide.centred);
  EXPECT_DOUBLE_EQ(wide.addressWidth, 510);
  EXPECT_DOUBLE_EQ(wide.centreX + (36 + 8 + 510) / 2.0, 800);
  EXPECT_DOUBLE_EQ(wide.actionsX, 1600 - 20 - 46);

  auto narrower = toolbarLayout(1000, left, actions);  // centred room 2 * (500 - 312) = 376
  EXPECT_TRUE(narrower.centred);
  EXPECT_DOUBLE_EQ(narrower.addressWidth, 376 - 44);

  auto narrow = toolbarLayout(900, left, actions);  // 300 no longer fits centred
  EXPECT_FALSE(narrow.centred);
  EXPECT_DOUBLE_EQ(narrow.addressWidth, 300);
  EXPECT_DOUBLE_EQ(narrow.centreX, 92 + left + 18);
  EXPECT_LE(narrow.centreX + 344, narrow.actionsX - 18);
}

TEST(V3BrowserStyle, ExactTokens) {
  EXPECT_EQ(V3BrowserStyle::ink.css(), "rgba(29,31,36,1)");
  EXPECT_EQ(V3BrowserStyle::glyphOff.css(), "rgba(185,190,199,1)");
  EXPECT_EQ(V3BrowserStyle::pillShadow(), (Shadow{Rgba::bytes(20, 24, 34, 0.16), 6, 0, 2}));
  EXPECT_DOUBLE_EQ(V3BrowserStyle::pillCornerRadius(35), 17.5);
  EXPECT_EQ(V3BrowserStyle::pillBorder(true).alpha, 0.13);
  EXPECT_NE(V3BrowserStyle::css().find(".v3-pill.h35 { border-radius: 17.5"), std::string::npos);
}

}  // namespace
}  // namespace orv::browser
