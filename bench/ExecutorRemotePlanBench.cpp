// Decoding a hub plan of 30 items, as the scheduler machine does for every plan message (goal: under
// 50 µs).
#include <benchmark/benchmark.h>

#include <string>

#include "executor/ExecutorRemotePlan.h"
#include "hub/HubMessage.h"

namespace {

using orv::hub::JSONValue;

orv::hub::HubMessage thirtyItemPlan() {
  orv::hub::HubMessage message("plan", "3312346");
  message.role = "hub";
  message.node = "hub";
  message.group = "group-1";
  JSONValue::Array items;
  for (int sum = 0; sum < 28; ++sum) {
    items.push_back(JSONValue::object({{"item_key", std::to_string(sum)},
                                       {"play_id", "sum." + std::to_string(sum)},
                                       {"amount", std::to_string(10 + sum) + ".50"},
                                       {"odds", "9.85"}}));
  }
  items.push_back(JSONValue::object({{"item_key", "大"}, {"play_id", "big"}, {"amount", "100"}, {"odds", "1.98"}}));
  items.push_back(JSONValue::object({{"item_key", "小"}, {"play_id", "small"}, {"amount", "100"}, {"odds", "1.98"}}));
  message.data = {{"source", "hub_aggregate"},
                  {"account_id", "0a0b0c0d-0000-4000-8000-000000000001"},
                  {"plan_id", "plan-3312346"},
                  {"strategy_id", "strategy-1"},
                  {"product", "orvane20"},
                  {"draw_period", "3312345"},
                  {"items", std::move(items)}};
  return message;
}

void BM_DecodeThirtyItemPlan(benchmark::State& state) {
  const auto message = thirtyItemPlan();
  for (auto _ : state) benchmark::DoNotOptimize(orv::executor::ExecutorRemotePlan::decode(message, true));
}
BENCHMARK(BM_DecodeThirtyItemPlan)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
