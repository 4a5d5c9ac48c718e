#include "strategy/StrategyRuntimeBoundary.h"

namespace orv::strategy {

const foundation::V3ModuleBoundary& orvane28StrategyRuntimeBoundary() {
  static const foundation::V3ModuleBoundary boundary{foundation::V3ModuleName::strategyRuntime,
                                                     {foundation::V3ModuleName::foundation}};
  return boundary;
}

}  // namespace orv::strategy
