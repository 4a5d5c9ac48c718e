#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "StrategyScriptSupport.h"
#include "fixtures/FiveCycleTrackDefinition.h"
#include "kit/Json.h"
#include "kit/Uuid.h"
#include "strategy/DeclarativeStrategyEngine.h"
#include "strategy/DeclarativeStrategyImporter.h"
#include "strategy/StrategyEngineContractError.h"

namespace orv::strategy {
namespace {

using testing::dec;
using testing::expectScriptError;
using testing::kFiveCycleTrackDefinition;
using testing::scriptError;
using E = StrategyScriptErrorCase;
using Engine = DeclarativeStrategyEngine;
using kit::json::Value;

const std::vector<std::string> kTrackKeys = {"13", "14", "极大", "极小"};

DeclarativeSoftwarePlanContext context(std::string period, DecimalMap odds, DecimalMap rebates,
                                       std::string product = "orvane20") {
  DeclarativeSoftwarePlanContext c;
  c.product = std::move(product);
  c.targetPeriod = std::move(period);
  c.oddsSourceRevision = 7;
  c.oddsSourceSnapshotID = "snap";
  c.odds = std::move(odds);
  c.rebateFractions = std::move(rebates);
  return c;
}

DecimalMap uniform(const std::vector<std::string>& keys, std::string_view value) {
  DecimalMap m;
  for (const auto& k : keys) m.insert_or_assign(k, dec(value));
  return m;
}

DeclarativeStrategyDefinition track() { return DeclarativeStrategyImporter::decode(kFiveCycleTrackDefinition); }

DeclarativeDrawResult draw(std::string period, int b1, int b2, int b3) {
  return DeclarativeDrawResult{std::move(period), b1 + b2 + b3, b1, b2, b3};
}

// The markets of the scripted run: odds and rebate fractions of the four track items.
DeclarativeSoftwarePlanContext market(const std::string& name, std::string period) {
  if (name == "M20") return context(std::move(period), uniform(kTrackKeys, "20"), uniform(kTrackKeys, "0"));
  if (name == "M20r") return context(std::move(period), uniform(kTrackKeys, "20"), uniform(kTrackKeys, "0.01"));
  if (name == "M44") return context(std::move(period), uniform(kTrackKeys, "4.4"), uniform(kTrackKeys, "0"));
  if (name == "M100") return context(std::move(period), uniform(kTrackKeys, "100"), uniform(kTrackKeys, "0"));
  DecimalMap odds{{"13", dec("12.5")}, {"14", dec("13.8")}, {"极大", dec("9.6")}, {"极小", dec("10.2")}};
  DecimalMap rebates{{"13", dec("0.005")}, {"14", dec("0.02")}, {"极大", dec("0")}, {"极小", dec("0.015")}};
  auto c = context(std::move(period), std::move(odds), std::move(rebates));
  c.odds.insert_or_assign("hot_two_face", dec("1.6"));  // stored with the plan, unused by these plays
  return c;
}

TEST(DeclarativeStrategyEngineTest, TheTrackStartsPlansAndResetsOnAHit) {
  const auto start = Engine::start(track(), "orvane20", dec("100"), "999", market("M20", "1000"));
  ASSERT_TRUE(start.pendingPlan.has_value());
  for (const auto& item : start.pendingPlan->items) EXPECT_EQ(item.actualAmount.toString(), "6.26") << item.itemKey;
  EXPECT_EQ(start.expectedNextPeriod, "1000");
  EXPECT_EQ(start.parameters.at("starting_base"), StrategyScriptValue::number(100));

  const auto step = Engine::process(track(), start, draw("1000", 6, 7, 0), market("M20", "1001"));
  ASSERT_TRUE(step.settlement.has_value());
  EXPECT_EQ(step.settlement->turnover, dec("25.04"));
  EXPECT_EQ(step.settlement->payout, dec("125.2"));
  EXPECT_EQ(step.settlement->netProfit, dec("100.16"));
  EXPECT_TRUE(step.settlement->anyHit);
  EXPECT_EQ(step.runtime.state.at("track_net"), StrategyScriptValue::number(0));
  EXPECT_EQ(step.runtime.state.at("cycle"), StrategyScriptValue::number(1));
  EXPECT_EQ(step.runtime.state.at("base"), StrategyScriptValue::number(100));
  EXPECT_EQ(step.runtime.state.at("initialized"), StrategyScriptValue::boolean(true));
  EXPECT_EQ(step.nextPlan, step.runtime.pendingPlan);
}

struct ScriptedDraw {
  int period;
  int balls[3];
  std::string market;  // of the plan settled by this draw
  std::vector<std::string> amounts;
  std::string turnover, payout, rebate, net;
  bool anyHit;
  int cycleAfter;
  std::string baseAfter, trackAfter, ledgerNetAfter;
};

TEST(DeclarativeStrategyEngineTest, AScriptedRunOfThirtyDrawsBooksEveryStepExactly) {
  // Worked by hand from the track's rules with exact decimals (ratio 1.250001 at odds 20, stakes rounded up
  // to cents): every transition of the track appears, the re-base of 1011 among them
  // (|-11890.64| ÷ 4 = 2972.66 → base 3000).
  const ScriptedDraw script[] = {
      // clang-format off
      {1000, {6, 7, 0}, "M20", {"6.26", "6.26", "6.26", "6.26"}, "25.04", "125.2", "0", "100.16", true, 1, "100", "0", "100.16"},  // 赛道重置
      {1001, {1, 2, 3}, "M20", {"6.26", "6.26", "6.26", "6.26"}, "25.04", "0", "0", "-25.04", false, 2, "100", "-25.04", "75.12"},  // 保留赛道
      {1002, {3, 3, 4}, "M20", {"7.82", "7.82", "7.82", "7.82"}, "31.28", "0", "0", "-31.28", false, 3, "100", "-56.32", "43.84"},  // 保留赛道
      {1003, {5, 5, 5}, "M20", {"9.77", "9.77", "9.77", "9.77"}, "39.08", "0", "0", "-39.08", false, 4, "100", "-95.4", "4.76"},  // 保留赛道
      {1004, {1, 8, 1}, "M20", {"12.21", "12.21", "12.21", "12.21"}, "48.84", "0", "0", "-48.84", false, 5, "100", "-144.24", "-44.08"},  // 保留赛道
      {1005, {2, 2, 2}, "M20", {"15.26", "15.26", "15.26", "15.26"}, "61.04", "0", "0", "-61.04", false, 1, "100", "-205.28", "-105.12"},  // 五轮结束
      {1006, {9, 9, 9}, "M20", {"6.26", "6.26", "6.26", "6.26"}, "25.04", "125.2", "0", "100.16", true, 1, "100", "-105.12", "-4.96"},  // 命中第一轮
      {1007, {0, 0, 1}, "M20", {"6.26", "6.26", "6.26", "6.26"}, "25.04", "125.2", "0", "100.16", true, 1, "100", "-4.96", "95.2"},  // 命中第一轮
      {1008, {7, 7, 0}, "M20", {"6.26", "6.26", "6.26", "6.26"}, "25.04", "125.2", "0", "100.16", true, 1, "100", "0", "195.36"},  // 赛道重置
      {1009, {1, 4, 5}, "M44", {"250.01", "250.01", "250.01", "250.01"}, "1000.04", "0", "0", "-1000.04", false, 2, "100", "-1000.04", "-804.68"},  // 保留赛道
      {1010, {2, 4, 4}, "M44", {"2750.01", "2750.01", "2750.01", "2750.01"}, "11000.04", "0", "0", "-11000.04", false, 3, "100", "-12000.08", "-11804.72"},  // 保留赛道
      {1011, {6, 7, 0}, "M100", {"1.14", "1.14", "1.14", "1.14"}, "4.56", "114", "0", "109.44", true, 1, "3000", "-11890.64", "-11695.28"},  // 赛道重置
      {1012, {3, 4, 5}, "M20r", {"187.04", "187.04", "187.04", "187.04"}, "748.16", "0", "7.4816", "-740.6784", false, 2, "3000", "-12631.3184", "-12435.9584"},  // 保留赛道
      {1013, {5, 4, 3}, "M20r", {"233.21", "233.21", "233.21", "233.21"}, "932.84", "0", "9.3284", "-923.5116", false, 3, "3000", "-13554.83", "-13359.47"},  // 保留赛道
      {1014, {0, 9, 9}, "M20r", {"290.79", "290.79", "290.79", "290.79"}, "1163.16", "0", "11.6316", "-1151.5284", false, 4, "3000", "-14706.3584", "-14510.9984"},  // 保留赛道
      {1015, {1, 1, 1}, "M20r", {"362.58", "362.58", "362.58", "362.58"}, "1450.32", "7251.6", "14.5032", "5815.7832", true, 1, "3000", "-8890.5752", "-8695.2152"},  // 命中第一轮
      {1016, {8, 8, 0}, "M20r", {"187.04", "187.04", "187.04", "187.04"}, "748.16", "0", "7.4816", "-740.6784", false, 2, "3000", "-9631.2536", "-9435.8936"},  // 保留赛道
      {1017, {3, 3, 3}, "M20r", {"233.21", "233.21", "233.21", "233.21"}, "932.84", "0", "9.3284", "-923.5116", false, 3, "3000", "-10554.7652", "-10359.4052"},  // 保留赛道
      {1018, {4, 9, 9}, "M20r", {"290.79", "290.79", "290.79", "290.79"}, "1163.16", "5815.8", "11.6316", "4664.2716", true, 1, "3000", "-5890.4936", "-5695.1336"},  // 命中第一轮
      {1019, {2, 3, 4}, "MX", {"370", "335.15", "481.77", "453.44"}, "1640.36", "0", "15.3546", "-1625.0054", false, 2, "3000", "-7515.499", "-7320.139"},  // 保留赛道
      {1020, {5, 5, 4}, "MX", {"570.42", "516.68", "742.73", "699.04"}, "2528.87", "7130.184", "23.6713", "4624.9853", true, 1, "3000", "-2890.5137", "-2695.1537"},  // 命中第一轮
      {1021, {2, 0, 2}, "MX", {"370", "335.15", "481.77", "453.44"}, "1640.36", "4625.088", "15.3546", "3000.0826", true, 1, "100", "0", "304.9289"},  // 赛道重置
      {1022, {8, 2, 8}, "MX", {"12.34", "11.18", "16.06", "15.12"}, "54.7", "0", "0.5121", "-54.1879", false, 2, "100", "-54.1879", "250.741"},  // 保留赛道
      {1023, {0, 0, 0}, "MX", {"19.02", "17.23", "24.76", "23.31"}, "84.32", "237.762", "0.78935", "154.23135", true, 1, "100", "0", "404.97235"},  // 赛道重置
      {1024, {6, 6, 6}, "MX", {"12.34", "11.18", "16.06", "15.12"}, "54.7", "0", "0.5121", "-54.1879", false, 2, "100", "-54.1879", "350.78445"},  // 保留赛道
      {1025, {7, 7, 7}, "M20", {"7.82", "7.82", "7.82", "7.82"}, "31.28", "0", "0", "-31.28", false, 3, "100", "-85.4679", "319.50445"},  // 保留赛道
      {1026, {4, 4, 6}, "M20", {"9.77", "9.77", "9.77", "9.77"}, "39.08", "195.4", "0", "156.32", true, 1, "100", "0", "475.82445"},  // 赛道重置
      {1027, {1, 2, 2}, "M20", {"6.26", "6.26", "6.26", "6.26"}, "25.04", "125.2", "0", "100.16", true, 1, "100", "0", "575.98445"},  // 赛道重置
      {1028, {9, 4, 1}, "M20", {"6.26", "6.26", "6.26", "6.26"}, "25.04", "125.2", "0", "100.16", true, 1, "100", "0", "676.14445"},  // 赛道重置
      {1029, {7, 6, 1}, "M20", {"6.26", "6.26", "6.26", "6.26"}, "25.04", "125.2", "0", "100.16", true, 1, "100", "0", "776.30445"},  // 赛道重置
      // clang-format on
  };
  const auto definition = track();
  auto runtime = Engine::start(definition, "orvane20", dec("100"), "999", market(script[0].market, "1000"));
  int hits = 0;
  for (std::size_t i = 0; i < std::size(script); ++i) {
    const auto& s = script[i];
    SCOPED_TRACE(s.period);
    ASSERT_TRUE(runtime.pendingPlan.has_value());
    ASSERT_EQ(runtime.pendingPlan->items.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(runtime.pendingPlan->items[k].itemKey, kTrackKeys[k]);
      EXPECT_EQ(runtime.pendingPlan->items[k].actualAmount, dec(s.amounts[k])) << kTrackKeys[k];
    }
    const std::string nextMarket = i + 1 < std::size(script) ? script[i + 1].market : "M20";
    const auto step = Engine::process(definition, runtime, draw(std::to_string(s.period), s.balls[0], s.balls[1], s.balls[2]),
                                      market(nextMarket, std::to_string(s.period + 1)));
    ASSERT_TRUE(step.settlement.has_value());
    EXPECT_EQ(step.settlement->turnover, dec(s.turnover));
    EXPECT_EQ(step.settlement->payout, dec(s.payout));
    EXPECT_EQ(step.settlement->rebate, dec(s.rebate));
    EXPECT_EQ(step.settlement->netProfit, dec(s.net));
    EXPECT_EQ(step.settlement->anyHit, s.anyHit);
    EXPECT_EQ(step.runtime.state.at("cycle"), StrategyScriptValue::number(s.cycleAfter));
    EXPECT_EQ(step.runtime.state.at("base"), StrategyScriptValue::number(dec(s.baseAfter)));
    EXPECT_EQ(step.runtime.state.at("track_net"), StrategyScriptValue::number(dec(s.trackAfter)));
    EXPECT_EQ(step.runtime.ledger.netProfit, dec(s.ledgerNetAfter));
    hits += s.anyHit ? 1 : 0;
    EXPECT_EQ(step.runtime.ledger.hitPeriods, hits);
    EXPECT_EQ(step.runtime.ledger.settledPeriods, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(step.runtime.lastProcessedPeriod, std::to_string(s.period));
    // The stored form carries the run on unchanged.
    runtime = kit::json::decodeText<DeclarativeStrategyRuntime>(kit::json::write(kit::json::encode(step.runtime)));
    EXPECT_EQ(runtime, step.runtime);
  }
  EXPECT_EQ(runtime.ledger.turnover, dec("25597.51"));
  EXPECT_EQ(runtime.ledger.payout, dec("26246.234"));
  EXPECT_EQ(runtime.ledger.rebate, dec("127.58045"));
}

// A small definition for the engine's edge cases: 大 (on/off by state, stake from a parameter) and a ball
// play whose own condition decides when the draw has no balls.
Value miniJson() {
  return kit::json::parse(R"({
    "schema_version": 1, "strategy_id": "mini", "strategy_name": "mini", "engine": "declarative_rules_v1",
    "supported_products": ["orvane20", "orvane_disk"],
    "parameters": {"stake": 10},
    "initial_state": {"on": true, "count": 0, "seen": 0},
    "items": [
      {"item_key": "大", "display_name": "大", "odds_key": "大", "rebate_play": "大小单双",
       "enabled_when": {"ref": "state.on"}, "amount": {"ref": "parameter.stake"}, "wins_when": {"literal": false}},
      {"item_key": "ball1_5", "display_name": "一球5", "odds_key": "ball1_5", "rebate_play": "定位",
       "amount": {"literal": 2},
       "wins_when": {"op": "equal", "args": [{"ref": "draw.total"}, {"literal": 15}]}}
    ],
    "after_settlement": [
      {"state": "count", "value": {"op": "add", "args": [{"ref": "state.count"}, {"literal": 1}]}},
      {"state": "seen", "value": {"op": "multiply", "args": [{"ref": "state.count"}, {"literal": 10}]}}
    ],
    "transitions": []
  })");
}

DeclarativeStrategyDefinition mini(const std::function<void(Value&)>& change = {}) {
  Value doc = miniJson();
  if (change) change(doc);
  return DeclarativeStrategyImporter::decode(kit::json::write(doc));
}

DeclarativeSoftwarePlanContext miniContext(std::string period = "2") {
  return context(std::move(period), {{"大", dec("2.1")}, {"ball1_5", dec("9.5")}},
                 {{"大", dec("0.01")}, {"ball1_5", dec("0")}});
}

TEST(DeclarativeStrategyEngineTest, PlansFromTheMarketOrRefusesIt) {
  struct Case {
    std::string what;
    std::function<void(DeclarativeSoftwarePlanContext&)> market;
    std::function<void(Value&)> definition;
    std::optional<StrategyScriptError> error;
  };
  const auto fails = [](E c) { return std::optional(scriptError(c)); };
  const auto off = [](Value& d) { d.find("initial_state")->set("on", false); };
  const Case cases[] = {
      {"the market as it is", {}, {}, {}},
      {"no snapshot", [](auto& c) { c.oddsSourceSnapshotID.clear(); }, {}, fails(E::invalidRuntime)},
      {"odds missing for a disabled item", [](auto& c) { c.odds.erase("大"); }, off, fails(E::invalidRuntime)},
      {"odds 0", [](auto& c) { c.odds["大"] = dec("0"); }, {}, fails(E::invalidRuntime)},
      {"rebate 1", [](auto& c) { c.rebateFractions["大"] = dec("1"); }, {}, fails(E::invalidRuntime)},
      {"rebate -0.01", [](auto& c) { c.rebateFractions["大"] = dec("-0.01"); }, {}, fails(E::invalidRuntime)},
      {"rebate missing", [](auto& c) { c.rebateFractions.erase("ball1_5"); }, {}, fails(E::invalidRuntime)},
      {"amount 0", {}, [](Value& d) { d.find("parameters")->set("stake", 0); }, fails(E::invalidRuntime)},
      {"amount a bool", {}, [](Value& d) { d.find("parameters")->set("stake", true); }, fails(E::invalidRuntime)},
      {"condition a number", {}, [](Value& d) { d.find("initial_state")->set("on", 1); }, fails(E::typeMismatch)},
      {"disabled: its amount is not evaluated", {}, [](Value& d) { d.find("initial_state")->set("on", false); d.find("parameters")->set("stake", "x"); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ctx = miniContext();
    if (c.market) c.market(ctx);
    const auto d = mini(c.definition);
    const auto run = [&] { return Engine::makePlan(d, d.parameters, d.initialState, ctx); };
    if (c.error) {
      expectScriptError([&] { run(); }, *c.error, c.what);
    } else {
      EXPECT_NO_THROW(run());
    }
  }

  // The plan: items in definition order, odds from the market, exact amounts, the whole rebate map and
  // the special odds (empty when the market has none).
  auto d = mini([](Value& doc) { doc.find("parameters")->set("stake", Value::number("10.005")); });
  auto plan = Engine::makePlan(d, d.parameters, d.initialState, miniContext());
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->items, (std::vector<StrategyPlanItemProjection>{{"大", "大", dec("2.1"), dec("10.005")},
                                                                  {"ball1_5", "一球5", dec("9.5"), dec("2")}}));
  EXPECT_EQ(plan->calculationMode, "SCRIPT");
  EXPECT_EQ(plan->turnover(), dec("12.005"));
  EXPECT_EQ(plan->specialOdds, DecimalMap{});
  EXPECT_EQ(plan->amountMode, StrategyAmountMode::payout);
  EXPECT_EQ(plan->gameplay, StrategyPlanGameplay::main);
  auto hot = miniContext();
  hot.odds.insert_or_assign("hot_two_face", dec("1.6"));
  hot.amountMode.reset();
  plan = Engine::makePlan(d, d.parameters, d.initialState, hot);
  EXPECT_EQ(plan->specialOdds, (DecimalMap{{"hot_two_face", dec("1.6")}}));
  EXPECT_EQ(plan->amountMode, StrategyAmountMode::payout);

  // Every item disabled: no plan at all.
  d = mini([](Value& doc) {
    doc.find("initial_state")->set("on", false);
    doc.find("items")->asArray()[1].set("enabled_when", kit::json::parse(R"({"ref": "state.on"})"));
  });
  EXPECT_FALSE(Engine::makePlan(d, d.parameters, d.initialState, miniContext()).has_value());
}

DeclarativePlanDraft onePlan(std::string key, std::string odds = "2.1", std::string rebate = "0.01") {
  DeclarativePlanDraft p;
  p.strategyID = "mini";
  p.product = "orvane20";
  p.targetPeriod = "2";
  p.calculationMode = "SCRIPT";
  p.items = {{key, key, dec(odds), dec("10")}};
  p.rebateFractions = {{key, dec(rebate)}};
  p.specialOdds = DecimalMap{};
  return p;
}

TEST(DeclarativeStrategyEngineTest, SettlesByThePlayRulesOrTheItemsOwnCondition) {
  auto d = mini();
  DeclarativeStrategyRuntime runtime;
  runtime.strategyID = "mini";
  runtime.product = "orvane20";
  struct Case {
    std::string what;
    DeclarativePlanDraft plan;
    DeclarativeDrawResult draw;
    std::string payout, rebate, net;
    bool hit;
  };
  // The worked example: amount 10, odds 2.1, rebate 0.01.
  const Case cases[] = {
      {"a win", onePlan("大"), draw("2", 9, 9, 1), "21", "0.1", "11.1", true},
      {"a loss", onePlan("大"), draw("2", 1, 1, 1), "0", "0.1", "-9.9", false},
      {"no balls: the ball play's own condition wins", onePlan("ball1_5"), DeclarativeDrawResult{"2", 15, {}, {}, {}}, "21", "0.1", "11.1", true},
      {"no balls: the ball play's own condition loses", onePlan("ball1_5"), DeclarativeDrawResult{"2", 14, {}, {}, {}}, "0", "0.1", "-9.9", false},
      {"balls: the rules decide", onePlan("ball1_5"), draw("2", 5, 0, 0), "21", "0.1", "11.1", true},
  };
  for (const auto& c : cases) {
    const auto s = Engine::settle(d, runtime, c.plan, c.draw);
    EXPECT_EQ(s.turnover, dec("10")) << c.what;
    EXPECT_EQ(s.payout, dec(c.payout)) << c.what;
    EXPECT_EQ(s.rebate, dec(c.rebate)) << c.what;
    EXPECT_EQ(s.netProfit, dec(c.net)) << c.what;
    EXPECT_EQ(s.anyHit, c.hit) << c.what;
  }
  // A refund (小单 at 13 on orvane20): the stake back, no rebate.
  auto refundDefinition = mini([](Value& doc) {
    auto& i = doc.find("items")->asArray()[0];
    i.set("item_key", "小单");
    i.set("odds_key", "小单");
  });
  const auto refund = Engine::settle(refundDefinition, runtime, onePlan("小单"), draw("2", 6, 7, 0));
  EXPECT_EQ(refund.payout, dec("10"));
  EXPECT_EQ(refund.rebate, dec("0"));
  EXPECT_EQ(refund.netProfit, dec("0"));
  EXPECT_FALSE(refund.anyHit);

  // A plan item no definition item names counts in the turnover only.
  auto stray = onePlan("大");
  stray.items.push_back({"龙", "龙", dec("2"), dec("5")});
  const auto s = Engine::settle(d, runtime, stray, draw("2", 1, 1, 1));
  EXPECT_EQ(s.turnover, dec("15"));
  EXPECT_EQ(s.netProfit, dec("-14.9"));
  // No plan: a zero settlement for the draw's period.
  EXPECT_EQ(Engine::settle(d, runtime, std::nullopt, draw("2", 1, 1, 1)),
            (DeclarativeStrategySettlement{"2", {}, {}, {}, {}, false}));
  // Faults.
  auto numberCondition = mini([](Value& doc) { doc.find("items")->asArray()[1].set("wins_when", kit::json::parse(R"({"literal": 1})")); });
  expectScriptError([&] { Engine::settle(numberCondition, runtime, onePlan("ball1_5"), DeclarativeDrawResult{"2", 15, {}, {}, {}}); },
                    scriptError(E::typeMismatch));
  auto noRebate = onePlan("大");
  noRebate.rebateFractions.clear();
  expectScriptError([&] { Engine::settle(d, runtime, noRebate, draw("2", 9, 9, 1)); }, scriptError(E::invalidRuntime));
  // The special two-face odds pay 大 at 14 on orvane20.
  auto special = onePlan("大");
  special.specialOdds = DecimalMap{{"hot_two_face", dec("1.6")}};
  EXPECT_EQ(Engine::settle(d, runtime, special, draw("2", 5, 5, 4)).payout, dec("16"));
}

TEST(DeclarativeStrategyEngineTest, StartsOnlyWithAMatchingProductGameplayAndPeriod) {
  const auto d = mini();
  struct Case {
    std::string what;
    std::string product;
    std::string last;
    std::function<void(DeclarativeSoftwarePlanContext&)> change;
    bool valid;
  };
  const Case cases[] = {
      {"plain", "orvane20", "1", {}, true},
      {"empty last period", "orvane20", "", {}, false},
      // Only ASCII digits: other numerals would pass no later 64-bit reading.
      {"Arabic-Indic digits", "orvane20", "\u0661\u0662", {}, false},
      {"a fraction sign", "orvane20", "\u00bd", {}, false},
      {"a letter", "orvane20", "1a", {}, false},
      {"unsupported product", "orvane30", "1", [](auto& c) { c.product = "orvane30"; }, false},
      {"context for another product", "orvane_disk", "1", {}, false},
      {"single-ball context", "orvane20", "1", [](auto& c) { c.gameplay = StrategyPlanGameplay::single; }, false},
      {"context without gameplay counts as main", "orvane20", "1", [](auto& c) { c.gameplay.reset(); }, true},
  };
  for (const auto& c : cases) {
    auto ctx = miniContext();
    if (c.change) c.change(ctx);
    const auto run = [&] { return Engine::start(d, c.product, std::nullopt, c.last, ctx); };
    if (c.valid) {
      const auto r = run();
      EXPECT_EQ(r.lastProcessedPeriod, c.last) << c.what;
      EXPECT_EQ(r.ledger, DeclarativeStrategyLedger{}) << c.what;
    } else {
      expectScriptError([&] { run(); }, scriptError(E::invalidRuntime), c.what);
    }
  }
  // A single-ball definition cannot start from a context without gameplay.
  const auto single = mini([](Value& doc) { doc.set("gameplay", "single"); });
  auto ctx = miniContext();
  ctx.gameplay.reset();
  expectScriptError([&] { Engine::start(single, "orvane20", std::nullopt, "1", ctx); }, scriptError(E::invalidRuntime));
}

TEST(DeclarativeStrategyEngineTest, ProcessRefusesForeignDrawsAndKeepsTheRuntime) {
  const auto d = mini();
  const auto runtime = Engine::start(d, "orvane20", std::nullopt, "1", miniContext("2"));
  const auto before = runtime;
  expectScriptError([&] { Engine::process(d, runtime, draw("3", 1, 1, 1), miniContext("4")); },
                    scriptError(E::periodMismatch), "another period");
  auto otherPlan = runtime;
  otherPlan.pendingPlan->targetPeriod = "5";
  expectScriptError([&] { Engine::process(d, otherPlan, draw("2", 1, 1, 1), miniContext("3")); },
                    scriptError(E::periodMismatch), "a plan for another period");
  expectScriptError([&] { Engine::process(d, runtime, draw("2", 1, 1, 1), context("3", {}, {}, "orvane_disk")); },
                    scriptError(E::periodMismatch), "another product");
  const auto single = mini([](Value& doc) { doc.set("gameplay", "single"); });
  auto singleContext = miniContext("3");
  singleContext.gameplay.reset();
  expectScriptError([&] { Engine::process(single, runtime, draw("2", 1, 1, 1), singleContext); },
                    scriptError(E::periodMismatch), "single definition, context without gameplay");
  singleContext.gameplay = StrategyPlanGameplay::single;
  expectScriptError([&] { Engine::process(single, runtime, "2", 15, singleContext); }, scriptError(E::invalidRuntime),
                    "single without balls");
  EXPECT_EQ(runtime, before);

  // A ledger count at its largest cannot take another period: refused, not wrapped.
  auto full = runtime;
  full.ledger.settledPeriods = std::numeric_limits<std::int64_t>::max();
  expectScriptError([&] { Engine::process(d, full, draw("2", 1, 1, 1), miniContext("3")); }, scriptError(E::invalidRuntime));
  auto fullHits = runtime;
  fullHits.ledger.hitPeriods = std::numeric_limits<std::int64_t>::max();
  expectScriptError([&] { Engine::process(d, fullHits, draw("2", 9, 9, 9), miniContext("3")); },
                    scriptError(E::invalidRuntime));
  EXPECT_NO_THROW(Engine::process(d, fullHits, draw("2", 1, 1, 1), miniContext("3")));  // no hit, no count to add

  // The total-only form settles on main gameplay, ball plays by their own condition.
  const auto step = Engine::process(d, runtime, "2", 15, miniContext("3"));
  EXPECT_EQ(step.settlement->payout, dec("21") + dec("19"));
}

TEST(DeclarativeStrategyEngineTest, AppliesAssignmentsAndTransitionsInOrder) {
  // after_settlement: count += 1, then seen = count × 10 reads the new count.
  auto d = mini();
  auto runtime = Engine::start(d, "orvane20", std::nullopt, "1", miniContext("2"));
  auto step = Engine::process(d, runtime, draw("2", 1, 1, 1), miniContext("3"));
  EXPECT_EQ(step.runtime.state.at("count"), StrategyScriptValue::number(1));
  EXPECT_EQ(step.runtime.state.at("seen"), StrategyScriptValue::number(10));

  // Two transitions both hold: the first stops the walk. A number condition is skipped without error.
  d = mini([](Value& doc) {
    doc.set("transitions", kit::json::parse(R"([
      {"when": {"literal": 1}, "assignments": [{"state": "seen", "value": {"literal": 99}}], "stop": false},
      {"when": {"op": "greater", "args": [{"ref": "state.count"}, {"literal": 0}]}, "assignments": [{"state": "on", "value": {"literal": false}}], "stop": true},
      {"when": {"literal": true}, "assignments": [{"state": "seen", "value": {"literal": -1}}], "stop": false}
    ])"));
  });
  runtime = Engine::start(d, "orvane20", std::nullopt, "1", miniContext("2"));
  step = Engine::process(d, runtime, draw("2", 1, 1, 1), miniContext("3"));
  EXPECT_EQ(step.runtime.state.at("seen"), StrategyScriptValue::number(10));
  EXPECT_EQ(step.runtime.state.at("on"), StrategyScriptValue::boolean(false));
  // The next plan drops the disabled 大.
  ASSERT_TRUE(step.nextPlan.has_value());
  EXPECT_EQ(step.nextPlan->items.size(), 1u);

  // No plan for a period: the next draw settles nothing but still counts.
  d = mini([](Value& doc) {
    doc.find("initial_state")->set("on", false);
    doc.find("items")->asArray()[1].set("enabled_when", kit::json::parse(R"({"ref": "state.on"})"));
  });
  runtime = Engine::start(d, "orvane20", std::nullopt, "1", miniContext("2"));
  EXPECT_FALSE(runtime.pendingPlan.has_value());
  step = Engine::process(d, runtime, draw("2", 1, 1, 1), miniContext("3"));
  EXPECT_EQ(step.settlement, (DeclarativeStrategySettlement{"2", {}, {}, {}, {}, false}));
  EXPECT_EQ(step.runtime.ledger.settledPeriods, 1);
  EXPECT_FALSE(step.nextPlan.has_value());

  // An assignment to a name the run's state lacks (a stored runtime from an older definition).
  d = mini();
  runtime = Engine::start(d, "orvane20", std::nullopt, "1", miniContext("2"));
  runtime.state.erase("seen");
  expectScriptError([&] { Engine::process(d, runtime, draw("2", 1, 1, 1), miniContext("3")); }, scriptError(E::invalidRuntime));
}

TEST(DeclarativeStrategyEngineTest, RebasesWithoutSettling) {
  const auto d = mini();
  auto runtime = Engine::start(d, "orvane20", std::nullopt, "1", miniContext("2"));
  runtime.ledger.turnover = dec("5");
  runtime.state.insert_or_assign("count", StrategyScriptValue::number(3));
  auto later = miniContext("9");
  later.amountMode = StrategyAmountMode::profit;
  const auto rebased = Engine::rebaseAfterSkippedDraws(d, runtime, "8", later);
  EXPECT_EQ(rebased.lastProcessedPeriod, "8");
  EXPECT_EQ(rebased.expectedNextPeriod, "9");
  EXPECT_EQ(rebased.pendingPlan->targetPeriod, "9");
  EXPECT_EQ(rebased.amountMode, StrategyAmountMode::profit);
  EXPECT_EQ(rebased.ledger, runtime.ledger);
  EXPECT_EQ(rebased.state, runtime.state);
  EXPECT_NO_THROW(Engine::rebaseAfterSkippedDraws(d, runtime, "", later));
  expectScriptError([&] { Engine::rebaseAfterSkippedDraws(d, runtime, "\u0668", later); }, scriptError(E::invalidRuntime));
  auto foreign = runtime;
  foreign.strategyID = "other";
  expectScriptError([&] { Engine::rebaseAfterSkippedDraws(d, foreign, "8", later); }, scriptError(E::invalidRuntime));
}

TEST(DeclarativeStrategyEngineTest, OffersTheDrawAndDisplayValues) {
  struct Case {
    DeclarativeDrawResult draw;
    std::map<std::string, std::string> texts;  // expected text values; "" for a name that must be absent
  };
  const Case cases[] = {
      {draw("5", 4, 0, 9), {{"draw.ball1_size", "小"}, {"draw.ball1_parity", "双"}, {"draw.ball2_parity", "双"}, {"draw.ball3_size", "大"}, {"draw.ball3_parity", "单"}, {"draw.dragon_tiger", "虎"}}},
      {draw("5", 7, 1, 3), {{"draw.ball1_size", "大"}, {"draw.dragon_tiger", "龙"}}},
      {draw("5", 5, 1, 5), {{"draw.dragon_tiger", "和"}, {"draw.period", "5"}}},
      {DeclarativeDrawResult{"5", 11, 1, 2, {}}, {{"draw.ball2_size", "小"}, {"draw.ball3_size", ""}, {"draw.dragon_tiger", ""}}},
      {DeclarativeDrawResult{"5", 11, {}, {}, {}}, {{"draw.ball1", ""}, {"draw.period", "5"}}},
  };
  for (const auto& c : cases) {
    StrategyScriptValueMap values;
    Engine::addDrawValues(c.draw, values);
    EXPECT_EQ(values.at("draw.total"), StrategyScriptValue::number(c.draw.total));
    for (const auto& [name, text] : c.texts) {
      if (text.empty()) {
        EXPECT_FALSE(values.contains(name)) << name;
      } else {
        EXPECT_EQ(values.at(name), StrategyScriptValue::text(text)) << name;
      }
    }
  }

  const auto d = mini();
  auto runtime = Engine::start(d, "orvane20", std::nullopt, "1", miniContext("2"));
  runtime.pendingPlan->amountMode = StrategyAmountMode::profit;
  runtime.amountMode = StrategyAmountMode::payout;
  runtime.ledger.hitPeriods = 2;
  const auto values = Engine::settlementValues(runtime, draw("2", 1, 1, 1),
                                               DeclarativeStrategySettlement{"2", dec("12"), {}, dec("0.1"), dec("-11.9"), false});
  EXPECT_EQ(values.at("plan.amount_mode"), StrategyScriptValue::text("profit"));
  EXPECT_EQ(values.at("metrics.hit_count"), StrategyScriptValue::number(2));
  EXPECT_EQ(values.at("settlement.net"), StrategyScriptValue::number(dec("-11.9")));
  EXPECT_EQ(values.at("settlement.any_hit"), StrategyScriptValue::boolean(false));
  EXPECT_FALSE(values.contains("plan.period"));

  const auto display = Engine::displayValues(d, runtime, "运行中", "开奖 2");
  EXPECT_EQ(display.at("plan.items"), StrategyDisplayValue::lines({"大 @ 2.1｜¥10", "一球5 @ 9.5｜¥2"}));
  EXPECT_EQ(display.at("plan.period"), StrategyDisplayValue::text("2"));
  EXPECT_EQ(display.at("state.on"), StrategyDisplayValue::text("是"));
  EXPECT_EQ(display.at("state.count"), StrategyDisplayValue::number(dec("0")));
  EXPECT_EQ(display.at("metrics.hit_count"), StrategyDisplayValue::number(dec("2")));
  EXPECT_EQ(display.at("runtime.state"), StrategyDisplayValue::text("运行中"));
  runtime.pendingPlan.reset();
  runtime.amountMode.reset();
  const auto idle = Engine::displayValues(d, runtime, "", "");
  EXPECT_EQ(idle.at("plan.period"), StrategyDisplayValue::text("\u2014"));
  EXPECT_EQ(idle.at("plan.items"), StrategyDisplayValue::lines({}));
  EXPECT_EQ(Engine::baseValues(runtime, nullptr).at("plan.amount_mode"), StrategyScriptValue::text("payout"));
}

TEST(DeclarativeStrategyEngineTest, RecordsRoundTripAsStoredAndRefuseWhatTheyCannotHold) {
  auto runtime = Engine::start(track(), "orvane20", dec("100"), "999", market("MX", "1000"));
  runtime.ledger.rebate = dec("0.1");
  const std::string text = kit::json::write(kit::json::encode(runtime));
  EXPECT_NE(text.find(R"("rebate":0.1,)"), std::string::npos);
  EXPECT_EQ(kit::json::decodeText<DeclarativeStrategyRuntime>(text), runtime);

  DeclarativeStrategyStep bare{runtime, std::nullopt, std::nullopt};
  const Value stepJson = kit::json::encode(bare);
  EXPECT_EQ(stepJson.asObject().size(), 1u);

  Value noMode = kit::json::encode(runtime);
  noMode.set("amountMode", Value());
  noMode.find("pendingPlan")->erase("specialOdds");
  noMode.find("pendingPlan")->erase("gameplay");
  const auto decoded = kit::json::decode<DeclarativeStrategyRuntime>(noMode);
  EXPECT_FALSE(decoded.amountMode.has_value());
  EXPECT_FALSE(decoded.pendingPlan->specialOdds.has_value());
  EXPECT_FALSE(decoded.pendingPlan->gameplay.has_value());
  EXPECT_EQ(decoded.effectiveAmountMode(), StrategyAmountMode::payout);

  const std::function<void(Value&)> refusals[] = {
      [](Value& r) { r.erase("ledger"); },
      [](Value& r) { r.set("amountMode", "Payout"); },
      [](Value& r) { r.set("amountMode", " payout"); },
      [](Value& r) { r.find("pendingPlan")->set("oddsSourceRevision", -1); },
      [](Value& r) { r.find("pendingPlan")->set("oddsSourceRevision", Value::number("1.5")); },
      [](Value& r) { r.find("state")->set("x", Value()); },
  };
  for (const auto& change : refusals) {
    Value r = kit::json::encode(runtime);
    change(r);
    EXPECT_THROW(kit::json::decode<DeclarativeStrategyRuntime>(r), kit::json::Error) << kit::json::write(r).substr(0, 80);
  }
  Value max = kit::json::encode(runtime);
  max.find("pendingPlan")->set("oddsSourceRevision", std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(kit::json::decode<DeclarativeStrategyRuntime>(max).pendingPlan->oddsSourceRevision,
            std::numeric_limits<std::uint64_t>::max());

  const auto ctx = market("MX", "5");
  EXPECT_EQ(kit::json::decodeText<DeclarativeSoftwarePlanContext>(kit::json::write(kit::json::encode(ctx))), ctx);
  EXPECT_EQ(title(StrategyAmountMode::profit), "不含本金");
  EXPECT_EQ(title(StrategyAmountMode::payout), "包含本金");
}

TEST(DeclarativeStrategyEngineTest, ProjectsPlansWithCanonicalKeys) {
  const std::pair<std::string, std::string> keys[] = {
      {"0", "sum_0"}, {"27", "sum_27"}, {"5", "sum_5"}, {"28", "28"}, {"007", "007"}, {"+3", "+3"}, {"-0", "-0"},
      {" 5", " 5"},   {"99999999999999999999999", "99999999999999999999999"}, {"sum_13", "sum_13"}, {"大", "大"}, {"", ""},
  };
  for (const auto& [key, canonical] : keys) {
    EXPECT_EQ(StrategyPlanItemKey::canonical(key), canonical) << key;
    EXPECT_EQ(StrategyPlanItemKey::canonical(StrategyPlanItemKey::canonical(key)), canonical) << key;
  }

  const auto instance = *kit::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  const auto other = *kit::Uuid::parse("11111111-2222-3333-4444-555555555555");
  auto draft = onePlan("13");
  draft.items.push_back({"大", "大", dec("2"), dec("3")});
  const auto p = DeclarativeTemporaryPlanProjector::project(draft, instance);
  EXPECT_EQ(p.idempotencyKey, "mini|e621e1f8-c36c-495a-93fc-0c247a3e6e5f|orvane20|2");
  EXPECT_EQ(p.strategyInstanceID, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(p.engine, "declarative_rules_v1");
  EXPECT_EQ(p.gameplay, StrategyPlanGameplay::main);
  EXPECT_EQ(p.items[0].itemKey, "sum_13");
  EXPECT_EQ(p.items[1].itemKey, "大");
  auto changed = draft;
  changed.items.pop_back();
  EXPECT_EQ(DeclarativeTemporaryPlanProjector::project(changed, instance).idempotencyKey, p.idempotencyKey);
  EXPECT_NE(DeclarativeTemporaryPlanProjector::project(draft, other).idempotencyKey, p.idempotencyKey);

  const std::function<void(DeclarativePlanDraft&)> refusals[] = {
      [](auto& d) { d.items.clear(); },
      [](auto& d) { d.items[0].actualAmount = dec("0"); },
      [](auto& d) { d.items[0].odds = dec("0"); },
      [](auto& d) { d.items[0].displayName = " "; },
      [](auto& d) { d.items.push_back({"sum_13", "x", dec("2"), dec("1")}); },
      [](auto& d) { d.targetPeriod = "2a"; },
  };
  for (const auto& change : refusals) {
    auto d = draft;
    change(d);
    EXPECT_THROW(DeclarativeTemporaryPlanProjector::project(d, instance), StrategyEngineContractError);
  }
}

}  // namespace
}  // namespace orv::strategy
