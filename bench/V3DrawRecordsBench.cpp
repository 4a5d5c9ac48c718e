// The draw records' costs (targets: one business day selected over a store of 440,000 draws and its
// rows built in under 20 ms; one page at depth 10 of a 440,000-record source shown in under 20 ms; the
// whole history of one year, 146,730 draws, exported in under 1 s). The page case slices the
// model's cached list, converts the shown records into rows and hands them to the table; it needs a
// display for the table (run under xvfb-run) and measures the model and rows alone without one.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "history/Orvane2Draw.h"
#include "history/Orvane2HistoryStore.h"
#include "history/V3HistoryRuntime.h"
#include "history/V3HistorySelectionStore.h"
#include "kit/AtomicFile.h"
#include "kit/Files.h"
#include "kit/VirtualClock.h"
#include "kit/MainThread.h"
#include "ui/V3DrawRecordTableView.h"
#include "ui/V3DrawRecordTexts.h"
#include "ui/V3HistoryRecordsModel.h"

namespace {

using orv::history::V3HistoryRecord;

bool displayReady() {
  static const bool ready = [] {
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    return true;
  }();
  return ready;
}

void turnLoop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

std::vector<V3HistoryRecord> generated(std::int64_t count) {
  std::vector<V3HistoryRecord> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = count - 1; i >= 0; --i) {
    V3HistoryRecord r;
    r.period = 3'000'000 + i;
    r.openAt = orv::kit::Instant{1'640'000'000.0 + 210.0 * static_cast<double>(i)};
    r.bizDay = "2025-06-01";
    r.ball1 = static_cast<int>(i % 10);
    r.ball2 = static_cast<int>(i / 10 % 10);
    r.ball3 = static_cast<int>(i / 100 % 10);
    r.sum = r.ball1 + r.ball2 + r.ball3;
    r.size = r.sum >= 14 ? "大" : "小";
    r.parity = r.sum % 2 ? "单" : "双";
    r.extreme = "普通";
    r.combo = r.size + r.parity;
    r.isLeopard = r.ball1 == r.ball2 && r.ball2 == r.ball3;
    out.push_back(std::move(r));
  }
  return out;
}

// A port whose one day holds `source`.
orv::history::V3HistoryRuntimeConnection portOver(std::shared_ptr<const std::vector<V3HistoryRecord>> source) {
  auto port = orv::history::V3HistoryRuntimeConnection::disconnected();
  port.scopeID = orv::kit::Uuid::random();
  port.records = [source](std::vector<std::string>) -> orv::asio::awaitable<std::vector<V3HistoryRecord>> {
    co_return *source;
  };
  return port;
}


// 440,000 draws in the history runtime's own store, the runtime on its context and the records model
// on the main loop, both turned by the benchmark.
struct StoredHistory {
  static constexpr std::int64_t kFirst = 3'000'000;
  static constexpr std::int64_t kDraws = 440'000;
  std::filesystem::path folder;
  boost::asio::io_context io;
  orv::kit::VirtualClock clock{io, orv::kit::Instant::fromSecondsSince1970(1749574800.0)};
  std::shared_ptr<orv::history::V3HistoryRuntime> runtime;
  std::string newestDay;

  template <class T>
  T run(orv::asio::awaitable<T> op) {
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
  void runVoid(orv::asio::awaitable<void> op) {
    run([](orv::asio::awaitable<void> op) -> orv::asio::awaitable<bool> {
      co_await std::move(op);
      co_return true;
    }(std::move(op)));
  }

  StoredHistory() {
    using namespace orv::history;
    folder = std::filesystem::temp_directory_path() / ("orv-records-store-bench-" + std::to_string(::getpid()));
    orv::kit::ensureDirectory(folder / "History");
    {
      auto store = Orvane2HistoryStore::open(io.get_executor(), folder / "History" / "history.sqlite");
      const std::vector<std::int64_t> raw{3, 8, 12, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61, 65, 69, 73, 77, 80};
      const auto draw = Orvane2Converter::compute(raw);
      for (std::int64_t from = kFirst; from < kFirst + kDraws; from += 20'000) {
        std::vector<Orvane2HistoryRecord> batch;
        for (auto p = from; p < std::min(from + 20'000, kFirst + kDraws); ++p) {
          Orvane2HistoryRecord r;
          r.period = p;
          r.openAt = orv::kit::Instant{1'640'000'000.0 + 210.0 * static_cast<double>(p - kFirst)};
          r.bizDay = Orvane2BizDay::string(r.openAt);
          r.raw20 = raw;
          r.draw = draw;
          r.source = "backfill";
          newestDay = r.bizDay;
          batch.push_back(std::move(r));
        }
        run(store->insert(std::move(batch)));
      }
    }
    auto selections = std::make_shared<V3HistoryFileSelectionStore>(io.get_executor(), folder / "history-selection.json");
    const auto user = orv::kit::Uuid::random();
    runVoid(selections->save(V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::followSystem), user));
    V3HistoryRuntimeDependencies deps;
    deps.proxyNodes = [](orv::kit::Uuid) -> orv::asio::awaitable<std::vector<V3HistoryProxyEndpoint>> {
      co_return std::vector<V3HistoryProxyEndpoint>{};
    };
    deps.publishOfficialDraw = [](V3HistoryRecord) -> orv::asio::awaitable<V3HistoryOfficialDrawPublishOutcome> {
      co_return V3HistoryOfficialDrawPublishOutcome::accepted;
    };
    runtime = V3HistoryRuntime::create(io.get_executor(), io.get_executor(), clock, folder / "History", selections,
                                       std::move(deps));
    runVoid(runtime->activateUser(user));
  }
  ~StoredHistory() {
    runtime.reset();
    clock.runUntilIdle();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // Turns the runtime's context and the main loop once.
  void turn() {
    io.restart();
    io.poll();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
};

void BM_DrawRecordsSelectOneDayOfTheStore(benchmark::State& state) {
  using namespace orv::ui;
  StoredHistory stored;
  auto model = V3HistoryRecordsModel::create(stored.runtime->connection());
  const auto newest = *parseDayText(stored.newestDay);
  const auto older = V3ShanghaiCalendar::shared().addingDays(newest, -1);
  bool flip = false;
  std::size_t shown = 0;
  for (auto _ : state) {
    const auto day = flip ? older : newest;
    flip = !flip;
    const auto before = model->records().size() == 0 ? std::string() : model->records()[0].bizDay;
    model->select(day);
    while (model->records().empty() || model->records()[0].bizDay == before) stored.turn();
    std::vector<V3DrawRecordRow> rows;
    rows.reserve(model->records().size());
    for (const auto& record : model->records()) rows.push_back(V3DrawRecordRow::from(record));
    shown = rows.size();
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["rows"] = static_cast<double>(shown);
  model.reset();
  stored.turn();
}
BENCHMARK(BM_DrawRecordsSelectOneDayOfTheStore)->Unit(benchmark::kMillisecond);

void BM_DrawRecordsPageAtDepthTen(benchmark::State& state) {
  using namespace orv::ui;
  const bool display = displayReady();
  auto source = std::make_shared<const std::vector<V3HistoryRecord>>(generated(440'000));
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<V3DrawRecordTableView> table;
  if (display) {
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(1100, 660);
    table = std::make_unique<V3DrawRecordTableView>();
    window->set_child(*table);
    window->present();
    turnLoop();
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto model = V3HistoryRecordsModel::create(portOver(source));
    model->select(*parseDayText("2025-06-01"));
    while (model->records().empty()) g_main_context_iteration(nullptr, TRUE);
    for (int page = 1; page < 10; ++page) model->loadNextPage();
    std::vector<V3DrawRecordRow> rows;
    for (const auto& record : model->records()) rows.push_back(V3DrawRecordRow::from(record));
    if (table) {
      table->update(rows);
      turnLoop();
    }
    state.ResumeTiming();
    model->loadNextPage();  // the tenth page: 5,000 → 5,500 rows
    rows.reserve(model->records().size());
    for (std::size_t i = rows.size(); i < model->records().size(); ++i) rows.push_back(V3DrawRecordRow::from(model->records()[i]));
    if (table) table->update(rows);
    benchmark::DoNotOptimize(rows.data());
    state.PauseTiming();
    if (table) {
      table->update({});
      turnLoop();
    }
    model.reset();
    turnLoop();
    state.ResumeTiming();
  }
  if (window) {
    window->unset_child();
    table.reset();
    window->destroy();
    turnLoop();
  }
  if (!display) state.SetLabel("no display: model and rows only");
}
BENCHMARK(BM_DrawRecordsPageAtDepthTen)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DrawRecordsExportOneYear(benchmark::State& state) {
  using namespace orv::ui;
  const auto year = generated(146'730);
  const auto folder = std::filesystem::temp_directory_path() / ("orv-records-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (auto _ : state) {
    auto records = year;  // in the runtime's order, then the filter's sort
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.period > b.period; });
    const auto text = drawRecordsCsv(records);
    orv::kit::AtomicFile::write(folder / "records.csv", text);
    benchmark::DoNotOptimize(text.data());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DrawRecordsExportOneYear)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
