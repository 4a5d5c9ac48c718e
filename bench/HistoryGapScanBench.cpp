// The draw history's gap answers over a generated three-year history (440,000 draws in the base,
// 1,206 in the temporary store). Targets: the two-layer gap scan over the whole history and the
// complete top floor of a gap-free history under 20 ms each; a checked insert of 250 draws into the
// full base under 10 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "history/Orvane2HistoryStore.h"
#include "history/Orvane2TwoLayerStore.h"

namespace {

using namespace orv::history;

constexpr std::int64_t kFirst = 3'000'000;
constexpr std::int64_t kBaseDraws = 440'000;
constexpr std::int64_t kTempDraws = 1'206;

template <class T>
T runOn(boost::asio::io_context& io, orv::asio::awaitable<T> op) {
  std::optional<T> result;
  std::exception_ptr error;
  orv::asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result.emplace(std::move(value));
  });
  io.restart();
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

Orvane2HistoryRecord record(std::int64_t period) {
  Orvane2HistoryRecord r;
  r.period = period;
  r.openAt = orv::kit::Instant{1'640'000'000.0 + 210.0 * static_cast<double>(period - kFirst)};
  r.bizDay = "2025-06-01";
  r.raw20 = {3, 8, 12, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61, 65, 69, 73, 77, 80};
  r.draw = Orvane2Converter::compute(r.raw20);
  r.source = "backfill";
  return r;
}

std::vector<Orvane2HistoryRecord> records(std::int64_t from, std::int64_t to) {
  std::vector<Orvane2HistoryRecord> out;
  for (auto p = from; p <= to; ++p) out.push_back(record(p));
  return out;
}

struct GeneratedHistory {
  std::filesystem::path folder;
  boost::asio::io_context io;
  std::shared_ptr<Orvane2HistoryStore> base;
  std::shared_ptr<Orvane2HistoryStore> temp;
  std::shared_ptr<Orvane2TwoLayerStore> both;
  std::int64_t nextPeriod = kFirst + kBaseDraws + kTempDraws;

  GeneratedHistory() {
    folder = std::filesystem::temp_directory_path() / ("orv-gap-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    base = Orvane2HistoryStore::open(io.get_executor(), folder / "history.sqlite");
    temp = Orvane2HistoryStore::open(io.get_executor(), folder / "history-temp.sqlite");
    both = std::make_shared<Orvane2TwoLayerStore>(base, temp);
    for (std::int64_t from = kFirst; from < kFirst + kBaseDraws; from += 20'000) {
      runOn(io, base->insert(records(from, std::min(from + 19'999, kFirst + kBaseDraws - 1))));
    }
    runOn(io, temp->insert(records(kFirst + kBaseDraws, kFirst + kBaseDraws + kTempDraws - 1)));
  }
  ~GeneratedHistory() {
    base.reset();
    temp.reset();
    both.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

GeneratedHistory& history() {
  static GeneratedHistory generated;
  return generated;
}

void BM_TwoLayerGapScan(benchmark::State& state) {
  auto& h = history();
  const auto top = kFirst + kBaseDraws + kTempDraws - 1;
  for (auto _ : state) {
    auto missing = runOn(h.io, h.both->missingPeriods(kFirst, top));
    if (!missing.empty()) state.SkipWithError("the generated history has a gap");
    benchmark::DoNotOptimize(missing);
  }
}
BENCHMARK(BM_TwoLayerGapScan)->Unit(benchmark::kMillisecond);

void BM_CompleteTopFloorOfAGapFreeBase(benchmark::State& state) {
  auto& h = history();
  for (auto _ : state) {
    auto floor = runOn(h.io, h.base->completeTopFloor());
    benchmark::DoNotOptimize(floor);
  }
}
BENCHMARK(BM_CompleteTopFloorOfAGapFreeBase)->Unit(benchmark::kMillisecond);

void BM_CheckedInsertOf250IntoTheFullBase(benchmark::State& state) {
  auto& h = history();
  runOn(h.io, h.base->missingPeriods(kFirst, kFirst));  // the period list is loaded, as in the engine
  for (auto _ : state) {
    state.PauseTiming();
    auto batch = records(h.nextPeriod, h.nextPeriod + 249);
    h.nextPeriod += 250;
    state.ResumeTiming();
    auto report = runOn(h.io, h.base->insertChecked(std::move(batch)));
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_CheckedInsertOf250IntoTheFullBase)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
