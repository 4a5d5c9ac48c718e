#pragma once

#include <cstdint>
#include <string>

namespace orv::strategy {

// The strategy statistics as presented: the schema and source revision they were computed from and
// whether the generic fallback presentation was used. The detail and overview rows, their totals and
// the worksheets are added by the statistics presentation itself (not built yet); until then a
// snapshot carries only these fields. Compared field by field.
struct StrategyStatisticsPresentationSnapshot {
  std::string schema;
  std::uint64_t sourceRevision = 0;
  bool isGenericFallback = false;

  friend bool operator==(const StrategyStatisticsPresentationSnapshot&,
                         const StrategyStatisticsPresentationSnapshot&) = default;
};

}  // namespace orv::strategy
