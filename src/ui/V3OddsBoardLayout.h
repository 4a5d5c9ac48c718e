#pragma once
// The frame arithmetic of the two odds boards (the main board of sums, two-sided plays and colour waves;
// the single-ball board of 龙虎和 and three ball columns): pure functions of the board's width. The
// boards' y grows downwards, as GTK's does.
#include <array>
#include <string>
#include <vector>

#include "ui/V3OddsSettingsLayout.h"

namespace orv::ui {

// The rectangle of a line one device pixel thick from (x, y), running down (vertical) or to the right
// for `length`, each edge moved to the nearest device pixel. `scale` is device pixels per point.
OddsFrame v3Hairline(double x, double y, double length, bool vertical, double scale);

// The main board: 28 sums in 4 columns × 7 rows, two rows of five two-sided plays, the wave row.
struct MainOddsBoardFrames {
  static constexpr double headerHeight = 30, rowHeight = 32, twoRowHeight = 40, bandHeight = 20;
  static constexpr double height = headerHeight + 7 * rowHeight + bandHeight + 2 * twoRowHeight + bandHeight + rowHeight;
  static constexpr double twoTop = headerHeight + 7 * rowHeight + bandHeight;  // 274
  static constexpr double waveTop = twoTop + 2 * twoRowHeight + bandHeight;    // 374

  std::array<OddsFrame, 28> balls, sumFields;  // index = sum
  std::array<OddsFrame, 4> waveFields;         // 红波 绿波 蓝波 豹子
  std::array<OddsFrame, 10> twoFields;         // row r, column c at 5r + c
  double width = 0;

  static MainOddsBoardFrames compute(double W);
  // A label of its own fitted size, centred in the name part of its cell.
  OddsFrame waveLabel(int index, double labelWidth, double labelHeight) const;
  OddsFrame twoLabel(int index, double labelWidth, double labelHeight) const;
};

// The single-ball board: the 龙虎和 row over three ball columns of number rows and two-sided rows, each
// block under its unify row.
struct SingleBallOddsBoardFrames {
  static constexpr double dragonHeaderH = 23, dragonRowH = 36, colHeaderH = 23, ballRowH = 32, unifyH = 30,
                          tailBandH = 20;
  static constexpr double top = dragonHeaderH + dragonRowH + colHeaderH;  // 82
  static constexpr double numberTop = top + unifyH;                        // 112
  static constexpr double tailBandTop = numberTop + 10 * ballRowH;         // 432
  static constexpr double tailUnifyTop = tailBandTop + tailBandH;          // 452
  static constexpr double tailTop = tailUnifyTop + unifyH;                 // 482
  static constexpr double height = tailTop + 4 * ballRowH;                 // 610

  std::array<OddsFrame, 3> dragonNames, dragonFields;
  std::array<OddsFrame, 30> balls;                          // column c, number n at 10c + n
  std::array<std::array<OddsFrame, 10>, 3> ballFields;      // [column][number]
  std::array<std::array<OddsFrame, 4>, 3> tailNames, tailFields;  // [column][大 小 单 双]
  std::array<OddsFrame, 6> unifyRows;                       // column c: numbers at 2c, two-sided at 2c + 1
  double columnWidth = 0;

  static SingleBallOddsBoardFrames compute(double W);
};

// The item keys of the boards, in the order the boards walk them.
const std::vector<std::string>& mainOddsBoardKeys();        // sum_0 … sum_27, the waves, the two-sided plays
const std::vector<std::string>& singleBallOddsBoardKeys();  // 龙 虎 和, then per ball its numbers and 大小单双

}  // namespace orv::ui
