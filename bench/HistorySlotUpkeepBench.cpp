// One slot's upkeep by the collection engine over a generated three-year history (440,000 draws in
// the base): the merge of one aged draw with its hole check, the live fields and the gap patrol that
// finds nothing missing. Target: under 60 ms, also while a base backup copies the file beside it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "history/Orvane2HistoryBackup.h"
#include "history/Orvane2HistoryRuntime.h"
#include "kit/VirtualClock.h"

namespace {

using namespace orv::history;

constexpr std::int64_t kFirst = 3'000'000;
constexpr std::int64_t kBaseDraws = 440'000;
constexpr double kFirstOpenAt = 1'640'000'000.0;

std::vector<std::int64_t> numbers() { return {3, 8, 12, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61, 65, 69, 73, 77, 80}; }

Orvane2HistoryRecord record(std::int64_t period) {
  Orvane2HistoryRecord r;
  r.period = period;
  r.openAt = orv::kit::Instant{kFirstOpenAt + 210.0 * static_cast<double>(period - kFirst)};
  r.bizDay = "2025-06-01";
  r.raw20 = numbers();
  r.draw = Orvane2Converter::compute(r.raw20);
  r.source = "backfill";
  return r;
}

// The keno service's newest draw is always the newest stored one: nothing is missing.
class NewestStoredTransport final : public BCLCTransport {
 public:
  std::int64_t newest = 0;
  using BCLCTransport::latestPageJSON;
  using BCLCTransport::nextDrawXML;
  orv::asio::awaitable<std::string> nextDrawXML() override {
    std::string text = "<?xml version=\"1.0\"?><nextdraw><draw>" + std::to_string(newest) + "</draw>";
    for (auto n : numbers()) text += "<num>" + std::to_string(n) + "</num>";
    co_return text + "</nextdraw>";
  }
  orv::asio::awaitable<std::string> latestPageJSON(int, int) override { co_return "[]"; }
};

template <class T>
T runOn(orv::kit::VirtualClock& clock, boost::asio::io_context& io, orv::asio::awaitable<T> op) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  orv::asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, T value) {
    error = e;
    done = true;
    if (!e) result.emplace(std::move(value));
  });
  while (!done) clock.runUntilIdle();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

void runOn(orv::kit::VirtualClock& clock, boost::asio::io_context& io, orv::asio::awaitable<void> op) {
  auto wrapped = [](orv::asio::awaitable<void> inner) -> orv::asio::awaitable<int> {
    co_await std::move(inner);
    co_return 0;
  };
  runOn(clock, io, wrapped(std::move(op)));
}

struct Engine {
  std::filesystem::path folder;
  boost::asio::io_context io;
  std::optional<orv::kit::VirtualClock> clock;
  std::shared_ptr<NewestStoredTransport> transport = std::make_shared<NewestStoredTransport>();
  std::shared_ptr<Orvane2HistoryRuntime> engine;
  std::int64_t nextPeriod = kFirst + kBaseDraws;

  Engine() {
    folder = std::filesystem::temp_directory_path() / ("orv-upkeep-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    clock.emplace(io, orv::kit::Instant{kFirstOpenAt + 210.0 * kBaseDraws + 30 * 86400.0});
    engine = Orvane2HistoryRuntime::create(io.get_executor(), io.get_executor(), Orvane2HistoryRuntimeConfig(folder),
                                           transport, *clock, nullptr, nullptr);
    for (std::int64_t from = kFirst; from < kFirst + kBaseDraws; from += 20'000) {
      std::vector<Orvane2HistoryRecord> batch;
      for (auto p = from; p < std::min(from + 20'000, kFirst + kBaseDraws); ++p) batch.push_back(record(p));
      runOn(*clock, io, engine->baseStore()->insert(batch));
    }
  }
  ~Engine() {
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // One slot: an aged draw waits in the temporary store; merge, live fields, gap patrol.
  void slot() {
    const auto period = nextPeriod++;
    runOn(*clock, io, engine->tempStore()->insert({record(period)}));
    transport->newest = period;
    runOn(*clock, io, engine->maybeMerge(clock->now()));
    runOn(*clock, io, engine->refreshLiveFields());
    runOn(*clock, io, engine->healGaps());
  }
};

Engine& shared() {
  static Engine engine;
  return engine;
}

void BM_SlotUpkeep(benchmark::State& state) {
  auto& e = shared();
  for (auto _ : state) e.slot();
}
BENCHMARK(BM_SlotUpkeep)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_SlotUpkeepDuringBackup(benchmark::State& state) {
  auto& e = shared();
  std::atomic<bool> stop{false};
  std::thread backups([&] {
    while (!stop) {
      try {
        Orvane2HistoryBackup::backup(e.folder / "history.sqlite", e.folder / "history-base-backup.sqlite");
      } catch (...) {
      }
    }
  });
  for (auto _ : state) e.slot();
  stop = true;
  backups.join();
}
BENCHMARK(BM_SlotUpkeepDuringBackup)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
BENCHMARK_MAIN();
