#include "ui/V3StrategyModalRules.h"

#include <algorithm>

namespace orv::ui {

V3TextRect centeredTextRect(V3TextRect bounds, double natural, double inset) {
  return {bounds.x + inset, bounds.y + (bounds.height - natural) / 2, std::max(0.0, bounds.width - 2 * inset), natural};
}

double modalScrollWrapHeight(double contentHeight, double maxHeight) {
  return std::min(contentHeight, maxHeight) + 12;
}

}  // namespace orv::ui
