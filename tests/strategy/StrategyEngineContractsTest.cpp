#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/Json.h"
#include "strategy/StrategyEngineContracts.h"

namespace orv::strategy {
namespace {

using ContractCase = StrategyEngineContractErrorCase;

kit::Decimal contractNum(std::string_view t) { return kit::Decimal::fromText(t); }

void expectContractError(const std::function<void()>& action, const StrategyEngineContractError& expected,
                         std::string_view what = {}) {
  try {
    action();
    ADD_FAILURE() << what << ": no error";
  } catch (const StrategyEngineContractError& e) {
    EXPECT_EQ(e, expected) << what << ": " << e.text();
  }
}

struct RefusingEngine {
  static std::string_view engineName() { return " declarative_rules_v1 "; }
  static std::int64_t runtimeStateVersion() { return 3; }
  static void validateDefinition(std::string_view document) {
    if (document.find("\"bad\"") != std::string_view::npos) throw std::runtime_error("engine refuses");
  }
};
struct EngineB {
  static std::string_view engineName() { return "b"; }
  static std::int64_t runtimeStateVersion() { return 1; }
  static void validateDefinition(std::string_view) {}
};
struct EngineA {
  static std::string_view engineName() { return "a"; }
  static std::int64_t runtimeStateVersion() { return 1; }
  static void validateDefinition(std::string_view) {}
};
struct VersionlessEngine {
  static std::string_view engineName() { return "v"; }
  static std::int64_t runtimeStateVersion() { return 0; }
  static void validateDefinition(std::string_view) {}
};

std::string header(std::string_view fields) {
  return R"({"schema_version": 1, "strategy_id": "s", "strategy_name": "n", "engine": "declarative_rules_v1")" +
         std::string(fields) + "}";
}

TEST(StrategyEngineContractsTest, DecodesHeadersAndRefusesBadOnes) {
  const auto h = StrategyDefinitionHeader::decode(
      R"({"schema_version": 7, "strategy_id": " s ", "strategy_name": "n", "engine": "e", "items": [1], "display": null})");
  EXPECT_EQ(h, (StrategyDefinitionHeader{7, " s ", "n", "e", std::nullopt}));
  const auto withPanel = StrategyDefinitionHeader::decode(header(
      R"(, "display": {"items": [{"kind":"FIELD","label":"","source":"a","format":"TEXT","color":"NORMAL","prefix":"","suffix":"","hide_when_missing":false}]})"));
  ASSERT_TRUE(withPanel.display.has_value());
  EXPECT_EQ(withPanel.display->items.size(), 1u);
  EXPECT_EQ(kit::json::write(kit::json::encode(h)), R"({"schema_version":7,"strategy_id":" s ","strategy_name":"n","engine":"e"})");

  for (const std::string& bad : {std::string("not json"), std::string("[]"),
                                std::string(R"({"schema_version": 0, "strategy_id": "s", "strategy_name": "n", "engine": "e"})"),
                                std::string(R"({"schema_version": -1, "strategy_id": "s", "strategy_name": "n", "engine": "e"})"),
                                std::string(R"({"schema_version": 1, "strategy_id": "s", "strategy_name": "  ", "engine": "e"})"),
                                std::string(R"({"schema_version": 1, "strategy_id": "s", "engine": "e"})"),
                                header(R"(, "display": {"items": [{}]})")}) {
    expectContractError([&] { StrategyDefinitionHeader::decode(bad); },
                        StrategyEngineContractError(ContractCase::invalidDefinitionHeader), bad);
  }
}

TEST(StrategyEngineContractsTest, RegistersEnginesOnceAndImportsThroughThem) {
  StrategyEngineRegistry registry;
  EXPECT_TRUE(registry.engineNames().empty());
  registry.registerEngine<RefusingEngine>();
  expectContractError([&] { registry.registerEngine<RefusingEngine>(); },
                      StrategyEngineContractError(ContractCase::duplicateEngine, "declarative_rules_v1"));
  expectContractError([&] { registry.registerEngine<VersionlessEngine>(); },
                      StrategyEngineContractError(ContractCase::invalidDefinitionHeader));
  registry.registerEngine<EngineB>();
  registry.registerEngine<EngineA>();
  EXPECT_EQ(registry.engineNames(), (std::vector<std::string>{"a", "b", "declarative_rules_v1"}));

  const std::string document = header(R"(, "x": "good")");
  const auto envelope = registry.importDefinition(document);
  EXPECT_EQ(envelope.definitionJSON, document);
  EXPECT_EQ(envelope.runtimeStateVersion, 3);
  EXPECT_EQ(envelope.header.engine, "declarative_rules_v1");

  // The engine's own error passes through unchanged.
  EXPECT_THROW(registry.importDefinition(header(R"(, "x": "bad")")), std::runtime_error);
  // The header's engine text is looked up untrimmed.
  expectContractError(
      [&] {
        registry.importDefinition(
            R"({"schema_version": 1, "strategy_id": "s", "strategy_name": "n", "engine": " declarative_rules_v1"})");
      },
      StrategyEngineContractError(ContractCase::unsupportedEngine, " declarative_rules_v1"));
}

StrategyPlanItemProjection planItem(std::string key, std::string odds = "2", std::string amount = "10") {
  return StrategyPlanItemProjection{std::move(key), "名", contractNum(odds), contractNum(amount)};
}

TEST(StrategyEngineContractsTest, ChecksPlanProjections) {
  struct Row {
    std::string what;
    std::string idempotencyKey = "k";
    std::string targetPeriod = "20240101";
    std::string calculationMode = "SCRIPT";
    std::vector<StrategyPlanItemProjection> items = {planItem("大")};
    bool valid = true;
  };
  const Row cases[] = {
      {"eight digits"},
      {"a single space key", " "},
      {"hyphen", "k", "2024-01", "SCRIPT", {planItem("大")}, false},
      {"letter", "k", "2024a", "SCRIPT", {planItem("大")}, false},
      {"empty period", "k", "", "SCRIPT", {planItem("大")}, false},
      // Other scripts' digits would pass no later 64-bit reading of the period.
      {"Arabic-Indic digits", "k", "\u0661\u0662", "SCRIPT", {planItem("大")}, false},
      {"no mode", "k", "1", "", {planItem("大")}, false},
      {"no items", "k", "1", "SCRIPT", {}, false},
      {"blank item key", "k", "1", "SCRIPT", {planItem(" ")}, false},
      {"keys equal once trimmed", "k", "1", "SCRIPT", {planItem("大"), planItem(" 大")}, false},
      {"keys differing in case", "k", "1", "SCRIPT", {planItem("a"), planItem("A")}, true},
      {"zero odds", "k", "1", "SCRIPT", {planItem("大", "0")}, false},
      {"negative amount", "k", "1", "SCRIPT", {planItem("大", "2", "-1")}, false},
      {"small odds", "k", "1", "SCRIPT", {planItem("大", "0.01")}, true},
  };
  for (const auto& c : cases) {
    const auto make = [&] {
      return StrategyPlanProjection::make(c.idempotencyKey, "s", "i", "e", "orvane20", std::nullopt, c.targetPeriod,
                                          c.calculationMode, c.items);
    };
    if (c.valid) {
      EXPECT_NO_THROW(make()) << c.what;
    } else {
      expectContractError(make, StrategyEngineContractError(ContractCase::invalidProjection), c.what);
    }
  }
}

TEST(StrategyEngineContractsTest, CodesPlanProjectionsAndEnvelopes) {
  const auto plan = StrategyPlanProjection::make("k", "s", "i", "e", "orvane20", std::nullopt, "1", "SCRIPT",
                                                 {planItem("大", "2.50", "0.10")});
  const std::string text = kit::json::write(kit::json::encode(plan));
  EXPECT_EQ(text,
            R"({"idempotencyKey":"k","strategyID":"s","strategyInstanceID":"i","engine":"e","product":"orvane20","targetPeriod":"1","calculationMode":"SCRIPT","items":[{"itemKey":"大","displayName":"名","odds":2.5,"actualAmount":0.1}]})");
  EXPECT_EQ(kit::json::decodeText<StrategyPlanProjection>(text), plan);
  EXPECT_EQ(planItem("a", "2.5"), planItem("a", "2.50"));
  // Decoding restores what was written without the checks; an unknown gameplay is refused.
  const auto empty = kit::json::decodeText<StrategyPlanProjection>(
      R"({"idempotencyKey":"","strategyID":"s","strategyInstanceID":"i","engine":"e","product":"p","gameplay":null,"targetPeriod":"x","calculationMode":"","items":[]})");
  EXPECT_TRUE(empty.items.empty());
  EXPECT_THROW(kit::json::decodeText<StrategyPlanProjection>(
                   R"({"idempotencyKey":"k","strategyID":"s","strategyInstanceID":"i","engine":"e","product":"p","gameplay":"double","targetPeriod":"1","calculationMode":"m","items":[]})"),
               kit::json::Error);

  const auto envelope = StrategyRuntimeEnvelope::make(1, "e", 1, "s", "i", "\x01");
  const auto back = kit::json::decodeText<StrategyRuntimeEnvelope>(kit::json::write(kit::json::encode(envelope)));
  EXPECT_EQ(back, envelope);
  EXPECT_EQ(kit::json::encode(envelope).at("stateJSON").asString(), "AQ==");
  for (const auto& [schema, version, state] : {std::tuple{2, 1, "{}"}, std::tuple{1, 0, "{}"}, std::tuple{1, 1, ""}}) {
    expectContractError([&] { StrategyRuntimeEnvelope::make(schema, "e", version, "s", "i", state); },
                        StrategyEngineContractError(ContractCase::invalidRuntimeEnvelope));
  }
}

}  // namespace
}  // namespace orv::strategy
