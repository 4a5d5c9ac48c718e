#include "strategy/StrategyStatisticsPresentation.h"

#include <set>

namespace orv::strategy {

kit::json::Value toJson(const StrategyStatisticsSchemaKey& key) {
  return kit::json::ObjectWriter()
      .field("strategyID", key.strategyID)
      .field("schemaID", key.schemaID)
      .field("schemaVersion", key.schemaVersion)
      .take();
}

StrategyStatisticsSchemaKey fromJson(const kit::json::Value& json, kit::json::Tag<StrategyStatisticsSchemaKey>) {
  const kit::json::ObjectReader reader(json);
  return StrategyStatisticsSchemaKey{reader.required<foundation::StrategyID>("strategyID"),
                                     reader.required<foundation::StrategySchemaID>("schemaID"),
                                     reader.required<foundation::StrategySchemaVersion>("schemaVersion")};
}

bool StrategyStatisticsProjectionValidator::accepts(const StrategyStatisticsTableSchema& table) {
  if (table.columns.empty()) return false;
  std::set<std::string> ids;
  for (const auto& column : table.columns) {
    if (!ids.insert(column.id).second) return false;
  }
  return true;
}

}  // namespace orv::strategy
