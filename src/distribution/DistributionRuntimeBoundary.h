#pragma once

#include "foundation/V3ModuleBoundary.h"

namespace orv::distribution {

// The distribution runtime module may use the foundation, account runtime and strategy runtime
// modules directly, and nothing else. Built once, on first use.
const foundation::V3ModuleBoundary& orvane28DistributionRuntimeBoundary();

}  // namespace orv::distribution
