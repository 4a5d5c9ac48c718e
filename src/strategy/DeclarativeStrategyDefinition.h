#pragma once

// The declarative (rule-based) strategy definition: one JSON document naming the products, parameters
// and initial state of a strategy, the bets it places each period (amounts and conditions are
// rule-language expressions), the assignments after every settlement, the transitions, and an optional
// display panel.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Decimal.h"
#include "kit/Json.h"
#include "strategy/StrategyDisplayContracts.h"
#include "strategy/StrategyEngineContracts.h"
#include "strategy/StrategyScriptExpression.h"
#include "strategy/StrategyScriptValue.h"

namespace orv::strategy {

using StrategyScriptValueMap = std::map<std::string, StrategyScriptValue, std::less<>>;

enum class DeclarativeRebateMarket : std::uint8_t { a, b, c, d };  // "A" … "D"
std::string_view toString(DeclarativeRebateMarket market) noexcept;

struct DeclarativeRunInputDefinition {
  std::string key;    // the parameter that receives the run value
  std::string label;  // at most 24 characters
  kit::Decimal defaultValue;
  kit::Decimal minimum;  // above 0

  friend bool operator==(const DeclarativeRunInputDefinition&, const DeclarativeRunInputDefinition&) = default;
};

struct DeclarativePlanItemDefinition {
  std::string itemKey;
  std::string displayName;
  std::string oddsKey;  // equal to itemKey
  std::string rebatePlay;
  std::optional<StrategyScriptExpression> enabledWhen;
  StrategyScriptExpression amount;
  StrategyScriptExpression winsWhen;

  friend bool operator==(const DeclarativePlanItemDefinition&, const DeclarativePlanItemDefinition&) = default;
};

struct DeclarativeStrategyAssignment {
  std::string state;
  StrategyScriptExpression value;

  friend bool operator==(const DeclarativeStrategyAssignment&, const DeclarativeStrategyAssignment&) = default;
};

struct DeclarativeStrategyTransition {
  StrategyScriptExpression when;
  std::vector<DeclarativeStrategyAssignment> assignments;
  bool stop = false;

  friend bool operator==(const DeclarativeStrategyTransition&, const DeclarativeStrategyTransition&) = default;
};

// JSON keys (snake_case): "schema_version", "strategy_id", "strategy_name", "engine",
// "supported_products", "rebate_market"?, "gameplay"?, "business_day"?, "run_input"?, "parameters",
// "initial_state", "items", "after_settlement", "transitions", "display"?. Optional keys that are
// missing or null stay absent; nothing is defaulted on reading; unknown keys are ignored.
struct DeclarativeStrategyDefinition {
  static constexpr std::string_view engineName = "declarative_rules_v1";

  std::int64_t schemaVersion = 1;
  std::string strategyID;
  std::string strategyName;
  std::string engine;
  std::vector<std::string> supportedProducts;
  std::optional<DeclarativeRebateMarket> rebateMarket;
  std::optional<StrategyPlanGameplay> gameplay;
  std::optional<std::string> businessDay;
  std::optional<DeclarativeRunInputDefinition> runInput;
  StrategyScriptValueMap parameters;
  StrategyScriptValueMap initialState;
  std::vector<DeclarativePlanItemDefinition> items;
  std::vector<DeclarativeStrategyAssignment> afterSettlement;
  std::vector<DeclarativeStrategyTransition> transitions;
  std::optional<StrategyDisplayPanelDefinition> display;

  StrategyPlanGameplay resolvedGameplay() const { return gameplay.value_or(StrategyPlanGameplay::main); }
  DeclarativeRebateMarket resolvedRebateMarket() const { return rebateMarket.value_or(DeclarativeRebateMarket::a); }
  // False only for exactly "continue".
  bool resetsOnBusinessDay() const { return businessDay != "continue"; }

  // Whether the definition may run: header values, sizes, names, every expression within one node
  // counter for the whole document, every reference available in its phase, then the display panel.
  // Throws StrategyScriptError (invalidDefinition, invalidIdentifier, unknownReference,
  // invalidExpression) with the key path of the fault, or the panel's StrategyEngineContractError.
  void validate() const;

  // A validated copy whose parameter under the run input's key holds the run value; the definition
  // unchanged (and not validated) without a run input or a run value. A value below the minimum is
  // invalidDefinition.
  DeclarativeStrategyDefinition configured(const std::optional<kit::Decimal>& runValue) const;

  // A validated copy under the trimmed name; a blank name is invalidDefinition.
  DeclarativeStrategyDefinition named(std::string_view name) const;

  friend bool operator==(const DeclarativeStrategyDefinition&, const DeclarativeStrategyDefinition&) = default;
};

kit::json::Value toJson(const DeclarativeStrategyDefinition& definition);
DeclarativeStrategyDefinition fromJson(const kit::json::Value& json, kit::json::Tag<DeclarativeStrategyDefinition>);

// The names every draw offers to expressions ("draw.total", "draw.ball1_size", "draw.dragon_tiger", …).
const std::vector<std::string>& declarativeDrawValueNames();

}  // namespace orv::strategy
