// The header projection's rules and the header streams on a virtual clock with fake runtime ports.
// No GTK.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/V3DrawTimingRuntime.h"
#include "kit/LatestValueStream.h"
#include "kit/VirtualClock.h"
#include "ui/V3PublicDrawPresentation.h"

namespace orv::ui {
namespace {

using executor::HomepageCollectionVisualState;
using executor::HomepageHeaderSnapshot;
using history::V3HistoryRuntimePhase;
using history::V3HistoryRuntimeSnapshot;
using P = V3PublicDrawPresentation;
using State = HomepageCollectionVisualState;

const kit::Instant kNoon = *kit::Instant::parseIso8601("2024-06-01T04:00:00Z");  // 12:00 in Beijing

history::V3DrawTimingSnapshot timingAt(kit::Instant now, double openIn, std::optional<int> seal = 30) {
  history::V3DrawTimingSnapshot timing;
  timing.currentPeriod = "3281234";
  timing.scheduledOpenAt = now.plus(openIn);
  timing.calibrationMessage = "时间已校准";
  timing.marketPhase = "正常";
  timing.sealSeconds = seal;
  timing.soundEnabled = true;
  return timing;
}

V3HistoryRuntimeSnapshot historyWith(V3HistoryRuntimePhase phase, std::optional<std::int64_t> latestPeriod = 3281233,
                                     std::optional<history::V3HistoryCollectionNetworkMode> mode = std::nullopt) {
  V3HistoryRuntimeSnapshot history;
  history.phase = std::move(phase);
  if (mode) history.networkSelection = history::V3HistoryNetworkSelection(*mode);
  if (latestPeriod) {
    history::V3HistoryRecord record;
    record.period = *latestPeriod;
    record.openAt = *kit::Instant::parseIso8601("2024-06-01T03:58:30Z");
    record.ball1 = 3;
    record.ball2 = 5;
    record.ball3 = 9;
    record.sum = 17;
    history.latestRecord = record;
  }
  return history;
}

TEST(PublicDrawPresentationTest, CountdownsDrawTimeAndTimeTexts) {
  EXPECT_EQ(P::countdown(3600), "60:00");
  EXPECT_EQ(P::countdown(6000), "100:00");
  EXPECT_EQ(P::countdown(0), "00:00");
  EXPECT_EQ(P::countdown(91), "01:31");
  EXPECT_EQ(P::format(*kit::Instant::parseIso8601("2024-06-01T12:15:33Z"), "MM-dd HH:mm:ss"), "06-01 20:15:33");
  EXPECT_EQ(P::format(*kit::Instant::parseIso8601("2024-06-01T12:15:33.999Z"), "HH:mm:ss"), "20:15:33");
  EXPECT_EQ(P::format(*kit::Instant::parseIso8601("2024-12-31T16:00:00Z"), "MM-dd HH:mm:ss"), "01-01 00:00:00");

  struct Case {
    double openIn;
    std::optional<int> seal;
    const char* draw;
    const char* sealText;
  };
  for (const Case& c : {Case{90.2, 30, "01:31", "01:01"}, Case{90.2, 120, "01:31", "00:00"},
                        Case{-5, 30, "00:00", "00:00"}, Case{90.2, std::nullopt, "01:31", "--:--"},
                        Case{60, 0, "01:00", "01:00"}}) {
    const auto header = P::project(historyWith(V3HistoryRuntimePhase::Running{}), timingAt(kNoon, c.openIn, c.seal), kNoon);
    EXPECT_EQ(header.drawCountdownText, c.draw) << c.openIn;
    EXPECT_EQ(header.sealCountdownText, c.sealText) << c.openIn;
  }
  auto past = timingAt(kNoon, -5);
  EXPECT_EQ(P::project(historyWith(V3HistoryRuntimePhase::Running{}), past, kNoon).drawTimeText, "11:59:55");

  auto absent = timingAt(kNoon, 0);
  absent.scheduledOpenAt.reset();
  const auto header = P::project(historyWith(V3HistoryRuntimePhase::Running{}), absent, kNoon);
  EXPECT_EQ(header.drawCountdownText, "--:--");
  EXPECT_EQ(header.sealCountdownText, "--:--");
  EXPECT_EQ(header.drawTimeText, "--:--:--");
}

TEST(PublicDrawPresentationTest, TheDoneWhenProjectionAndMissingData) {
  const auto header = P::project(historyWith(V3HistoryRuntimePhase::Running{}), timingAt(kNoon, 90.2), kNoon);
  EXPECT_EQ(header.beijingClockText, "12:00:00");
  EXPECT_EQ(header.currentPeriodText, "3281234");
  EXPECT_EQ(header.latestDrawPeriodText, "3281233");
  EXPECT_EQ(header.latestDrawBallTexts, (std::vector<std::string>{"3", "5", "9"}));
  EXPECT_EQ(header.latestDrawSumText, "17");
  EXPECT_EQ(header.drawCountdownText, "01:31");
  EXPECT_EQ(header.sealCountdownText, "01:01");
  EXPECT_EQ(header.drawTimeText, "12:01:30");
  EXPECT_EQ(header.collectionState, State::running);
  EXPECT_EQ(header.collectionStatusText, "运行正常");
  EXPECT_EQ(header.updatedText, "06-01 11:58:30");  // the record's draw time without a last success
  EXPECT_TRUE(header.isDrawSoundEnabled);

  auto history = historyWith(V3HistoryRuntimePhase::Running{});
  history.lastSuccessAt = *kit::Instant::parseIso8601("2024-06-01T12:15:33Z");
  EXPECT_EQ(P::project(history, timingAt(kNoon, 10), kNoon).updatedText, "06-01 20:15:33");

  const auto empty = P::project(historyWith(V3HistoryRuntimePhase::Running{}, std::nullopt), timingAt(kNoon, 10), kNoon);
  EXPECT_EQ(empty.latestDrawPeriodText, "--");
  EXPECT_TRUE(empty.latestDrawBallTexts.empty());
  EXPECT_EQ(empty.latestDrawSumText, "");
  EXPECT_EQ(empty.updatedText, "--");
}

TEST(PublicDrawPresentationTest, CollectionStatusRows) {
  using Mode = history::V3HistoryCollectionNetworkMode;
  using Severity = history::V3HistoryRuntimeErrorSeverity;
  struct Row {
    V3HistoryRuntimePhase phase;
    std::optional<Mode> mode;
    State state;
    const char* text;
  };
  const kit::Instant resume = kNoon.plus(600);
  const std::vector<Row> rows = {
      {V3HistoryRuntimePhase::NotStarted{}, std::nullopt, State::idle, "未启动"},
      {V3HistoryRuntimePhase::CheckingProxies{}, Mode::serverPush, State::warning, "连接中"},
      {V3HistoryRuntimePhase::CheckingProxies{}, Mode::softwareProxy, State::warning, "检测线路中"},
      {V3HistoryRuntimePhase::CheckingProxies{}, std::nullopt, State::warning, "检测线路中"},
      {V3HistoryRuntimePhase::Running{}, std::nullopt, State::running, "运行正常"},
      {V3HistoryRuntimePhase::WaitingForDraw{}, std::nullopt, State::running, "等待开奖结果"},
      {V3HistoryRuntimePhase::Paused{}, std::nullopt, State::paused, "已暂停"},
      {V3HistoryRuntimePhase::Stopped{}, std::nullopt, State::stopped, "已停止"},
      {V3HistoryRuntimePhase::OfficialBreak{resume}, std::nullopt, State::running, "运行正常"},
      {V3HistoryRuntimePhase::error(Severity::transient, "server_feed_connecting", "m"), Mode::serverPush, State::warning, "连接中"},
      // Not on the push route: the severity rules decide.
      {V3HistoryRuntimePhase::error(Severity::transient, "server_feed_connecting", "m"), Mode::followSystem, State::warning, "采集重试中"},
      {V3HistoryRuntimePhase::error(Severity::data, "backfill_incomplete", "m"), Mode::serverPush, State::warning, "历史补齐中"},
      {V3HistoryRuntimePhase::error(Severity::data, "bad", "m"), Mode::serverPush, State::error, "接收异常"},
      {V3HistoryRuntimePhase::error(Severity::data, "bad", "m"), Mode::softwareProxy, State::error, "采集异常"},
      {V3HistoryRuntimePhase::error(Severity::transient, "collect_waiting_current_draw", "m"), std::nullopt, State::warning, "等待开奖结果"},
      {V3HistoryRuntimePhase::error(Severity::transient, "other", "m"), Mode::serverPush, State::warning, "服务器重连中"},
      {V3HistoryRuntimePhase::error(Severity::transient, "other", "m"), Mode::followSystem, State::warning, "采集重试中"},
  };
  for (const auto& row : rows) {
    const auto header = P::project(historyWith(row.phase, 3281233, row.mode), timingAt(kNoon, 30), kNoon);
    EXPECT_EQ(header.collectionState, row.state) << row.text;
    EXPECT_EQ(header.collectionStatusText, row.text);
  }
}

TEST(PublicDrawPresentationTest, MarketStopLagAndCalibrationInThatOrder) {
  // An instant at which the official schedule is open and one at which it is not.
  std::optional<kit::Instant> officialOpen;
  std::optional<kit::Instant> officialClosed;
  for (int minute = 0; minute < 24 * 60 && (!officialOpen || !officialClosed); ++minute) {
    const auto at = kNoon.plus(minute * 60.0);
    (history::V3DrawTimingRuntime::officialPhase(at) == "正常" ? officialOpen : officialClosed) = at;
  }
  ASSERT_TRUE(officialOpen && officialClosed);

  for (const char* phase : {"平台预热", "平台停盘"}) {
    auto timing = timingAt(*officialOpen, 30);
    timing.marketPhase = phase;
    // Ten periods behind, but the stop wins and the lag rule is not applied.
    auto header = P::project(historyWith(V3HistoryRuntimePhase::Running{}, 3281224), timing, *officialOpen);
    EXPECT_EQ(header.collectionState, State::officialBreak);
    EXPECT_EQ(header.collectionStatusText, "软件停盘");
    timing = timingAt(*officialClosed, 30);
    timing.marketPhase = phase;
    header = P::project(historyWith(V3HistoryRuntimePhase::Running{}), timing, *officialClosed);
    EXPECT_EQ(header.collectionStatusText, "官方停盘");
  }
  // A market stop does not touch a paused collection.
  auto stopped = timingAt(kNoon, 30);
  stopped.marketPhase = "平台停盘";
  EXPECT_EQ(P::project(historyWith(V3HistoryRuntimePhase::Paused{}), stopped, kNoon).collectionStatusText, "已暂停");

  struct Lag {
    std::optional<std::string> current;
    std::optional<std::int64_t> latest;
    State state;
    const char* text;
  };
  for (const Lag& lag : {Lag{"3281236", 3281233, State::warning, "开奖数据滞后，请检查线路"},
                         Lag{"3281235", 3281233, State::running, "运行正常"},
                         Lag{"3281230", 3281233, State::running, "运行正常"},
                         Lag{"32812x6", 3281233, State::running, "运行正常"},
                         Lag{"3281236", std::nullopt, State::running, "运行正常"},
                         Lag{"9223372036854775807", -9, State::running, "运行正常"},  // overflows: no lag
                         Lag{std::nullopt, 3281200, State::warning, "时间已校准"}}) {
    auto timing = timingAt(kNoon, 30);
    timing.currentPeriod = lag.current;
    const auto header = P::project(historyWith(V3HistoryRuntimePhase::Running{}, lag.latest), timing, kNoon);
    EXPECT_EQ(header.collectionState, lag.state) << lag.current.value_or("none");
    EXPECT_EQ(header.collectionStatusText, lag.text);
  }
  // Without a current period the calibration message wins even over a pause or an error.
  auto uncalibrated = timingAt(kNoon, 30);
  uncalibrated.currentPeriod.reset();
  uncalibrated.calibrationMessage = "请先校准期号";
  for (const auto& phase : {V3HistoryRuntimePhase(V3HistoryRuntimePhase::Paused{}),
                            V3HistoryRuntimePhase::error(history::V3HistoryRuntimeErrorSeverity::data, "x", "m")}) {
    const auto header = P::project(historyWith(phase), uncalibrated, kNoon);
    EXPECT_EQ(header.collectionState, State::warning);
    EXPECT_EQ(header.collectionStatusText, "请先校准期号");
    EXPECT_EQ(header.currentPeriodText, "--");
  }
}

TEST(PublicDrawPresentationTest, TickerSleepsAndPlaceholderHeaders) {
  EXPECT_DOUBLE_EQ(P::tickDelay(12.998), 0.01);
  EXPECT_NEAR(P::tickDelay(1000.2), 0.805, 1e-9);
  EXPECT_NEAR(P::tickDelay(1000.0), 1.005, 1e-9);

  const auto failed = P::failedHeader("读取失败", kNoon);
  HomepageHeaderSnapshot expected{"12:00:00", "--", "--:--", "--:--", "--:--:--", "--", {}, "",
                                  State::error, "读取失败", "--", false};
  EXPECT_EQ(failed, expected);
  expected.collectionState = State::idle;
  expected.collectionStatusText = "开奖数据加载中";
  EXPECT_EQ(P::loadingHeader(kNoon), expected);
}

// ---- Streams ---------------------------------------------------------------------------------------

// Fake runtime ports: the timing answers from `timing` (or throws while `timingFails`), the history
// publishes through `values`. `token` lives as long as any copy of the ports.
struct FakeDrawPorts {
  std::shared_ptr<kit::LatestValueStream<V3HistoryRuntimeSnapshot>> values =
      std::make_shared<kit::LatestValueStream<V3HistoryRuntimeSnapshot>>();
  std::shared_ptr<history::V3DrawTimingSnapshot> timing = std::make_shared<history::V3DrawTimingSnapshot>();
  std::shared_ptr<bool> timingFails = std::make_shared<bool>(false);
  std::shared_ptr<int> token = std::make_shared<int>(0);

  history::V3DrawTimingConnection timingPort() const {
    auto port = history::V3DrawTimingConnection::disconnected();
    port.isConnected = true;
    port.snapshot = [timing = timing, fails = timingFails, token = token](kit::Instant) -> asio::awaitable<history::V3DrawTimingSnapshot> {
      if (*fails) throw history::V3DrawTimingException(history::V3DrawTimingError::unavailable);
      co_return *timing;
    };
    return port;
  }
  history::V3HistoryRuntimeConnection historyPort() const {
    history::V3HistoryRuntimeConnection port;
    port.isConnected = [] { return true; };
    port.snapshots = [values = values, token = token] { return history::V3HistorySnapshotStream::over(values); };
    port.currentSnapshot = [values = values, token = token]() -> asio::awaitable<V3HistoryRuntimeSnapshot> {
      co_return values->current().value_or(V3HistoryRuntimeSnapshot{});
    };
    return port;
  }
};

// Reads a header stream into `seen` until it ends.
struct HeaderReader {
  std::vector<HomepageHeaderSnapshot> seen;
  bool ended = false;
};

asio::awaitable<void> readHeadersInto(HomepageHeaderSnapshotStream stream, std::shared_ptr<HeaderReader> reader,
                                      std::shared_ptr<HomepageHeaderSnapshotStream*> handle) {
  *handle = &stream;
  while (auto header = co_await stream.next()) reader->seen.push_back(*header);
  *handle = nullptr;
  reader->ended = true;
}

struct HeaderStreamFixture : ::testing::Test {
  boost::asio::io_context io;
  kit::VirtualClock clock{io, kNoon};
  FakeDrawPorts ports;
  std::shared_ptr<HeaderReader> reader = std::make_shared<HeaderReader>();
  std::shared_ptr<HomepageHeaderSnapshotStream*> handle = std::make_shared<HomepageHeaderSnapshotStream*>(nullptr);

  void open(const V3PublicDrawConnection& port) {
    asio::co_spawn(io, readHeadersInto(port.snapshots(), reader, handle), asio::detached);
    clock.runUntilIdle();
  }
};

TEST_F(HeaderStreamFixture, FirstHeaderAtOnceThenEverySecondAndAtEveryHistoryPublication) {
  *ports.timing = timingAt(kNoon, 90.2);
  ports.values->publish(historyWith(V3HistoryRuntimePhase::Running{}));
  {
    auto port = P::connection(ports.timingPort(), ports.historyPort(), io.get_executor(), clock);
    open(port);
  }
  ASSERT_FALSE(reader->seen.empty());
  EXPECT_EQ(reader->seen.back().drawCountdownText, "01:31");
  EXPECT_EQ(reader->seen.back().beijingClockText, "12:00:00");

  // A new draw shows without waiting for the tick.
  const auto before = reader->seen.size();
  ports.values->publish(historyWith(V3HistoryRuntimePhase::Running{}, 3281234));
  clock.runUntilIdle();
  ASSERT_GT(reader->seen.size(), before);
  EXPECT_EQ(reader->seen.back().latestDrawPeriodText, "3281234");
  EXPECT_EQ(reader->seen.back().beijingClockText, "12:00:00");

  clock.advance(std::chrono::milliseconds(1005));
  EXPECT_EQ(reader->seen.back().beijingClockText, "12:00:01");
  EXPECT_EQ(reader->seen.back().drawCountdownText, "01:30");

  // The timing runtime fails: the failure header each second, and history publications skip.
  *ports.timingFails = true;
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(reader->seen.back().collectionState, State::error);
  EXPECT_EQ(reader->seen.back().collectionStatusText, "当前用户的时间设置不可用，请重新登录。");
  EXPECT_EQ(reader->seen.back().beijingClockText, "12:00:02");
  const auto failedCount = reader->seen.size();
  ports.values->publish(historyWith(V3HistoryRuntimePhase::Paused{}));
  clock.runUntilIdle();
  EXPECT_EQ(reader->seen.size(), failedCount);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(reader->seen.back().beijingClockText, "12:00:03");
  EXPECT_EQ(reader->seen.back().collectionState, State::error);

  // Answering again, the ticker reads the history's current snapshot.
  *ports.timingFails = false;
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(reader->seen.back().collectionStatusText, "已暂停");
}

TEST_F(HeaderStreamFixture, AnEndedHistoryStreamLeavesTheTickerRunningAndEndingTheStreamLeavesNoTask) {
  *ports.timing = timingAt(kNoon, 90.2);
  ports.values->publish(historyWith(V3HistoryRuntimePhase::Running{}));
  std::weak_ptr<int> token = ports.token;
  {
    auto port = P::connection(ports.timingPort(), ports.historyPort(), io.get_executor(), clock);
    open(port);
  }
  ports.values->close();  // the runtime stops publishing
  clock.runUntilIdle();
  clock.advance(std::chrono::milliseconds(2100));
  EXPECT_FALSE(reader->ended);
  EXPECT_EQ(reader->seen.back().beijingClockText, "12:00:02");

  ASSERT_NE(*handle, nullptr);
  (*handle)->finish();
  clock.runUntilIdle();
  EXPECT_TRUE(reader->ended);
  EXPECT_EQ(clock.sleeperCount(), 0u);
  ports = FakeDrawPorts{};
  EXPECT_TRUE(token.expired());  // no task holds the ports any more
}

TEST_F(HeaderStreamFixture, TheLoadingPortStreamsTheLoadingHeaderEachSecond) {
  {
    auto port = P::loading(io.get_executor(), clock);
    EXPECT_FALSE(port.timing().isConnected);
    EXPECT_FALSE(port.history().isConnected());
    open(port);
  }
  ASSERT_EQ(reader->seen.size(), 1u);
  EXPECT_EQ(reader->seen.back(), P::loadingHeader(kNoon));
  clock.advance(std::chrono::milliseconds(1005));
  EXPECT_EQ(reader->seen.back().beijingClockText, "12:00:01");
  EXPECT_EQ(reader->seen.back().collectionStatusText, "开奖数据加载中");
  (*handle)->finish();
  clock.runUntilIdle();
  EXPECT_TRUE(reader->ended);
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

}  // namespace
}  // namespace orv::ui
