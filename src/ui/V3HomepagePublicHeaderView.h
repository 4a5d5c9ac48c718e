#pragma once

// What the main window's shell takes from the homepage public header (a stand-in: the header itself
// is built with its view): the band's height.

#include "ui/DesignTokens.h"
#include "ui/V3PeriodStyle.h"

namespace orv::ui {

struct V3HomepagePublicHeaderView {
  // The height of the public header band.
  static constexpr double height = 127;
};

}  // namespace orv::ui
