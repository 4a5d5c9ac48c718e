#include "strategy/DeclarativeStrategyDefinition.h"

#include <algorithm>
#include <utility>

#include "kit/Text.h"
#include "strategy/StrategyScriptError.h"

namespace orv::strategy {

namespace {

using Case = StrategyScriptErrorCase;
using kit::json::ObjectReader;
using kit::json::ObjectWriter;
using kit::json::Value;

[[noreturn]] void invalid(std::string path, std::string rule) {
  throw StrategyScriptError(Case::invalidDefinition, {}, std::move(rule), std::move(path));
}

std::string indexed(std::string_view key, std::size_t i) { return std::string(key) + "[" + std::to_string(i) + "]"; }

bool lengthWithin(const std::string& text, std::size_t minimum, std::size_t maximum) {
  const std::size_t n = kit::text::graphemeCount(text);
  return n >= minimum && n <= maximum;
}

Value valueMapJson(const StrategyScriptValueMap& map) {
  Value out = Value::object();
  for (const auto& [name, value] : map) out.set(name, toJson(value));
  return out;
}

StrategyScriptValueMap valueMapFrom(const Value& json) {
  StrategyScriptValueMap map;
  for (const auto& [name, value] : json.asObject()) {
    try {
      map.insert_or_assign(name, kit::json::decode<StrategyScriptValue>(value));
    } catch (const StrategyScriptError& e) {
      throw e.at(name);
    }
  }
  return map;
}

template <class T, class Read>
T member(const ObjectReader& r, std::string_view key, Read read) {
  const Value value = r.required<Value>(key);
  try {
    return read(value);
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  } catch (const StrategyScriptError& e) {
    throw e.at(key);
  }
}

template <class T>
T expressionMember(const ObjectReader& r, std::string_view key) {
  return member<T>(r, key, [](const Value& v) { return kit::json::decode<StrategyScriptExpression>(v); });
}

template <class T>
std::vector<T> listMember(const ObjectReader& r, std::string_view key) {
  const Value value = r.required<Value>(key);
  std::vector<T> out;
  try {
    const auto& elements = value.asArray();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      try {
        out.push_back(kit::json::decode<T>(elements[i]));
      } catch (const kit::json::Error& e) {
        throw e.atIndex(i);
      } catch (const StrategyScriptError& e) {
        throw e.at("[" + std::to_string(i) + "]");
      }
    }
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  } catch (const StrategyScriptError& e) {
    throw e.at(key);
  }
  return out;
}

}  // namespace

std::string_view toString(DeclarativeRebateMarket market) noexcept {
  switch (market) {
    case DeclarativeRebateMarket::a:
      return "A";
    case DeclarativeRebateMarket::b:
      return "B";
    case DeclarativeRebateMarket::c:
      return "C";
    case DeclarativeRebateMarket::d:
      return "D";
  }
  return "A";
}

// ---- JSON ---------------------------------------------------------------------------------------

Value toJson(const DeclarativeRunInputDefinition& input) {
  return ObjectWriter()
      .field("key", input.key)
      .field("label", input.label)
      .field("minimum", input.minimum.normalized())
      .field("default", input.defaultValue.normalized())
      .take();
}

DeclarativeRunInputDefinition fromJson(const Value& json, kit::json::Tag<DeclarativeRunInputDefinition>) {
  const ObjectReader r(json);
  DeclarativeRunInputDefinition input;
  input.key = r.required<std::string>("key");
  input.label = r.required<std::string>("label");
  input.defaultValue = r.required<kit::Decimal>("default");
  input.minimum = r.required<kit::Decimal>("minimum");
  return input;
}

Value toJson(const DeclarativePlanItemDefinition& item) {
  ObjectWriter w;
  w.field("amount", toJson(item.amount))
      .field("item_key", item.itemKey)
      .field("display_name", item.displayName)
      .field("odds_key", item.oddsKey)
      .field("rebate_play", item.rebatePlay);
  if (item.enabledWhen) w.field("enabled_when", toJson(*item.enabledWhen));
  return w.field("wins_when", toJson(item.winsWhen)).take();
}

DeclarativePlanItemDefinition fromJson(const Value& json, kit::json::Tag<DeclarativePlanItemDefinition>) {
  const ObjectReader r(json);
  DeclarativePlanItemDefinition item;
  item.itemKey = r.required<std::string>("item_key");
  item.displayName = r.required<std::string>("display_name");
  item.oddsKey = r.required<std::string>("odds_key");
  item.rebatePlay = r.required<std::string>("rebate_play");
  if (const auto* e = r.find("enabled_when"); e != nullptr && !e->isNull()) {
    item.enabledWhen = expressionMember<StrategyScriptExpression>(r, "enabled_when");
  }
  item.amount = expressionMember<StrategyScriptExpression>(r, "amount");
  item.winsWhen = expressionMember<StrategyScriptExpression>(r, "wins_when");
  return item;
}

Value toJson(const DeclarativeStrategyAssignment& a) {
  return ObjectWriter().field("state", a.state).field("value", toJson(a.value)).take();
}

DeclarativeStrategyAssignment fromJson(const Value& json, kit::json::Tag<DeclarativeStrategyAssignment>) {
  const ObjectReader r(json);
  DeclarativeStrategyAssignment a;
  a.state = r.required<std::string>("state");
  a.value = expressionMember<StrategyScriptExpression>(r, "value");
  return a;
}

Value toJson(const DeclarativeStrategyTransition& t) {
  Value assignments = Value::array();
  for (const auto& a : t.assignments) assignments.push(toJson(a));
  return ObjectWriter().field("when", toJson(t.when)).field("assignments", assignments).field("stop", t.stop).take();
}

DeclarativeStrategyTransition fromJson(const Value& json, kit::json::Tag<DeclarativeStrategyTransition>) {
  const ObjectReader r(json);
  DeclarativeStrategyTransition t;
  t.when = expressionMember<StrategyScriptExpression>(r, "when");
  t.assignments = listMember<DeclarativeStrategyAssignment>(r, "assignments");
  t.stop = r.required<bool>("stop");
  return t;
}

Value toJson(const DeclarativeStrategyDefinition& d) {
  ObjectWriter w;
  w.field("engine", d.engine);
  if (d.gameplay) w.field("gameplay", toJson(*d.gameplay));
  w.field("parameters", valueMapJson(d.parameters));
  Value items = Value::array();
  for (const auto& item : d.items) items.push(toJson(item));
  w.field("items", items);
  Value transitions = Value::array();
  for (const auto& t : d.transitions) transitions.push(toJson(t));
  w.field("transitions", transitions);
  if (d.display) w.field("display", toJson(*d.display));
  w.field("business_day", d.businessDay)
      .field("schema_version", d.schemaVersion)
      .field("strategy_id", d.strategyID)
      .field("strategy_name", d.strategyName)
      .field("supported_products", d.supportedProducts);
  if (d.rebateMarket) w.field("rebate_market", toString(*d.rebateMarket));
  if (d.runInput) w.field("run_input", toJson(*d.runInput));
  w.field("initial_state", valueMapJson(d.initialState));
  Value after = Value::array();
  for (const auto& a : d.afterSettlement) after.push(toJson(a));
  w.field("after_settlement", after);
  return w.take();
}

DeclarativeStrategyDefinition fromJson(const Value& json, kit::json::Tag<DeclarativeStrategyDefinition>) {
  const ObjectReader r(json);
  DeclarativeStrategyDefinition d;
  d.schemaVersion = r.required<std::int64_t>("schema_version");
  d.strategyID = r.required<std::string>("strategy_id");
  d.strategyName = r.required<std::string>("strategy_name");
  d.engine = r.required<std::string>("engine");
  d.supportedProducts = r.required<std::vector<std::string>>("supported_products");
  if (const auto market = r.optional<std::string>("rebate_market")) {
    static constexpr DeclarativeRebateMarket all[] = {DeclarativeRebateMarket::a, DeclarativeRebateMarket::b,
                                                      DeclarativeRebateMarket::c, DeclarativeRebateMarket::d};
    const auto* found = std::find_if(std::begin(all), std::end(all), [&](auto m) { return toString(m) == *market; });
    if (found == std::end(all)) {
      throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "rebate_market", "unknown rebate market");
    }
    d.rebateMarket = *found;
  }
  d.gameplay = r.optional<StrategyPlanGameplay>("gameplay");
  d.businessDay = r.optional<std::string>("business_day");
  d.runInput = r.optional<DeclarativeRunInputDefinition>("run_input");
  d.parameters = member<StrategyScriptValueMap>(r, "parameters", valueMapFrom);
  d.initialState = member<StrategyScriptValueMap>(r, "initial_state", valueMapFrom);
  d.items = listMember<DeclarativePlanItemDefinition>(r, "items");
  d.afterSettlement = listMember<DeclarativeStrategyAssignment>(r, "after_settlement");
  d.transitions = listMember<DeclarativeStrategyTransition>(r, "transitions");
  d.display = r.optional<StrategyDisplayPanelDefinition>("display");
  return d;
}

// ---- Validation ---------------------------------------------------------------------------------

const std::vector<std::string>& declarativeDrawValueNames() {
  static const std::vector<std::string> names = {
      "draw.total",        "draw.period",        "draw.ball1",        "draw.ball2",
      "draw.ball3",        "draw.ball1_size",    "draw.ball2_size",   "draw.ball3_size",
      "draw.ball1_parity", "draw.ball2_parity",  "draw.ball3_parity", "draw.dragon_tiger",
  };
  return names;
}

namespace {

using NameSet = std::set<std::string, std::less<>>;

const std::vector<std::string>& ledgerNames() {
  static const std::vector<std::string> names = {"ledger.turnover", "ledger.payout",     "ledger.rebate",
                                                 "ledger.net_profit", "metrics.hit_count", "metrics.settled_count"};
  return names;
}

const std::vector<std::string>& settlementNames() {
  static const std::vector<std::string> names = {"settlement.turnover", "settlement.payout", "settlement.rebate",
                                                 "settlement.net", "settlement.any_hit"};
  return names;
}

void checkExpression(const StrategyScriptExpression& e, int& nodes, const std::string& path) {
  try {
    e.validate(0, nodes);
  } catch (const StrategyScriptError& error) {
    throw error.at(path);
  }
}

void checkReferences(const StrategyScriptExpression& e, const NameSet& allowed, const std::string& path) {
  std::set<std::string> names;
  e.collectReferences(names);
  for (const auto& name : names) {  // ascending by code points: UTF-8 byte order
    if (!allowed.contains(name)) {
      throw StrategyScriptError(Case::unknownReference, name, "not available here", path);
    }
  }
}

void checkAssignment(const DeclarativeStrategyAssignment& a, const StrategyScriptValueMap& state, int& nodes,
                     const NameSet& allowed, const std::string& path) {
  if (!state.contains(a.state)) {
    throw StrategyScriptError(Case::invalidIdentifier, a.state, "no such state in initial_state", path + ".state");
  }
  checkExpression(a.value, nodes, path + ".value");
  checkReferences(a.value, allowed, path + ".value");
}

}  // namespace

void DeclarativeStrategyDefinition::validate() const {
  // 1. Header values and sizes.
  if (schemaVersion != 1) invalid("schema_version", "must be 1");
  if (engine != engineName) invalid("engine", "must be declarative_rules_v1");
  if (strategyID.empty()) invalid("strategy_id", "empty");
  if (strategyName.empty()) invalid("strategy_name", "empty");
  if (supportedProducts.empty()) invalid("supported_products", "empty");
  for (std::size_t i = 0; i < supportedProducts.size(); ++i) {
    const auto& p = supportedProducts[i];
    if (p != "orvane20" && p != "orvane_disk") invalid(indexed("supported_products", i), "unknown product");
    if (std::find(supportedProducts.begin(), supportedProducts.begin() + static_cast<std::ptrdiff_t>(i), p) !=
        supportedProducts.begin() + static_cast<std::ptrdiff_t>(i)) {
      invalid(indexed("supported_products", i), "listed twice");
    }
  }
  if (initialState.size() > 128) invalid("initial_state", "more than 128 entries");
  if (parameters.size() > 128) invalid("parameters", "more than 128 entries");
  if (items.empty() || items.size() > 64) invalid("items", "1 to 64 items");
  if (afterSettlement.size() > 128) invalid("after_settlement", "more than 128 assignments");
  if (transitions.size() > 64) invalid("transitions", "more than 64 transitions");
  if (businessDay && *businessDay != "reset" && *businessDay != "continue") invalid("business_day", "reset or continue");

  // 2. Names of parameters and state.
  for (const auto& [name, value] : parameters) {
    if (!StrategyScriptIdentifier::isValid(name)) throw StrategyScriptError(Case::invalidIdentifier, name, "not an identifier", "parameters");
  }
  for (const auto& [name, value] : initialState) {
    if (!StrategyScriptIdentifier::isValid(name)) throw StrategyScriptError(Case::invalidIdentifier, name, "not an identifier", "initial_state");
  }

  // 3. Run input.
  if (runInput) {
    if (!StrategyScriptIdentifier::isValid(runInput->key)) {
      throw StrategyScriptError(Case::invalidIdentifier, runInput->key, "not an identifier", "run_input.key");
    }
    if (kit::text::graphemeCount(runInput->label) > 24) invalid("run_input.label", "longer than 24 characters");
    if (!(runInput->minimum > kit::Decimal())) invalid("run_input.minimum", "not above 0");
    if (runInput->defaultValue < runInput->minimum) invalid("run_input.default", "below the minimum");
  }

  // 4. Item keys distinct.
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (items[j].itemKey == items[i].itemKey) invalid(indexed("items", i) + ".item_key", "repeats an earlier item");
    }
  }

  // 5, 6. One node counter for the whole document; the three reference sets.
  int nodes = 0;
  NameSet common;
  for (const auto& [name, value] : parameters) common.insert("parameter." + name);
  for (const auto& [name, value] : initialState) common.insert("state." + name);
  NameSet planSet = common;
  NameSet outcomeSet = common;
  NameSet settlementSet = common;
  for (const auto& item : items) {
    for (auto* set : {&planSet, &outcomeSet}) {
      set->insert("odds." + item.itemKey);
      set->insert("rebate." + item.itemKey);
    }
  }
  planSet.insert("plan.period");
  planSet.insert("plan.amount_mode");
  settlementSet.insert("plan.amount_mode");
  for (const auto& n : ledgerNames()) {
    outcomeSet.insert(n);
    settlementSet.insert(n);
  }
  for (const auto& n : declarativeDrawValueNames()) {
    outcomeSet.insert(n);
    settlementSet.insert(n);
  }
  for (const auto& n : settlementNames()) settlementSet.insert(n);

  // 7. Items.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const std::string path = indexed("items", i);
    if (!lengthWithin(item.itemKey, 1, 32)) invalid(path + ".item_key", "1 to 32 characters");
    if (!lengthWithin(item.displayName, 1, 32)) invalid(path + ".display_name", "1 to 32 characters");
    if (!lengthWithin(item.oddsKey, 1, 32)) invalid(path + ".odds_key", "1 to 32 characters");
    if (item.oddsKey != item.itemKey) invalid(path + ".odds_key", "must equal item_key");
    if (!lengthWithin(item.rebatePlay, 1, 32)) invalid(path + ".rebate_play", "1 to 32 characters");
    checkExpression(item.amount, nodes, path + ".amount");
    checkExpression(item.winsWhen, nodes, path + ".wins_when");
    if (item.enabledWhen) checkExpression(*item.enabledWhen, nodes, path + ".enabled_when");
    checkReferences(item.amount, planSet, path + ".amount");
    checkReferences(item.winsWhen, outcomeSet, path + ".wins_when");
    if (item.enabledWhen) checkReferences(*item.enabledWhen, planSet, path + ".enabled_when");
  }

  // 8. After settlement.
  for (std::size_t i = 0; i < afterSettlement.size(); ++i) {
    checkAssignment(afterSettlement[i], initialState, nodes, settlementSet, indexed("after_settlement", i));
  }

  // 9. Transitions.
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    const auto& t = transitions[i];
    const std::string path = indexed("transitions", i);
    if (t.assignments.empty()) invalid(path + ".assignments", "empty");
    checkExpression(t.when, nodes, path + ".when");
    checkReferences(t.when, settlementSet, path + ".when");
    for (std::size_t j = 0; j < t.assignments.size(); ++j) {
      checkAssignment(t.assignments[j], initialState, nodes, settlementSet, path + "." + indexed("assignments", j));
    }
  }

  // 10. The panel last.
  if (display) display->validate();
}

DeclarativeStrategyDefinition DeclarativeStrategyDefinition::configured(const std::optional<kit::Decimal>& runValue) const {
  if (!runInput || !runValue) return *this;
  if (*runValue < runInput->minimum) invalid("run value", "below the minimum " + decimalText(runInput->minimum));
  DeclarativeStrategyDefinition copy = *this;
  copy.parameters.insert_or_assign(runInput->key, StrategyScriptValue::number(*runValue));
  copy.validate();
  return copy;
}

DeclarativeStrategyDefinition DeclarativeStrategyDefinition::named(std::string_view name) const {
  std::string trimmed = kit::text::trim(name);
  if (trimmed.empty()) invalid("strategy_name", "blank name");
  DeclarativeStrategyDefinition copy = *this;
  copy.strategyName = std::move(trimmed);
  copy.validate();
  return copy;
}

}  // namespace orv::strategy
