// Recording page observations into one draft on real files: through the account configuration files
// actor against the capture store's own recordSanitized on the same folder. The actor's share (the
// guard, the session checks, the store cache) should stay within a tenth of the store's time.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>

#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "kit/Clock.h"
#include "platform/V3AccountConfigurationFiles.h"

namespace {

namespace fs = std::filesystem;
constexpr int kObservations = 1000;

fs::path freshRoot() {
  auto root = fs::temp_directory_path() / ("orv-record-bench-" + orv::kit::Uuid::random().upperString());
  fs::create_directories(root);
  return root;
}

orv::browser::SanitizedObservation observation(int i) {
  orv::browser::SanitizedObservation o;
  o.endpoint = "queryResult";
  o.path = "/PlaceBet/QueryResult";
  o.statusCode = 200;
  o.targetKeys = {"shared:query_result"};
  if (i % 2 == 1) o.path = "/PlaceBet/GetCurrentInstall", o.endpoint = "currentInstall";
  return o;
}

template <class T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> operation) {
  auto future = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
  io.restart();
  io.run();
  return future.get();
}

void BM_StoreRecordSanitized(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto root = freshRoot();
    boost::asio::io_context io;
    const auto id = orv::kit::Uuid::random();
    orv::capture::AccountCapturedAPIConfigurationStore store(
        io.get_executor(), orv::platform::V3AccountConfigurationFiles::accountDirectory(root, id, true),
        orv::kit::SystemClock::instance());
    const auto instance = orv::foundation::AccountInstanceID::validating(id.upperString());
    state.ResumeTiming();
    for (int i = 0; i < kObservations; ++i) {
      auto o = observation(i);
      run(io, store.recordSanitized(orv::capture::AccountSanitizedCapture{
                  instance, "Player01", "https://site.test", o.endpoint, o.path, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    }
    state.PauseTiming();
    fs::remove_all(root);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObservations);
}
BENCHMARK(BM_StoreRecordSanitized)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ActorRecord(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto root = freshRoot();
    boost::asio::io_context io;
    const auto id = orv::kit::Uuid::random();
    orv::platform::V3AccountConfigurationFiles files(io.get_executor(), root, [] { return true; });
    state.ResumeTiming();
    for (int i = 0; i < kObservations; ++i) {
      run(io, files.record(observation(i), id, true, "Player01", "https://site.test"));
    }
    state.PauseTiming();
    fs::remove_all(root);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObservations);
}
BENCHMARK(BM_ActorRecord)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
