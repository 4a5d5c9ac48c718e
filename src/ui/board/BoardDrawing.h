#pragma once
// The painting of both betting boards over a cairo context: bands, stripes, the hovered and the
// selected cells, grid lines on device pixels and the header titles. One function per board, used by
// the boards' snapshots and by the rendering tests alike.
#include <cairomm/context.h>

#include <optional>
#include <set>

#include "ui/board/BoardGeometry.h"

namespace orv::ui {

struct MainBoardPaint {
  double width = 0;
  BoardMode mode = BoardMode::board;
  BoardFlags flags;
  double metricScale = 1;
  bool hidesGroupTitle = false;
  std::optional<OddsFrame> hover;
  std::set<int> selected;
};

struct SingleBallBoardPaint {
  double width = 0;
  double height = 0;  // the bounds' height the column rules run down (0: the board's own)
  BoardMode mode = BoardMode::board;
  BoardFlags flags;
  double metricScale = 1;
  std::optional<OddsFrame> hover;
  std::set<int> selected;
};

// `deviceScale`: device pixels per point (the hairlines fall on whole device pixels).
void drawMainBoard(const Cairo::RefPtr<Cairo::Context>& cr, const MainBoardPaint& paint, double deviceScale);
void drawSingleBallBoard(const Cairo::RefPtr<Cairo::Context>& cr, const SingleBallBoardPaint& paint, double deviceScale);

// The rectangle of a line one device pixel thick: `v3Hairline` with the surface's scale
// (`hairlineThickness`: 0.5 before the board is realised).
OddsFrame boardHairline(double x, double y, double length, bool vertical, double deviceScale);

}  // namespace orv::ui
