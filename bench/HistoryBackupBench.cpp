// The draw history's checked backup of a large history: source check, online copy, copy check and
// replacement together. Target: under 5 s for 440,000 draws.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "history/Orvane2HistoryBackup.h"
#include "kit/Sqlite.h"

namespace {

namespace sqlite = orv::kit::sqlite;

constexpr int kDraws = 440'000;

struct GeneratedHistory {
  std::filesystem::path folder;
  std::filesystem::path database;

  GeneratedHistory() {
    folder = std::filesystem::temp_directory_path() / ("orv-history-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    database = folder / "history.sqlite";
    sqlite::OpenOptions options;
    options.synchronous = sqlite::Synchronous::normal;
    sqlite::Database db = sqlite::Database::open(database, options);
    db.exec(
        "CREATE TABLE draws (period INTEGER PRIMARY KEY, open_at INTEGER NOT NULL, biz_day TEXT NOT NULL, "
        "raw20 TEXT NOT NULL, ball1 INTEGER NOT NULL, ball2 INTEGER NOT NULL, ball3 INTEGER NOT NULL, "
        "sum INTEGER NOT NULL, size TEXT NOT NULL, parity TEXT NOT NULL, extreme TEXT NOT NULL, "
        "leopard INTEGER NOT NULL, combo TEXT NOT NULL, source TEXT NOT NULL);"
        "CREATE INDEX idx_draws_bizday ON draws(biz_day);"
        "CREATE TABLE known_absent (period INTEGER PRIMARY KEY, note TEXT NOT NULL);"
        "CREATE TABLE conflict_reported (period INTEGER PRIMARY KEY, stage TEXT NOT NULL, at INTEGER NOT NULL);");
    sqlite::Transaction transaction(db);
    auto insert = db.prepare(
        "INSERT INTO draws VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    for (int i = 0; i < kDraws; ++i) {
      const std::int64_t period = 3'000'000 + i;
      insert.bindInt64(1, period)
          .bindInt64(2, 1'735'689'600 + static_cast<std::int64_t>(i) * 210)
          .bindText(3, "2025-" + std::to_string(1 + i / 40'000 % 12) + "-" + std::to_string(1 + i / 402 % 28))
          .bindText(4, "3,8,12,17,21,25,29,33,37,41,45,49,53,57,61,65,69,73,77,80")
          .bindInt64(5, i % 10)
          .bindInt64(6, (i / 10) % 10)
          .bindInt64(7, (i / 100) % 10)
          .bindInt64(8, i % 28)
          .bindText(9, i % 2 == 0 ? "大" : "小")
          .bindText(10, i % 3 == 0 ? "单" : "双")
          .bindText(11, "普通")
          .bindInt64(12, 0)
          .bindText(13, "大单")
          .bindText(14, "backfill")
          .run();
    }
    transaction.commit();
  }
  ~GeneratedHistory() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void BM_HistoryBackup440kDraws(benchmark::State& state) {
  static GeneratedHistory history;
  const auto destination = history.folder / "history-base-backup.sqlite";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    orv::history::Orvane2HistoryBackup::backup(history.database, destination);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds >= 5.0) state.SkipWithError("a backup of 440,000 draws took 5 s or more");
  }
  state.counters["draws"] = kDraws;
}
BENCHMARK(BM_HistoryBackup440kDraws)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
