// One pass of the executor root's status task over a large session: 10,000 scheduler batches, 512 of
// them waiting for a person in the current period (goal: under 5 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "executor/ExecutorRoot.h"

namespace {

void BM_ExecutorRootStatusPass(benchmark::State& state) {
  std::vector<orv::scheduler::SchedulerBatch> batches;
  batches.reserve(10'000);
  for (int i = 0; i < 10'000; ++i) {
    orv::scheduler::SchedulerBatch batch;
    batch.group = i % 10 == 0 ? "bob" : "alice";
    batch.period = i < 6'000 ? "3312346" : "3312345";
    batch.state = i < 512 * 10 && i % 10 == 1 ? "pending_manual" : (i % 3 == 0 ? "receipt_success" : "sending");
    batches.push_back(std::move(batch));
  }
  std::vector<orv::distributor::DistributorCycleRecord> cycles(200);
  for (auto& cycle : cycles) cycle.state = "done";
  const std::optional<std::string> period = std::string("3312346");
  for (auto _ : state) {
    auto status = orv::executor::ExecutorRoot::classicStatus(batches, period, "alice", true, true, "等待计划", 1'000,
                                                              cycles);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_ExecutorRootStatusPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
