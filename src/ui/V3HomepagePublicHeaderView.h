#pragma once

// What the main window's shell takes from the homepage public header (a stand-in: the header itself,
// its popovers and its draw-history status dropdown are built with the header): the band's height, the
// header's ink wash and the status dropdown overlay's identity.

#include <gtkmm/box.h>

#include "ui/DesignTokens.h"

namespace orv::ui {

struct V3HomepagePublicHeaderView {
  // The height of the public header band.
  static constexpr double height = 127;
};

struct V3PeriodStyle {
  // The header's dark ink (sRGB 0.078, 0.094, 0.133) at the given opacity.
  static constexpr Rgba wash(double alpha) { return Rgba{0.078, 0.094, 0.133, alpha}; }
};

// The draw-history status dropdown, drawn inside the main window: named "v3-history-status-dropdown"
// from its creation (keyboard navigation confines Tab to it while it is shown).
class V3HistoryStatusDropdownOverlay : public Gtk::Box {
 public:
  V3HistoryStatusDropdownOverlay();
};

}  // namespace orv::ui
