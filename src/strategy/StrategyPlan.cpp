#include "strategy/StrategyPlan.h"

#include "strategy/ContractJson.h"

namespace orv::strategy {

kit::json::Value toJson(const StrategyPlanEntry& entry) {
  return kit::json::ObjectWriter()
      .field("stableKey", entry.stableKey)
      .field("productID", entry.productID)
      .field("playID", entry.playID)
      .field("amount", entry.amount)
      .field("evidence", detail::textMapToJson(entry.evidence))
      .take();
}

StrategyPlanEntry fromJson(const kit::json::Value& json, kit::json::Tag<StrategyPlanEntry>) {
  const kit::json::ObjectReader reader(json);
  return StrategyPlanEntry{reader.required<std::string>("stableKey"),
                           reader.required<foundation::ProductID>("productID"),
                           reader.required<foundation::PlayID>("playID"),
                           reader.required<foundation::DecimalAmount>("amount"),
                           detail::requiredMember(reader, "evidence", detail::textMapFromJson)};
}

kit::json::Value toJson(const StrategyPlan& plan) {
  return kit::json::ObjectWriter()
      .field("strategyID", plan.strategyID)
      .field("strategyInstanceID", plan.strategyInstanceID)
      .field("targetPeriod", plan.targetPeriod)
      .field("entries", plan.entries)
      .take();
}

StrategyPlan fromJson(const kit::json::Value& json, kit::json::Tag<StrategyPlan>) {
  const kit::json::ObjectReader reader(json);
  return StrategyPlan{reader.required<foundation::StrategyID>("strategyID"),
                      reader.required<foundation::StrategyInstanceID>("strategyInstanceID"),
                      reader.required<foundation::PeriodID>("targetPeriod"),
                      reader.required<std::vector<StrategyPlanEntry>>("entries")};
}

}  // namespace orv::strategy
