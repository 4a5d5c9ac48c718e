#pragma once

#include "kit/Instant.h"

namespace orv::history {

// How the draw-history column presents the official break.
struct V3HistoryOpeningPresentation {
  // Whether the market counts as open while the runtime reports the break that ends at `resumeAt`:
  // from one draw cadence before it, while the official phase is "正常", never in the repeated hour of
  // the autumn clock change, and never when the official calendar cannot be built.
  static bool businessOpen(kit::Instant resumeAt, kit::Instant now);
};

}  // namespace orv::history
