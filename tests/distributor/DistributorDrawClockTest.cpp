#include "distributor/DistributorDrawClock.h"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include "SettingsTestRun.h"
#include "history/V3HistoryRecord.h"
#include "kit/VirtualClock.h"

namespace orv::distributor {
namespace {

using history::V3HistoryCollectionNetworkMode;
using settingstest::runToEnd;

// What the clock did to its runtimes, shared by the fakes and the test.
struct ClockRuntimeLog {
  std::vector<std::filesystem::path> selectionFiles;
  std::vector<std::filesystem::path> historyRoots;
  std::vector<std::filesystem::path> timingRoots;
  std::vector<std::string>
      calls;  // in order: "activate", "proxies", "mode", "timing", "seal", "start", "deactivate"
  std::optional<kit::Uuid> activeUser;
  std::optional<kit::Uuid> timingUser;
  std::vector<kit::Uuid> proxyNodes;
  std::optional<V3HistoryCollectionNetworkMode> mode;
  std::optional<int> seal;
  std::optional<history::V3HistoryRuntimeDependencies> dependencies;
  history::V3HistoryRuntimeSnapshot historySnapshot;
  history::V3DrawTimingSnapshot timingSnapshot;
  std::optional<kit::Instant> askedAt;
  bool failHistoryCreation = false;
  bool failActivation = false;
};

class FakeClockHistory final : public DistributorClockHistory {
 public:
  explicit FakeClockHistory(std::shared_ptr<ClockRuntimeLog> log) : log_(std::move(log)) {}
  asio::awaitable<void> activateUser(kit::Uuid userID) override {
    log_->calls.push_back("activate");
    // Lets other work run, as the real actor's hop does.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    if (log_->failActivation)
      throw history::V3HistoryRuntimeException(history::V3HistoryRuntimeFailure::storeUnavailable);
    log_->activeUser = userID;
    co_return;
  }
  asio::awaitable<void> selectProxyNodes(std::vector<kit::Uuid> nodeIDs) override {
    log_->calls.push_back("proxies");
    log_->proxyNodes = std::move(nodeIDs);
    co_return;
  }
  asio::awaitable<void> selectNetworkMode(V3HistoryCollectionNetworkMode mode) override {
    log_->calls.push_back("mode");
    log_->mode = mode;
    co_return;
  }
  asio::awaitable<void> start() override {
    log_->calls.push_back("start");
    log_->historySnapshot.isCollecting = true;
    co_return;
  }
  asio::awaitable<void> deactivateUser() override {
    log_->calls.push_back("deactivate");
    log_->activeUser.reset();
    log_->historySnapshot.isCollecting = false;
    co_return;
  }
  asio::awaitable<history::V3HistoryRuntimeSnapshot> currentSnapshot() override {
    co_return log_->historySnapshot;
  }
  history::V3HistoryRuntimeConnection connection() override { return {}; }

 private:
  std::shared_ptr<ClockRuntimeLog> log_;
};

DistributorClockRuntimes fakeClockRuntimes(const std::shared_ptr<ClockRuntimeLog>& log) {
  DistributorClockRuntimes runtimes;
  runtimes.makeSelections =
      [log](std::filesystem::path file) -> std::shared_ptr<history::V3HistorySelectionStoring> {
    log->selectionFiles.push_back(std::move(file));
    return nullptr;
  };
  runtimes.makeHistory =
      [log](std::filesystem::path root, std::shared_ptr<history::V3HistorySelectionStoring>,
            history::V3HistoryRuntimeDependencies dependencies) -> std::shared_ptr<DistributorClockHistory> {
    if (log->failHistoryCreation) throw kit::Error("historyUnavailable");
    log->historyRoots.push_back(std::move(root));
    log->dependencies = std::move(dependencies);
    return std::make_shared<FakeClockHistory>(log);
  };
  runtimes.makeTiming = [log](std::filesystem::path root, history::V3HistoryRuntimeConnection,
                              kit::Uuid userID) {
    log->calls.push_back("timing");
    log->timingRoots.push_back(std::move(root));
    log->timingUser = userID;
    history::V3DrawTimingConnection connection;
    connection.snapshot = [log](kit::Instant at) -> asio::awaitable<history::V3DrawTimingSnapshot> {
      log->askedAt = at;
      co_return log->timingSnapshot;
    };
    connection.saveSeal = [log](int seconds) -> asio::awaitable<void> {
      log->calls.push_back("seal");
      if (seconds < 0 || seconds > 209)
        throw history::V3DrawTimingException(history::V3DrawTimingError::invalidSeal);
      log->seal = seconds;
      co_return;
    };
    return connection;
  };
  return runtimes;
}

class DistributorDrawClockTest : public ::testing::Test {
 protected:
  DistributorDrawClockTest() {
    log->timingSnapshot.currentPeriod = "3300123";
    log->timingSnapshot.scheduledOpenAt = kit::Instant::fromSecondsSince1970(1'700'000'210);
    log->timingSnapshot.marketPhase = "正常";
    settings.sealSeconds = 45;
    for (const char* host : {"a.example", "b.example"}) {
      DistributorProxy proxy;
      proxy.host = host;
      proxy.username = "user";
      proxy.password = std::string("pass-") + host;
      settings.proxies.push_back(proxy);
    }
  }
  DistributorClockState snapshot() { return runToEnd(io, clock.snapshot()); }

  boost::asio::io_context io;
  kit::VirtualClock wall{io, kit::Instant::fromSecondsSince1970(1'700'000'000)};
  std::shared_ptr<ClockRuntimeLog> log = std::make_shared<ClockRuntimeLog>();
  std::filesystem::path root = "/nonexistent/Orvane28SplitDistributor";
  DistributorConfiguration settings;
  DistributorDrawClock clock{fakeClockRuntimes(log), wall, io.get_executor()};
};

TEST_F(DistributorDrawClockTest, AnIdleClockGivesTheDefaultState) {
  const DistributorClockState state = snapshot();
  EXPECT_EQ(state, DistributorClockState());
  EXPECT_EQ(state.period, std::nullopt);
  EXPECT_EQ(state.openAt, std::nullopt);
  EXPECT_EQ(state.marketPhase, "未校准");
  EXPECT_EQ(state.detail, "等待开奖数据");
  EXPECT_EQ(state.latest, "等待开奖数据");
  EXPECT_EQ(state.sealSeconds, std::nullopt);
  runToEnd(io, clock.stop());  // nothing to stop
  EXPECT_TRUE(log->calls.empty());
}

TEST_F(DistributorDrawClockTest, StartsWithoutProxiesFollowingTheSystem) {
  runToEnd(io, clock.start(root, settings));
  EXPECT_EQ(log->calls, (std::vector<std::string>{"activate", "proxies", "mode", "timing", "seal", "start"}));
  EXPECT_EQ(log->selectionFiles, std::vector<std::filesystem::path>{root / "history-selection.json"});
  EXPECT_EQ(log->historyRoots, std::vector<std::filesystem::path>{root / "History"});
  EXPECT_EQ(log->timingRoots, std::vector<std::filesystem::path>{root / "Clock"});
  EXPECT_EQ(log->activeUser, settings.identity);
  EXPECT_EQ(log->timingUser, settings.identity);
  EXPECT_TRUE(log->proxyNodes.empty());
  EXPECT_EQ(log->mode, V3HistoryCollectionNetworkMode::followSystem);
  EXPECT_EQ(log->seal, 45);

  log->historySnapshot.latestRecord = history::V3HistoryRecord{};
  log->historySnapshot.latestRecord->period = 3300122;
  log->historySnapshot.latestRecord->ball1 = 3;
  log->historySnapshot.latestRecord->ball2 = 0;
  log->historySnapshot.latestRecord->ball3 = 9;
  log->historySnapshot.latestRecord->sum = 12;
  const DistributorClockState state = snapshot();
  EXPECT_EQ(state.period, "3300123");
  EXPECT_EQ(state.openAt, kit::Instant::fromSecondsSince1970(1'700'000'210));
  EXPECT_EQ(state.marketPhase, "正常");
  EXPECT_EQ(state.detail, "采集中");
  EXPECT_EQ(state.latest, "第 3300122 期 \u00B7 3 + 0 + 9 = 12");
  EXPECT_EQ(state.sealSeconds, std::nullopt);
  EXPECT_EQ(log->askedAt, wall.now());

  runToEnd(io, clock.stop());
  EXPECT_EQ(log->calls.back(), "deactivate");
  EXPECT_EQ(snapshot(), DistributorClockState());
}

TEST_F(DistributorDrawClockTest, WithProxiesOnEveryProxyIsSelectedAndLendsItsCredential) {
  settings.useProxy = true;
  runToEnd(io, clock.start(root, settings));
  EXPECT_EQ(log->proxyNodes, (std::vector<kit::Uuid>{settings.proxies[0].id, settings.proxies[1].id}));
  EXPECT_EQ(log->mode, V3HistoryCollectionNetworkMode::softwareProxy);

  auto& dependencies = *log->dependencies;
  const auto nodes = runToEnd(io, dependencies.proxyNodes(kit::Uuid::random()));
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[1], settings.proxies[1].endpoint());
  const auto credential = runToEnd(io, dependencies.proxyCredential(kit::Uuid::random(), nodes[1]));
  EXPECT_EQ(credential, (history::V3HistoryProxyCredential{"user", "pass-b.example"}));
  history::V3HistoryProxyEndpoint stranger = nodes[0];
  stranger.id = kit::Uuid::random();
  try {
    runToEnd(io, dependencies.proxyCredential(kit::Uuid::random(), stranger));
    FAIL() << "a stranger's credential";
  } catch (const history::V3HistoryRuntimeException& e) {
    EXPECT_EQ(e.failure(), history::V3HistoryRuntimeFailure::invalidProxy);
  }
  EXPECT_EQ(runToEnd(io, dependencies.publishOfficialDraw(history::V3HistoryRecord{})),
            history::V3HistoryOfficialDrawPublishOutcome::accepted);
}

TEST_F(DistributorDrawClockTest, ASealOutsideTheTimingRangeFailsOnceTheTimingIsHeld) {
  settings.sealSeconds = 210;
  try {
    runToEnd(io, clock.start(root, settings));
    FAIL() << "started";
  } catch (const history::V3DrawTimingException& e) {
    EXPECT_EQ(e.error(), history::V3DrawTimingError::invalidSeal);
  }
  EXPECT_EQ(log->calls, (std::vector<std::string>{"activate", "proxies", "mode", "timing", "seal"}));
  // The timing is held, the history is not collecting.
  const DistributorClockState state = snapshot();
  EXPECT_EQ(state.period, "3300123");
  EXPECT_EQ(state.marketPhase, "正常");
  EXPECT_EQ(state.detail, "采集未连接，请检查网络设置");
  EXPECT_EQ(state.latest, "等待开奖数据");

  // A seal lead far outside any int is refused the same way, not wrapped into range.
  settings.sealSeconds = 4'294'967'296 + 36;
  EXPECT_THROW(runToEnd(io, clock.start(root, settings)), history::V3DrawTimingException);
  // The next start takes the held runtimes down first.
  settings.sealSeconds = 36;
  log->calls.clear();
  runToEnd(io, clock.start(root, settings));
  EXPECT_EQ(log->calls.front(), "deactivate");
  EXPECT_EQ(log->calls.back(), "start");
}

TEST_F(DistributorDrawClockTest, EarlyFailuresLeaveNoTiming) {
  log->failActivation = true;
  EXPECT_THROW(runToEnd(io, clock.start(root, settings)), history::V3HistoryRuntimeException);
  EXPECT_EQ(snapshot(), DistributorClockState());  // partly started: the default state
  log->failActivation = false;
  log->failHistoryCreation = true;
  EXPECT_THROW(runToEnd(io, clock.start(root, settings)), kit::Error);
  EXPECT_EQ(snapshot(), DistributorClockState());
}

TEST(DistributorDrawClock, ReleasedWhileStartingItsStartEndsAsCancelled) {
  boost::asio::io_context io;
  kit::VirtualClock wall{io};
  auto log = std::make_shared<ClockRuntimeLog>();
  auto clock = std::make_unique<DistributorDrawClock>(fakeClockRuntimes(log), wall, io.get_executor());
  DistributorConfiguration settings;
  std::exception_ptr error;
  asio::co_spawn(io, clock->start("/nonexistent", settings), [&](std::exception_ptr e) { error = e; });
  // Run until the start is inside the history runtime, then let the clock go.
  while (log->calls.empty() && io.run_one() > 0) {
  }
  clock.reset();
  io.run();
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }
  EXPECT_LT(log->calls.size(), 6u);
}

}  // namespace
}  // namespace orv::distributor
