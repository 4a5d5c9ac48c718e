#include "ui/V3OddsBoardLayout.h"

#include <gtest/gtest.h>

#include <set>

#include "strategy/V3OddsDefaults.h"

namespace orv::ui {
namespace {

TEST(OddsBoardsLayoutTest, HairlineIsOneDevicePixelOnWholePixels) {
  struct Case {
    double x, y, length;
    bool vertical;
    double scale;
    OddsFrame expected;
  };
  const Case cases[] = {
      {0, 29, 400, false, 1, {0, 29, 400, 1}},
      {0, 29, 400, false, 2, {0, 29, 400, 0.5}},
      {100.3, 0, 254, true, 2, {100.5, 0, 0.5, 254}},    // moved to the nearest half point
      {133.33, 10.2, 50, true, 1, {133, 10, 1, 50}},
      {10, 10, 20, false, 0, {10, 10, 20, 0.5}},         // in no window: scale 2
  };
  for (const auto& c : cases) EXPECT_EQ(v3Hairline(c.x, c.y, c.length, c.vertical, c.scale), c.expected) << c.x;
}

TEST(OddsBoardsLayoutTest, MainBoardRegionsAndCells) {
  EXPECT_EQ(MainOddsBoardFrames::height, 406);
  EXPECT_EQ(MainOddsBoardFrames::twoTop, 274);
  EXPECT_EQ(MainOddsBoardFrames::waveTop, 374);
  auto f = MainOddsBoardFrames::compute(400);  // colW 100, two-sided cell 80
  // Column 0 holds sums 0-6 top to bottom; sum 13 is the last row of column 1.
  EXPECT_EQ(f.balls[0], (OddsFrame{8, 33, 26, 26}));
  EXPECT_EQ(f.sumFields[0], (OddsFrame{38, 34, 54, 24}));
  EXPECT_EQ(f.balls[13], (OddsFrame{108, 225, 26, 26}));
  EXPECT_EQ(f.sumFields[13], (OddsFrame{138, 226, 54, 24}));
  EXPECT_EQ(f.sumFields[27], (OddsFrame{338, 226, 54, 24}));
  EXPECT_EQ(f.waveFields[2], (OddsFrame{238, 378, 54, 24}));
  EXPECT_EQ(f.twoFields[0], (OddsFrame{28, 282, 44, 24}));
  EXPECT_EQ(f.twoFields[7], (OddsFrame{188, 322, 44, 24}));  // row 1 (小 …), column 2: 极小
  EXPECT_EQ(f.waveLabel(1, 24, 16), (OddsFrame{109, 382, 24, 16}));
  EXPECT_EQ(f.twoLabel(5, 12, 34), (OddsFrame{10, 317, 12, 34}));
  for (const auto& field : f.sumFields) EXPECT_LE(field.y + field.height, MainOddsBoardFrames::twoTop - 20);
}

TEST(OddsBoardsLayoutTest, SingleBallBoardRegionsAndCells) {
  using F = SingleBallOddsBoardFrames;
  EXPECT_EQ(F::height, 610);
  EXPECT_EQ(F::top, 82);
  EXPECT_EQ(F::tailBandTop, 432);
  EXPECT_EQ(F::tailUnifyTop, 452);
  EXPECT_EQ(F::tailTop, 482);
  auto f = F::compute(600);  // colW 200: name or ball part 64, field 136 − 12 wide
  EXPECT_EQ(f.dragonNames[1], (OddsFrame{200, 33, 64, 16}));
  EXPECT_EQ(f.dragonFields[1], (OddsFrame{268, 29, 124, 24}));
  EXPECT_EQ(f.unifyRows[2], (OddsFrame{200, 82, 200, 30}));
  EXPECT_EQ(f.unifyRows[5], (OddsFrame{400, 452, 200, 30}));
  EXPECT_EQ(f.balls[19], (OddsFrame{219, 403, 26, 26}));
  EXPECT_EQ(f.ballFields[1][9], (OddsFrame{268, 404, 124, 24}));
  EXPECT_EQ(f.ballFields[0][0], (OddsFrame{68, 116, 124, 24}));
  EXPECT_EQ(f.tailNames[2][3], (OddsFrame{400, 586, 64, 16}));
  EXPECT_EQ(f.tailFields[2][3], (OddsFrame{468, 582, 124, 24}));
  EXPECT_LE(f.tailFields[2][3].y + f.tailFields[2][3].height, F::height);
}

// The boards' keys are exactly those of the factory tables of both products.
TEST(OddsBoardsLayoutTest, BoardKeysAreTheFactoryKeys) {
  const auto& mainKeys = mainOddsBoardKeys();
  const auto& singleKeys = singleBallOddsBoardKeys();
  EXPECT_EQ(mainKeys.size(), 42u);
  EXPECT_EQ(singleKeys.size(), 45u);
  for (const std::string product : {"orvane_disk", "orvane20"}) {
    std::set<std::string> factoryMain, factorySingle;
    for (const auto& [key, value] : strategy::V3OddsDefaults::main(product))
      if (key != "hot_two_face") factoryMain.insert(key);
    for (const auto& [key, value] : strategy::V3OddsDefaults::single(product)) factorySingle.insert(key);
    EXPECT_EQ(std::set<std::string>(mainKeys.begin(), mainKeys.end()), factoryMain) << product;
    EXPECT_EQ(std::set<std::string>(singleKeys.begin(), singleKeys.end()), factorySingle) << product;
  }
}

}  // namespace
}  // namespace orv::ui
