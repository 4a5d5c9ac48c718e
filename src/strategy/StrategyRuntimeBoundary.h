#pragma once

#include "foundation/V3ModuleBoundary.h"

namespace orv::strategy {

// The strategy runtime module may use the foundation module directly, and nothing else.
const foundation::V3ModuleBoundary& orvane28StrategyRuntimeBoundary();

}  // namespace orv::strategy
