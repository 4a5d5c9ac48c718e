// Feeds arbitrary bytes to the rule language's readers. As a definition document they either fail with
// a StrategyScriptError or the display panel's StrategyEngineContractError, or decode to a definition
// that encodes and decodes back equal; a valid definition then starts a run and processes three draws,
// which may only fail with those errors. As a bare expression the bytes either fail to read (a JSON or
// script error) or read to a tree that validates or fails with invalidExpression, and whose evaluation
// returns a value or a StrategyScriptError: never a crash, never another exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/Json.h"
#include "strategy/DeclarativeStrategyEngine.h"
#include "strategy/DeclarativeStrategyImporter.h"
#include "strategy/StrategyEngineContractError.h"
#include "strategy/StrategyScriptError.h"
#include "strategy/StrategyScriptEvaluator.h"

namespace {

using namespace orv::strategy;
namespace json = orv::kit::json;

void check(bool condition) {
  if (!condition) std::abort();
}

DeclarativeSoftwarePlanContext contextFor(const DeclarativeStrategyDefinition& d, const std::string& product,
                                          int period) {
  DeclarativeSoftwarePlanContext c;
  c.product = product;
  c.gameplay = d.resolvedGameplay();
  c.targetPeriod = std::to_string(period);
  c.oddsSourceSnapshotID = "fuzz";
  for (const auto& item : d.items) {
    c.odds.insert_or_assign(item.oddsKey, orv::kit::Decimal(2));
    c.rebateFractions.insert_or_assign(item.itemKey, orv::kit::Decimal::fromText("0.01"));
  }
  return c;
}

void runDefinition(std::string_view bytes) {
  DeclarativeStrategyDefinition d;
  try {
    d = DeclarativeStrategyImporter::decode(bytes);
  } catch (const StrategyScriptError&) {
    return;
  } catch (const StrategyEngineContractError&) {
    return;
  }
  check(DeclarativeStrategyImporter::decode(json::write(json::encode(d))) == d);
  const std::string product = d.supportedProducts.front();
  try {
    const std::optional<orv::kit::Decimal> runValue =
        d.runInput ? std::optional(d.runInput->defaultValue) : std::nullopt;
    auto runtime = DeclarativeStrategyEngine::start(d, product, runValue, "100", contextFor(d, product, 101));
    const int balls[3][3] = {{6, 7, 0}, {9, 9, 9}, {1, 2, 3}};
    for (int i = 0; i < 3; ++i) {
      const auto& b = balls[i];
      const DeclarativeDrawResult draw{std::to_string(101 + i), b[0] + b[1] + b[2], b[0], b[1], b[2]};
      auto step = DeclarativeStrategyEngine::process(d, runtime, draw, contextFor(d, product, 102 + i));
      check(step.settlement.has_value());
      runtime = std::move(step.runtime);
      DeclarativeStrategyEngine::displayValues(d, runtime, "", "");
    }
  } catch (const StrategyScriptError&) {
  }
}

void runExpression(std::string_view bytes) {
  StrategyScriptExpression e;
  try {
    e = json::decode<StrategyScriptExpression>(json::parse(bytes, json::ParseOptions{64}));
  } catch (const json::Error&) {
    return;
  } catch (const StrategyScriptError&) {
    return;
  }
  check(json::decode<StrategyScriptExpression>(json::encode(e)) == e);
  int nodes = 0;
  try {
    e.validate(nodes);
  } catch (const StrategyScriptError& error) {
    check(error.errorCase() == StrategyScriptErrorCase::invalidExpression);
  }
  StrategyScriptEvaluationContext context;
  context.values.emplace("draw.total", StrategyScriptValue::number(13));
  context.values.emplace("state.flag", StrategyScriptValue::boolean(true));
  context.values.emplace("state.name", StrategyScriptValue::text("五"));
  try {
    StrategyScriptEvaluator(10000).evaluate(e, context);
  } catch (const StrategyScriptError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  runDefinition(bytes);
  runExpression(bytes);
  return 0;
}
