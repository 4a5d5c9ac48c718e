// The shared draw records model over a scripted history port whose answers the test releases in any
// order: sharing, the initial load, stale reloads, period search, paging, live draws, user changes and
// store count changes; and the CSV export's own steps. The GLib main loop stands in for the main
// thread; no GTK.

#include <gtest/gtest.h>

#include <algorithm>
#include <errno.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/AtomicFile.h"
#include "kit/Files.h"
#include "kit/VirtualClock.h"
#include "HistoryRecordsFakePort.h"
#include "support/FaultyFileSystem.h"
#include "support/MainLoopTasks.h"
#include "support/TempDir.h"
#include "ui/V3HistoryRecordsExport.h"
#include "ui/V3HistoryRecordsModel.h"

namespace orv::ui {
namespace {

using history::V3HistoryRecord;
using history::V3HistoryRuntimeSnapshot;

kit::Instant modelUtc(const char* iso) { return *kit::Instant::parseIso8601(iso); }

// 20:00 Beijing on 24 September, 05:00 in Vancouver: the official day 2026-09-24 began an hour ago.
constexpr const char* kModelNow = "2026-09-24T12:00:00Z";

std::vector<std::int64_t> periodsOfSlice(const V3HistoryRecordSlice& slice) {
  std::vector<std::int64_t> out;
  for (const auto& r : slice) out.push_back(r.period);
  return out;
}

struct RecordsModelFixture : ::testing::Test {
  kit::VirtualClock clock{modelUtc(kModelNow)};
  ModelFakePort port;
  std::shared_ptr<V3HistoryRecordsModel> model;
  int notifications = 0;

  void SetUp() override {
    for (const auto& day : {std::make_pair("2026-09-20", 3390000), std::make_pair("2026-09-22", 3391000),
                            std::make_pair("2026-09-23", 3392000), std::make_pair("2026-09-24", 3393000)}) {
      auto draws = modelDay(day.first, day.second, 5);
      port.stored->insert(port.stored->end(), draws.begin(), draws.end());
    }
  }
  void TearDown() override {
    model.reset();
    test::runFor(std::chrono::milliseconds(5));
  }

  void make() {
    model = V3HistoryRecordsModel::create(port.connection(), clock);
    model->observe([this] { ++notifications; });
    ASSERT_TRUE(test::runUntil([&] { return model->runtimeSnapshot().has_value(); }));
  }
  void loadInitial(bool latestDay = false) {
    auto done = test::spawnOnMain(test::finished(model->loadInitial(latestDay)));
    ASSERT_TRUE(test::runUntil([&] { return done->done; }));
    test::takeOutcome(*done);
  }
  // Turns the loop until no reload is running.
  void settle() { ASSERT_TRUE(test::runUntil([&] { return !model->reloadRunningForValidation(); })); }
};

TEST_F(RecordsModelFixture, sharedModelsFollowTheirScopeAndGoWithTheirLastHolder) {
  auto connection = port.connection();
  auto first = V3HistoryRecordsModel::shared(connection, clock);
  auto again = V3HistoryRecordsModel::shared(connection, clock);
  EXPECT_EQ(first, again);
  auto other = V3HistoryRecordsModel::shared(ModelFakePort().connection(), clock);
  EXPECT_NE(first, other);
  std::weak_ptr<V3HistoryRecordsModel> gone = first;
  first.reset();
  again.reset();
  EXPECT_TRUE(gone.expired());
  auto fresh = V3HistoryRecordsModel::shared(connection, clock);
  EXPECT_TRUE(fresh);
  EXPECT_TRUE(fresh->records().empty());
  fresh.reset();
  other.reset();
  test::runFor(std::chrono::milliseconds(5));
}

TEST_F(RecordsModelFixture, observersAreCalledOnChangesOnly) {
  make();
  const int afterFirstSnapshot = notifications;
  EXPECT_GE(afterFirstSnapshot, 1);
  int second = 0;
  const auto id = model->observe([&] { ++second; });
  EXPECT_EQ(second, 0);
  model->removeObserver(kit::Uuid::random());
  model->loadNextPage();  // nothing more to show: no change
  EXPECT_EQ(second, 0);
  loadInitial();
  EXPECT_EQ(second, 1);
  model->removeObserver(id);
  model->setFilter("339");
  EXPECT_EQ(second, 1);
  EXPECT_GT(notifications, afterFirstSnapshot);
}

TEST_F(RecordsModelFixture, initialLoadShowsTodayAmongTheThreeNewestDaysAndMovesToTheNewestOnRequest) {
  make();
  EXPECT_EQ(V3HistoryRecordsModel::formatDay(model->selectedDate()), "2026-09-24");
  EXPECT_EQ(model->displayRangeText(), "最近记录");
  loadInitial();
  EXPECT_EQ(periodsOfSlice(model->records()), (std::vector<std::int64_t>{3393004, 3393003, 3393002, 3393001, 3393000}));
  EXPECT_EQ(port.script->count("latest"), 1u);
  EXPECT_EQ(port.script->callsOf("latest")[0].texts, std::vector<std::string>{"1500"});
  loadInitial();  // once loaded, a second plain call returns at once
  EXPECT_EQ(port.script->count("latest"), 1u);

  // A selected day older than the three newest stored days (24, 23, 22) shows nothing after the
  // initial load, although it has draws.
  auto older = V3HistoryRecordsModel::create(port.connection(), clock);
  ASSERT_TRUE(test::runUntil([&] { return older->runtimeSnapshot().has_value(); }));
  older->select(*parseDayText("2026-09-20"));
  ASSERT_TRUE(test::runUntil([&] { return !older->reloadRunningForValidation(); }));
  EXPECT_EQ(older->records().size(), 5u);
  auto olderDone = test::spawnOnMain(test::finished(older->loadInitial()));
  ASSERT_TRUE(test::runUntil([&] { return olderDone->done; }));
  EXPECT_TRUE(older->records().empty());
  older.reset();

  // The newest stored day is yesterday: the window's load moves there.
  std::erase_if(*port.stored, [](const auto& r) { return r.bizDay == "2026-09-24"; });
  loadInitial(true);
  EXPECT_EQ(V3HistoryRecordsModel::formatDay(model->selectedDate()), "2026-09-23");
  EXPECT_EQ(model->selectedDate(), modelUtc("2026-09-22T16:00:00Z"));
  EXPECT_EQ(model->records().size(), 5u);
  EXPECT_EQ(model->displayRangeText(), "2026-09-23");
}

TEST_F(RecordsModelFixture, initialLoadAnswerIsDroppedWhenAReloadStartedMeanwhile) {
  make();
  port.script->hold("latest");
  auto done = test::spawnOnMain(test::finished(model->loadInitial(true)));
  ASSERT_TRUE(test::runUntil([&] { return port.script->waiting("latest") == 1; }));
  EXPECT_TRUE(model->loaded());
  model->select(*parseDayText("2026-09-22"));
  settle();
  EXPECT_EQ(periodsOfSlice(model->records()).front(), 3391004);
  port.script->release("latest");
  ASSERT_TRUE(test::runUntil([&] { return done->done; }));
  // The older answer neither moves the day nor replaces the rows of the day the user picked.
  EXPECT_EQ(V3HistoryRecordsModel::formatDay(model->selectedDate()), "2026-09-22");
  EXPECT_EQ(periodsOfSlice(model->records()).front(), 3391004);
  EXPECT_TRUE(model->loaded());
}

TEST_F(RecordsModelFixture, onlyTheNewestReloadLandsWhicheverAnswersFirst) {
  make();
  loadInitial();
  for (const bool newerFirst : {false, true}) {
    SCOPED_TRACE(newerFirst);
    port.script->hold("records:2026-09-22");
    port.script->hold("records:2026-09-23");
    model->select(*parseDayText("2026-09-22"));
    model->select(*parseDayText("2026-09-23"));
    ASSERT_TRUE(test::runUntil([&] {
      return port.script->waiting("records:2026-09-22") + port.script->waiting("records:2026-09-23") >= 1;
    }));
    if (newerFirst) {
      port.script->release("records:2026-09-23");
      test::runFor(std::chrono::milliseconds(20));
      port.script->release("records:2026-09-22");
    } else {
      port.script->release("records:2026-09-22");
      test::runFor(std::chrono::milliseconds(20));
      port.script->release("records:2026-09-23");
    }
    settle();
    test::runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(periodsOfSlice(model->records()).front(), 3392004);
    EXPECT_EQ(model->records().size(), 5u);
  }
}

TEST_F(RecordsModelFixture, sevenAsciiDigitsSearchTheWholeHistoryForOnePeriod) {
  for (const bool withRange : {true, false}) {
    SCOPED_TRACE(withRange);
    port.withPeriodRange = withRange;
    make();
    loadInitial();
    model->setFilter(" \t3390002\u3000");
    EXPECT_EQ(model->filterText(), "3390002");
    EXPECT_TRUE(model->records().empty());  // the immediate refilter of today's rows finds nothing
    settle();
    EXPECT_EQ(periodsOfSlice(model->records()), std::vector<std::int64_t>{3390002});
    EXPECT_EQ(port.script->count("periodRange"), withRange ? 1u : 0u);
    EXPECT_EQ(port.script->count("allRecordsForExport"), withRange ? 0u : 1u);
    model.reset();
    port.script = std::make_shared<test::FakePortScript>();
  }
  make();
  loadInitial();
  // Six digits, a day fragment or full-width digits only narrow the selected day.
  for (const char* filter : {"339300", "09-24", "３３９３００２"}) {
    model->setFilter(filter);
    settle();
    EXPECT_EQ(port.script->count("periodRange"), 0u) << filter;
  }
  model->setFilter("339300");
  settle();
  EXPECT_EQ(model->records().size(), 5u);
  model->setFilter("3393003");
  settle();
  EXPECT_EQ(periodsOfSlice(model->records()), std::vector<std::int64_t>{3393003});
}

TEST_F(RecordsModelFixture, pagesOfFiveHundred) {
  port.stored->clear();
  auto many = modelDay("2026-09-24", 3393000, 700);
  port.stored->insert(port.stored->end(), many.begin(), many.end());
  make();
  loadInitial();
  EXPECT_EQ(model->records().size(), 500u);
  EXPECT_EQ(model->records()[0].period, 3393699);
  model->loadNextPage();
  EXPECT_EQ(model->records().size(), 700u);
  EXPECT_EQ(model->visibleLimit(), 1000);
  const int before = notifications;
  model->loadNextPage();
  EXPECT_EQ(notifications, before);
  EXPECT_EQ(model->visibleLimit(), 1000);
  model->setFilter("33935");  // 100 left: the page limit falls back to 500
  EXPECT_EQ(model->records().size(), 100u);
  EXPECT_EQ(model->visibleLimit(), 500);
}

TEST_F(RecordsModelFixture, liveDrawsJoinTheShownDayOnly) {
  make();
  loadInitial();
  auto s = port.snapshot();
  auto corrected = port.stored->back();  // 3393004 of today, corrected
  corrected.ball3 = 9;
  corrected.source = "manual-corrected";
  s.latestRecord = corrected;
  port.publish(s);
  ASSERT_TRUE(test::runUntil([&] { return model->records()[0].ball3 == 9; }));
  EXPECT_EQ(model->records().size(), 5u);

  auto next = modelDay("2026-09-24", 3393005, 1).front();
  s.latestRecord = next;
  port.publish(s);
  ASSERT_TRUE(test::runUntil([&] { return model->records().size() == 6u; }));
  EXPECT_EQ(model->records()[0].period, 3393005);

  const int before = notifications;
  s.latestRecord = modelDay("2026-09-25", 3394000, 1).front();
  port.publish(s);
  ASSERT_TRUE(test::runUntil([&] { return notifications > before; }));
  EXPECT_EQ(model->records().size(), 6u);
  EXPECT_EQ(port.script->count("records"), 0u);  // merged without a query
}

TEST_F(RecordsModelFixture, countChangesReloadOnlyOnceLoadedAndKeepThePage) {
  port.stored->clear();
  auto many = modelDay("2026-09-24", 3393000, 700);
  port.stored->insert(port.stored->end(), many.begin(), many.end());
  make();
  auto s = port.snapshot();
  s.baseCount += 1;
  port.publish(s);
  ASSERT_TRUE(test::runUntil([&] { return model->runtimeSnapshot()->baseCount == s.baseCount; }));
  test::runFor(std::chrono::milliseconds(20));
  EXPECT_EQ(port.script->count("records"), 0u);

  loadInitial();
  model->loadNextPage();
  EXPECT_EQ(model->records().size(), 700u);
  port.stored->push_back(modelDay("2026-09-24", 3393700, 1).front());
  s.baseCount += 1;
  port.publish(s);
  ASSERT_TRUE(test::runUntil([&] { return port.script->count("records") == 1u; }));
  settle();
  EXPECT_EQ(model->records().size(), 701u);
  EXPECT_EQ(port.script->callsOf("records")[0].texts, std::vector<std::string>{"2026-09-24"});
}

TEST_F(RecordsModelFixture, anotherUserResetsDayAndFilter) {
  make();
  loadInitial();
  model->select(*parseDayText("2026-09-22"));
  model->setFilter("3391");
  settle();
  EXPECT_EQ(model->records().size(), 5u);
  auto s = port.snapshot();
  s.activeUserID = kit::Uuid::random();
  port.publish(s);
  ASSERT_TRUE(test::runUntil([&] { return model->filterText().empty(); }));
  EXPECT_EQ(V3HistoryRecordsModel::formatDay(model->selectedDate()), "2026-09-24");
  settle();
  EXPECT_EQ(periodsOfSlice(model->records()).front(), 3393004);
}

TEST_F(RecordsModelFixture, dayOffsetsAndSpans) {
  make();
  loadInitial();
  model->selectDayOffset(-1);
  settle();
  EXPECT_EQ(V3HistoryRecordsModel::formatDay(model->selectedDate()), "2026-09-23");
  model->selectDayOffset(-2);
  settle();
  EXPECT_EQ(periodsOfSlice(model->records()).front(), 3391004);
  model->selectDayOffset(-3);
  settle();
  EXPECT_TRUE(model->records().empty());
  model->selectDayOffset(0);
  model->selectSpan(1);
  settle();
  EXPECT_EQ(port.script->callsOf("records").back().texts.size(), 7u);
  EXPECT_EQ(model->records().size(), 20u);
  EXPECT_EQ(model->displayRangeText(), "2026-09-24 起 7 天");
}

// --- Export ---------------------------------------------------------------------------------------------

struct ExportFixture : RecordsModelFixture {
  test::TempDir dir;
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<std::string> proposed;
  std::optional<std::filesystem::path> chosen;
  test::FaultyFileSystem faulty;

  V3DrawRecordExportHooks hooks(kit::FileSystem& fs = kit::FileSystem::real()) {
    V3DrawRecordExportHooks h;
    h.choosePath = [this](std::string name) -> asio::awaitable<std::optional<std::filesystem::path>> {
      proposed.push_back(name);
      co_return chosen;
    };
    h.showMessage = [this](std::string heading, std::string detail) -> asio::awaitable<void> {
      messages.emplace_back(std::move(heading), std::move(detail));
      co_return;
    };
    h.fileSystem = &fs;
    return h;
  }
  void run(V3DrawRecordExportRange range, V3DrawRecordExportHooks h) {
    auto done = test::spawnOnMain(test::finished(exportDrawRecords(model, range, std::move(h))));
    ASSERT_TRUE(test::runUntil([&] { return done->done; }));
    test::takeOutcome(*done);
  }
};

TEST_F(ExportFixture, writesTheRangeNewestFirstWithTheFilterAndEveryRecordBeyondThePage) {
  auto many = modelDay("2026-09-21", 3390500, 600);
  port.stored->insert(port.stored->end(), many.begin(), many.end());
  std::reverse(port.stored->begin(), port.stored->end());
  make();
  loadInitial();
  chosen = dir.path() / "out.csv";
  run(V3DrawRecordExportRange::sevenDays, hooks());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(proposed, std::vector<std::string>{"奥凡28开奖记录-最近7天-2026-09-24.csv"});
  EXPECT_EQ(port.script->callsOf("records").back().texts.size(), 7u);
  const auto text = kit::readFile(*chosen, 1 << 24);
  EXPECT_EQ(text.rfind("期号,开奖时间,球1,球2,球3,总和,大小,单双,极值,组合,豹子\n3393004,", 0), 0u);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 620);  // 4 days of 5 and 600: header + 620 lines

  model->setFilter("3390");  // narrows by substring: the 9-20 and 9-21 draws
  settle();
  run(V3DrawRecordExportRange::allHistory, hooks());
  EXPECT_EQ(proposed.back(), "奥凡28开奖记录-全部历史-2026-09-24.csv");
  const auto filtered = kit::readFile(*chosen, 1 << 24);
  EXPECT_EQ(std::count(filtered.begin(), filtered.end(), '\n'), 505);
}

TEST_F(ExportFixture, emptyRangesSayWhyAndCancelWritesNothing) {
  make();
  loadInitial();
  model->select(*parseDayText("2026-09-21"));
  settle();
  run(V3DrawRecordExportRange::selectedDay, hooks());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::make_pair(std::string("没有可导出的记录"), std::string("所选时间范围内没有开奖记录。")));
  model->setFilter("0000000");
  settle();
  run(V3DrawRecordExportRange::allHistory, hooks());
  EXPECT_EQ(messages.back().second, "所选时间范围内没有符合当前筛选条件的记录。");
  EXPECT_TRUE(proposed.empty());

  model->setFilter("");
  model->selectDayOffset(0);
  settle();
  chosen.reset();  // the save panel is cancelled
  run(V3DrawRecordExportRange::selectedDay, hooks());
  EXPECT_EQ(proposed.size(), 1u);
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ExportFixture, aFailedWriteSaysSoAndLeavesTheOldFile) {
  make();
  loadInitial();
  chosen = dir.path() / "old.csv";
  kit::AtomicFile::write(*chosen, "old");
  faulty.fail(kit::FileOp::rename, EACCES);
  run(V3DrawRecordExportRange::selectedDay, hooks(faulty));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, "导出失败");
  EXPECT_FALSE(messages[0].second.empty());
  EXPECT_EQ(kit::readFile(*chosen, 1 << 24), "old");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"old.csv"});
}

}  // namespace
}  // namespace orv::ui
