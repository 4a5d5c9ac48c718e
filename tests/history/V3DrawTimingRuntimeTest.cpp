#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/io_context.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"
#include "support/TempDir.h"
#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "history/V3DrawTimingRuntime.h"
#include "history/V3ManualDraw.h"
#include "kit/Json.h"
#include "kit/VirtualClock.h"

namespace orv::history {
namespace {

using test::await;

// 2025-06-02T21:59:30Z: 05:59:30 on 2025-06-03 in Beijing, 14:59:30 in Vancouver (draws running).
constexpr kit::Instant kBeijing055930{1748901570.0};

const kit::Uuid kUserA = *kit::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const kit::Uuid kUserB = *kit::Uuid::parse("11111111-2222-4333-8444-555555555555");

const foundation::Orvane28OfficialDrawSchedule& schedule() {
  static const foundation::Orvane28OfficialDrawSchedule shared;
  return shared;
}

kit::Instant slotAtOrBefore(kit::Instant t) { return *schedule().mostRecentOfficialSlot(t); }
kit::Instant slotsAfter(kit::Instant slot, std::int64_t count) { return *schedule().addingOfficialSlots(count, slot); }

V3HistoryRecord historyRecord(std::int64_t period, kit::Instant openAt) {
  V3HistoryRecord record;
  record.period = period;
  record.openAt = openAt;
  record.source = "server";
  return record;
}

// The history runtime as the timing runtime sees it: the active user and the records it holds.
struct FakeHistory {
  std::optional<kit::Uuid> activeUser = kUserA;
  std::vector<V3HistoryRecord> records;  // oldest first
  int snapshotReads = 0;

  V3HistoryRuntimeConnection port(bool withRange) {
    V3HistoryRuntimeConnection port;
    port.currentSnapshot = [this]() -> asio::awaitable<V3HistoryRuntimeSnapshot> {
      ++snapshotReads;
      V3HistoryRuntimeSnapshot snapshot;
      snapshot.activeUserID = activeUser;
      if (!records.empty()) snapshot.latestRecord = records.back();
      co_return snapshot;
    };
    port.latest = [this](int count) -> asio::awaitable<std::vector<V3HistoryRecord>> {
      std::vector<V3HistoryRecord> newest;
      for (auto it = records.rbegin(); it != records.rend() && static_cast<int>(newest.size()) < count; ++it)
        newest.push_back(*it);
      co_return newest;
    };
    if (withRange) {
      port.periodRange = [this](std::int64_t from, std::int64_t to) -> asio::awaitable<std::vector<V3HistoryRecord>> {
        std::vector<V3HistoryRecord> found;
        for (const auto& record : records)
          if (record.period >= from && record.period <= to) found.push_back(record);
        co_return found;
      };
    }
    return port;
  }
};

class TimingTest : public ::testing::Test {
 protected:
  explicit TimingTest(kit::Instant start = kBeijing055930) : clock(io, start) {}

  std::shared_ptr<V3DrawTimingRuntime> makeRuntime(bool withRange = true) {
    return std::make_shared<V3DrawTimingRuntime>(io.get_executor(), clock, dir.path(), history.port(withRange));
  }

  template <class T>
  T run(asio::awaitable<T> op) {
    return await(io, std::move(op));
  }

  template <class T>
  V3DrawTimingError timingError(asio::awaitable<T> op) {
    try {
      (void)await(io, std::move(op));
    } catch (const V3DrawTimingException& e) {
      return e.error();
    }
    ADD_FAILURE() << "no timing error";
    return V3DrawTimingError::unavailable;
  }

  std::filesystem::path settingsFile(const kit::Uuid& user = kUserA) const {
    return dir.path() / "Users" / (user.upperString() + ".json");
  }

  void writeSettings(const std::string& text, const kit::Uuid& user = kUserA) {
    std::filesystem::create_directories(settingsFile(user).parent_path());
    std::ofstream(settingsFile(user)) << text;
  }

  static std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  boost::asio::io_context io;
  kit::VirtualClock clock;
  orv::test::TempDir dir;
  FakeHistory history;
};

std::string settingsText(const std::string& extra, const std::string& times = R"(["18:56:30","19:28:30","19:29:30","05:59:30","06:58:00","06:59:00"])",
                         const std::string& user = "6F9619FF-8B86-D011-B42D-00C04FC964FF") {
  return R"({"schema":"v3.draw-timing.v1","userID":")" + user + R"(","dailyTimes":)" + times +
         R"(,"soundEnabled":false)" + extra + "}";
}

TEST_F(TimingTest, ACallWaitingForTheHistoryOutlivesTheLastHolderOfItsConnection) {
  auto answer = std::make_shared<kit::Channel<int>>();
  auto port = history.port(true);
  port.currentSnapshot = [answer]() -> asio::awaitable<V3HistoryRuntimeSnapshot> {
    co_await answer->receive();  // the history runtime answers later
    V3HistoryRuntimeSnapshot snapshot;
    snapshot.activeUserID = kUserA;
    co_return snapshot;
  };
  auto runtime = std::make_shared<V3DrawTimingRuntime>(io.get_executor(), clock, dir.path(), port);
  std::weak_ptr<V3DrawTimingRuntime> gone = runtime;
  std::optional<V3DrawTimingConnection> connection = runtime->connection(kUserA);
  runtime.reset();
  auto snapshot = orv::test::spawn(io.get_executor(), connection->snapshot(clock.now()));
  clock.runUntilIdle();
  connection.reset();  // the last holder goes while the call waits
  EXPECT_FALSE(gone.expired());
  answer->trySend(1);
  clock.runUntilIdle();
  ASSERT_TRUE(snapshot->done);
  EXPECT_FALSE(snapshot->error);
  EXPECT_TRUE(gone.expired());
}

TEST_F(TimingTest, SettingsFilesLoadOnlyWhenEveryValueIsInRange) {
  struct Case {
    std::string text;
    bool loads;
  };
  const std::vector<Case> cases = {
      {settingsText(R"(,"sealSeconds":209)"), true},
      {settingsText(R"(,"sealSeconds":0)"), true},
      {settingsText(R"(,"sealSeconds":null)"), true},
      {settingsText(R"(,"sealSeconds":210)"), false},
      {settingsText(R"(,"sealSeconds":-1)"), false},
      {settingsText(R"(,"sealSeconds":"12")"), false},
      {settingsText(R"(,"sealSeconds":1.5)"), false},
      {settingsText(R"(,"minimumActualQuota":0)"), true},
      {settingsText(R"(,"minimumActualQuota":-0.01)"), false},
      {settingsText(R"(,"submissionDelayMilliseconds":10000)"), true},
      {settingsText(R"(,"submissionDelayMilliseconds":10001)"), false},
      {settingsText(R"(,"extra":"kept out")"), true},
      {settingsText("", R"(["18:56:30","19:28:30","19:29:30","05:59:30","06:58:00"])"), false},
      {settingsText("", R"(["18:56:30","19:28:30","19:29:30","06:00:00","06:00:00","06:30:00"])"), false},
      {settingsText("", R"(["18:56:30","19:28:30","19:29:30","05:59:30","06:58:00","06:59:00"])",
                    "11111111-2222-4333-8444-555555555555"),
       false},
      {R"({"schema":"v3.draw-timing.v2","userID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","dailyTimes":["18:56:30","19:28:30","19:29:30","05:59:30","06:58:00","06:59:00"],"soundEnabled":false})",
       false},
      {R"({"schema":"v3.draw-timing.v1","userID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","dailyTimes":["18:56:30","19:28:30","19:29:30","05:59:30","06:58:00","06:59:00"]})",
       false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    orv::test::TempDir fresh;
    boost::asio::io_context localIo;
    kit::VirtualClock localClock(localIo, kBeijing055930);
    auto runtime =
        std::make_shared<V3DrawTimingRuntime>(localIo.get_executor(), localClock, fresh.path(), history.port(true));
    const auto file = fresh.path() / "Users" / (kUserA.upperString() + ".json");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << c.text;
    try {
      const auto snapshot = await(localIo, runtime->snapshot(kUserA, kBeijing055930));
      EXPECT_TRUE(c.loads);
    } catch (const V3DrawTimingException& e) {
      EXPECT_FALSE(c.loads);
      EXPECT_EQ(e.error(), V3DrawTimingError::corruptSettings);
      EXPECT_EQ(e.message(), "时间设置文件损坏，已保留原文件，未覆盖。");
    }
  }
}

TEST_F(TimingTest, ADamagedFileIsNeverRewrittenAndRemovingItStartsAfresh) {
  const std::string damaged = settingsText(R"(,"sealSeconds":210)");
  writeSettings(damaged);
  auto runtime = makeRuntime();
  EXPECT_EQ(timingError(runtime->snapshot(kUserA, kBeijing055930)), V3DrawTimingError::corruptSettings);
  EXPECT_EQ(timingError(runtime->toggleSound(kUserA)), V3DrawTimingError::corruptSettings);
  EXPECT_EQ(timingError(runtime->saveSeal(kUserA, 12)), V3DrawTimingError::corruptSettings);
  EXPECT_EQ(readAll(settingsFile()), damaged);

  std::filesystem::remove(settingsFile());
  const auto snapshot = run(runtime->snapshot(kUserA, kBeijing055930));
  EXPECT_EQ(snapshot.dailyTimes, V3DrawTimingRuntime::defaultDailyTimes());
}

TEST_F(TimingTest, TimeTextsAreExactTwoDigitFields) {
  for (const std::string valid : {"00:00:00", "23:59:59", "06:58:00"}) {
    EXPECT_NO_THROW(V3DrawTimingRuntime::seconds(valid)) << valid;
  }
  EXPECT_EQ(V3DrawTimingRuntime::seconds("06:58:01"), 6 * 3600 + 58 * 60 + 1);
  for (const std::string invalid :
       {"6:00:00", "24:00:00", " 06:00:00", "06:00:00 ", "06:60:00", "06:00:60", "06:00", "06:00:00:00", "+6:00:00",
        "006:00:00", "", "０６:00:00"}) {
    try {
      (void)V3DrawTimingRuntime::seconds(invalid);
      ADD_FAILURE() << "accepted " << invalid;
    } catch (const V3DrawTimingException& e) {
      EXPECT_EQ(e.error(), V3DrawTimingError::invalidTime) << invalid;
    }
  }
}

TEST_F(TimingTest, WindowValidation) {
  using Times = std::vector<std::string>;
  struct Case {
    Times times;
    std::optional<V3DrawTimingError> error;
  };
  const std::vector<Case> cases = {
      {{"18:56:30", "19:28:30", "19:29:30", "05:59:30", "06:58:00", "06:59:00"}, std::nullopt},
      {{"19:29:30", "19:28:30", "18:56:30", "05:59:30", "06:58:00", "06:59:00"}, std::nullopt},
      {{"18:56:30", "19:28:30", "19:29:30", "", "", ""}, std::nullopt},
      {{"18:56:30", "19:28:30", "19:29:30", " \t", "06:58:00", ""}, std::nullopt},
      {{"18:56:30", "19:28:30", "19:29:30", "", "6:58:00", ""}, V3DrawTimingError::invalidTime},
      {{"18:56:30", "19:28:30", "19:29:30", "\n", "", ""}, V3DrawTimingError::invalidTime},
      {{"18:56:30", "19:28:30", "19:29:30", "06:00:00", "06:00:00", "06:30:00"}, V3DrawTimingError::invalidWindowOrder},
      {{"18:56:30", "19:28:30", "19:29:30", "23:00:00", "23:30:00", "00:30:00"}, V3DrawTimingError::invalidWindowOrder},
      {{"18:56:30", "19:28:30", "19:29:30", "05:59:30", "06:58:00"}, V3DrawTimingError::invalidTime},
      {{"1:56:30", "19:28:30", "19:29:30", "05:59:30", "06:58:00", "06:59:00"}, V3DrawTimingError::invalidTime},
  };
  for (const auto& c : cases) {
    std::optional<V3DrawTimingError> got;
    try {
      V3DrawTimingRuntime::validateWindows(c.times);
    } catch (const V3DrawTimingException& e) {
      got = e.error();
    }
    EXPECT_EQ(got, c.error) << ::testing::PrintToString(c.times);
  }
}

TEST_F(TimingTest, OfficialPhaseCountsElapsedSecondsBeforeTheNextResume) {
  const kit::Instant resume = *schedule().nextResume(kBeijing055930);
  const std::vector<std::pair<double, std::string>> cases = {
      {2191, "正常"}, {2190, "平台停盘"}, {271, "平台停盘"}, {270, "平台预热"}, {211, "平台预热"}, {210, "正常"},
  };
  for (const auto& [before, phase] : cases) {
    EXPECT_EQ(V3DrawTimingRuntime::officialPhase(resume.plus(-before)), phase) << before;
  }
}

TEST_F(TimingTest, MarketPhaseFollowsTheSoftwareWindowInBeijingTime) {
  const std::vector<std::string> times = V3DrawTimingRuntime::defaultDailyTimes();
  // kBeijing055930 is 05:59:30 in Beijing.
  const std::vector<std::pair<double, std::string>> cases = {
      {-1, "正常"},          {0, "平台停盘"},                  {(6 * 3600 + 57 * 60 + 59) - (5 * 3600 + 59 * 60 + 30), "平台停盘"},
      {58 * 60 + 30, "平台预热"}, {58 * 60 + 30 + 59, "平台预热"}, {59 * 60 + 30, "正常"},
  };
  for (const auto& [offset, phase] : cases) {
    EXPECT_EQ(V3DrawTimingRuntime::marketPhase(times, kBeijing055930.plus(offset)), phase) << offset;
  }
  // Accounting reads one second back while the phase is not normal.
  EXPECT_EQ(V3DrawTimingRuntime::accountingPhase(times, kBeijing055930), "正常");
  EXPECT_EQ(V3DrawTimingRuntime::accountingPhase(times, kBeijing055930.plus(1)), "平台停盘");
  EXPECT_EQ(V3DrawTimingRuntime::accountingPhase(times, kBeijing055930.plus(58 * 60 + 30)), "平台停盘");
}

TEST_F(TimingTest, OfficialStopWinsAndBadTimesGiveTheConfigurationText) {
  const kit::Instant resume = *schedule().nextResume(kBeijing055930);
  const kit::Instant officialStop = resume.plus(-1000);
  std::vector<std::string> times = V3DrawTimingRuntime::defaultDailyTimes();
  EXPECT_EQ(V3DrawTimingRuntime::marketPhase(times, officialStop), "平台停盘");

  std::vector<std::string> cleared = times;
  cleared[3] = " ";
  EXPECT_EQ(V3DrawTimingRuntime::marketPhase(cleared, kBeijing055930), "正常");
  EXPECT_EQ(V3DrawTimingRuntime::marketPhase(cleared, officialStop), "平台停盘");

  std::vector<std::string> badOfficial = times;
  badOfficial[0] = "1:00:00";
  EXPECT_EQ(V3DrawTimingRuntime::marketPhase(badOfficial, officialStop), "时间配置异常");
  badOfficial[3] = "";
  EXPECT_EQ(V3DrawTimingRuntime::marketPhase(badOfficial, officialStop), "平台停盘");
  EXPECT_EQ(V3DrawTimingRuntime::marketPhase({"18:56:30", "19:28:30", "19:29:30", "05:59:30", "06:58:00"},
                                             kBeijing055930),
            "时间配置异常");
}

TEST_F(TimingTest, AUserWithoutAFileSeesTheDefaultsAndNothingIsWritten) {
  auto runtime = makeRuntime();
  const auto snapshot = run(runtime->snapshot(kUserA, kBeijing055930));
  EXPECT_EQ(snapshot.marketPhase, "平台停盘");  // 05:59:30 Beijing time
  EXPECT_EQ(snapshot.dailyTimes, V3DrawTimingRuntime::defaultDailyTimes());
  EXPECT_EQ(snapshot.sealSeconds, 36);
  EXPECT_EQ(snapshot.minimumActualQuota, foundation::DecimalAmount(kit::Decimal(1000)));
  EXPECT_EQ(snapshot.submissionDelayMilliseconds, 1000);
  EXPECT_FALSE(snapshot.soundEnabled);
  EXPECT_EQ(snapshot.officialPhase, "awaitingAnchor");
  EXPECT_EQ(snapshot.calibrationMessage, "未校准，等待历史库最新一期或按期号校准");
  EXPECT_FALSE(snapshot.currentPeriod);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Users"));
}

TEST_F(TimingTest, TheSoftwareStopSwitchOffShowsTheOfficialPhase) {
  auto runtime = std::make_shared<V3DrawTimingRuntime>(
      io.get_executor(), clock, dir.path(), history.port(true),
      [](kit::Uuid) -> asio::awaitable<bool> { co_return false; });
  EXPECT_EQ(run(runtime->snapshot(kUserA, kBeijing055930)).marketPhase, "正常");
}

TEST_F(TimingTest, CommandsWriteOneSortedDocumentWithPrivatePermissions) {
  auto runtime = makeRuntime();
  run(runtime->toggleSound(kUserA));
  run(runtime->saveDistribution(kUserA, 20, kit::Decimal::fromText("1000.50"), 250));
  run(runtime->saveWindow(kUserA, 1, {"", "", ""}));

  const std::string text = readAll(settingsFile());
  EXPECT_EQ(text, R"({"dailyTimes":["18:56:30","19:28:30","19:29:30","","",""],"minimumActualQuota":1000.50,)"
                  R"("schema":"v3.draw-timing.v1","sealSeconds":20,"soundEnabled":true,)"
                  R"("submissionDelayMilliseconds":250,"userID":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})");
  struct stat file {};
  ASSERT_EQ(::stat(settingsFile().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  struct stat folder {};
  ASSERT_EQ(::stat(settingsFile().parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // A fresh runtime reads back what was written, the quota's digits included.
  boost::asio::io_context otherIo;
  auto reread = std::make_shared<V3DrawTimingRuntime>(otherIo.get_executor(), clock, dir.path(), history.port(true));
  const auto snapshot = await(otherIo, reread->snapshot(kUserA, kBeijing055930));
  EXPECT_EQ(kit::json::write(kit::json::Value(snapshot.minimumActualQuota.value())), "1000.50");
  EXPECT_EQ(snapshot.sealSeconds, 20);
  EXPECT_TRUE(snapshot.soundEnabled);
  EXPECT_EQ(snapshot.marketPhase, "正常");  // the window is cleared
}

TEST_F(TimingTest, CommandChecks) {
  auto runtime = makeRuntime();
  EXPECT_EQ(timingError(runtime->saveWindow(kUserA, 0, {"05:59:30", "06:58:00", "06:59:00"})),
            V3DrawTimingError::invalidTime);
  EXPECT_EQ(timingError(runtime->saveWindow(kUserA, 1, {"05:59:30", "06:58:00"})), V3DrawTimingError::invalidTime);
  EXPECT_EQ(timingError(runtime->saveWindow(kUserA, 1, {"06:58:00", "05:59:30", "06:59:00"})),
            V3DrawTimingError::invalidWindowOrder);
  EXPECT_EQ(timingError(runtime->saveSeal(kUserA, -1)), V3DrawTimingError::invalidSeal);
  EXPECT_EQ(timingError(runtime->saveSeal(kUserA, 210)), V3DrawTimingError::invalidSeal);
  EXPECT_EQ(timingError(runtime->saveDistribution(kUserA, 0, kit::Decimal(1), 0)), V3DrawTimingError::invalidDistribution);
  EXPECT_EQ(timingError(runtime->saveDistribution(kUserA, 20, kit::Decimal(1), 10001)),
            V3DrawTimingError::invalidDistribution);
  EXPECT_EQ(timingError(runtime->saveDistribution(kUserA, 20, kit::Decimal::fromText("-0.1"), 0)),
            V3DrawTimingError::invalidDistribution);
  EXPECT_EQ(timingError(runtime->saveDistribution(kUserA, 20, kit::Decimal::nan(), 0)),
            V3DrawTimingError::invalidDistribution);
  EXPECT_FALSE(std::filesystem::exists(settingsFile()));

  run(runtime->saveSeal(kUserA, 0));
  EXPECT_EQ(run(runtime->snapshot(kUserA, kBeijing055930)).sealSeconds, 0);
  run(runtime->saveDistribution(kUserA, 209, kit::Decimal(0), 10000));
}

TEST_F(TimingTest, OnlyTheActiveUserIsAnswered) {
  auto runtime = makeRuntime();
  const V3DrawTimingConnection portA = runtime->connection(kUserA);
  const V3DrawTimingConnection portB = runtime->connection(kUserB);
  EXPECT_EQ(timingError(portB.snapshot(kBeijing055930)), V3DrawTimingError::unavailable);
  EXPECT_EQ(timingError(portB.toggleSound()), V3DrawTimingError::unavailable);
  EXPECT_FALSE(std::filesystem::exists(settingsFile(kUserB)));
  history.activeUser.reset();
  EXPECT_EQ(timingError(portA.snapshot(kBeijing055930)), V3DrawTimingError::unavailable);
  history.activeUser = kUserB;
  EXPECT_NO_THROW(run(portB.snapshot(kBeijing055930)));

  const V3DrawTimingConnection& off = V3DrawTimingConnection::disconnected();
  EXPECT_FALSE(off.isConnected);
  EXPECT_EQ(timingError(off.snapshot(kBeijing055930)), V3DrawTimingError::unavailable);
  EXPECT_EQ(timingError(off.saveDistribution(20, kit::Decimal(1), 1)), V3DrawTimingError::unavailable);

  auto partial = V3DrawTimingConnection::make(portA.snapshot, portA.saveAnchor, portA.saveWindow, portA.saveSeal,
                                              portA.toggleSound);
  history.activeUser = kUserA;
  EXPECT_TRUE(partial.isConnected);
  EXPECT_EQ(timingError(partial.calibratePeriod("1000")), V3DrawTimingError::unavailable);
  EXPECT_NO_THROW(run(partial.snapshot(kBeijing055930)));
}

TEST_F(TimingTest, TheNewestRecordAnchorsTheClockAndAnOffGridRecordHoldsTheMessage) {
  const kit::Instant x = slotAtOrBefore(kBeijing055930);
  history.records = {historyRecord(1000, x.plus(30))};
  auto runtime = makeRuntime();
  auto snapshot = run(runtime->snapshot(kUserA, kBeijing055930));
  EXPECT_EQ(snapshot.calibrationMessage, "开奖记录时间未对齐官方开奖槽，等待校验");
  EXPECT_FALSE(snapshot.currentPeriod);
  EXPECT_FALSE(snapshot.scheduledOpenAt);

  history.records = {historyRecord(1000, x)};
  snapshot = run(runtime->snapshot(kUserA, kBeijing055930));
  EXPECT_EQ(snapshot.calibrationMessage, "已按历史库最新一期自动校准，开奖时钟运行中");
  EXPECT_EQ(snapshot.anchorPeriod, "1000");
  EXPECT_EQ(snapshot.anchorOpenAt, x);
  EXPECT_EQ(snapshot.officialPhase, "running");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "official-clock.json"));

  // The same record again leaves the clock alone: a removed clock file stays removed.
  std::filesystem::remove(dir.path() / "official-clock.json");
  run(runtime->snapshot(kUserA, kBeijing055930));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "official-clock.json"));
}

TEST_F(TimingTest, SaveAnchorChecksAgainstTheNewestRecord) {
  const kit::Instant x = slotsAfter(slotAtOrBefore(kBeijing055930), -5);
  history.records = {historyRecord(1000, x)};
  auto runtime = makeRuntime();
  const kit::Instant now = kBeijing055930;
  const kit::Instant twoLater = slotsAfter(x, 2);
  EXPECT_EQ(timingError(runtime->saveAnchor(kUserA, "1003", twoLater, now)), V3DrawTimingError::anchorConflict);
  for (const std::string bad : {"0", "-5", "", "1002 ", " 1002", "1e3", "１００２", "99999999999999999999"}) {
    EXPECT_EQ(timingError(runtime->saveAnchor(kUserA, bad, twoLater, now)), V3DrawTimingError::invalidPeriod) << bad;
  }
  EXPECT_EQ(timingError(runtime->saveAnchor(kUserA, "1002", twoLater.plus(1), now)), V3DrawTimingError::invalidSlot);
  const kit::Instant future = slotsAfter(slotAtOrBefore(now), 1);
  EXPECT_EQ(timingError(runtime->saveAnchor(kUserA, "1007", future, now)), V3DrawTimingError::futureAnchor);

  run(runtime->saveAnchor(kUserA, "+01002", twoLater, now));
  const auto snapshot = run(runtime->snapshot(kUserA, now));
  EXPECT_EQ(snapshot.anchorPeriod, "1002");
  EXPECT_EQ(snapshot.anchorOpenAt, twoLater);
  EXPECT_EQ(snapshot.currentPeriod, "1006");  // open for betting: drawn at the next slot
}

TEST_F(TimingTest, SaveAnchorWithAnEmptyHistoryAndAtNow) {
  auto runtime = makeRuntime();
  const kit::Instant slot = slotAtOrBefore(kBeijing055930);
  run(runtime->saveAnchor(kUserA, "42", slot, slot));
  EXPECT_EQ(run(runtime->snapshot(kUserA, slot)).anchorPeriod, "42");
}

TEST_F(TimingTest, CalibratePeriodReadsTheOpenTimeFromTheHistory) {
  const kit::Instant x = slotsAfter(slotAtOrBefore(kBeijing055930), -5);
  history.records = {historyRecord(998, slotsAfter(x, -2)), historyRecord(999, slotsAfter(x, -1)),
                     historyRecord(1000, x)};
  for (const bool withRange : {true, false}) {
    SCOPED_TRACE(withRange);
    orv::test::TempDir fresh;
    auto runtime =
        std::make_shared<V3DrawTimingRuntime>(io.get_executor(), clock, fresh.path(), history.port(withRange));
    if (withRange) {
      run(runtime->calibratePeriod(kUserA, "999", kBeijing055930));
      EXPECT_EQ(run(runtime->snapshot(kUserA, kBeijing055930)).anchorPeriod, "999");
    } else {
      EXPECT_EQ(timingError(runtime->calibratePeriod(kUserA, "999", kBeijing055930)),
                V3DrawTimingError::periodNotInHistory);
      run(runtime->calibratePeriod(kUserA, "1000", kBeijing055930));
    }
    EXPECT_EQ(timingError(runtime->calibratePeriod(kUserA, "5", kBeijing055930)), V3DrawTimingError::periodNotInHistory);
    EXPECT_EQ(timingError(runtime->calibratePeriod(kUserA, "abc", kBeijing055930)), V3DrawTimingError::invalidPeriod);
  }
}

TEST_F(TimingTest, ADamagedClockFileStopsConstruction) {
  std::ofstream(dir.path() / "official-clock.json") << "{}";
  EXPECT_ANY_THROW(makeRuntime());
}

// ---- Manual draw entry ----------------------------------------------------------------------------

foundation::Orvane28ManualDrawEntry manualEntry(std::vector<std::int64_t> typed,
                                                std::optional<std::vector<std::int64_t>> official = std::nullopt,
                                                std::string period = "1001") {
  foundation::Orvane28ManualDrawEntry entry;
  entry.original = {period, kBeijing055930, std::move(typed)};
  entry.submittedAt = kBeijing055930;
  if (official) entry.official = foundation::Orvane28DrawResult{period, kBeijing055930.plus(210), *official};
  return entry;
}

TEST(ManualDrawRecordTest, LabelsFollowTheEffectiveBalls) {
  struct Case {
    std::vector<std::int64_t> balls;
    int sum;
    std::string size, parity, extreme, combo;
    bool leopard;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0}, 0, "小", "双", "极小", "小双", true},  {{9, 9, 9}, 27, "大", "单", "极大", "大单", true},
      {{1, 2, 2}, 5, "小", "单", "极小", "小单", false}, {{1, 2, 3}, 6, "小", "双", "普通", "小双", false},
      {{9, 9, 3}, 21, "大", "单", "普通", "大单", false}, {{9, 9, 4}, 22, "大", "双", "极大", "大双", false},
      {{4, 4, 5}, 13, "小", "单", "普通", "小单和", false}, {{4, 5, 5}, 14, "大", "双", "普通", "大双和", false},
      {{4, 4, 4}, 12, "小", "双", "普通", "小双", true},  {{5, 5, 5}, 15, "大", "单", "普通", "大单", true},
  };
  for (const auto& c : cases) {
    const auto record = manualHistoryRecord(manualEntry(c.balls));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sum, c.sum);
    EXPECT_EQ(record->size, c.size);
    EXPECT_EQ(record->parity, c.parity);
    EXPECT_EQ(record->extreme, c.extreme);
    EXPECT_EQ(record->combo, c.combo);
    EXPECT_EQ(record->isLeopard, c.leopard);
    EXPECT_TRUE(record->raw20.empty());
    EXPECT_EQ(record->source, "manual-pending");
    EXPECT_EQ(record->period, 1001);
  }
}

TEST(ManualDrawRecordTest, SourceComparesOnlyTheBallsAndBrokenEntriesGiveNoRecord) {
  const auto verified = manualHistoryRecord(manualEntry({1, 2, 3}, std::vector<std::int64_t>{1, 2, 3}));
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->source, "manual-verified");
  EXPECT_EQ(verified->openAt, kBeijing055930.plus(210));  // the official result's time
  const auto corrected = manualHistoryRecord(manualEntry({1, 2, 3}, std::vector<std::int64_t>{7, 8, 9}));
  ASSERT_TRUE(corrected);
  EXPECT_EQ(corrected->source, "manual-corrected");
  EXPECT_EQ(corrected->ball1, 7);
  EXPECT_EQ(corrected->bizDay, Orvane2BizDay::string(kBeijing055930.plus(210)));

  EXPECT_FALSE(manualHistoryRecord(manualEntry({1, 2})));
  EXPECT_FALSE(manualHistoryRecord(manualEntry({})));
  EXPECT_FALSE(manualHistoryRecord(manualEntry({1, 2, 3, 4})));
  EXPECT_FALSE(manualHistoryRecord(manualEntry({1, 2, 10})));
  EXPECT_FALSE(manualHistoryRecord(manualEntry({1, 2, 3}, std::nullopt, "10a1")));
  EXPECT_FALSE(manualHistoryRecord(manualEntry({1, 2, 3}, std::nullopt, "")));
  EXPECT_FALSE(manualHistoryRecord(manualEntry({1, 2, 3}, std::vector<std::int64_t>{1, 2})));
}

TEST(ManualDrawFailureTest, MessagesAndEquality) {
  EXPECT_EQ(V3ManualDrawException(V3ManualDrawFailure::noPendingDraw).message(),
            "已到开奖时间的期数已有结果，暂无需手动开奖");
  EXPECT_EQ(V3ManualDrawException(V3ManualDrawFailure::invalidBalls).message(), "Q1、Q2、Q3各填写一个0到9的整数");
  EXPECT_NE(V3ManualDrawFailure::noPendingDraw, V3ManualDrawFailure::unavailable);
}

class ManualTargetTest : public TimingTest {
 protected:
  // The most recent slot draws 1002; 1000 was drawn two slots before it.
  void SetUp() override {
    latestSlot = slotAtOrBefore(kBeijing055930);
    history.records = {historyRecord(1000, slotsAfter(latestSlot, -2))};
    runtime = makeRuntime();
    run(runtime->saveAnchor(kUserA, "1002", latestSlot, kBeijing055930));
  }

  std::optional<V3ManualDrawTarget> target() { return run(runtime->manualDrawTarget(kUserA, kBeijing055930)); }

  kit::Instant latestSlot;
  std::shared_ptr<V3DrawTimingRuntime> runtime;
};

TEST_F(ManualTargetTest, ThePeriodAfterTheNewestRecordIsDue) {
  EXPECT_EQ(target(), (V3ManualDrawTarget{1001, slotsAfter(latestSlot, -1)}));

  history.records.push_back(historyRecord(1002, latestSlot));  // up to date
  EXPECT_EQ(target(), std::nullopt);
  history.records.push_back(historyRecord(1003, slotsAfter(latestSlot, 1)));  // ahead of the clock
  EXPECT_EQ(target(), std::nullopt);
}

TEST_F(ManualTargetTest, ADueDrawThatTheHistoryHoldsIsNotOffered) {
  // The history runtime's newest record can lag what a range read finds.
  auto port = history.port(true);
  auto stale = std::make_shared<std::vector<V3HistoryRecord>>(history.records);
  history.records.insert(history.records.begin(), historyRecord(1001, slotsAfter(latestSlot, -1)));
  V3HistoryRuntimeConnection lagging = port;
  lagging.currentSnapshot = [stale]() -> asio::awaitable<V3HistoryRuntimeSnapshot> {
    V3HistoryRuntimeSnapshot snapshot;
    snapshot.activeUserID = kUserA;
    snapshot.latestRecord = stale->back();
    co_return snapshot;
  };
  orv::test::TempDir fresh;
  auto other = std::make_shared<V3DrawTimingRuntime>(io.get_executor(), clock, fresh.path(), lagging);
  run(other->saveAnchor(kUserA, "1002", latestSlot, kBeijing055930));
  EXPECT_EQ(run(other->manualDrawTarget(kUserA, kBeijing055930)), std::nullopt);

  // Without a range read only the newest record is consulted.
  lagging.periodRange = nullptr;
  orv::test::TempDir fresh2;
  auto newestOnly = std::make_shared<V3DrawTimingRuntime>(io.get_executor(), clock, fresh2.path(), lagging);
  run(newestOnly->saveAnchor(kUserA, "1002", latestSlot, kBeijing055930));
  EXPECT_EQ(run(newestOnly->manualDrawTarget(kUserA, kBeijing055930)),
            (V3ManualDrawTarget{1001, slotsAfter(latestSlot, -1)}));
}

TEST_F(ManualTargetTest, TheBindingAnswersThroughTheLatestRuntime) {
  V3ManualDrawClockBinding binding;
  try {
    (void)run(binding.target(kUserA, kBeijing055930));
    ADD_FAILURE();
  } catch (const V3ManualDrawException& e) {
    EXPECT_EQ(e.failure(), V3ManualDrawFailure::unavailable);
  }
  orv::test::TempDir fresh;
  auto unanchored = std::make_shared<V3DrawTimingRuntime>(io.get_executor(), clock, fresh.path(),
                                                          V3HistoryRuntimeConnection::disconnected());
  binding.connect(unanchored);
  EXPECT_THROW(run(binding.target(kUserA, kBeijing055930)), V3DrawTimingException);  // no active user
  binding.connect(runtime);
  EXPECT_EQ(run(binding.target(kUserA, kBeijing055930)), (V3ManualDrawTarget{1001, slotsAfter(latestSlot, -1)}));

  history.activeUser = kUserB;
  EXPECT_THROW(run(binding.target(kUserA, kBeijing055930)), V3DrawTimingException);
}

}  // namespace
}  // namespace orv::history
