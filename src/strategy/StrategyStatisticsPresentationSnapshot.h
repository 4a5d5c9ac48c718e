#pragma once

#include <cstdint>
#include <vector>

#include "strategy/StrategyStatisticsPresentation.h"

namespace orv::strategy {

// The strategy statistics as presented: the schema and the source revision they were computed from,
// the rows and total row of the detail page (one business day) and of the overview page (one month),
// the worksheets an export writes (matched by name), and whether the generic fallback presentation
// was used. Compared field by field.
struct StrategyStatisticsPresentationSnapshot {
  StrategyStatisticsPresentationSchema schema;
  std::uint64_t sourceRevision = 0;
  std::vector<StrategyStatisticsDisplayRow> detailRows;
  std::vector<StrategyStatisticsDisplayRow> overviewRows;
  StrategyStatisticsDisplayRow detailTotal;
  StrategyStatisticsDisplayRow overviewTotal;
  std::vector<StrategyStatisticsWorksheet> worksheets;
  bool isGenericFallback = false;

  friend bool operator==(const StrategyStatisticsPresentationSnapshot&,
                         const StrategyStatisticsPresentationSnapshot&) = default;
};

}  // namespace orv::strategy
