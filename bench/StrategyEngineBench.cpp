#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kit/Json.h"
#include "strategy/DeclarativeStrategyEngine.h"
#include "strategy/DeclarativeStrategyImporter.h"
#include "strategy/StrategyScriptError.h"
#include "strategy/fixtures/FiveCycleTrackDefinition.h"

// One period of the five-cycle track through `process` (4 items, 4 transitions, about 200 nodes) should
// take well under 1 ms; a year of periods (402 a day) and a definition at the limits are reported.

namespace {

using namespace orv::strategy;
using orv::kit::Decimal;

DeclarativeSoftwarePlanContext market(const DeclarativeStrategyDefinition& d, long long period) {
  DeclarativeSoftwarePlanContext c;
  c.product = "orvane20";
  c.targetPeriod = std::to_string(period);
  c.oddsSourceSnapshotID = "bench";
  for (const auto& item : d.items) {
    c.odds.insert_or_assign(item.oddsKey, Decimal(20));
    c.rebateFractions.insert_or_assign(item.itemKey, Decimal::fromText("0.01"));
  }
  return c;
}

DeclarativeDrawResult drawOf(long long period) {
  const int b1 = static_cast<int>((period * 7) % 10);
  const int b2 = static_cast<int>((period * 3 + 1) % 10);
  const int b3 = static_cast<int>((period * 5 + 2) % 10);
  return DeclarativeDrawResult{std::to_string(period), b1 + b2 + b3, b1, b2, b3};
}

void runPeriods(benchmark::State& state, const DeclarativeStrategyDefinition& d, long long periods) {
  for (auto _ : state) {
    auto runtime = DeclarativeStrategyEngine::start(d, "orvane20", std::nullopt, "1000", market(d, 1001));
    for (long long p = 1001; p < 1001 + periods; ++p) {
      runtime = DeclarativeStrategyEngine::process(d, runtime, drawOf(p), market(d, p + 1)).runtime;
    }
    benchmark::DoNotOptimize(runtime);
  }
  state.counters["periods"] = static_cast<double>(periods);
}

void BM_FiveCycleTrackOnePeriod(benchmark::State& state) {
  const auto d = DeclarativeStrategyImporter::decode(testing::kFiveCycleTrackDefinition);
  const auto runtime = DeclarativeStrategyEngine::start(d, "orvane20", std::nullopt, "1000", market(d, 1001));
  const auto draw = drawOf(1001);
  const auto next = market(d, 1002);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DeclarativeStrategyEngine::process(d, runtime, draw, next));
  }
}
BENCHMARK(BM_FiveCycleTrackOnePeriod)->Unit(benchmark::kMicrosecond);

void BM_FiveCycleTrackYear(benchmark::State& state) {
  const auto d = DeclarativeStrategyImporter::decode(testing::kFiveCycleTrackDefinition);
  runPeriods(state, d, 402LL * 365);
}
BENCHMARK(BM_FiveCycleTrackYear)->Unit(benchmark::kMillisecond)->Iterations(1);

// 64 items of 32 nodes each (an amount adding 30 literals, a literal win condition): 2048 nodes.
DeclarativeStrategyDefinition definitionAtTheLimits() {
  auto d = DeclarativeStrategyImporter::decode(testing::kFiveCycleTrackDefinition);
  d.items.clear();
  d.afterSettlement.clear();
  d.transitions.clear();
  const auto one = StrategyScriptExpression::literal(StrategyScriptValue::number(Decimal::fromText("0.01")));
  for (int i = 0; i < 64; ++i) {
    DeclarativePlanItemDefinition item;
    item.itemKey = "ball" + std::to_string(1 + i % 3) + "_" + std::to_string(i);
    item.oddsKey = item.itemKey;
    item.displayName = item.itemKey;
    item.rebatePlay = "定位";
    item.amount = StrategyScriptExpression::operation("add", std::vector(30, one));
    item.winsWhen = StrategyScriptExpression::literal(StrategyScriptValue::boolean(false));
    d.items.push_back(item);
  }
  return d;
}

void BM_DefinitionAtTheLimitsValidate(benchmark::State& state) {
  const auto d = definitionAtTheLimits();
  for (auto _ : state) {
    try {
      d.validate();
    } catch (const StrategyScriptError&) {
      state.SkipWithError("not valid");
      break;
    }
  }
}
BENCHMARK(BM_DefinitionAtTheLimitsValidate)->Unit(benchmark::kMicrosecond);

void BM_DefinitionAtTheLimitsOnePeriod(benchmark::State& state) {
  const auto d = definitionAtTheLimits();
  const auto runtime = DeclarativeStrategyEngine::start(d, "orvane20", std::nullopt, "1000", market(d, 1001));
  const auto draw = drawOf(1001);
  const auto next = market(d, 1002);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DeclarativeStrategyEngine::process(d, runtime, draw, next));
  }
}
BENCHMARK(BM_DefinitionAtTheLimitsOnePeriod)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
