#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/DecimalAmount.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Json.h"

namespace orv::strategy {

// One bet of a plan. Nothing here checks the contents: producers and consumers apply their own rules
// to keys, plays and amounts.
struct StrategyPlanEntry {
  std::string stableKey;  // the plan item it was made from; from a hub plan, the item's odds key
  foundation::ProductID productID;
  foundation::PlayID playID;  // an identifier of the play catalog
  foundation::DecimalAmount amount;
  std::map<std::string, std::string> evidence;  // the producer's explanations ("odds", "rebate"); may be empty

  // Amounts compare numerically (10 == 10.00).
  friend bool operator==(const StrategyPlanEntry&, const StrategyPlanEntry&) = default;
};

// All bets of one strategy run for one target period, in the producer's order.
struct StrategyPlan {
  foundation::StrategyID strategyID;
  foundation::StrategyInstanceID strategyInstanceID;
  foundation::PeriodID targetPeriod;
  std::vector<StrategyPlanEntry> entries;

  // Entries compare pairwise in order: the same bets in another order make another plan.
  friend bool operator==(const StrategyPlan&, const StrategyPlan&) = default;
};

// {"stableKey", "productID", "playID", "amount": {"value"}, "evidence": {text: text}}, every key
// required (a missing "evidence" is an error, not an empty map).
kit::json::Value toJson(const StrategyPlanEntry& entry);
StrategyPlanEntry fromJson(const kit::json::Value& json, kit::json::Tag<StrategyPlanEntry>);

// {"strategyID", "strategyInstanceID", "targetPeriod", "entries": [entries]}, every key required.
kit::json::Value toJson(const StrategyPlan& plan);
StrategyPlan fromJson(const kit::json::Value& json, kit::json::Tag<StrategyPlan>);

}  // namespace orv::strategy
