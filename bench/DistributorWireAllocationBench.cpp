// The distributor's wire allocation. Goal: allocate() of a 30-item plan over a quota report of 100
// accounts (both products, 30 plays each), reading and checking both messages included, under 20 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <variant>

#include "distribution/DistributionAllocator.h"
#include "distributor/DistributorWireSteps.h"
#include "distributor/WireAllocationFixtures.h"
#include "strategy/StrategyPlayCatalog.h"

namespace {

using namespace orv;
using namespace orv::distributor;
using kit::json::Value;

// The odds keys and play identifiers of the first 30 plays of the catalog (the sums, 大 and 小).
std::vector<strategy::StrategyPlayEntry> thirtyPlays() {
  const auto all = strategy::StrategyPlayCatalog::all();
  return {all.begin(), all.begin() + 30};
}

wire_fixtures::WireScenario benchScenario(std::size_t accounts) {
  wire_fixtures::WireScenario scenario;
  const auto plays = thirtyPlays();
  auto items = Value::array();
  for (const auto& play : plays)
    items.push(wire_fixtures::itemJson(play.oddsKey, play.playID.rawValue(), "1000.5"));
  scenario.planData.set("items", std::move(items));

  auto playsJson = Value::object();
  for (const auto& play : plays)
    playsJson.set(play.playID.rawValue(), wire_fixtures::playJson("5000", "20000"));
  auto products = Value::object();
  for (const char* product : {"orvane20", "orvane_disk"}) {
    auto facts = Value::object();
    facts.set("plays", playsJson);
    facts.set("total_period_limit", "500000");
    products.set(product, std::move(facts));
    for (const auto& play : plays) {
      scenario.options.executionValues[product][play.playID.rawValue()] =
          DistributorExecutionValue{"9.8", "0.5"};
    }
  }
  auto list = Value::array();
  for (std::size_t i = 0; i < accounts; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "6F1C2D3E-4A5B-4C6D-8E7F-%012zX", i + 1);
    auto account =
        wire_fixtures::accountJson(id, true, i % 3 == 0 ? "5" : "10", "member" + std::to_string(i));
    account.set("products", products);
    list.push(std::move(account));
  }
  scenario.reportData.set("accounts", std::move(list));
  return scenario;
}

void BM_WireAllocateThirtyItems(benchmark::State& state) {
  const auto scenario = benchScenario(static_cast<std::size_t>(state.range(0)));
  const hub::HubMessage plan = scenario.plan();
  const hub::HubMessage report = scenario.report();
  std::size_t commands = 0;
  std::size_t allocated = 0;
  for (auto _ : state) {
    const auto result = DistributorWireAllocation::allocate(
        plan, report, scenario.group, scenario.period, scenario.strategyNode, scenario.schedulerNode,
        scenario.cycleID, scenario.request, scenario.receivedAt, scenario.evaluatedAt, scenario.options);
    commands = result.message.data.at("commands").array()->size();
    allocated = 0;
    for (const auto& outcome : result.output.outcomes) {
      allocated += std::holds_alternative<distribution::DistributionAllocatedCell>(outcome);
    }
    benchmark::DoNotOptimize(result);
  }
  state.counters["commands"] = static_cast<double>(commands);
  state.counters["allocated_items"] = static_cast<double>(allocated);
}
BENCHMARK(BM_WireAllocateThirtyItems)->Arg(100)->Unit(benchmark::kMillisecond);

// The reading and checking of both messages alone.
void BM_WireReadThirtyItems(benchmark::State& state) {
  const auto s = benchScenario(static_cast<std::size_t>(state.range(0)));
  const hub::HubMessage plan = s.plan();
  const hub::HubMessage report = s.report();
  for (auto _ : state) {
    auto reading = wire_steps::read(plan, report, s.group, s.period, s.strategyNode, s.schedulerNode,
                                    s.cycleID, s.request, s.receivedAt, s.evaluatedAt, s.options);
    benchmark::DoNotOptimize(reading);
  }
}
BENCHMARK(BM_WireReadThirtyItems)->Arg(100)->Unit(benchmark::kMillisecond);

// The allocator alone, on the request the wire allocation builds.
void BM_WireAllocatorAloneThirtyItems(benchmark::State& state) {
  const auto s = benchScenario(static_cast<std::size_t>(state.range(0)));
  const auto request = wire_steps::allocatorRequest(
      wire_steps::read(s.plan(), s.report(), s.group, s.period, s.strategyNode, s.schedulerNode, s.cycleID,
                       s.request, s.receivedAt, s.evaluatedAt, s.options),
      s.group, s.schedulerNode, s.cycleID, s.request, s.receivedAt, s.evaluatedAt, s.options);
  for (auto _ : state) {
    auto output = distribution::DistributionAllocator::allocate(request);
    benchmark::DoNotOptimize(output);
  }
}
BENCHMARK(BM_WireAllocatorAloneThirtyItems)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
