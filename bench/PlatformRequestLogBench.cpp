// The platform request log: recording a batch of 100 requests at the verbose level onto a log of about
// 16 MiB (goal: under 2 ms a batch, rotation included when it falls due), and the run-log export's merge
// over two full generations of 16 MiB (reported).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assistant/PlatformRequestLog.h"
#include "assistant/RunLogExport.h"

namespace {

using namespace orv;

// A fresh folder under the temporary folder, removed at the end.
struct BenchFolder {
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-request-log-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~BenchFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

std::vector<assistant::PlatformRequestRecord> benchBatch(int batch) {
  std::vector<assistant::PlatformRequestRecord> records;
  records.reserve(100);
  const kit::Instant at = kit::Instant::fromSecondsSince1970(1767323045.0 + batch);
  for (int i = 0; i < 100; ++i) {
    records.emplace_back("acct-0000001-XYZ", "orders", " https://h.example:8443/api/v1/orders/" + std::to_string(i) + "?t=1 ",
                         "orvane20", at, 120 + i, i % 10 != 0, i % 10 != 0 ? "" : "timeout", 4096);
  }
  return records;
}

// Lines of the log's own format up to `bytes`.
void fillRequestLog(const std::filesystem::path& file, std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  int n = 0;
  while (text.size() < bytes) {
    for (const auto& record : benchBatch(n++)) {
      text += *assistant::PlatformRequestLog::line(record, 1000);
      text.push_back('\n');
    }
  }
  text.resize(bytes - (bytes > 0 ? 1 : 0));
  text.resize(text.rfind('\n') + 1);
  std::filesystem::create_directories(file.parent_path());
  std::FILE* out = std::fopen(file.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

void BM_RecordBatchOnto16MiBLog(benchmark::State& state) {
  BenchFolder folder;
  const auto file = folder.path / "OrvaneAssistantNative" / "platform-requests.jsonl";
  fillRequestLog(file, assistant::PlatformRequestLog::maximumBytes - 1'000'000);
  asio::io_context io;
  assistant::PlatformRequestLogOptions options;
  options.dataRoot = folder.path;
  options.level = [] { return kit::DiagnosticLogLevel::verbose; };
  assistant::PlatformRequestLog log(io.get_executor(), options);
  int batch = 0;
  for (auto _ : state) {
    asio::co_spawn(io, log.record(benchBatch(batch++)), asio::detached);
    io.restart();
    io.run();
  }
}
BENCHMARK(BM_RecordBatchOnto16MiBLog)->Unit(benchmark::kMillisecond);

void BM_MergeTwo16MiBGenerations(benchmark::State& state) {
  BenchFolder folder;
  const auto file = folder.path / "platform-requests.jsonl";
  fillRequestLog(file, assistant::PlatformRequestLog::maximumBytes);
  fillRequestLog(std::filesystem::path(file.native() + ".1"), assistant::PlatformRequestLog::maximumBytes);
  std::size_t entries = 0;
  for (auto _ : state) {
    const auto merged = assistant::RunLogExport::merged(std::nullopt, std::nullopt, file, kit::Instant{0});
    entries = merged.size();
    benchmark::DoNotOptimize(merged.data());
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_MergeTwo16MiBGenerations)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
