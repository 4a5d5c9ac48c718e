#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"
#include "V3HistoryRuntimeTestPeer.h"
#include "history/Orvane2BundledHistorySeedInstaller.h"
#include "history/Orvane2HistoryStore.h"
#include "history/Orvane2TwoLayerStore.h"
#include "history/V3HistoryRuntime.h"
#include "kit/Base64.h"
#include "kit/VirtualClock.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"

namespace orv::history {

namespace {

using test::await;
using RtMode = V3HistoryCollectionNetworkMode;
using RtPhase = V3HistoryRuntimePhase;
using RtDriver = V3HistoryRuntimeEngineDriver;
using RtSeverity = V3HistoryRuntimeErrorSeverity;

RtDriver::Snapshot engineState(RtDriver::Status status, std::int64_t base = 0, std::int64_t temp = 0) {
  RtDriver::Snapshot snapshot;
  snapshot.status = std::move(status);
  snapshot.baseCount = base;
  snapshot.temporaryCount = temp;
  return snapshot;
}

const kit::Uuid kRtUser = *kit::Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const kit::Uuid kRtOther = *kit::Uuid::parse("11111111-2222-4333-8444-555555555555");
const kit::Uuid kNodeA = *kit::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const kit::Uuid kNodeB = *kit::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
const kit::Uuid kNodeX = *kit::Uuid::parse("eeeeeeee-0000-4000-8000-000000000009");

V3HistoryRecord recordWith(std::int64_t period, std::string source) {
  V3HistoryRecord record;
  record.period = period;
  record.source = std::move(source);
  return record;
}

V3HistoryProxyEndpoint node(kit::Uuid id, bool dedicated = true) {
  return V3HistoryProxyEndpoint{id, "node", V3HistoryProxyKind::socks5, "127.0.0.1", 1080, std::nullopt, dedicated};
}

template <class Failure, class Op>
std::optional<Failure> failureOf(Op&& op) {
  try {
    op();
  } catch (const V3HistoryRuntimeException& e) {
    if constexpr (std::is_same_v<Failure, V3HistoryRuntimeFailure>) return e.failure();
  } catch (const V3ManualDrawException& e) {
    if constexpr (std::is_same_v<Failure, V3ManualDrawFailure>) return e.failure();
  }
  return std::nullopt;
}

// A selection store that counts its saves and can be made to fail them.
class CountingSelections final : public V3HistorySelectionStoring {
 public:
  explicit CountingSelections(std::shared_ptr<V3HistorySelectionStoring> inner) : inner_(std::move(inner)) {}
  asio::awaitable<std::optional<V3HistoryNetworkSelection>> selection(kit::Uuid user) override {
    co_return co_await inner_->selection(user);
  }
  asio::awaitable<void> save(V3HistoryNetworkSelection selection, kit::Uuid user) override {
    ++saves;
    if (failSaves) throw std::runtime_error("disk full");
    co_await inner_->save(std::move(selection), user);
  }
  int saves = 0;
  bool failSaves = false;

 private:
  std::shared_ptr<V3HistorySelectionStoring> inner_;
};

// The two stores read as one, with reads that fail on demand.
class FailingReadable final : public Orvane2HistoryReadable {
 public:
  explicit FailingReadable(std::shared_ptr<Orvane2HistoryReadable> inner) : inner_(std::move(inner)) {}
  asio::awaitable<std::optional<Orvane2HistoryRecord>> record(std::int64_t p) override { return inner_->record(p); }
  asio::awaitable<std::vector<Orvane2HistoryRecord>> latest(std::int64_t n) override {
    if (failLatest) throw Orvane2HistoryStoreError::sql("disk I/O error");
    return inner_->latest(n);
  }
  asio::awaitable<std::vector<Orvane2HistoryRecord>> records(std::int64_t f, std::int64_t t) override {
    return inner_->records(f, t);
  }
  asio::awaitable<std::vector<Orvane2HistoryRecord>> recordsByBizDay(std::string day) override {
    if (++dayReads == failDayRead) throw Orvane2HistoryStoreError::sql("disk I/O error");
    return inner_->recordsByBizDay(std::move(day));
  }
  asio::awaitable<std::optional<std::int64_t>> minPeriod() override { return inner_->minPeriod(); }
  asio::awaitable<std::optional<std::int64_t>> maxPeriod() override { return inner_->maxPeriod(); }
  asio::awaitable<bool> isKnownAbsent(std::int64_t p) override { return inner_->isKnownAbsent(p); }
  asio::awaitable<std::vector<std::int64_t>> missingPeriods(std::int64_t f, std::int64_t t) override {
    return inner_->missingPeriods(f, t);
  }
  asio::awaitable<std::optional<std::int64_t>> completeTopFloor() override { return inner_->completeTopFloor(); }

  bool failLatest = false;
  int failDayRead = 0;
  int dayReads = 0;

 private:
  std::shared_ptr<Orvane2HistoryReadable> inner_;
};

struct FakeDriver {
  int starts = 0, stops = 0, acknowledgements = 0;
  V3HistoryRuntimeEngineDriver driver() {
    V3HistoryRuntimeEngineDriver d;
    d.newDraws = [] { return std::shared_ptr<kit::Channel<V3HistoryRecord>>(); };
    d.start = [this]() -> asio::awaitable<void> { ++starts; co_return; };
    d.stop = [this]() -> asio::awaitable<void> { ++stops; co_return; };
    d.acknowledgeError = [this]() -> asio::awaitable<void> { ++acknowledgements; co_return; };
    d.currentSnapshot = []() -> asio::awaitable<RtDriver::Snapshot> { co_return engineState(RtDriver::NotStarted{}); };
    return d;
  }
};

// The draw clock's side of manual entry: a due period and the entries it holds.
struct FakeManualPort {
  std::optional<V3ManualDrawTarget> target;
  foundation::Orvane28OfficialDrawPublishOutcome outcome = foundation::Orvane28OfficialDrawPublishOutcome::accepted;
  std::vector<foundation::Orvane28ManualDrawEntry> entries;
  std::vector<foundation::Orvane28DrawResult> submitted;
  kit::Instant submittedAt = kit::Instant::fromSecondsSince1970(1748901600.0);
  std::function<asio::awaitable<void>()> beforeEntries;  // lets a test hold an entries read

  V3ManualDrawPort port() {
    V3ManualDrawPort p;
    p.clockTarget = [this](kit::Uuid) -> asio::awaitable<std::optional<V3ManualDrawTarget>> { co_return target; };
    p.submit = [this](foundation::Orvane28DrawResult result)
        -> asio::awaitable<foundation::Orvane28OfficialDrawPublishOutcome> {
      submitted.push_back(result);
      if (outcome == foundation::Orvane28OfficialDrawPublishOutcome::accepted) {
        entries.push_back({result, submittedAt, std::nullopt, std::nullopt});
      }
      co_return outcome;
    };
    p.entries = [this]() -> asio::awaitable<std::vector<foundation::Orvane28ManualDrawEntry>> {
      if (beforeEntries) {
        auto hold = std::move(beforeEntries);
        co_await hold();
      }
      co_return entries;
    };
    return p;
  }
};

class HistoryRuntimeTest : public ::testing::Test {
 protected:
  HistoryRuntimeTest() {
    fileStore = std::make_shared<V3HistoryFileSelectionStore>(io.get_executor(), dir.path() / "history-selection.json");
    selections = std::make_shared<CountingSelections>(fileStore);
  }

  V3HistoryRuntimeDependencies dependencies(bool withManualPort = true) {
    V3HistoryRuntimeDependencies deps;
    deps.proxyNodes = [this](kit::Uuid) -> asio::awaitable<std::vector<V3HistoryProxyEndpoint>> {
      if (failProxyNodes) throw std::runtime_error("catalogue unavailable");
      co_return nodes;
    };
    deps.proxyCredential = [](kit::Uuid, V3HistoryProxyEndpoint) -> asio::awaitable<V3HistoryProxyCredential> {
      throw V3HistoryRuntimeException(V3HistoryRuntimeFailure::invalidProxy);
      co_return V3HistoryProxyCredential{};
    };
    deps.publishOfficialDraw = [this](V3HistoryRecord record) -> asio::awaitable<V3HistoryOfficialDrawPublishOutcome> {
      published.push_back(record);
      co_return V3HistoryOfficialDrawPublishOutcome::accepted;
    };
    if (withManualPort) deps.manualDraw = manual.port();
    V3HistoryRuntimeValidationHooks hooks;
    hooks.now = [this] { return hookNow; };
    deps.validationHooks = hooks;
    return deps;
  }

  std::shared_ptr<V3HistoryRuntime> make(bool withManualPort = true) {
    return V3HistoryRuntime::create(io.get_executor(), io.get_executor(), clock, root(), selections,
                                    dependencies(withManualPort));
  }
  V3HistoryRuntimeTestPeer peer() {
    if (!runtime) runtime = make();
    return V3HistoryRuntimeTestPeer(runtime);
  }
  std::filesystem::path root() const { return dir.path() / "History"; }

  void storeDraws(std::int64_t from, std::int64_t to, bool temporary = false) {
    auto p = peer();
    await(io, (temporary ? p.temp() : p.base())->insert(test::drawRecords(from, to)));
  }
  void activate(kit::Uuid user = kRtUser) {
    peer();
    await(io, runtime->activateUser(user));
  }
  // Runs an operation while a sleeper of the clock is pending (io.run() would wait for it).
  template <class T>
  T awaitIdle(asio::awaitable<T> op) {
    return orv::test::runUntilIdle(io, clock, std::move(op));
  }
  V3HistoryRuntimeSnapshot snapshot() {
    peer();
    return await(io, runtime->currentSnapshot());
  }

  orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  kit::Instant hookNow = kit::Instant::fromSecondsSince1970(1749549600.0);  // 2025-06-10 03:00 Vancouver (PDT)
  std::shared_ptr<V3HistoryFileSelectionStore> fileStore;
  std::shared_ptr<CountingSelections> selections;
  std::vector<V3HistoryProxyEndpoint> nodes;
  bool failProxyNodes = false;
  std::vector<V3HistoryRecord> published;
  FakeManualPort manual;
  std::shared_ptr<V3HistoryRuntime> runtime;
};

// ---- construction and the generation guard ----

TEST_F(HistoryRuntimeTest, ConstructionMakesAPrivateFolderAndEmptyStoresWithoutASeed) {
  auto p = peer();
  EXPECT_EQ(orv::test::modeOf(root()), 0700u);
  EXPECT_TRUE(std::filesystem::exists(root() / "history.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(root() / "history-temp.sqlite"));
  const auto loaded = await(io, p.loadCountsAndLatest());
  EXPECT_EQ(loaded.latest, std::nullopt);
  EXPECT_EQ(loaded.baseCount, 0);
  EXPECT_EQ(loaded.temporaryCount, 0);
  EXPECT_EQ(p.phase(), RtPhase{});
  EXPECT_NE(make()->connectionScopeID(), runtime->connectionScopeID());
}

TEST_F(HistoryRuntimeTest, AnExistingHistoryIsOpenedAndAMissingSeedFailsOnlyWithoutOne) {
  const auto missingSeed = dir.path() / "no-seed.sqlite";
  EXPECT_THROW(V3HistoryRuntime::create(io.get_executor(), io.get_executor(), clock, root(), selections,
                                        dependencies(), missingSeed),
               Orvane2BundledHistorySeedError);
  storeDraws(1000, 1002);
  runtime.reset();
  auto reopened = V3HistoryRuntime::create(io.get_executor(), io.get_executor(), clock, root(), selections,
                                           dependencies(), missingSeed);
  EXPECT_EQ(await(io, reopened->latest(10)).size(), 3u);
}

TEST_F(HistoryRuntimeTest, TheCurrencyCheckNeedsTheUserAndTheGeneration) {
  auto p = peer();
  EXPECT_EQ(failureOf<V3HistoryRuntimeFailure>([&] { p.ensureCurrent(kRtUser, p.generation()); }),
            V3HistoryRuntimeFailure::superseded);
  activate();
  const auto stamp = p.generation();
  EXPECT_NO_THROW(p.ensureCurrent(kRtUser, stamp));
  p.advanceGeneration();
  EXPECT_EQ(failureOf<V3HistoryRuntimeFailure>([&] { p.ensureCurrent(kRtUser, stamp); }),
            V3HistoryRuntimeFailure::superseded);
}

// ---- snapshots ----

TEST_F(HistoryRuntimeTest, AStreamStartsWithTheStateAtRegistrationAndKeepsOnlyTheNewest) {
  auto p = peer();
  auto stream = runtime->snapshotStream();
  io.restart();
  io.run();
  auto first = stream.tryNext();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->phase, RtPhase{});
  EXPECT_EQ(stream.tryNext(), std::nullopt);

  for (std::int64_t period : {1, 2, 3}) {
    p.setLatest(recordWith(1000 + period, "live"));
    p.publish();
  }
  const auto newest = stream.tryNext();
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->latestRecord->period, 1003);
  EXPECT_EQ(stream.tryNext(), std::nullopt);

  stream.end();
  io.restart();
  io.run();
  EXPECT_EQ(p.subscriberCount(), 0u);
}

TEST_F(HistoryRuntimeTest, AStreamEndedBeforeRegistrationIsNotRegisteredAndTheRuntimeEndsStreamsWhenItGoes) {
  auto p = peer();
  {
    auto early = runtime->snapshotStream();
  }
  io.restart();
  io.run();
  EXPECT_EQ(p.subscriberCount(), 0u);

  auto stream = runtime->snapshotStream();
  io.restart();
  io.run();
  EXPECT_EQ(p.subscriberCount(), 1u);
  EXPECT_TRUE(stream.tryNext());
  p.rt.reset();
  runtime.reset();
  EXPECT_EQ(await(io, stream.next()), std::nullopt);
}

TEST_F(HistoryRuntimeTest, ManualLatestRecordsShapeTheShownSourceAndSuccessTime) {
  auto p = peer();
  activate();
  auto d = FakeDriver{};
  p.installEngine(d.driver());
  auto running = engineState(RtDriver::Running{});
  running.lastSource = "live";
  running.lastSuccessAt = kit::Instant{100};
  p.apply(running);

  struct Case {
    const char* source;
    const char* shownSource;
    double successAt;
  };
  manual.entries = {{{"1005", kit::Instant{50}, {1, 2, 3}}, kit::Instant{60}, std::nullopt, std::nullopt}};
  await(io, runtime->activateUser(kRtUser));  // loads the manual draws: success time 60
  for (const Case& c : {Case{"manual-pending", "手动开奖", 60}, Case{"manual-corrected", "live", 60},
                        Case{"live", "live", 100}}) {
    p.setLatest(recordWith(1005, c.source));
    const auto s = snapshot();
    SCOPED_TRACE(c.source);
    EXPECT_EQ(s.lastSource, c.shownSource);
    EXPECT_EQ(s.lastSuccessAt, kit::Instant{c.successAt});
  }
  const auto s = snapshot();
  EXPECT_FALSE(s.isCollecting);
  EXPECT_EQ(s.officialResumeAt, std::nullopt);
}

// ---- engine snapshots and data errors ----

TEST_F(HistoryRuntimeTest, AnEngineErrorStampsItsTimeOnlyWhenItsMessageChanges) {
  auto p = peer();
  activate();
  FakeDriver d;
  p.installEngine(d.driver());
  auto failing = engineState(RtDriver::Error{RtSeverity::transient, "engine_down", "引擎错误"});
  auto running = engineState(RtDriver::Running{});

  p.apply(failing);
  const auto first = p.lastErrorAt();
  EXPECT_EQ(first, hookNow);
  hookNow = hookNow.plus(10);
  p.apply(failing);
  EXPECT_EQ(p.lastErrorAt(), first);
  EXPECT_EQ(p.phase(), RtPhase::error(RtSeverity::transient, "engine_down", "引擎错误"));
  EXPECT_EQ(snapshot().pendingDataError, "引擎错误");

  p.apply(running);
  EXPECT_EQ(snapshot().pendingDataError, std::nullopt);
  hookNow = hookNow.plus(10);
  p.apply(failing);
  EXPECT_EQ(p.lastErrorAt(), hookNow);
}

TEST_F(HistoryRuntimeTest, APendingDataErrorOutranksTheEnginesStatusButNotItsCounts) {
  auto p = peer();
  activate();
  FakeDriver d;
  p.installEngine(d.driver());
  p.setDataError("history_read_failed", "公共历史读取失败");
  auto running = engineState(RtDriver::Running{}, 7, 3);
  p.apply(running);
  EXPECT_EQ(p.phase(), RtPhase::error(RtSeverity::data, "history_read_failed", "公共历史读取失败"));
  EXPECT_EQ(snapshot().baseCount, 7);
  EXPECT_EQ(snapshot().temporaryCount, 3);

  // A pending message without a code shows the general one.
  p.setPendingMessageOnly("坏数据");
  p.apply(running);
  EXPECT_EQ(p.phase(), RtPhase::error(RtSeverity::data, "history_data_error", "坏数据"));

  // Same message again: the time stays.
  const auto stamped = p.lastErrorAt();
  hookNow = hookNow.plus(5);
  p.setDataError("x", "坏数据");
  EXPECT_EQ(p.lastErrorAt(), stamped);
}

TEST_F(HistoryRuntimeTest, ABreakWithoutResumeTimeResumesAtTheFirstDrawOfThatVancouverDay) {
  auto p = peer();
  activate();
  FakeDriver d;
  p.installEngine(d.driver());
  p.apply(engineState(RtDriver::OfficialBreak{std::nullopt}));
  // 2025-06-10 03:00 PDT → 04:33 PDT = 11:33 UTC.
  EXPECT_EQ(p.phase(), RtPhase(RtPhase::OfficialBreak{kit::Instant::fromSecondsSince1970(1749555180.0)}));
  p.apply(engineState(RtDriver::OfficialBreak{kit::Instant{5}}));
  EXPECT_EQ(p.phase(), RtPhase(RtPhase::OfficialBreak{kit::Instant{5}}));
}

TEST_F(HistoryRuntimeTest, HedgeSummariesJoinTheSourceAndStaleStampsAreIgnored) {
  auto p = peer();
  activate();
  FakeDriver d;
  p.installEngine(d.driver());
  const auto current = p.generation();
  p.observeHedge("old", current - 1);
  auto state = engineState(RtDriver::Running{});
  state.lastSource = "live";
  p.apply(state);
  EXPECT_EQ(snapshot().lastSource, "live");
  p.observeHedge("主节点·0.4s", current);
  p.apply(state);
  EXPECT_EQ(snapshot().lastSource, "live · 主节点·0.4s");
  state.lastSource.reset();
  p.apply(state);
  EXPECT_EQ(snapshot().lastSource, "主节点·0.4s");

  auto stale = engineState(RtDriver::WaitingForDraw{}, 99);
  p.apply(stale, current - 1);
  EXPECT_EQ(snapshot().baseCount, 0);
  EXPECT_EQ(p.phase(), RtPhase(RtPhase::Running{}));
}

// ---- route choice normalisation ----

TEST_F(HistoryRuntimeTest, NormalisationKeepsAvailableNodesAndSavesOnlyAChange) {
  auto p = peer();
  activate();
  const auto g = p.generation();
  const auto saves = selections->saves;
  const std::vector<V3HistoryProxyEndpoint> ab = {node(kNodeA), node(kNodeB)};
  const auto cleaned = await(io, p.normalized(V3HistoryNetworkSelection(RtMode::softwareProxy, {kNodeX, kNodeA}), ab, kRtUser, g));
  EXPECT_EQ(cleaned, V3HistoryNetworkSelection(RtMode::softwareProxy, {kNodeA}));
  EXPECT_EQ(selections->saves, saves + 1);
  EXPECT_EQ(await(io, p.normalized(cleaned, ab, kRtUser, g)), cleaned);
  EXPECT_EQ(selections->saves, saves + 1);

  EXPECT_EQ(await(io, p.normalized(V3HistoryNetworkSelection(RtMode::softwareProxy, {kNodeX}), {}, kRtUser, g)),
            V3HistoryNetworkSelection(RtMode::softwareProxy));
  EXPECT_EQ(await(io, p.normalized(V3HistoryNetworkSelection(RtMode::followSystem, {kNodeX, kNodeA}), {node(kNodeA)},
                                   kRtUser, g)),
            V3HistoryNetworkSelection(RtMode::followSystem, {kNodeA}));

  selections->failSaves = true;
  EXPECT_THROW(await(io, p.normalized(V3HistoryNetworkSelection(RtMode::softwareProxy, {kNodeX}), {}, kRtUser, g)),
               std::runtime_error);
  const auto before = selections->saves;
  EXPECT_EQ(failureOf<V3HistoryRuntimeFailure>(
                [&] { await(io, p.normalized(V3HistoryNetworkSelection(RtMode::softwareProxy, {kNodeX}), {}, kRtUser, g - 1)); }),
            V3HistoryRuntimeFailure::superseded);
  EXPECT_EQ(selections->saves, before);
}

// ---- manual draws ----

TEST_F(HistoryRuntimeTest, BeginNeedsAUserAPortAndADuePeriod) {
  auto p = peer();
  manual.target = V3ManualDrawTarget{1010, test::openAtOf(1010)};
  EXPECT_EQ(failureOf<V3ManualDrawFailure>([&] { await(io, runtime->beginManualDraw()); }), V3ManualDrawFailure::unavailable);
  activate();
  manual.target.reset();
  EXPECT_EQ(failureOf<V3ManualDrawFailure>([&] { await(io, runtime->beginManualDraw()); }),
            V3ManualDrawFailure::noPendingDraw);

  auto withoutPort = make(false);
  await(io, withoutPort->activateUser(kRtUser));
  EXPECT_EQ(failureOf<V3ManualDrawFailure>([&] { await(io, withoutPort->beginManualDraw()); }),
            V3ManualDrawFailure::unavailable);
}

TEST_F(HistoryRuntimeTest, OnlyTheLastTicketOfTheActiveUserWithThreeBallsIsSubmitted) {
  auto p = peer();
  activate();
  manual.target = V3ManualDrawTarget{1010, test::openAtOf(1010)};
  const auto first = await(io, runtime->beginManualDraw());
  const auto ticket = await(io, runtime->beginManualDraw());
  EXPECT_EQ(failureOf<V3ManualDrawFailure>([&] { await(io, runtime->submitManualDraw(first, {1, 2, 3})); }),
            V3ManualDrawFailure::expiredSession);
  auto altered = ticket;
  altered.period += 1;
  EXPECT_EQ(failureOf<V3ManualDrawFailure>([&] { await(io, runtime->submitManualDraw(altered, {1, 2, 3})); }),
            V3ManualDrawFailure::expiredSession);

  for (const auto& balls : std::vector<std::vector<std::int64_t>>{{1, 2}, {1, 2, 3, 4}, {1, 2, 10}, {-1, 2, 3}}) {
    EXPECT_EQ(failureOf<V3ManualDrawFailure>([&] { await(io, runtime->submitManualDraw(ticket, balls)); }),
              V3ManualDrawFailure::invalidBalls);
  }
  manual.outcome = foundation::Orvane28OfficialDrawPublishOutcome::alreadyCurrent;
  EXPECT_EQ(failureOf<V3ManualDrawFailure>([&] { await(io, runtime->submitManualDraw(ticket, {1, 2, 3})); }),
            V3ManualDrawFailure::alreadyDrawn);
  EXPECT_TRUE(manual.entries.empty());

  manual.outcome = foundation::Orvane28OfficialDrawPublishOutcome::accepted;
  auto stream = runtime->snapshotStream();
  io.restart();
  io.run();
  stream.tryNext();
  await(io, runtime->submitManualDraw(ticket, {1, 2, 3}));
  ASSERT_EQ(manual.submitted.back(), (foundation::Orvane28DrawResult{"1010", test::openAtOf(1010), {1, 2, 3}}));
  const auto shown = stream.tryNext();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->latestRecord->source, "manual-pending");
  EXPECT_EQ(shown->lastSource, "手动开奖");
  EXPECT_EQ(shown->lastSuccessAt, manual.submittedAt);
  EXPECT_EQ(failureOf<V3ManualDrawFailure>([&] { await(io, runtime->submitManualDraw(ticket, {1, 2, 3})); }),
            V3ManualDrawFailure::expiredSession);

  await(io, runtime->deactivateUser());
  EXPECT_EQ(failureOf<V3ManualDrawFailure>([&] { await(io, runtime->submitManualDraw(ticket, {1, 2, 3})); }),
            V3ManualDrawFailure::expiredSession);
}

TEST_F(HistoryRuntimeTest, EntriesWithoutAUsablePeriodAreSkippedAndStoredDrawsWin) {
  storeDraws(1000, 1002);
  manual.entries = {
      {{"99999999999999999999", kit::Instant{1}, {1, 1, 1}}, kit::Instant{2}, std::nullopt, std::nullopt},
      {{"1001", test::openAtOf(1001), {0, 0, 0}}, kit::Instant{2}, std::nullopt, std::nullopt},
      {{"999", test::openAtOf(999), {2, 2, 2}}, kit::Instant{2}, std::nullopt, std::nullopt},
  };
  activate();
  const auto latest = await(io, runtime->latest(5));
  ASSERT_EQ(latest.size(), 4u);
  EXPECT_EQ(latest[0].period, 1002);
  EXPECT_EQ(latest[1].period, 1001);
  EXPECT_EQ(latest[1].source, "live");
  EXPECT_EQ(latest[3].period, 999);
  EXPECT_EQ(latest[3].source, "manual-pending");
  EXPECT_EQ(snapshot().latestRecord->period, 1002);
}

TEST_F(HistoryRuntimeTest, ReconciliationRunsAtMostEveryTwoSecondsAndPublishesStoredPendingDraws) {
  auto p = peer();
  storeDraws(1000, 1001);
  manual.entries = {{{"1001", test::openAtOf(1001), {1, 2, 3}}, kit::Instant{2}, std::nullopt, std::nullopt},
                    {{"1005", test::openAtOf(1005), {1, 2, 3}}, kit::Instant{2}, std::nullopt, std::nullopt}};
  activate();
  await(io, p.reconcile());
  EXPECT_TRUE(published.empty());  // no engine of this start: it may not persist

  FakeDriver d;
  p.installEngine(d.driver());
  await(io, p.reconcile());
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].period, 1001);
  EXPECT_EQ(published[0].source, "live");
  hookNow = hookNow.plus(1.5);
  await(io, p.reconcile());
  EXPECT_EQ(published.size(), 1u);
  hookNow = hookNow.plus(0.5);
  await(io, p.reconcile());
  EXPECT_EQ(published.size(), 2u);
}

// ---- reads ----

TEST_F(HistoryRuntimeTest, LatestClampsItsCountAndTheTemporaryStoreWins) {
  storeDraws(1000, 1002);
  auto p = peer();
  auto newer = test::drawRecord(1002, 40, "live-retry");
  await(io, p.temp()->insert({newer}));
  activate();
  EXPECT_TRUE(await(io, runtime->latest(0)).empty());
  EXPECT_TRUE(await(io, runtime->latest(-3)).empty());
  const auto all = await(io, runtime->latest(std::numeric_limits<std::int64_t>::max()));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].source, "live-retry");
  EXPECT_EQ(all[0].raw20, newer.raw20);
  EXPECT_EQ(p.phase(), RtPhase{});
}

TEST_F(HistoryRuntimeTest, RangeAndDayReadsFilterAfterMerging) {
  storeDraws(1000, 1003);
  manual.entries = {{{"1010", test::openAtOf(1010), {1, 2, 3}}, kit::Instant{2}, std::nullopt, std::nullopt}};
  activate();
  auto p = peer();
  EXPECT_TRUE(await(io, runtime->records(5, 4)).empty());
  EXPECT_TRUE(await(io, runtime->records(-1, 10)).empty());
  EXPECT_EQ(p.phase(), RtPhase{});
  const auto range = await(io, runtime->records(1001, 1002));
  ASSERT_EQ(range.size(), 2u);
  EXPECT_EQ(range[0].period, 1002);

  const auto day = test::drawRecord(1000).bizDay;
  const auto days = await(io, runtime->records(std::vector<std::string>{day, day}));
  EXPECT_EQ(days.front().period, 1010);  // the manual draw of the same day
  EXPECT_EQ(days.back().period, 1000);

  auto failing = std::make_shared<FailingReadable>(std::make_shared<Orvane2TwoLayerStore>(p.base(), p.temp()));
  failing->failDayRead = 2;
  p.replaceReader(failing);
  EXPECT_TRUE(await(io, runtime->records(std::vector<std::string>{day, day, "2025-06-02"})).empty());
  EXPECT_EQ(p.phase(), RtPhase::error(RtSeverity::data, "history_day_read_failed", "公共历史按日期读取失败"));
  failing->failLatest = true;
  EXPECT_TRUE(await(io, runtime->latest(3)).empty());
  EXPECT_EQ(p.phase(), RtPhase::error(RtSeverity::data, "history_read_failed", "公共历史读取失败"));
}

TEST_F(HistoryRuntimeTest, VerificationRecomputesTheBallsFromTheKenoNumbers) {
  manual.entries = {{{"1010", test::openAtOf(1010), {1, 2, 3}}, kit::Instant{2}, std::nullopt, std::nullopt}};
  activate();
  const auto held = await(io, runtime->latest(1)).front();
  const auto stored = V3HistoryRuntimeTestPeer::rtMap(test::drawRecord(1000));
  auto sizeAltered = stored;
  sizeAltered.size = sizeAltered.size == "大" ? "小" : "大";
  auto short19 = stored;
  short19.raw20.pop_back();
  auto moved = stored;
  moved.period = 5;
  moved.bizDay = "2020-01-01";
  moved.openAt = kit::Instant{1};
  moved.source = "server";
  auto staleManual = held;
  staleManual.source = "manual-verified";
  struct Case {
    V3HistoryRecord record;
    std::int64_t invalid;
  };
  for (const auto& c : {Case{stored, 0}, Case{sizeAltered, 1}, Case{short19, 1}, Case{held, 0}, Case{moved, 0},
                        Case{staleManual, 1}}) {
    EXPECT_EQ(await(io, runtime->invalidRecordCount({c.record})), c.invalid) << c.record.source << c.record.size;
  }
  EXPECT_EQ(await(io, runtime->invalidRecordCount({})), 0);
}

// ---- stop, pause and acknowledgement ----

TEST_F(HistoryRuntimeTest, StopWithoutUserOrEngineStillAdvancesAndRefreshesCounts) {
  storeDraws(1000, 1001);
  auto p = peer();
  const auto before = p.generation();
  await(io, runtime->stop());
  EXPECT_EQ(p.generation(), before + 1);
  const auto s = snapshot();
  EXPECT_EQ(s.phase, RtPhase(RtPhase::Stopped{}));
  EXPECT_EQ(s.baseCount, 2);
  EXPECT_EQ(s.latestRecord->period, 1001);
}

TEST_F(HistoryRuntimeTest, PauseStopsAndRemovesTheEngine) {
  auto p = peer();
  activate();
  FakeDriver d;
  p.installEngine(d.driver());
  p.setActiveProxyNodes({kNodeA});
  const auto before = p.generation();
  await(io, runtime->pause());
  EXPECT_EQ(d.stops, 1);
  EXPECT_FALSE(p.hasEngine());
  EXPECT_EQ(p.generation(), before + 1);
  const auto s = snapshot();
  EXPECT_EQ(s.phase, RtPhase(RtPhase::Paused{}));
  EXPECT_TRUE(s.activeProxyNodeIDs.empty());
  EXPECT_FALSE(s.isCollecting);
}

TEST_F(HistoryRuntimeTest, AcknowledgementClearsErrorsAndShowsRunningOnlyWithAnEngine) {
  auto p = peer();
  activate();
  auto stream = runtime->snapshotStream();
  io.restart();
  io.run();
  stream.tryNext();
  await(io, runtime->acknowledgeError());
  EXPECT_EQ(p.phase(), RtPhase{});
  EXPECT_TRUE(stream.tryNext());  // published once, phase unchanged

  p.setDataError("history_read_failed", "公共历史读取失败");
  await(io, runtime->acknowledgeError());
  EXPECT_EQ(p.phase(), RtPhase(RtPhase::Stopped{}));
  EXPECT_EQ(snapshot().pendingDataError, std::nullopt);
  EXPECT_EQ(snapshot().lastErrorAt, std::nullopt);

  FakeDriver d;
  p.installEngine(d.driver());
  p.setDataError("history_read_failed", "公共历史读取失败");
  await(io, runtime->acknowledgeError());
  EXPECT_EQ(d.acknowledgements, 1);
  EXPECT_EQ(p.phase(), RtPhase(RtPhase::Running{}));
}

// ---- user activation ----

TEST_F(HistoryRuntimeTest, AUserWithoutAStoredChoiceGetsTheProxyRouteUnsaved) {
  activate();
  const auto s = snapshot();
  EXPECT_EQ(s.activeUserID, kRtUser);
  EXPECT_EQ(s.phase, RtPhase{});
  EXPECT_EQ(s.networkSelection, V3HistoryNetworkSelection::initial());
  EXPECT_EQ(selections->saves, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "history-selection.json"));
}

TEST_F(HistoryRuntimeTest, TheFeedFileDecidesTheDefaultRouteAndADamagedOneFailsActivation) {
  orv::test::TestCertificate cert;
  peer();
  orv::test::spit(root() / "server-feed.json",
                  R"({"url":"wss://feed.test:28443","client":"desk","token":"t","certificateDER":")" +
                      kit::base64::encode(cert.der()) + R"("})");
  activate();
  EXPECT_EQ(snapshot().networkSelection, V3HistoryNetworkSelection(RtMode::serverPush));

  await(io, fileStore->save(V3HistoryNetworkSelection(RtMode::softwareProxy, {kNodeA}), kRtUser));
  nodes = {node(kNodeA)};
  orv::test::spit(root() / "server-feed.json", "{not json");
  EXPECT_ANY_THROW(activate());
  const auto s = snapshot();
  EXPECT_EQ(s.phase, RtPhase::error(RtSeverity::data, "history_user_activation_failed", "历史设置无法恢复"));
  EXPECT_EQ(s.networkSelection, std::nullopt);
  EXPECT_EQ(s.activeUserID, kRtUser);
}

TEST_F(HistoryRuntimeTest, AFailingProxyListFailsActivationAndActivationStopsACollection) {
  auto p = peer();
  activate();
  FakeDriver d;
  p.installEngine(d.driver());
  activate();
  EXPECT_EQ(d.stops, 1);
  EXPECT_EQ(snapshot().phase, RtPhase{});

  failProxyNodes = true;
  EXPECT_THROW(activate(), std::runtime_error);
  EXPECT_EQ(p.phase(), RtPhase::error(RtSeverity::data, "history_user_activation_failed", "历史设置无法恢复"));
}

TEST_F(HistoryRuntimeTest, AnActivationOvertakenWhileReadingManualDrawsLeavesTheNewerStateAlone) {
  auto p = peer();
  await(io, fileStore->save(V3HistoryNetworkSelection(RtMode::followSystem), kRtOther));
  manual.beforeEntries = [this]() -> asio::awaitable<void> { co_await clock.sleepFor(std::chrono::seconds(1)); };
  auto overtaken = orv::test::spawn(io.get_executor(), runtime->activateUser(kRtUser));
  io.restart();
  clock.runUntilIdle();
  ASSERT_FALSE(overtaken->done);
  awaitIdle(runtime->activateUser(kRtOther));
  EXPECT_EQ(awaitIdle(runtime->currentSnapshot()).networkSelection, V3HistoryNetworkSelection(RtMode::followSystem));
  clock.advance(std::chrono::seconds(1));
  io.restart();
  clock.runUntilIdle();
  ASSERT_TRUE(overtaken->done);
  EXPECT_EQ(failureOf<V3HistoryRuntimeFailure>([&] { std::rethrow_exception(overtaken->error); }),
            V3HistoryRuntimeFailure::superseded);
  const auto s = snapshot();
  EXPECT_EQ(s.activeUserID, kRtOther);
  EXPECT_EQ(s.networkSelection, V3HistoryNetworkSelection(RtMode::followSystem));
  EXPECT_EQ(s.phase, RtPhase{});
}

TEST_F(HistoryRuntimeTest, AnActivationOvertakenByDeactivationRecordsNoError) {
  auto p = peer();
  manual.beforeEntries = [this]() -> asio::awaitable<void> { co_await clock.sleepFor(std::chrono::seconds(1)); };
  auto overtaken = orv::test::spawn(io.get_executor(), runtime->activateUser(kRtUser));
  io.restart();
  clock.runUntilIdle();
  awaitIdle(runtime->deactivateUser());
  clock.advance(std::chrono::seconds(1));
  io.restart();
  clock.runUntilIdle();
  ASSERT_TRUE(overtaken->done);
  EXPECT_EQ(failureOf<V3HistoryRuntimeFailure>([&] { std::rethrow_exception(overtaken->error); }),
            V3HistoryRuntimeFailure::superseded);
  const auto s = snapshot();
  EXPECT_EQ(s.activeUserID, std::nullopt);
  EXPECT_EQ(s.phase, RtPhase{});
  EXPECT_EQ(s.pendingDataError, std::nullopt);
}

// ---- the whole road ----

TEST_F(HistoryRuntimeTest, AUserIsActivatedWithACleanedRouteAndAManualDrawLeadsTheHistory) {
  await(io, fileStore->save(V3HistoryNetworkSelection(RtMode::softwareProxy, {kNodeA, kNodeX}), kRtUser));
  nodes = {node(kNodeA), node(kNodeB, false)};
  storeDraws(1000, 1020);
  activate();
  auto s = snapshot();
  EXPECT_EQ(s.phase, RtPhase{});
  EXPECT_EQ(s.networkSelection, V3HistoryNetworkSelection(RtMode::softwareProxy, {kNodeA}));
  EXPECT_EQ(s.availableProxyNodes, std::vector<V3HistoryProxyEndpoint>{node(kNodeA)});
  EXPECT_EQ(selections->saves, 1);
  EXPECT_EQ(await(io, fileStore->selection(kRtUser)), V3HistoryNetworkSelection(RtMode::softwareProxy, {kNodeA}));
  EXPECT_EQ(s.baseCount, 21);

  manual.target = V3ManualDrawTarget{1021, test::openAtOf(1021)};
  const auto ticket = await(io, runtime->beginManualDraw());
  await(io, runtime->submitManualDraw(ticket, {3, 4, 5}));
  const auto latest = await(io, runtime->latest(2));
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(latest[0].period, 1021);
  EXPECT_EQ(latest[0].source, "manual-pending");
  EXPECT_EQ(latest[1].period, 1020);
  EXPECT_EQ(snapshot().lastSource, "手动开奖");
}

}  // namespace
}  // namespace orv::history
