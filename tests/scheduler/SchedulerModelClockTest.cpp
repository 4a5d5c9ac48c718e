#include <cstdlib>

#include "SchedulerModelFixture.h"
#include "kit/Json.h"
#include "scheduler/SchedulerError.h"

namespace orv::scheduler::smodeltest {
namespace {

using history::V3HistoryCollectionNetworkMode;
using SchedulerModelClockTest = SchedulerModelFixture;

TEST_F(SchedulerModelClockTest, TheTickShowsPeriodPhaseAndWholeSecondsAndTheLatestDraw) {
  addUser();
  signIn();
  timing.snapshot = history::V3DrawTimingSnapshot{};
  timing.snapshot->currentPeriod = "3300001";
  timing.snapshot->marketPhase = "正常";
  timing.snapshot->scheduledOpenAt = clock.now().plus(37.9 + 0.0);
  historyFake.snapshot.networkSelection = history::V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::serverPush);
  run(model->prepareLocalClock(false));
  EXPECT_EQ(historyFake.starts, 0);
  EXPECT_EQ(historyFake.selected.size(), 0u);  // an offline start keeps the route
  EXPECT_EQ(model->clockText.get(), "第 3300001 期 · 正常 · 37 秒");  // truncated, never rounded up
  EXPECT_EQ(model->currentPeriod.get(), "3300001");
  EXPECT_EQ(model->historyState.get(), "服务器未连接");

  // An opening already past shows 0; a pending data error on server push shows the receiving fault.
  timing.snapshot->scheduledOpenAt = clock.now().plus(-5);
  historyFake.snapshot.pendingDataError = "坏数据";
  history::V3HistoryRecord record;
  record.period = 3300000;
  record.ball1 = 3;
  record.ball2 = 5;
  record.ball3 = 9;
  record.sum = 17;
  historyFake.snapshot.latestRecord = record;
  advance(1);
  EXPECT_EQ(model->clockText.get(), "第 3300001 期 · 正常 · 0 秒");
  EXPECT_EQ(model->historyState.get(), "接收异常");
  EXPECT_EQ(model->latestDraw.get(), "第 3300000 期 · 3 + 5 + 9 = 17");

  // Not calibrated: the calibration message, the next draw time kept as given.
  timing.snapshot->currentPeriod = std::nullopt;
  timing.snapshot->calibrationMessage = "未校准，等待历史库最新一期或按期号校准";
  advance(1);
  EXPECT_EQ(model->clockText.get(), "未校准，等待历史库最新一期或按期号校准");
  EXPECT_FALSE(model->currentPeriod.get());
  EXPECT_TRUE(model->nextDrawAt.get().has_value());

  // A failing timing read.
  timing.snapshot = std::nullopt;
  advance(1);
  EXPECT_EQ(model->clockText.get(), "开奖钟暂不可用");
  EXPECT_FALSE(model->nextDrawAt.get());

  // The local reading of the embedded distributor.
  timing.snapshot = history::V3DrawTimingSnapshot{};
  timing.snapshot->currentPeriod = "3300002";
  timing.snapshot->marketPhase = "平台预热";
  const auto reading = run(model->localClock());
  EXPECT_EQ(reading.period, "3300002");
  EXPECT_EQ(reading.phase, "平台预热");
  EXPECT_EQ(model->currentPeriod.get(), "3300002");

  // Collecting later only starts the runtime; the state follows at the next tick.
  run(model->prepareLocalClock(true));
  EXPECT_EQ(historyFake.starts, 1);
  EXPECT_EQ(historyFake.activations, 1);
}

TEST_F(SchedulerModelClockTest, ACollectingStartSwitchesAnEmptyProxyRouteAndShowsEitherStartNotice) {
  addUser();
  historyFake.snapshot.networkSelection = history::V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::softwareProxy);
  historyFake.startFails = true;
  signIn(/*startCollection=*/true);
  ASSERT_EQ(historyFake.selected.size(), 1u);
  EXPECT_EQ(historyFake.selected[0], V3HistoryCollectionNetworkMode::followSystem);
  EXPECT_EQ(model->historyMode.get(), V3HistoryCollectionNetworkMode::followSystem);
  EXPECT_EQ(model->historyState.get(), "采集未连接");
  EXPECT_EQ(model->notice.get(), "开奖采集未连接，请在开奖采集中检查网络方式。账号与主体设置仍可使用。");
  EXPECT_TRUE(model->clockRunning());
  EXPECT_TRUE(model->historyConnection().isConnected());

  run(model->logout());
  historyFake = SmodelHistory{};
  historyFake.snapshot.networkSelection = history::V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::serverPush);
  historyFake.startFails = true;
  signIn(true);
  EXPECT_TRUE(historyFake.selected.empty());  // server push is never switched
  EXPECT_EQ(model->historyState.get(), "服务器未连接");
  EXPECT_EQ(model->notice.get(), "服务器未连接，请在服务器推送中检查地址。账号与主体设置仍可使用。");

  // Changing the route: a failing start is passed on and shown.
  EXPECT_THROW(run(model->configureHistory(V3HistoryCollectionNetworkMode::softwareProxy, {kit::Uuid::random()})),
               kit::Error);
  EXPECT_EQ(model->historyMode.get(), V3HistoryCollectionNetworkMode::softwareProxy);
  EXPECT_EQ(model->historyState.get(), "采集未连接");
  historyFake.startFails = false;
  run(model->configureHistory(V3HistoryCollectionNetworkMode::followSystem, {}));
  EXPECT_EQ(model->historyState.get(), "采集中");

  run(model->logout());
  EXPECT_THROW(run(model->configureHistory(V3HistoryCollectionNetworkMode::followSystem, {})), SchedulerError);
  run(model->calibrate("3300001"));  // no timing port: nothing
}

// ---- Feed seeding ----

class SchedulerModelFeedTest : public ::testing::Test {
 protected:
  SchedulerModelFeedTest() {
    if (const char* home = std::getenv("HOME")) savedHome = home;
    if (const char* data = std::getenv("XDG_DATA_HOME")) savedData = data;
    ::setenv("HOME", (temp.path() / "home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  ~SchedulerModelFeedTest() override {
    if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);
    if (savedData) ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
  }
  std::filesystem::path sibling(const std::string& name) const {
    return temp.path() / "home" / ".local" / "share" / "Orvane28Split" / name / "SystemPublic" / "History" /
           "server-feed.json";
  }
  void seed() {
    SchedulerModel::copyServerFeedIfMissing(historyDir, selectionFile, kSmodelUser, std::nullopt, std::nullopt);
  }
  std::optional<std::string> savedHome;
  std::optional<std::string> savedData;
  test::TempDir temp;
  std::filesystem::path root = temp.path() / "data" / "Orvane28SplitScheduler";
  std::filesystem::path historyDir = root / "History";
  std::filesystem::path selectionFile = root / "history-selection.json";
};

TEST_F(SchedulerModelFeedTest, TheStrategyMachinesCopyWinsAndRoutesTheUserToServerPush) {
  std::filesystem::create_directories(root);
  smodelWrite(sibling("Hub"), "{\"hub\":true}");
  smodelWrite(sibling("StrategyMachine"), "{\"token\":\"secret\"}");
  std::filesystem::permissions(sibling("StrategyMachine"), std::filesystem::perms(0644));
  const auto other = "{\"mode\":\"followSystem\",\"softwareProxyNodeIDs\":[]}";
  smodelWrite(selectionFile, std::string("{\"selections\":{\"other\":") + other + "},\"x\":1}");
  seed();
  EXPECT_EQ(smodelRead(historyDir / "server-feed.json"), "{\"token\":\"secret\"}");
  EXPECT_EQ(smodelMode(historyDir / "server-feed.json"), 0600u);  // not the source's 0644
  const auto document = kit::json::parse(smodelRead(selectionFile));
  EXPECT_FALSE(document.find("schema"));  // not added when the document lacks it
  EXPECT_EQ(document.at("x"), kit::json::Value(1));
  EXPECT_EQ(document.at("selections").at("other"), kit::json::parse(other));
  EXPECT_EQ(document.at("selections").at(kSmodelUser.rawValue().lowerString()),
            kit::json::parse("{\"mode\":\"serverPush\",\"softwareProxyNodeIDs\":[]}"));

  // A feed file in place: nothing is copied and the route stays as stored.
  smodelWrite(selectionFile, "{}");
  seed();
  EXPECT_EQ(smodelRead(selectionFile), "{}");
}

TEST_F(SchedulerModelFeedTest, NothingToCopyChangesNothingAndAnUnusableDocumentIsReplaced) {
  std::filesystem::create_directories(root);
  seed();
  EXPECT_FALSE(std::filesystem::exists(historyDir / "server-feed.json"));
  EXPECT_FALSE(std::filesystem::exists(selectionFile));

  // A candidate that cannot be copied (here a folder) is skipped for the next one.
  std::filesystem::create_directories(sibling("HubDist"));
  smodelWrite(sibling("Executor"), "{\"executor\":1}");
  smodelWrite(selectionFile, "[1,2]");
  seed();
  EXPECT_EQ(smodelRead(historyDir / "server-feed.json"), "{\"executor\":1}");
  EXPECT_EQ(smodelMode(selectionFile), 0600u);
  const auto document = kit::json::parse(smodelRead(selectionFile));
  EXPECT_EQ(document.at("schema"), kit::json::Value("orvane28.v3.history-selection.v1"));
  EXPECT_EQ(document.at("selections").size(), 1u);
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
