#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "StrategyScriptSupport.h"
#include "fixtures/FiveCycleTrackDefinition.h"
#include "kit/FileError.h"
#include "kit/Json.h"
#include "strategy/DeclarativeStrategyDefinition.h"
#include "strategy/DeclarativeStrategyImporter.h"
#include "strategy/StrategyEngineContracts.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::strategy {
namespace {

using testing::dec;
using testing::expectScriptError;
using testing::expressionFrom;
using testing::kFiveCycleTrackDefinition;
using testing::scriptError;
using E = StrategyScriptErrorCase;
using kit::json::Value;

Value fixture() { return kit::json::parse(kFiveCycleTrackDefinition); }
std::string text(const Value& v) { return kit::json::write(v); }
Value expr(std::string_view json) { return kit::json::parse(json); }

// A chain of `not` around a literal: its deepest node lies at `depth`.
Value chainJson(int depth) {
  Value e = expr(R"({"literal": true})");
  for (int i = 0; i < depth; ++i) {
    Value op = Value::object();
    op.set("op", "not");
    op.set("args", Value::array({e}));
    e = op;
  }
  return e;
}

Value& item(Value& doc, std::size_t i) { return doc.find("items")->asArray()[i]; }

TEST(DeclarativeStrategyDefinitionTest, TheFixtureImportsWithTheCatalogsRebateRows) {
  const auto d = DeclarativeStrategyImporter::decode(kFiveCycleTrackDefinition);
  EXPECT_EQ(d.strategyID, "sum13-14-extreme-five-cycle-track-v1");
  ASSERT_EQ(d.items.size(), 4u);
  for (const auto& i : d.items) {
    const auto entry = StrategyPlayCatalog::entryByOddsKey(i.oddsKey);
    ASSERT_TRUE(entry.has_value()) << i.oddsKey;
    EXPECT_EQ(i.rebatePlay, entry->rebateRow) << i.oddsKey;
  }
  EXPECT_EQ(d.transitions.size(), 4u);
  EXPECT_EQ(d.resolvedGameplay(), StrategyPlanGameplay::main);
  EXPECT_FALSE(d.resetsOnBusinessDay());
}

TEST(DeclarativeStrategyDefinitionTest, EncodesInItsKeyOrderAndReadsBackEqual) {
  const auto d = DeclarativeStrategyImporter::decode(kFiveCycleTrackDefinition);
  const Value encoded = kit::json::encode(d);
  std::vector<std::string> keys;
  for (const auto& [key, value] : encoded.asObject()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"engine", "gameplay", "parameters", "items", "transitions", "display",
                                            "business_day", "schema_version", "strategy_id", "strategy_name",
                                            "supported_products", "run_input", "initial_state", "after_settlement"}));
  std::vector<std::string> itemKeys;
  for (const auto& [key, value] : encoded.at("items").at(0).asObject()) itemKeys.push_back(key);
  EXPECT_EQ(itemKeys, (std::vector<std::string>{"amount", "item_key", "display_name", "odds_key", "rebate_play", "wins_when"}));
  EXPECT_EQ(DeclarativeStrategyImporter::decode(text(encoded)), d);
  // 0.1 stays 0.1; minimum written as its digits.
  EXPECT_EQ(text(encoded.at("run_input")), R"({"key":"starting_base","label":"起始基数","minimum":0.01,"default":100})");

  // Without the optional members exactly the ten required keys are written.
  DeclarativeStrategyDefinition bare = d;
  bare.display.reset();
  bare.gameplay.reset();
  bare.rebateMarket.reset();
  bare.businessDay.reset();
  bare.runInput.reset();
  EXPECT_EQ(kit::json::encode(bare).asObject().size(), 10u);
  EXPECT_EQ(bare.resolvedRebateMarket(), DeclarativeRebateMarket::a);
  EXPECT_TRUE(bare.resetsOnBusinessDay());
}

TEST(DeclarativeStrategyDefinitionTest, DecodingRefusesWhatTheFormatDoesNotAllow) {
  struct Case {
    std::string what;
    std::function<void(Value&)> change;
  };
  const Case cases[] = {
      {"transition without stop", [](Value& d) { d.find("transitions")->asArray()[0].erase("stop"); }},
      {"item without wins_when", [](Value& d) { item(d, 0).erase("wins_when"); }},
      {"run input without default", [](Value& d) { d.find("run_input")->erase("default"); }},
      {"rebate market E", [](Value& d) { d.set("rebate_market", "E"); }},
      {"gameplay double", [](Value& d) { d.set("gameplay", "double"); }},
      {"schema version 1.5", [](Value& d) { d.set("schema_version", Value::number("1.5")); }},
      {"parameters null", [](Value& d) { d.set("parameters", Value()); }},
      {"a parameter null", [](Value& d) { d.find("parameters")->set("x", Value()); }},
      {"a literal of 39 digits", [](Value& d) { d.find("parameters")->set("x", Value::number(std::string(39, '7'))); }},
      {"an operation without args", [](Value& d) { item(d, 0).set("amount", expr(R"({"op": "add"})")); }},
  };
  for (const auto& c : cases) {
    Value doc = fixture();
    c.change(doc);
    expectScriptError([&] { DeclarativeStrategyImporter::decode(text(doc)); }, scriptError(E::invalidDefinition), c.what);
  }
  // Optional members that are null or absent read as absent; unknown keys are ignored.
  Value doc = fixture();
  doc.set("gameplay", Value());
  doc.set("rebate_market", Value());
  doc.set("future", 1);
  item(doc, 0).set("note", "x");
  const auto d = DeclarativeStrategyImporter::decode(text(doc));
  EXPECT_FALSE(d.gameplay.has_value());
  EXPECT_EQ(d.resolvedGameplay(), StrategyPlanGameplay::main);
  EXPECT_EQ(d.runInput->minimum, dec("0.01"));

  // Documents that are not definitions at all.
  for (const std::string& bad : {std::string(), std::string("[]"), std::string("5"), std::string("{"),
                                R"({"definition": )" + std::string(kFiveCycleTrackDefinition) + "}"}) {
    expectScriptError([&] { DeclarativeStrategyImporter::decode(bad); }, scriptError(E::invalidDefinition), bad.substr(0, 20));
  }
  // A syntax error names its byte offset.
  try {
    DeclarativeStrategyImporter::decode(R"({"schema_version": 1,})");
    ADD_FAILURE() << "decoded";
  } catch (const StrategyScriptError& e) {
    EXPECT_NE(e.rule().find("at byte"), std::string::npos) << e.text();
  }
}

TEST(DeclarativeStrategyDefinitionTest, ValidatesLimitsNamesAndReferences) {
  struct Case {
    std::string what;
    std::function<void(Value&)> change;
    std::optional<StrategyScriptError> error;  // none: valid
  };
  const auto fails = [](E c, std::string payload = {}) { return std::optional(scriptError(c, std::move(payload))); };
  const auto manyEntries = [](std::string_view key, int n) {
    return [key = std::string(key), n](Value& d) {
      Value map = Value::object();
      for (int i = 0; i < n; ++i) map.set("p" + std::to_string(i), 1);
      d.set(key, map);
    };
  };
  const auto manyCopies = [](std::string_view key, int n) {
    return [key = std::string(key), n](Value& d) {
      const Value first = d.find(key)->at(0);
      Value list = Value::array();
      for (int i = 0; i < n; ++i) list.push(first);
      d.set(key, list);
    };
  };
  const auto manyItems = [](int n) {
    return [n](Value& d) {
      Value list = Value::array();
      for (int i = 0; i < n; ++i) {
        Value one = expr(R"({"display_name": "x", "rebate_play": "r", "amount": {"literal": 1}, "wins_when": {"literal": true}})");
        one.set("item_key", "k" + std::to_string(i));
        one.set("odds_key", "k" + std::to_string(i));
        list.push(one);
      }
      d.set("items", list);
    };
  };
  const std::string zh24 = [] { std::string s; for (int i = 0; i < 24; ++i) s += "基"; return s; }();
  const Case cases[] = {
      {"the fixture", [](Value&) {}, {}},
      {"schema version 2", [](Value& d) { d.set("schema_version", 2); }, fails(E::invalidDefinition)},
      {"another engine", [](Value& d) { d.set("engine", "rules_v2"); }, fails(E::invalidDefinition)},
      {"a product twice", [](Value& d) { d.set("supported_products", Value::array({"orvane20", "orvane20"})); }, fails(E::invalidDefinition)},
      {"no product", [](Value& d) { d.set("supported_products", Value::array()); }, fails(E::invalidDefinition)},
      {"disk only", [](Value& d) { d.set("supported_products", Value::array({"orvane_disk"})); }, {}},
      {"an unknown product", [](Value& d) { d.set("supported_products", Value::array({"orvane30"})); }, fails(E::invalidDefinition)},
      {"128 parameters", [&](Value& d) { manyEntries("parameters", 128)(d); d.find("parameters")->erase("p0"); d.find("parameters")->set("starting_base", 1); }, {}},
      {"129 parameters", manyEntries("parameters", 129), fails(E::invalidDefinition)},
      {"129 state entries", manyEntries("initial_state", 129), fails(E::invalidDefinition)},
      {"64 items", manyItems(64), {}},
      {"65 items", manyItems(65), fails(E::invalidDefinition)},
      {"no items", manyItems(0), fails(E::invalidDefinition)},
      {"128 assignments", manyCopies("after_settlement", 128), {}},
      {"129 assignments", manyCopies("after_settlement", 129), fails(E::invalidDefinition)},
      {"64 transitions", manyCopies("transitions", 64), {}},
      {"65 transitions", manyCopies("transitions", 65), fails(E::invalidDefinition)},
      {"business day Reset", [](Value& d) { d.set("business_day", "Reset"); }, fails(E::invalidDefinition)},
      {"no business day", [](Value& d) { d.erase("business_day"); }, {}},
      {"parameter Base", [](Value& d) { d.find("parameters")->set("Base", 1); }, fails(E::invalidIdentifier, "Base")},
      {"parameter 1st", [](Value& d) { d.find("parameters")->set("1st", 1); }, fails(E::invalidIdentifier, "1st")},
      {"state _x", [](Value& d) { d.find("initial_state")->set("_x", 1); }, fails(E::invalidIdentifier, "_x")},
      {"parameter of 65", [](Value& d) { d.find("parameters")->set(std::string(65, 'a'), 1); }, fails(E::invalidIdentifier, std::string(65, 'a'))},
      {"parameter of 64", [](Value& d) { d.find("parameters")->set(std::string(64, 'a'), 1); }, {}},
      {"run input minimum 0", [](Value& d) { d.find("run_input")->set("minimum", 0); }, fails(E::invalidDefinition)},
      {"default equal to minimum", [](Value& d) { d.find("run_input")->set("default", Value::number("0.01")); }, {}},
      {"default below minimum", [](Value& d) { d.find("run_input")->set("default", Value::number("0.001")); }, fails(E::invalidDefinition)},
      {"label of 24 Chinese", [&](Value& d) { d.find("run_input")->set("label", zh24); }, {}},
      {"label of 25 Chinese", [&](Value& d) { d.find("run_input")->set("label", zh24 + "数"); }, fails(E::invalidDefinition)},
      {"run key not an identifier", [](Value& d) { d.find("run_input")->set("key", "Base"); }, fails(E::invalidIdentifier, "Base")},
      {"run key not a parameter", [](Value& d) { d.find("run_input")->set("key", "other"); }, {}},
      {"an undeclared run key referred to", [](Value& d) { d.find("run_input")->set("key", "other"); item(d, 0).set("amount", expr(R"({"ref": "parameter.other"})")); }, fails(E::unknownReference, "parameter.other")},
      {"a repeated item key", [](Value& d) { item(d, 1).set("item_key", "13"); item(d, 1).set("odds_key", "13"); }, fails(E::invalidDefinition)},
      {"odds key other than item key", [](Value& d) { item(d, 0).set("odds_key", "sum_13"); }, fails(E::invalidDefinition)},
      {"display name of 33", [](Value& d) { item(d, 0).set("display_name", std::string(33, 'n')); }, fails(E::invalidDefinition)},
      {"an amount reading the ledger", [](Value& d) { item(d, 0).set("amount", expr(R"({"ref": "ledger.turnover"})")); }, fails(E::unknownReference, "ledger.turnover")},
      {"a win condition reading the plan period", [](Value& d) { item(d, 0).set("wins_when", expr(R"({"ref": "plan.period"})")); }, fails(E::unknownReference, "plan.period")},
      {"an assignment reading odds", [](Value& d) { d.find("after_settlement")->asArray()[0].set("value", expr(R"({"ref": "odds.13"})")); }, fails(E::unknownReference, "odds.13")},
      {"a transition reading any_hit", [](Value& d) { d.find("transitions")->asArray()[0].set("when", expr(R"({"ref": "settlement.any_hit"})")); }, {}},
      {"the smallest unknown name first", [](Value& d) { item(d, 0).set("amount", expr(R"({"op": "add", "args": [{"ref": "state.zz"}, {"ref": "state.ab"}]})")); }, fails(E::unknownReference, "state.ab")},
      {"an assignment to state.base", [](Value& d) { d.find("after_settlement")->asArray()[0].set("state", "state.base"); }, fails(E::invalidIdentifier, "state.base")},
      {"a transition without assignments", [](Value& d) { d.find("transitions")->asArray()[0].set("assignments", Value::array()); }, fails(E::invalidDefinition)},
      {"depth 24 in a transition assignment", [](Value& d) { d.find("transitions")->asArray()[0].find("assignments")->asArray()[0].set("value", chainJson(24)); }, {}},
      {"depth 25 in a transition assignment", [](Value& d) { d.find("transitions")->asArray()[0].find("assignments")->asArray()[0].set("value", chainJson(25)); }, fails(E::invalidExpression)},
      {"a display of 33 items", [](Value& d) { Value items = Value::array(); for (int i = 0; i < 33; ++i) items.push(d.find("display")->at("items").at(0)); d.find("display")->set("items", items); }, std::nullopt},
  };
  for (const auto& c : cases) {
    Value doc = fixture();
    c.change(doc);
    const std::string document = text(doc);
    if (c.what == "a display of 33 items") {
      EXPECT_THROW(DeclarativeStrategyImporter::decode(document), StrategyEngineContractError) << c.what;
    } else if (c.error) {
      expectScriptError([&] { DeclarativeStrategyImporter::decode(document); }, *c.error, c.what);
    } else {
      EXPECT_NO_THROW(DeclarativeStrategyImporter::decode(document)) << c.what;
    }
  }
}

TEST(DeclarativeStrategyDefinitionTest, TheNodeLimitCoversTheWholeDocumentAndNamesItsPlace) {
  // 4 × 528-node amounts: each well within the limit, together past 2048 at the fourth.
  Value doc = fixture();
  Value big = expr(R"({"op": "add", "args": []})");
  Value args = Value::array();
  for (int i = 0; i < 31; ++i) {
    Value inner = expr(R"({"op": "add", "args": []})");
    Value innerArgs = Value::array();
    for (int j = 0; j < 16; ++j) innerArgs.push(expr(R"({"literal": 1})"));
    inner.set("args", innerArgs);
    args.push(inner);
  }
  big.set("args", args);  // 1 + 31 × 17 = 528 nodes
  for (std::size_t i = 0; i < 4; ++i) item(doc, i).set("amount", big);
  try {
    DeclarativeStrategyImporter::decode(text(doc));
    ADD_FAILURE() << "decoded";
  } catch (const StrategyScriptError& e) {
    EXPECT_EQ(e, scriptError(E::invalidExpression));
    EXPECT_EQ(e.path().substr(0, 9), "items[3].") << e.text();
  }
  // A depth fault names the key path and the rule.
  Value deep = fixture();
  Value& op = item(deep, 2);
  op.set("wins_when", expr(R"({"op": "not", "args": [{"literal": true}]})"));
  op.find("wins_when")->find("args")->asArray()[0] = chainJson(25);
  try {
    DeclarativeStrategyImporter::decode(text(deep));
    ADD_FAILURE() << "decoded";
  } catch (const StrategyScriptError& e) {
    EXPECT_EQ(e.text().substr(0, 46), "invalidExpression: items[2].wins_when.args[0].");
    EXPECT_NE(e.text().find(": depth 25 > 24"), std::string::npos) << e.text();
  }
}

TEST(DeclarativeStrategyDefinitionTest, DeepDocumentsAreUnreadableNotFatal) {
  Value doc = fixture();
  doc.find("transitions")->asArray()[0].find("assignments")->asArray()[0].set("value", chainJson(40));
  expectScriptError([&] { DeclarativeStrategyImporter::decode(text(doc)); }, scriptError(E::invalidDefinition));
  const std::string bomb = std::string(100000, '[') + std::string(100000, ']');
  expectScriptError([&] { DeclarativeStrategyImporter::decode(bomb); }, scriptError(E::invalidDefinition));
}

TEST(DeclarativeStrategyDefinitionTest, DerivesConfiguredAndRenamedCopies) {
  const auto d = DeclarativeStrategyImporter::decode(kFiveCycleTrackDefinition);
  expectScriptError([&] { d.configured(dec("0.001")); }, scriptError(E::invalidDefinition));
  EXPECT_EQ(d.configured(dec("0.01")).parameters.at("starting_base"), StrategyScriptValue::number(dec("0.01")));
  EXPECT_EQ(d.configured(std::nullopt), d);

  DeclarativeStrategyDefinition flagged = d;
  flagged.parameters.insert_or_assign("starting_base", StrategyScriptValue::boolean(true));
  EXPECT_EQ(flagged.configured(dec("250")).parameters.at("starting_base"), StrategyScriptValue::number(250));

  DeclarativeStrategyDefinition noInput = d;
  noInput.runInput.reset();
  noInput.schemaVersion = 9;  // invalid, but returned as it is
  EXPECT_EQ(noInput.configured(dec("5")), noInput);

  // A run key that adds a 129th parameter fails validation of the copy.
  DeclarativeStrategyDefinition full = d;
  full.parameters.clear();
  for (int i = 0; i < 128; ++i) full.parameters.insert_or_assign("p" + std::to_string(i), StrategyScriptValue::number(1));
  full.parameters.insert_or_assign("starting_base", StrategyScriptValue::number(1));
  full.parameters.erase("p0");
  full.runInput->key = "extra";
  expectScriptError([&] { full.configured(dec("1")); }, scriptError(E::invalidDefinition));

  EXPECT_EQ(d.named(" \n新名字\t").strategyName, "新名字");
  expectScriptError([&] { d.named(" \n "); }, scriptError(E::invalidDefinition));
}

TEST(DeclarativeStrategyDefinitionTest, LoadsFilesUpToTheirCapAndAdaptsToTheRegistry) {
  const auto dir = std::filesystem::temp_directory_path() / ("orv-strategy-load-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto good = dir / "good.json";
  std::ofstream(good) << kFiveCycleTrackDefinition;
  EXPECT_EQ(DeclarativeStrategyImporter::load(good).strategyID, "sum13-14-extreme-five-cycle-track-v1");
  EXPECT_THROW(DeclarativeStrategyImporter::load(dir / "missing.json"), kit::FileError);
  const auto huge = dir / "huge.json";
  {
    std::ofstream out(huge);
    out << kFiveCycleTrackDefinition;
    out << std::string(DeclarativeStrategyImporter::maxFileBytes, ' ');
  }
  expectScriptError([&] { DeclarativeStrategyImporter::load(huge); }, scriptError(E::invalidDefinition));
  std::filesystem::remove_all(dir);

  EXPECT_EQ(DeclarativeStrategyEngineAdapter::runtimeStateVersion(), 1);
  EXPECT_EQ(DeclarativeStrategyEngineAdapter::engineName(), "declarative_rules_v1");
  StrategyEngineRegistry registry;
  registry.registerEngine<DeclarativeStrategyEngineAdapter>();
  EXPECT_EQ(registry.importDefinition(kFiveCycleTrackDefinition).runtimeStateVersion, 1);
  Value bad = fixture();
  bad.set("schema_version", 2);
  expectScriptError([&] { registry.importDefinition(text(bad)); }, scriptError(E::invalidDefinition));
}

}  // namespace
}  // namespace orv::strategy
