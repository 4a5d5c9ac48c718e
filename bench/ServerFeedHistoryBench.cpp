// The server draw feed's storing side over a large history: a 4,000-draw history batch into a
// temporary layer holding 440,000 draws (target: under 50 ms), and the hello inventory over 440,000
// draws (target: under 30 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "history/Orvane2Draw.h"
#include "history/V3ServerFeedHistory.h"
#include "kit/Clock.h"

namespace {

using namespace orv;
using namespace orv::history;

constexpr std::int64_t kHeld = 440'000;
constexpr std::int64_t kFirstPeriod = 3'000'000;
constexpr double kFirstOpenAt = 1'735'689'600;

template <class T>
T run(boost::asio::io_context& io, asio::awaitable<T> op) {
  std::exception_ptr failure;
  std::optional<T> value;
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr error, T result) {
    failure = error;
    value = std::move(result);
  });
  io.restart();
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*value);
}

void runVoid(boost::asio::io_context& io, asio::awaitable<void> op) {
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr error) { failure = error; });
  io.restart();
  io.run();
  if (failure) std::rethrow_exception(failure);
}

std::vector<std::int64_t> benchNumbers(std::int64_t period) {
  std::vector<std::int64_t> numbers;
  for (int i = 0; i < 20; ++i) numbers.push_back((period + i * 4) % 80 + 1);
  return numbers;
}

Orvane2HistoryRecord benchRecord(std::int64_t period) {
  Orvane2HistoryRecord record;
  record.period = period;
  record.openAt = kit::Instant::fromSecondsSince1970(kFirstOpenAt + 210.0 * static_cast<double>(period - kFirstPeriod));
  record.bizDay = Orvane2BizDay::string(record.openAt);
  record.raw20 = benchNumbers(period);
  record.draw = Orvane2Converter::compute(record.raw20);
  record.source = "server";
  return record;
}

FeedDraw benchDraw(std::int64_t period) {
  const Orvane2HistoryRecord record = benchRecord(period);
  FeedDraw draw;
  draw.period = period;
  draw.openAt = record.openAt.secondsSince1970;
  draw.openAtText = std::to_string(static_cast<std::int64_t>(draw.openAt));
  draw.bizDay = record.bizDay;
  draw.raw20 = record.raw20;
  draw.balls = {record.draw.ball1, record.draw.ball2, record.draw.ball3};
  draw.source = "keno";
  return draw;
}

struct FeedFixture {
  std::filesystem::path folder;
  boost::asio::io_context io;
  std::shared_ptr<Orvane2HistoryStore> base;
  std::shared_ptr<Orvane2HistoryStore> temp;
  std::unique_ptr<V3FeedLog> log;
  std::unique_ptr<V3ServerFeedHistory> feed;
  std::int64_t nextPeriod = kFirstPeriod + kHeld;

  FeedFixture() {
    folder = std::filesystem::temp_directory_path() / ("orv-feed-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    base = Orvane2HistoryStore::open(io.get_executor(), folder / "history.sqlite");
    temp = Orvane2HistoryStore::open(io.get_executor(), folder / "history-temp.sqlite");
    for (std::int64_t from = kFirstPeriod; from < kFirstPeriod + kHeld; from += 20'000) {
      std::vector<Orvane2HistoryRecord> chunk;
      for (std::int64_t p = from; p < from + 20'000; ++p) {
        if (p % 997 != 0) chunk.push_back(benchRecord(p));  // some gaps for the inventory
      }
      (void)run(io, temp->insert(std::move(chunk)));
    }
    log = std::make_unique<V3FeedLog>(folder, kit::SystemClock::instance());
    feed = std::make_unique<V3ServerFeedHistory>(
        folder, base, temp, [](V3HistoryRecord) -> asio::awaitable<bool> { co_return true; },
        kit::SystemClock::instance(), *log);
  }
  ~FeedFixture() {
    feed.reset();
    temp.reset();
    base.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

FeedFixture& fixture() {
  static FeedFixture shared;
  return shared;
}

void BM_AcceptHistoryBatch(benchmark::State& state) {
  FeedFixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<FeedDraw> batch;
    batch.reserve(4'000);
    for (int i = 0; i < 4'000; ++i) batch.push_back(benchDraw(f.nextPeriod++));
    state.ResumeTiming();
    runVoid(f.io, f.feed->acceptHistory(std::move(batch), []() -> asio::awaitable<bool> { co_return true; }));
  }
}
BENCHMARK(BM_AcceptHistoryBatch)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HelloInventory(benchmark::State& state) {
  FeedFixture& f = fixture();
  for (auto _ : state) {
    auto held = run(f.io, f.feed->inventory());
    benchmark::DoNotOptimize(held);
  }
}
BENCHMARK(BM_HelloInventory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
