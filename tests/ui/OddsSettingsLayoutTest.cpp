#include "ui/V3OddsSettingsLayout.h"

#include <gtest/gtest.h>

namespace orv::ui {
namespace {

TEST(OddsSettingsLayoutTest, SectionScaleRebateWidthAndButtonRow) {
  OddsSectionFrames::Fitting fit{120, 70, 160, 80, 80, 80, 80};
  struct Case {
    double W, H, scale, board, rebate;
  };
  const Case cases[] = {{1200, 678, 1.0, 530, 370}, {1200, 500, 1.0, 530, 370}, {2000, 996, 1.6, 848, 440},
                        {2000, 1400, 1.6, 848, 440}, {1500, 900, (900 - 148) / 530.0, 752, 405}};
  for (const auto& c : cases) {
    auto f = OddsSectionFrames::compute(c.W, c.H, fit);
    ASSERT_TRUE(f.placed);
    EXPECT_DOUBLE_EQ(f.scale, c.scale) << c.W << "×" << c.H;
    EXPECT_DOUBLE_EQ(f.boardHeight, c.board);
    EXPECT_DOUBLE_EQ(f.rebateWidth, c.rebate);
    EXPECT_DOUBLE_EQ(f.oddsWidth, c.W - 76 - c.rebate);
    EXPECT_DOUBLE_EQ(f.rebates.x, 28 + f.oddsWidth + 20);
    EXPECT_EQ(f.panel, (OddsFrame{28, 88, f.oddsWidth, c.board}));
  }
  auto f = OddsSectionFrames::compute(1500, 900, fit);
  EXPECT_EQ(f.rulesButton, (OddsFrame{160, 20, 70, 28}));
  EXPECT_EQ(f.hotLabel, (OddsFrame{254, 25, 160, 18}));
  EXPECT_EQ(f.hotField, (OddsFrame{422, 22, 64, 24}));
  const double Y = 88 + 752 + 12;
  EXPECT_EQ(f.saveButton, (OddsFrame{28 + f.oddsWidth - 80, Y, 80, 28}));
  EXPECT_EQ(f.resetButton, (OddsFrame{28 + f.oddsWidth - 167, Y, 80, 28}));
  EXPECT_EQ(f.rebateSaveButton.maxX(), f.rebates.maxX());
  EXPECT_EQ(f.feedback, (OddsFrame{32, Y + 5, f.resetButton.x - 44, 18}));

  // A feedback never reaches under the buttons; without room it is 0 wide.
  OddsSectionFrames::Fitting wide{120, 70, 160, 900, 900, 80, 80};
  EXPECT_EQ(OddsSectionFrames::compute(1200, 700, wide).feedback.width, 0);
  EXPECT_FALSE(OddsSectionFrames::compute(0, 700, fit).placed);
  EXPECT_FALSE(OddsSectionFrames::compute(1200, 0, fit).placed);
}

TEST(OddsSettingsLayoutTest, RebateRowsFieldsAndRulesSheet) {
  auto row = RebateRowFrames::compute(400, 30, false);
  EXPECT_EQ(row.playWidth, 84);
  EXPECT_EQ(row.label, (OddsFrame{2, 0, 80, 30}));
  ASSERT_EQ(row.fields.size(), 4u);
  EXPECT_EQ(row.fields[0], (OddsFrame{88, 3, 71, 24}));
  EXPECT_EQ(row.fields[3], (OddsFrame{84 + 3 * 79 + 4, 3, 71, 24}));
  auto header = RebateRowFrames::compute(300, 30, true);
  EXPECT_EQ(header.playWidth, 80);
  EXPECT_EQ(header.fields[1], (OddsFrame{80 + 55 + 1, 0, 53, 30}));

  auto measure = [](const std::string& text, double size) { return text.size() * size * 0.6; };
  EXPECT_EQ(fitOddsFontSize(60, "1.98", 11, measure), 13);
  EXPECT_EQ(fitOddsFontSize(30, "1.98", 13, measure), 8.5);
  EXPECT_EQ(fitOddsFontSize(40, "1.985", 13, measure), 10);
  EXPECT_EQ(fitOddsFontSize(10, "1.98", 11, measure), 11);
  EXPECT_EQ(fitOddsFontSize(60, "", 11, measure), 13);

  EXPECT_EQ(productRulesSheetHeight(300, 40), 498);
}

}  // namespace
}  // namespace orv::ui
