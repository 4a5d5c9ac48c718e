#include "strategy/DeclarativeStrategyModels.h"

#include "strategy/StrategyScriptError.h"

namespace orv::strategy {

namespace {

using kit::json::ObjectReader;
using kit::json::ObjectWriter;
using kit::json::Value;

Value storedDecimalJson(const kit::Decimal& d) { return Value(d.normalized()); }

Value storedDecimalMapJson(const DecimalMap& map) {
  Value out = Value::object();
  for (const auto& [key, value] : map) out.set(key, storedDecimalJson(value));
  return out;
}

DecimalMap storedDecimalMapFrom(const Value& json) {
  DecimalMap map;
  for (const auto& [key, value] : json.asObject()) {
    try {
      map.insert_or_assign(key, value.asDecimal());
    } catch (const kit::json::Error& e) {
      throw e.inKey(key);
    }
  }
  return map;
}

Value storedValueMapJson(const StrategyScriptValueMap& map) {
  Value out = Value::object();
  for (const auto& [name, value] : map) out.set(name, toJson(value));
  return out;
}

// Script values inside stored records: a value that is not one is a decoding error of the record.
StrategyScriptValueMap storedValueMapFrom(const Value& json) {
  StrategyScriptValueMap map;
  for (const auto& [name, value] : json.asObject()) {
    try {
      map.insert_or_assign(name, kit::json::decode<StrategyScriptValue>(value));
    } catch (const StrategyScriptError& e) {
      throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, name, e.text());
    }
  }
  return map;
}

template <class Read>
auto readMember(const ObjectReader& r, std::string_view key, Read convert) {
  const Value value = r.required<Value>(key);
  try {
    return convert(value);
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  }
}

template <class Read>
auto readOptionalMember(const ObjectReader& r, std::string_view key, Read convert)
    -> std::optional<decltype(convert(std::declval<const Value&>()))> {
  const Value* value = r.find(key);
  if (value == nullptr || value->isNull()) return std::nullopt;
  try {
    return convert(*value);
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  }
}

}  // namespace

std::string_view toString(StrategyAmountMode mode) noexcept {
  return mode == StrategyAmountMode::profit ? "profit" : "payout";
}

std::optional<StrategyAmountMode> parseStrategyAmountMode(std::string_view text) noexcept {
  if (text == "profit") return StrategyAmountMode::profit;
  if (text == "payout") return StrategyAmountMode::payout;
  return std::nullopt;
}

std::string_view title(StrategyAmountMode mode) noexcept {
  return mode == StrategyAmountMode::profit ? "不含本金" : "包含本金";
}

Value toJson(StrategyAmountMode mode) { return Value(toString(mode)); }

StrategyAmountMode fromJson(const Value& json, kit::json::Tag<StrategyAmountMode>) {
  const std::string& text = json.asString();
  if (auto mode = parseStrategyAmountMode(text)) return *mode;
  throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, {}, "unknown amount mode \"" + text + "\"");
}

kit::Decimal DeclarativePlanDraft::turnover() const {
  kit::Decimal sum;
  for (const auto& item : items) {
    const auto next = kit::Decimal::roundingAdd(sum, item.actualAmount);
    if (!next) throw StrategyScriptError(StrategyScriptErrorCase::invalidRuntime, {}, "turnover beyond the decimal range");
    sum = *next;
  }
  return sum;
}

StrategyAmountMode DeclarativeStrategyRuntime::effectiveAmountMode() const {
  if (pendingPlan && pendingPlan->amountMode) return *pendingPlan->amountMode;
  return amountMode.value_or(StrategyAmountMode::payout);
}

Value toJson(const DeclarativeSoftwarePlanContext& v) {
  return ObjectWriter()
      .field("product", v.product)
      .field("amountMode", v.amountMode)
      .field("gameplay", v.gameplay)
      .field("targetPeriod", v.targetPeriod)
      .field("oddsSourceRevision", v.oddsSourceRevision)
      .field("oddsSourceSnapshotID", v.oddsSourceSnapshotID)
      .field("odds", storedDecimalMapJson(v.odds))
      .field("rebateFractions", storedDecimalMapJson(v.rebateFractions))
      .take();
}

DeclarativeSoftwarePlanContext fromJson(const Value& json, kit::json::Tag<DeclarativeSoftwarePlanContext>) {
  const ObjectReader r(json);
  DeclarativeSoftwarePlanContext v;
  v.product = r.required<std::string>("product");
  v.amountMode = r.optional<StrategyAmountMode>("amountMode");
  v.gameplay = r.optional<StrategyPlanGameplay>("gameplay");
  v.targetPeriod = r.required<std::string>("targetPeriod");
  v.oddsSourceRevision = r.required<std::uint64_t>("oddsSourceRevision");
  v.oddsSourceSnapshotID = r.required<std::string>("oddsSourceSnapshotID");
  v.odds = readMember(r, "odds", storedDecimalMapFrom);
  v.rebateFractions = readMember(r, "rebateFractions", storedDecimalMapFrom);
  return v;
}

Value toJson(const DeclarativePlanDraft& v) {
  ObjectWriter w;
  w.field("strategyID", v.strategyID)
      .field("product", v.product)
      .field("gameplay", v.gameplay)
      .field("targetPeriod", v.targetPeriod)
      .field("calculationMode", v.calculationMode)
      .field("items", v.items)
      .field("oddsSourceRevision", v.oddsSourceRevision)
      .field("oddsSourceSnapshotID", v.oddsSourceSnapshotID)
      .field("rebateFractions", storedDecimalMapJson(v.rebateFractions));
  if (v.specialOdds) w.field("specialOdds", storedDecimalMapJson(*v.specialOdds));
  return w.field("amountMode", v.amountMode).take();
}

DeclarativePlanDraft fromJson(const Value& json, kit::json::Tag<DeclarativePlanDraft>) {
  const ObjectReader r(json);
  DeclarativePlanDraft v;
  v.strategyID = r.required<std::string>("strategyID");
  v.product = r.required<std::string>("product");
  v.gameplay = r.optional<StrategyPlanGameplay>("gameplay");
  v.targetPeriod = r.required<std::string>("targetPeriod");
  v.calculationMode = r.required<std::string>("calculationMode");
  v.items = r.required<std::vector<StrategyPlanItemProjection>>("items");
  v.oddsSourceRevision = r.required<std::uint64_t>("oddsSourceRevision");
  v.oddsSourceSnapshotID = r.required<std::string>("oddsSourceSnapshotID");
  v.rebateFractions = readMember(r, "rebateFractions", storedDecimalMapFrom);
  v.specialOdds = readOptionalMember(r, "specialOdds", storedDecimalMapFrom);
  v.amountMode = r.optional<StrategyAmountMode>("amountMode");
  return v;
}

Value toJson(const DeclarativeStrategyLedger& v) {
  return ObjectWriter()
      .field("turnover", storedDecimalJson(v.turnover))
      .field("payout", storedDecimalJson(v.payout))
      .field("rebate", storedDecimalJson(v.rebate))
      .field("netProfit", storedDecimalJson(v.netProfit))
      .field("settledPeriods", v.settledPeriods)
      .field("hitPeriods", v.hitPeriods)
      .take();
}

DeclarativeStrategyLedger fromJson(const Value& json, kit::json::Tag<DeclarativeStrategyLedger>) {
  const ObjectReader r(json);
  DeclarativeStrategyLedger v;
  v.turnover = r.required<kit::Decimal>("turnover");
  v.payout = r.required<kit::Decimal>("payout");
  v.rebate = r.required<kit::Decimal>("rebate");
  v.netProfit = r.required<kit::Decimal>("netProfit");
  v.settledPeriods = r.required<std::int64_t>("settledPeriods");
  v.hitPeriods = r.required<std::int64_t>("hitPeriods");
  return v;
}

Value toJson(const DeclarativeStrategyRuntime& v) {
  return ObjectWriter()
      .field("strategyID", v.strategyID)
      .field("product", v.product)
      .field("parameters", storedValueMapJson(v.parameters))
      .field("state", storedValueMapJson(v.state))
      .field("lastProcessedPeriod", v.lastProcessedPeriod)
      .field("expectedNextPeriod", v.expectedNextPeriod)
      .field("pendingPlan", v.pendingPlan)
      .field("ledger", v.ledger)
      .field("amountMode", v.amountMode)
      .take();
}

DeclarativeStrategyRuntime fromJson(const Value& json, kit::json::Tag<DeclarativeStrategyRuntime>) {
  const ObjectReader r(json);
  DeclarativeStrategyRuntime v;
  v.strategyID = r.required<std::string>("strategyID");
  v.product = r.required<std::string>("product");
  v.parameters = readMember(r, "parameters", storedValueMapFrom);
  v.state = readMember(r, "state", storedValueMapFrom);
  v.lastProcessedPeriod = r.required<std::string>("lastProcessedPeriod");
  v.expectedNextPeriod = r.required<std::string>("expectedNextPeriod");
  v.pendingPlan = r.optional<DeclarativePlanDraft>("pendingPlan");
  v.ledger = r.required<DeclarativeStrategyLedger>("ledger");
  v.amountMode = r.optional<StrategyAmountMode>("amountMode");
  return v;
}

Value toJson(const DeclarativeStrategySettlement& v) {
  return ObjectWriter()
      .field("period", v.period)
      .field("turnover", storedDecimalJson(v.turnover))
      .field("payout", storedDecimalJson(v.payout))
      .field("rebate", storedDecimalJson(v.rebate))
      .field("netProfit", storedDecimalJson(v.netProfit))
      .field("anyHit", v.anyHit)
      .take();
}

DeclarativeStrategySettlement fromJson(const Value& json, kit::json::Tag<DeclarativeStrategySettlement>) {
  const ObjectReader r(json);
  DeclarativeStrategySettlement v;
  v.period = r.required<std::string>("period");
  v.turnover = r.required<kit::Decimal>("turnover");
  v.payout = r.required<kit::Decimal>("payout");
  v.rebate = r.required<kit::Decimal>("rebate");
  v.netProfit = r.required<kit::Decimal>("netProfit");
  v.anyHit = r.required<bool>("anyHit");
  return v;
}

Value toJson(const DeclarativeStrategyStep& v) {
  return ObjectWriter()
      .field("runtime", v.runtime)
      .field("settlement", v.settlement)
      .field("nextPlan", v.nextPlan)
      .take();
}

DeclarativeStrategyStep fromJson(const Value& json, kit::json::Tag<DeclarativeStrategyStep>) {
  const ObjectReader r(json);
  DeclarativeStrategyStep v;
  v.runtime = r.required<DeclarativeStrategyRuntime>("runtime");
  v.settlement = r.optional<DeclarativeStrategySettlement>("settlement");
  v.nextPlan = r.optional<DeclarativePlanDraft>("nextPlan");
  return v;
}

}  // namespace orv::strategy
