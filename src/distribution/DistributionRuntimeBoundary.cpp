#include "distribution/DistributionRuntimeBoundary.h"

namespace orv::distribution {

const foundation::V3ModuleBoundary& orvane28DistributionRuntimeBoundary() {
  static const foundation::V3ModuleBoundary boundary{
      foundation::V3ModuleName::distributionRuntime,
      {foundation::V3ModuleName::foundation, foundation::V3ModuleName::accountRuntime,
       foundation::V3ModuleName::strategyRuntime}};
  return boundary;
}

}  // namespace orv::distribution
