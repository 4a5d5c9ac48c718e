// The draw record window over the real draw history runtime and a seeded store: it opens on the newest
// stored business day, a typed seven-digit period shows that one draw, and "最近7天" exports the header
// and one line per stored draw of those days.

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "UiGuiSupport.h"
#include "../history/HistoryTestSupport.h"
#include "../kit/AsyncTestSupport.h"
#include "history/Orvane2HistoryStore.h"
#include "history/V3HistoryRuntime.h"
#include "history/V3HistorySelectionStore.h"
#include "kit/Files.h"
#include "kit/VirtualClock.h"
#include "support/Patience.h"
#include "support/TempDir.h"
#include "ui/V3DrawRecordWindowController.h"
#include "ui/V3HistoryRecordsExport.h"
#include "ui/V3HistoryRecordsModel.h"
#include "ui/V3HistorySettingsView.h"

namespace orv::ui {
namespace {

using namespace std::chrono_literals;

const kit::Uuid kRecordsUser = *kit::Uuid::parse("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
constexpr std::int64_t kFirstPeriod = 3400000;
constexpr int kSeeded = 3000;  // a little over seven business days

struct RecordsRuntime : ::testing::Test, testing::GtkReady {
  test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io, kit::Instant::fromSecondsSince1970(1749574800.0)};
  std::shared_ptr<history::V3HistoryRuntime> history;
  std::vector<history::Orvane2HistoryRecord> seeded;

  ~RecordsRuntime() override {
    V3DrawRecordWindowController::shared().close();
    pump([] { return true; });
    history.reset();
    clock.runUntilIdle();
  }

  template <class Done>
  bool pump(Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + test::kPatience;
    for (;;) {
      io.restart();
      io.poll();
      clock.runUntilIdle();
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  template <class T>
  T run(asio::awaitable<T> op) {
    auto outcome = test::spawn(io.get_executor(), std::move(op));
    EXPECT_TRUE(pump([&] { return outcome->done; }));
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
  }

  void seedAndStart() {
    for (int i = 0; i < kSeeded; ++i)
      seeded.push_back(history::test::drawRecord(kFirstPeriod + i, i % 60 + 1, "backfill", history::test::openAtOf(1000 + i)));
    {
      kit::ensureDirectory(dir.path() / "History");
      auto store = history::Orvane2HistoryStore::open(io.get_executor(), dir.path() / "History" / "history.sqlite");
      run(store->insert(seeded));
    }
    auto selections =
        std::make_shared<history::V3HistoryFileSelectionStore>(io.get_executor(), dir.path() / "history-selection.json");
    run(selections->save(history::V3HistoryNetworkSelection(history::V3HistoryCollectionNetworkMode::followSystem),
                         kRecordsUser));
    history::V3HistoryRuntimeDependencies deps;
    deps.proxyNodes = [](kit::Uuid) -> asio::awaitable<std::vector<history::V3HistoryProxyEndpoint>> {
      co_return std::vector<history::V3HistoryProxyEndpoint>{};
    };
    deps.publishOfficialDraw = [](history::V3HistoryRecord) -> asio::awaitable<history::V3HistoryOfficialDrawPublishOutcome> {
      co_return history::V3HistoryOfficialDrawPublishOutcome::accepted;
    };
    history = history::V3HistoryRuntime::create(io.get_executor(), io.get_executor(), clock, dir.path() / "History",
                                                selections, std::move(deps));
    run(history->activateUser(kRecordsUser));
  }
};

TEST_F(RecordsRuntime, theWindowShowsTheNewestDayFindsAPeriodAndExportsSevenDays) {
  seedAndStart();
  const std::string newestDay = seeded.back().bizDay;
  std::size_t newestDayCount = 0;
  for (const auto& r : seeded) newestDayCount += r.bizDay == newestDay;

  auto& controller = V3DrawRecordWindowController::shared();
  controller.show(history->connection());
  auto* panel = controller.panel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(pump([&] { return panel->recordCountForValidation() == static_cast<int>(newestDayCount); }))
      << panel->recordCountForValidation();
  EXPECT_EQ(panel->content().datePicker().text(), newestDay);
  EXPECT_EQ(panel->recordPeriodsForValidation().front(), std::to_string(seeded.back().period));

  const auto period = std::to_string(kFirstPeriod + 1500);
  panel->filterForValidation(period);
  ASSERT_TRUE(pump([&] { return panel->recordCountForValidation() == 1; }));
  EXPECT_EQ(panel->recordPeriodsForValidation(), std::vector<std::string>{period});
  EXPECT_EQ(panel->content().countLabel().get_text().raw(), "期号 " + period + " · 共 1 条");
  panel->filterForValidation("");
  ASSERT_TRUE(pump([&] { return panel->recordCountForValidation() == static_cast<int>(newestDayCount); }));

  auto model = panel->content().modelForValidation();
  const auto days = V3DrawRecordExportRanges::days(V3DrawRecordExportRange::sevenDays, model->selectedDate());
  const std::set<std::string> daySet(days.begin(), days.end());
  std::size_t inRange = 0;
  for (const auto& r : seeded) inRange += daySet.count(r.bizDay);
  ASSERT_GT(inRange, newestDayCount);
  ASSERT_LT(inRange, seeded.size());

  const auto target = dir.path() / "records.csv";
  V3DrawRecordExportHooks hooks;
  std::string proposed;
  hooks.choosePath = [&](std::string name) -> asio::awaitable<std::optional<std::filesystem::path>> {
    proposed = name;
    co_return target;
  };
  hooks.showMessage = [](std::string heading, std::string detail) -> asio::awaitable<void> {
    ADD_FAILURE() << heading << " " << detail;
    co_return;
  };
  bool done = false;
  asio::co_spawn(kit::mainthread::executor(), exportDrawRecords(model, V3DrawRecordExportRange::sevenDays, hooks),
                 [&](std::exception_ptr) { done = true; });
  ASSERT_TRUE(pump([&] { return done; }));
  EXPECT_EQ(proposed, "奥凡28开奖记录-最近7天-" + newestDay + ".csv");
  const auto text = kit::readFile(target, 1 << 24);
  EXPECT_EQ(text.rfind(std::string(kDrawRecordsCsvHeader) + "\n" + std::to_string(seeded.back().period) + ",", 0), 0u);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), inRange);
}

}  // namespace
}  // namespace orv::ui
