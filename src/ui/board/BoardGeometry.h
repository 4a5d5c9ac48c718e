#pragma once
// The measures, colours and frame arithmetic of the two betting boards (the main board of sums, waves
// and two-sided plays; the single-ball board of 龙虎和 and three ball columns): pure functions of the
// board's width, mode, flags and metric scale. y grows downwards.
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/DesignTokens.h"
#include "ui/V3OddsBoardLayout.h"
#include "ui/V3OddsSettings.h"
#include "ui/V3OddsSettingsLayout.h"

namespace orv::ui {

// Unscaled metrics; a board multiplies them by its metric scale.
namespace BoardMetrics {
inline constexpr double board = 530;
inline constexpr double headerHeight = 60;
inline constexpr double rowHeight = 47;
inline constexpr std::array<double, 4> sumParts{0.1663, 0.4, 0.4337, 0};
inline constexpr std::array<double, 4> twoParts{0.12, 0.42, 0.46, 0};
inline constexpr std::array<double, 4> ballParts{0.1597, 0.4, 0.4403, 0};
}  // namespace BoardMetrics

// The boards' colours; nine are the odds boards' own (V3BoardPalette, declared with the odds settings).
namespace BoardPalette {
inline constexpr Rgba band = V3BoardPalette::band;
inline constexpr Rgba rule = V3BoardPalette::rule;
inline constexpr Rgba hair = V3BoardPalette::hair;
inline constexpr Rgba headText = V3BoardPalette::headText;
inline constexpr Rgba odds = V3BoardPalette::odds;
inline constexpr Rgba waveRed = V3BoardPalette::waveRed;
inline constexpr Rgba waveGreen = V3BoardPalette::waveGreen;
inline constexpr Rgba waveBlue = V3BoardPalette::waveBlue;
inline constexpr Rgba leopard = V3BoardPalette::leopard;
inline constexpr Rgba hairlineInk = Rgba::grey(0, 0.1);
inline constexpr Rgba hover = Rgba::bytes(10, 104, 255, 0.05);
inline constexpr Rgba selection = Rgba::bytes(35, 96, 240, 0.09);
}  // namespace BoardPalette

enum class BoardMode { board, oddsEditor };

struct BoardFlags {
  bool oddsEditable = false;
  bool actualOnlyAmounts = false;
  bool mergedAccountAmounts = false;
};

// The four width fractions of a cell: lead, odds, first and second amount column.
using BoardParts = std::array<double, 4>;
BoardParts boardParts(const BoardParts& plain, const BoardParts& editing, BoardMode mode, const BoardFlags& flags);

// --- Main board -----------------------------------------------------------------------------------------

struct MainBoardFrames {
  double width = 0, scale = 1;
  double headH = 0, rowH = 0, twoRowH = 0, bandH = 0;
  double sumBottom = 0;  // S: the bottom of the seven sum rows
  double twoTop = 0, waveTop = 0, height = 0;
  BoardParts sumParts{}, twoParts{};
  std::array<OddsFrame, 28> balls{};
  std::array<OddsFrame, 42> odds{};                 // by item
  std::array<std::optional<OddsFrame>, 84> fields;  // 2i real, 2i + 1 virtual; none: the field keeps its frame
  // The cell of a named item (28-41) in which its name is centred: left, width, top, row height.
  struct NameCell {
    double x = 0, width = 0, y = 0, height = 0, leadWidth = 0;
  };
  std::array<NameCell, 14> nameCells{};
  // The name's frame for its fitted size.
  OddsFrame nameFrame(int named, double nameWidth, double nameHeight) const;

  static MainBoardFrames compute(double width, BoardMode mode, const BoardFlags& flags, double metricScale);
};

// The main board's height at scale 1: 530 as a board, 436 as an odds editor.
double mainBoardHeight(BoardMode mode);

// Board geometry at a point of a board drawn in a rectangle `width` wide at `scale`.
struct BoardHit {
  OddsFrame cell;
  int item = 0;
  std::string name;
};
std::optional<BoardHit> mainBoardHit(double x, double y, double width, double scale);

// --- Single-ball board ----------------------------------------------------------------------------------

struct SingleBallBoardFrames {
  double width = 0, scale = 1, colW = 0;
  double colHeaderH = 0, uH = 0, bH = 0, ballRowH = 0, dragonRowH = 0;
  double ballsTop = 0, tailsTop = 0, dragonY = 0, height = 0;
  BoardParts parts{};
  std::array<OddsFrame, 30> balls{};
  std::array<OddsFrame, 60> labels{};                // in the labels' order (names and odds interleaved)
  std::array<std::optional<OddsFrame>, 90> fields;  // 2i real, 2i + 1 virtual
  std::array<OddsFrame, 6> unifyRows{};              // odds editor only
  static SingleBallBoardFrames compute(double width, BoardMode mode, const BoardFlags& flags, double metricScale);
};

double singleBallBoardHeight(BoardMode mode);
// Row at y: -1 the dragon row, 0-9 the numbers, 10-13 大 小 单 双; none elsewhere.
std::optional<int> singleBallRowIndex(const SingleBallBoardFrames& f, double y);
std::optional<BoardHit> singleBallBoardHit(const SingleBallBoardFrames& f, double x, double y);
// The labels index of item i's odds label, and whether label k is an odds label.
int singleBallOddsLabelIndex(int item);
int mainBoardOddsLabelIndex(int item);

const std::vector<std::string>& mainBoardItemNames();        // "0" … "27", then the keys
const std::vector<std::string>& singleBallBoardItemNames();  // 龙 虎 和, 第1球 0 …

}  // namespace orv::ui
