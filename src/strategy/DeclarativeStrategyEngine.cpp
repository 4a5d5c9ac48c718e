#include "strategy/DeclarativeStrategyEngine.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "kit/Text.h"
#include "strategy/Orvane28SettlementRules.h"
#include "strategy/StrategyPlayCatalog.h"
#include "strategy/StrategyScriptError.h"
#include "strategy/StrategyScriptEvaluator.h"

namespace orv::strategy {

namespace {

using Case = StrategyScriptErrorCase;
using kit::Decimal;

[[noreturn]] void refuseStep(Case c, std::string rule, std::string path = {}) {
  throw StrategyScriptError(c, {}, std::move(rule), std::move(path));
}

std::string itemPath(std::string_view key, std::size_t i) { return std::string(key) + "[" + std::to_string(i) + "]"; }

StrategyScriptValue evaluateRule(StrategyScriptEvaluator& evaluator, const StrategyScriptExpression& e,
                             const StrategyScriptEvaluationContext& context, const std::string& path) {
  try {
    return evaluator.evaluate(e, context);
  } catch (const StrategyScriptError& error) {
    throw error.at(path);
  }
}

Decimal addMoney(const Decimal& a, const Decimal& b, const char* what) {
  const auto r = Decimal::roundingAdd(a, b);
  if (!r) refuseStep(Case::invalidRuntime, std::string(what) + " beyond the decimal range");
  return *r;
}

Decimal subtractMoney(const Decimal& a, const Decimal& b, const char* what) {
  const auto r = Decimal::roundingSubtract(a, b);
  if (!r) refuseStep(Case::invalidRuntime, std::string(what) + " beyond the decimal range");
  return *r;
}

Decimal multiplyMoney(const Decimal& a, const Decimal& b, const char* what) {
  const auto r = Decimal::roundingMultiply(a, b);
  if (!r) refuseStep(Case::invalidRuntime, std::string(what) + " beyond the decimal range");
  return *r;
}

bool gameplayMatches(const DeclarativeStrategyDefinition& definition, const DeclarativeSoftwarePlanContext& context) {
  return context.gameplay.value_or(StrategyPlanGameplay::main) == definition.resolvedGameplay();
}

// A period text the run may carry: ASCII digits only, the program's period rule (a Unicode numeral
// such as "١٢" or "½" would pass no later 64-bit reading).
bool isPeriodText(std::string_view text) { return kit::text::isAsciiDigits(text); }

void setNumber(StrategyScriptValueMap& values, std::string name, const Decimal& d) {
  values.insert_or_assign(std::move(name), StrategyScriptValue::number(d));
}
void setText(StrategyScriptValueMap& values, std::string name, std::string text) {
  values.insert_or_assign(std::move(name), StrategyScriptValue::text(std::move(text)));
}

}  // namespace

// ---- Values -------------------------------------------------------------------------------------

StrategyScriptValueMap DeclarativeStrategyEngine::baseValues(const StrategyScriptValueMap& parameters,
                                                             const StrategyScriptValueMap& state,
                                                             const DeclarativeSoftwarePlanContext* planContext) {
  StrategyScriptValueMap values;
  for (const auto& [name, value] : parameters) values.insert_or_assign("parameter." + name, value);
  for (const auto& [name, value] : state) values.insert_or_assign("state." + name, value);
  if (planContext != nullptr) {
    setText(values, "plan.amount_mode",
            std::string(toString(planContext->amountMode.value_or(StrategyAmountMode::payout))));
    setText(values, "plan.period", planContext->targetPeriod);
    for (const auto& [key, odds] : planContext->odds) setNumber(values, "odds." + key, odds);
    for (const auto& [key, fraction] : planContext->rebateFractions) setNumber(values, "rebate." + key, fraction);
  }
  return values;
}

StrategyScriptValueMap DeclarativeStrategyEngine::baseValues(const DeclarativeStrategyRuntime& runtime,
                                                             const DeclarativeSoftwarePlanContext* planContext) {
  StrategyScriptValueMap values = baseValues(runtime.parameters, runtime.state, planContext);
  setText(values, "plan.amount_mode", std::string(toString(runtime.effectiveAmountMode())));
  const auto& ledger = runtime.ledger;
  setNumber(values, "ledger.turnover", ledger.turnover);
  setNumber(values, "ledger.payout", ledger.payout);
  setNumber(values, "ledger.rebate", ledger.rebate);
  setNumber(values, "ledger.net_profit", ledger.netProfit);
  setNumber(values, "metrics.hit_count", Decimal(ledger.hitPeriods));
  setNumber(values, "metrics.settled_count", Decimal(ledger.settledPeriods));
  return values;
}

void DeclarativeStrategyEngine::addDrawValues(const DeclarativeDrawResult& draw, StrategyScriptValueMap& values) {
  setNumber(values, "draw.total", Decimal(draw.total));
  setText(values, "draw.period", draw.period);
  const std::optional<int> balls[] = {draw.ball1, draw.ball2, draw.ball3};
  for (int n = 1; n <= 3; ++n) {
    const auto& ball = balls[n - 1];
    if (!ball) continue;
    const std::string prefix = "draw.ball" + std::to_string(n);
    setNumber(values, prefix, Decimal(*ball));
    setText(values, prefix + "_size", *ball < 5 ? "小" : "大");
    setText(values, prefix + "_parity", *ball % 2 == 0 ? "双" : "单");
  }
  if (draw.ball1 && draw.ball3) {
    setText(values, "draw.dragon_tiger", *draw.ball3 < *draw.ball1 ? "龙" : (*draw.ball1 < *draw.ball3 ? "虎" : "和"));
  }
}

StrategyScriptValueMap DeclarativeStrategyEngine::settlementValues(const DeclarativeStrategyRuntime& runtime,
                                                                   const DeclarativeDrawResult& draw,
                                                                   const DeclarativeStrategySettlement& settlement) {
  StrategyScriptValueMap values = baseValues(runtime, nullptr);
  addDrawValues(draw, values);
  setNumber(values, "settlement.turnover", settlement.turnover);
  setNumber(values, "settlement.payout", settlement.payout);
  setNumber(values, "settlement.rebate", settlement.rebate);
  setNumber(values, "settlement.net", settlement.netProfit);
  values.insert_or_assign("settlement.any_hit", StrategyScriptValue::boolean(settlement.anyHit));
  return values;
}

StrategyDisplayValue DeclarativeStrategyEngine::displayValue(const StrategyScriptValue& value) {
  if (const auto* n = value.numberIf()) return StrategyDisplayValue::number(*n);
  if (const auto* b = value.boolIf()) return StrategyDisplayValue::text(*b ? "是" : "否");
  return StrategyDisplayValue::text(*value.textIf());
}

StrategyDisplayValueMap DeclarativeStrategyEngine::displayValues(const DeclarativeStrategyDefinition& definition,
                                                                 const DeclarativeStrategyRuntime& runtime,
                                                                 std::string_view runtimeState,
                                                                 std::string_view latestEvent) {
  StrategyDisplayValueMap values;
  const auto put = [&](std::string key, StrategyDisplayValue v) { values.insert_or_assign(std::move(key), std::move(v)); };
  put("runtime.state", StrategyDisplayValue::text(std::string(runtimeState)));
  put("strategy.name", StrategyDisplayValue::text(definition.strategyName));
  put("draw.last_period", StrategyDisplayValue::text(runtime.lastProcessedPeriod));
  put("ledger.turnover", StrategyDisplayValue::number(runtime.ledger.turnover));
  put("ledger.payout", StrategyDisplayValue::number(runtime.ledger.payout));
  put("ledger.rebate", StrategyDisplayValue::number(runtime.ledger.rebate));
  put("ledger.net_profit", StrategyDisplayValue::number(runtime.ledger.netProfit));
  put("metrics.hit_count", StrategyDisplayValue::number(Decimal(runtime.ledger.hitPeriods)));
  put("metrics.settled_count", StrategyDisplayValue::number(Decimal(runtime.ledger.settledPeriods)));
  std::vector<std::string> lines;
  if (runtime.pendingPlan) {
    put("plan.period", StrategyDisplayValue::text(runtime.pendingPlan->targetPeriod));
    for (const auto& item : runtime.pendingPlan->items) {
      lines.push_back(item.displayName + " @ " + decimalText(item.odds) + "\uFF5C\u00A5" + decimalText(item.actualAmount));
    }
  } else {
    put("plan.period", StrategyDisplayValue::text("\u2014"));
  }
  put("plan.items", StrategyDisplayValue::lines(std::move(lines)));
  put("event.latest", StrategyDisplayValue::text(std::string(latestEvent)));
  for (const auto& [name, value] : runtime.state) put("state." + name, displayValue(value));
  for (const auto& [name, value] : runtime.parameters) put("parameter." + name, displayValue(value));
  return values;
}

// ---- Planning and settlement --------------------------------------------------------------------

std::optional<DeclarativePlanDraft> DeclarativeStrategyEngine::makePlan(const DeclarativeStrategyDefinition& definition,
                                                                        const StrategyScriptValueMap& parameters,
                                                                        const StrategyScriptValueMap& state,
                                                                        const DeclarativeSoftwarePlanContext& context) {
  if (context.oddsSourceSnapshotID.empty()) refuseStep(Case::invalidRuntime, "no odds snapshot", "context");
  const StrategyAmountMode mode = context.amountMode.value_or(StrategyAmountMode::payout);
  StrategyScriptEvaluationContext evaluation{baseValues(parameters, state, &context)};

  // Market check over every item, disabled ones included.
  std::vector<Decimal> itemOdds;
  itemOdds.reserve(definition.items.size());
  for (std::size_t i = 0; i < definition.items.size(); ++i) {
    const auto& item = definition.items[i];
    const std::string path = itemPath("items", i);
    const auto odds = context.odds.find(item.oddsKey);
    if (odds == context.odds.end()) refuseStep(Case::invalidRuntime, "no odds for \"" + item.oddsKey + "\"", path);
    if (!(odds->second > Decimal())) refuseStep(Case::invalidRuntime, "odds not above 0", path);
    const auto fraction = context.rebateFractions.find(item.itemKey);
    if (fraction == context.rebateFractions.end()) {
      refuseStep(Case::invalidRuntime, "no rebate fraction for \"" + item.itemKey + "\"", path);
    }
    if (fraction->second < Decimal() || !(fraction->second < Decimal(1))) {
      refuseStep(Case::invalidRuntime, "rebate fraction outside 0 to below 1", path);
    }
    setNumber(evaluation.values, "odds." + item.itemKey, odds->second);
    setNumber(evaluation.values, "rebate." + item.itemKey, fraction->second);
    itemOdds.push_back(odds->second);
  }

  std::vector<StrategyPlanItemProjection> items;
  for (std::size_t i = 0; i < definition.items.size(); ++i) {
    const auto& item = definition.items[i];
    const std::string path = itemPath("items", i);
    StrategyScriptEvaluator evaluator;
    if (item.enabledWhen) {
      const auto enabled = evaluateRule(evaluator, *item.enabledWhen, evaluation, path + ".enabled_when");
      const bool* flag = enabled.boolIf();
      if (flag == nullptr) refuseStep(Case::typeMismatch, "condition is no bool", path + ".enabled_when");
      if (!*flag) continue;
    }
    const auto amount = evaluateRule(evaluator, item.amount, evaluation, path + ".amount");
    const Decimal* stake = amount.numberIf();
    if (stake == nullptr) refuseStep(Case::invalidRuntime, "amount is no number", path + ".amount");
    if (!(*stake > Decimal())) refuseStep(Case::invalidRuntime, "amount " + decimalText(*stake) + " not above 0", path + ".amount");
    items.push_back(StrategyPlanItemProjection{item.itemKey, item.displayName, itemOdds[i], *stake});
  }
  if (items.empty()) return std::nullopt;

  DeclarativePlanDraft plan;
  plan.strategyID = definition.strategyID;
  plan.product = context.product;
  plan.gameplay = definition.resolvedGameplay();
  plan.targetPeriod = context.targetPeriod;
  plan.calculationMode = std::string(calculationMode);
  plan.items = std::move(items);
  plan.oddsSourceRevision = context.oddsSourceRevision;
  plan.oddsSourceSnapshotID = context.oddsSourceSnapshotID;
  plan.rebateFractions = context.rebateFractions;
  plan.specialOdds = DecimalMap{};
  if (const auto hot = context.odds.find(Orvane28SettlementRules::hotTwoFaceKey); hot != context.odds.end()) {
    plan.specialOdds->insert_or_assign(hot->first, hot->second);
  }
  plan.amountMode = mode;
  return plan;
}

DeclarativeStrategySettlement DeclarativeStrategyEngine::settle(const DeclarativeStrategyDefinition& definition,
                                                                const DeclarativeStrategyRuntime& runtime,
                                                                const std::optional<DeclarativePlanDraft>& plan,
                                                                const DeclarativeDrawResult& draw) {
  if (!plan) return DeclarativeStrategySettlement{draw.period, {}, {}, {}, {}, false};
  StrategyScriptEvaluationContext evaluation{baseValues(runtime, nullptr)};
  addDrawValues(draw, evaluation.values);

  std::optional<Decimal> hot;
  if (plan->specialOdds) {
    if (const auto it = plan->specialOdds->find(Orvane28SettlementRules::hotTwoFaceKey); it != plan->specialOdds->end()) {
      hot = it->second;
    }
  }
  Decimal payout;
  Decimal rebate;
  bool anyHit = false;
  for (std::size_t i = 0; i < definition.items.size(); ++i) {
    const auto& item = definition.items[i];
    const std::string path = itemPath("items", i);
    const auto planned = std::find_if(plan->items.begin(), plan->items.end(),
                                      [&](const StrategyPlanItemProjection& p) { return p.itemKey == item.itemKey; });
    if (planned == plan->items.end()) continue;
    const auto fraction = plan->rebateFractions.find(item.itemKey);
    if (fraction == plan->rebateFractions.end()) {
      refuseStep(Case::invalidRuntime, "the plan holds no rebate fraction for \"" + item.itemKey + "\"", path);
    }
    setNumber(evaluation.values, "odds." + item.itemKey, planned->odds);
    setNumber(evaluation.values, "rebate." + item.itemKey, fraction->second);
    const Decimal& amount = planned->actualAmount;
    const auto outcome = Orvane28SettlementRules::outcome(runtime.product, item.oddsKey, draw.total, draw.ball1,
                                                          draw.ball2, draw.ball3, hot);
    using Kind = Orvane28SettlementRules::Outcome::Kind;
    switch (outcome.kind) {
      case Kind::win:
        payout = addMoney(payout, multiplyMoney(amount, outcome.oddsOverride.value_or(planned->odds), "payout"), "payout");
        rebate = addMoney(rebate, multiplyMoney(amount, fraction->second, "rebate"), "rebate");
        anyHit = true;
        break;
      case Kind::lose:
        rebate = addMoney(rebate, multiplyMoney(amount, fraction->second, "rebate"), "rebate");
        break;
      case Kind::refund:
        payout = addMoney(payout, amount, "payout");
        break;
      case Kind::unknown: {
        StrategyScriptEvaluator evaluator;
        const auto won = evaluateRule(evaluator, item.winsWhen, evaluation, path + ".wins_when");
        const bool* flag = won.boolIf();
        if (flag == nullptr) refuseStep(Case::typeMismatch, "win condition is no bool", path + ".wins_when");
        if (*flag) {
          payout = addMoney(payout, multiplyMoney(amount, planned->odds, "payout"), "payout");
          anyHit = true;
        }
        rebate = addMoney(rebate, multiplyMoney(amount, fraction->second, "rebate"), "rebate");
        break;
      }
    }
  }
  const Decimal turnover = plan->turnover();
  const Decimal net = addMoney(subtractMoney(payout, turnover, "net profit"), rebate, "net profit");
  return DeclarativeStrategySettlement{draw.period, turnover, payout, rebate, net, anyHit};
}

void DeclarativeStrategyEngine::apply(const std::vector<DeclarativeStrategyAssignment>& assignments,
                                      StrategyScriptValueMap& state, StrategyScriptValueMap& values,
                                      std::string_view path) {
  StrategyScriptEvaluationContext context{std::move(values)};
  try {
    for (std::size_t i = 0; i < assignments.size(); ++i) {
      const auto& a = assignments[i];
      const std::string where = itemPath(path, i);
      StrategyScriptEvaluator evaluator;
      StrategyScriptValue result = evaluateRule(evaluator, a.value, context, where + ".value");
      const auto entry = state.find(a.state);
      if (entry == state.end()) refuseStep(Case::invalidRuntime, "no state \"" + a.state + "\"", where + ".state");
      entry->second = result;
      context.values.insert_or_assign("state." + a.state, std::move(result));
    }
  } catch (...) {
    values = std::move(context.values);
    throw;
  }
  values = std::move(context.values);
}

// ---- Run start and step -------------------------------------------------------------------------

DeclarativeStrategyRuntime DeclarativeStrategyEngine::start(const DeclarativeStrategyDefinition& definition,
                                                            std::string_view product,
                                                            const std::optional<kit::Decimal>& runValue,
                                                            std::string_view lastProcessedPeriod,
                                                            const DeclarativeSoftwarePlanContext& nextContext) {
  const DeclarativeStrategyDefinition configured = definition.configured(runValue);
  const auto& products = configured.supportedProducts;
  if (std::find(products.begin(), products.end(), product) == products.end()) {
    refuseStep(Case::invalidRuntime, "product \"" + std::string(product) + "\" not supported");
  }
  if (nextContext.product != product) refuseStep(Case::invalidRuntime, "the context is for another product");
  if (!gameplayMatches(configured, nextContext)) refuseStep(Case::invalidRuntime, "the context is for another gameplay");
  if (!isPeriodText(lastProcessedPeriod)) refuseStep(Case::invalidRuntime, "last processed period is not decimal digits");

  DeclarativeStrategyRuntime runtime;
  runtime.pendingPlan = makePlan(configured, configured.parameters, configured.initialState, nextContext);
  runtime.strategyID = configured.strategyID;
  runtime.product = std::string(product);
  runtime.parameters = configured.parameters;
  runtime.state = configured.initialState;
  runtime.lastProcessedPeriod = std::string(lastProcessedPeriod);
  runtime.expectedNextPeriod = nextContext.targetPeriod;
  runtime.ledger = DeclarativeStrategyLedger{};
  runtime.amountMode = nextContext.amountMode.value_or(StrategyAmountMode::payout);
  return runtime;
}

DeclarativeStrategyStep DeclarativeStrategyEngine::process(const DeclarativeStrategyDefinition& definition,
                                                           const DeclarativeStrategyRuntime& runtime,
                                                           std::string_view drawPeriod, int drawTotal,
                                                           const DeclarativeSoftwarePlanContext& nextContext) {
  return process(definition, runtime, DeclarativeDrawResult{std::string(drawPeriod), drawTotal, {}, {}, {}}, nextContext);
}

DeclarativeStrategyStep DeclarativeStrategyEngine::process(const DeclarativeStrategyDefinition& definition,
                                                           const DeclarativeStrategyRuntime& runtime,
                                                           const DeclarativeDrawResult& draw,
                                                           const DeclarativeSoftwarePlanContext& nextContext) {
  definition.validate();
  if (runtime.strategyID != definition.strategyID) refuseStep(Case::periodMismatch, "the runtime belongs to another strategy");
  if (runtime.product != nextContext.product) refuseStep(Case::periodMismatch, "the context is for another product");
  if (!gameplayMatches(definition, nextContext)) refuseStep(Case::periodMismatch, "the context is for another gameplay");
  if (runtime.expectedNextPeriod != draw.period) {
    refuseStep(Case::periodMismatch, "draw " + draw.period + " where " + runtime.expectedNextPeriod + " is expected");
  }
  if (runtime.pendingPlan && runtime.pendingPlan->targetPeriod != draw.period) {
    refuseStep(Case::periodMismatch, "the pending plan is for period " + runtime.pendingPlan->targetPeriod);
  }
  if (definition.resolvedGameplay() == StrategyPlanGameplay::single && (!draw.ball1 || !draw.ball2 || !draw.ball3)) {
    refuseStep(Case::invalidRuntime, "single-ball plays need all three balls");
  }

  DeclarativeStrategyRuntime next = runtime;
  const DeclarativeStrategySettlement settlement = settle(definition, next, next.pendingPlan, draw);

  // Book the ledger. A decoded ledger may already stand at the largest count: refuse rather than wrap.
  auto& ledger = next.ledger;
  constexpr auto kMaxCount = std::numeric_limits<std::int64_t>::max();
  if (ledger.settledPeriods >= kMaxCount || (settlement.anyHit && ledger.hitPeriods >= kMaxCount)) {
    refuseStep(Case::invalidRuntime, "ledger period count at its maximum", "ledger");
  }
  ledger.turnover = addMoney(ledger.turnover, settlement.turnover, "ledger turnover");
  ledger.payout = addMoney(ledger.payout, settlement.payout, "ledger payout");
  ledger.rebate = addMoney(ledger.rebate, settlement.rebate, "ledger rebate");
  ledger.netProfit = addMoney(ledger.netProfit, settlement.netProfit, "ledger net profit");
  ledger.settledPeriods += 1;
  if (settlement.anyHit) ledger.hitPeriods += 1;

  StrategyScriptEvaluationContext context{settlementValues(next, draw, settlement)};
  apply(definition.afterSettlement, next.state, context.values, "after_settlement");
  for (std::size_t i = 0; i < definition.transitions.size(); ++i) {
    const auto& t = definition.transitions[i];
    const std::string path = itemPath("transitions", i);
    StrategyScriptEvaluator evaluator;
    const auto when = evaluateRule(evaluator, t.when, context, path + ".when");
    const bool* flag = when.boolIf();
    if (flag == nullptr || !*flag) continue;  // only the bool true fires a transition
    apply(t.assignments, next.state, context.values, path + ".assignments");
    if (t.stop) break;
  }

  next.lastProcessedPeriod = draw.period;
  next.expectedNextPeriod = nextContext.targetPeriod;
  next.amountMode = nextContext.amountMode.value_or(StrategyAmountMode::payout);
  next.pendingPlan = makePlan(definition, next.parameters, next.state, nextContext);
  std::optional<DeclarativePlanDraft> nextPlan = next.pendingPlan;
  return DeclarativeStrategyStep{std::move(next), settlement, std::move(nextPlan)};
}

DeclarativeStrategyRuntime DeclarativeStrategyEngine::rebaseAfterSkippedDraws(
    const DeclarativeStrategyDefinition& definition, const DeclarativeStrategyRuntime& runtime,
    std::string_view lastProcessedPeriod, const DeclarativeSoftwarePlanContext& nextContext) {
  if (runtime.strategyID != definition.strategyID) refuseStep(Case::invalidRuntime, "the runtime belongs to another strategy");
  if (runtime.product != nextContext.product) refuseStep(Case::invalidRuntime, "the context is for another product");
  if (!gameplayMatches(definition, nextContext)) refuseStep(Case::invalidRuntime, "the context is for another gameplay");
  if (!lastProcessedPeriod.empty() && !isPeriodText(lastProcessedPeriod)) {
    refuseStep(Case::invalidRuntime, "last processed period is not decimal digits");
  }
  DeclarativeStrategyRuntime next = runtime;
  next.lastProcessedPeriod = std::string(lastProcessedPeriod);
  next.expectedNextPeriod = nextContext.targetPeriod;
  next.amountMode = nextContext.amountMode.value_or(StrategyAmountMode::payout);
  next.pendingPlan = makePlan(definition, runtime.parameters, runtime.state, nextContext);
  return next;
}

// ---- Plan item keys and projection --------------------------------------------------------------

std::string StrategyPlanItemKey::canonical(std::string_view key) { return StrategyPlayCatalog::canonicalOddsKey(key); }

StrategyPlanProjection DeclarativeTemporaryPlanProjector::project(const DeclarativePlanDraft& draft,
                                                                  const kit::Uuid& strategyInstanceID) {
  std::vector<StrategyPlanItemProjection> items;
  items.reserve(draft.items.size());
  for (const auto& item : draft.items) {
    items.push_back(StrategyPlanItemProjection{StrategyPlanItemKey::canonical(item.itemKey), item.displayName,
                                               item.odds, item.actualAmount});
  }
  const std::string instance = strategyInstanceID.lowerString();
  std::string key = draft.strategyID + "|" + instance + "|" + draft.product + "|" + draft.targetPeriod;
  return StrategyPlanProjection::make(std::move(key), draft.strategyID, instance,
                                      std::string(DeclarativeStrategyDefinition::engineName), draft.product,
                                      draft.gameplay.value_or(StrategyPlanGameplay::main), draft.targetPeriod,
                                      draft.calculationMode, std::move(items));
}

}  // namespace orv::strategy
