// The scheduler ledger on a real file. Target: `batches()` reads and decodes every batch, so 10,000
// batches take at most 12 times as long as 1,000 (BM_BatchesScaling reports the ratio and fails above
// 12). Reported: `batches()` at 1,000 and 10,000 batches, and freeze (a 5-command batch), arm and finish
// (one receipt row), each a durable write (WAL, synchronous FULL).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "kit/Clock.h"
#include "scheduler/SchedulerLedger.h"

namespace {

using namespace orv;
using scheduler::SchedulerBatch;
using scheduler::SchedulerCommand;
using scheduler::SchedulerLedger;

struct SchedulerBenchFolder {
  SchedulerBenchFolder() {
    path = std::filesystem::temp_directory_path() /
           ("orv-scheduler-ledger-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(path);
  }
  ~SchedulerBenchFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path file() const { return path / "Users" / "U" / "scheduler.sqlite"; }
  std::filesystem::path path;
  static inline int counter = 0;
};

SchedulerBatch benchBatch(int n, int commands = 5) {
  std::vector<SchedulerCommand> list;
  for (int i = 0; i < commands; ++i) {
    list.push_back(SchedulerCommand{"CMD-" + std::to_string(n) + "-" + std::to_string(i), "调度器",
                                    "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "orvane20", "sum." + std::to_string(i),
                                    std::to_string(i), "12.5", "10", "A", "13.2", "0.62"});
  }
  auto batch = SchedulerBatch::create("U", std::to_string(3300000 + n), "cycle-" + std::to_string(n), "plan",
                                      std::move(list), kit::SystemClock::instance().now());
  for (const auto& command : batch.commands) batch.lockedOdds[command.command_id] = command.odds;
  return batch;
}

// A ledger of `count` finished batches, written in one transaction of a second connection.
void fillLedger(const std::filesystem::path& file, int count) {
  { SchedulerLedger ledger(file, kit::SystemClock::instance()); }
  auto db = kit::sqlite::Database::open(file);
  kit::sqlite::Transaction transaction(db);
  auto insert = db.prepare("INSERT INTO submission_attempts VALUES (?, ?)");
  for (int n = 0; n < count; ++n) {
    auto batch = benchBatch(n);
    batch.state = "receipt_success";
    batch.crossedBoundary = true;
    insert.bindText(1, batch.id).bindText(2, kit::json::encodeText(batch));
    insert.run();
  }
  transaction.commit();
}

void BM_Batches(benchmark::State& state) {
  SchedulerBenchFolder folder;
  const int count = static_cast<int>(state.range(0));
  fillLedger(folder.file(), count);
  SchedulerLedger ledger(folder.file(), kit::SystemClock::instance());
  for (auto _ : state) {
    auto all = ledger.batches();
    if (static_cast<int>(all.size()) != count) state.SkipWithError("wrong number of batches");
    benchmark::DoNotOptimize(all);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Batches)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

double secondsOfBatches(SchedulerLedger& ledger, int rounds) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ledger.batches());
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_BatchesScaling(benchmark::State& state) {
  SchedulerBenchFolder small;
  SchedulerBenchFolder large;
  fillLedger(small.file(), 1000);
  fillLedger(large.file(), 10000);
  SchedulerLedger smallLedger(small.file(), kit::SystemClock::instance());
  SchedulerLedger largeLedger(large.file(), kit::SystemClock::instance());
  double ratio = 0;
  for (auto _ : state) {
    ratio = secondsOfBatches(largeLedger, 3) / secondsOfBatches(smallLedger, 10);
  }
  state.counters["ratio_10x"] = ratio;
  if (ratio > 12) state.SkipWithError("10,000 batches take more than 12 times as long as 1,000");
}
BENCHMARK(BM_BatchesScaling)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Freeze(benchmark::State& state) {
  SchedulerBenchFolder folder;
  SchedulerLedger ledger(folder.file(), kit::SystemClock::instance());
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto batch = benchBatch(++n);
    state.ResumeTiming();
    if (!ledger.freeze(batch)) state.SkipWithError("refused");
  }
}
BENCHMARK(BM_Freeze)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_Arm(benchmark::State& state) {
  SchedulerBenchFolder folder;
  SchedulerLedger ledger(folder.file(), kit::SystemClock::instance());
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto batch = benchBatch(++n);
    ledger.freeze(batch);
    state.ResumeTiming();
    ledger.arm(batch.id);
  }
}
BENCHMARK(BM_Arm)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_Finish(benchmark::State& state) {
  SchedulerBenchFolder folder;
  SchedulerLedger ledger(folder.file(), kit::SystemClock::instance());
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto batch = benchBatch(++n);
    ledger.freeze(batch);
    ledger.arm(batch.id);
    std::vector<hub::JSONValue> items;
    for (const auto& command : batch.commands) {
      items.push_back(hub::JSONValue::object({{"command_id", command.command_id}, {"odd_no", "N" + command.command_id},
                                              {"actual_odds", "13.2"}}));
    }
    state.ResumeTiming();
    ledger.finish(batch.id, "receipt_success", "平台回执成功", items);
  }
}
BENCHMARK(BM_Finish)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
