// Collection on the history runtime under the validation hooks: start, the official break, retries,
// route health, engine installation and the acceptance of new draws. Virtual time, one thread.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"
#include "V3HistoryRuntimeTestPeer.h"
#include "history/Orvane2EngineDriver.h"
#include "history/V3HistoryOpeningPresentation.h"
#include "history/V3HistoryRuntime.h"
#include "kit/Base64.h"
#include "kit/VirtualClock.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"

namespace orv::history {

namespace collection_test {

using namespace std::chrono_literals;
using test::await;
using Mode = V3HistoryCollectionNetworkMode;
using Phase = V3HistoryRuntimePhase;
using Driver = V3HistoryRuntimeEngineDriver;
using Severity = V3HistoryRuntimeErrorSeverity;
using Outcome = V3HistoryOfficialDrawPublishOutcome;

const kit::Uuid kUser = *kit::Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const kit::Uuid kA = *kit::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const kit::Uuid kB = *kit::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
const kit::Uuid kC = *kit::Uuid::parse("cccccccc-0000-4000-8000-000000000003");
const kit::Uuid kX = *kit::Uuid::parse("eeeeeeee-0000-4000-8000-000000000009");

// Vancouver wall times of 2025-06-10 (PDT).
constexpr double k0359_59 = 1749553199, k0400 = 1749553200, k0410 = 1749553800, k0429_29 = 1749554969,
                 k0429_30 = 1749554970, k0432_59 = 1749555179, k0433 = 1749555180, k1000 = 1749574800,
                 kNext0357 = 1749639420;
// 01:30 in the second pass of the repeated hour of 2025-11-02 (PST).
constexpr double kRepeated0130 = 1762075800;

kit::Instant at(double seconds) { return kit::Instant::fromSecondsSince1970(seconds); }

V3HistoryRecord draw(std::int64_t period, std::string source = "live") {
  auto record = V3HistoryRuntime::map(test::drawRecord(period));
  record.source = std::move(source);
  return record;
}

V3HistoryProxyEndpoint node(kit::Uuid id, bool dedicated = true, std::string host = "127.0.0.1") {
  return V3HistoryProxyEndpoint{id, "node", V3HistoryProxyKind::socks5, std::move(host), 1080, std::nullopt, dedicated};
}

std::optional<V3HistoryRuntimeFailure> failureOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const V3HistoryRuntimeException& e) {
    return e.failure();
  } catch (...) {
    return std::nullopt;
  }
}

// One source of draws made by the hooks: a channel the test fills or closes, a state it sets, and
// every call it received.
struct ScriptedSource {
  std::vector<std::string> calls;
  std::shared_ptr<kit::Channel<V3HistoryRecord>> draws = std::make_shared<kit::Channel<V3HistoryRecord>>();
  Driver::Status status = Driver::Running{};
  std::shared_ptr<kit::Channel<int>> startGate;  // when set, start waits for one item
  V3HistoryRuntimeValidationHooks::Publisher publisher;

  static Driver driver(std::shared_ptr<ScriptedSource> self) {
    Driver d;
    d.newDraws = [self] {
      self->calls.push_back("newDraws");
      return self->draws;
    };
    d.start = [self] { return started(self); };
    d.stop = [self]() -> asio::awaitable<void> { return record(self, "stop"); };
    d.acknowledgeError = [self]() -> asio::awaitable<void> { return record(self, "acknowledge"); };
    d.currentSnapshot = [self] { return snapshot(self); };
    return d;
  }
  static asio::awaitable<void> started(std::shared_ptr<ScriptedSource> self) {
    self->calls.push_back("start");
    if (self->startGate) co_await self->startGate->receive();
  }
  static asio::awaitable<void> record(std::shared_ptr<ScriptedSource> self, std::string call) {
    self->calls.push_back(std::move(call));
    co_return;
  }
  static asio::awaitable<Driver::Snapshot> snapshot(std::shared_ptr<ScriptedSource> self) {
    Driver::Snapshot s;
    s.status = self->status;
    s.baseCount = 7;
    co_return s;
  }
};

class HistoryCollectionTest : public ::testing::Test {
 protected:
  HistoryCollectionTest() {
    selections = std::make_shared<V3HistoryFileSelectionStore>(io.get_executor(), dir.path() / "history-selection.json");
  }
  ~HistoryCollectionTest() override {
    runtime.reset();
    clock.runUntilIdle();
  }

  V3HistoryRuntimeDependencies dependencies() {
    V3HistoryRuntimeDependencies deps;
    deps.proxyNodes = [this](kit::Uuid) -> asio::awaitable<std::vector<V3HistoryProxyEndpoint>> { co_return nodes; };
    deps.proxyCredential = [this](kit::Uuid, V3HistoryProxyEndpoint n) -> asio::awaitable<V3HistoryProxyCredential> {
      credentialAsks.push_back(n);
      steps.push_back("credential " + n.id.lowerString());
      const auto found = credentials.find(n.id);
      if (found == credentials.end()) throw V3HistoryRuntimeException(V3HistoryRuntimeFailure::invalidProxy);
      co_return found->second;
    };
    deps.publishOfficialDraw = [this](V3HistoryRecord record) -> asio::awaitable<Outcome> {
      published.push_back(record.period);
      if (publishGate) co_await publishGate->receive();
      if (publishFails) throw std::runtime_error("facts unavailable");
      co_return outcome;
    };
    V3HistoryRuntimeValidationHooks hooks;
    hooks.now = [this] {
      if (hookTimes.empty()) return clock.now();
      const auto first = hookTimes.front();
      if (hookTimes.size() > 1) hookTimes.erase(hookTimes.begin());
      return first;
    };
    hooks.healthyProxyNodeIDs = [this](V3HistoryNetworkSelection, std::vector<V3HistoryProxyEndpoint>)
        -> asio::awaitable<std::vector<kit::Uuid>> { co_return healthyIDs; };
    if (probeHook) {
      hooks.proxyHealthProbe = [this](kit::Uuid id) -> asio::awaitable<bool> {
        probed.push_back(id);
        steps.push_back("probe " + id.lowerString());
        if (probeGate) co_await probeGate->receive();
        const auto delay = probeDelay.find(id);
        if (delay != probeDelay.end()) co_await clock.sleepFor(delay->second);
        co_return probeAnswers[id];
      };
    }
    hooks.makeEngine = [this](std::filesystem::path, V3HistoryRuntimeValidationHooks::Publisher publisher)
        -> asio::awaitable<Driver> {
      if (engineGate) co_await engineGate->receive();
      auto source = std::make_shared<ScriptedSource>();
      if (holdStarts) source->startGate = std::make_shared<kit::Channel<int>>();
      source->publisher = std::move(publisher);
      sources.push_back(source);
      co_return ScriptedSource::driver(source);
    };
    deps.validationHooks = hooks;
    return deps;
  }

  // A runtime for kUser on `selection`, at the given Vancouver time.
  void activate(std::optional<V3HistoryNetworkSelection> selection, double when = k1000) {
    clock.setWallTime(at(when));
    if (selection) await(io, selections->save(*selection, kUser));
    runtime = V3HistoryRuntime::create(io.get_executor(), io.get_executor(), clock, root(), selections, dependencies());
    await(io, runtime->activateUser(kUser));
  }
  V3HistoryRuntimeTestPeer peer() { return V3HistoryRuntimeTestPeer(runtime); }
  std::filesystem::path root() const { return dir.path() / "History"; }

  // Runs an operation while the runtime's tasks sleep on the clock; rethrows its failure.
  template <class T>
  T run(asio::awaitable<T> op) {
    return orv::test::runUntilIdle(io, clock, std::move(op));
  }
  std::exception_ptr startFailure() {
    try {
      run(runtime->start());
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
  V3HistoryRuntimeSnapshot snapshot() { return run(runtime->currentSnapshot()); }
  void settle() {
    io.restart();
    clock.runUntilIdle();
  }
  void writeFeedFile(std::string text) { orv::test::spit(root() / "server-feed.json", text); }
  std::string validFeedFile() {
    return R"({"url":"wss://feed.test:28443","client":"desk","token":"t","certificateDER":")" +
           kit::base64::encode(certificate.der()) + R"("})";
  }

  orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io, at(k1000)};
  orv::test::TestCertificate certificate;
  std::shared_ptr<V3HistoryFileSelectionStore> selections;
  std::shared_ptr<V3HistoryRuntime> runtime;

  std::vector<V3HistoryProxyEndpoint> nodes;
  std::map<kit::Uuid, V3HistoryProxyCredential> credentials;
  std::vector<V3HistoryProxyEndpoint> credentialAsks;
  std::vector<kit::Uuid> healthyIDs;
  bool probeHook = false;
  std::map<kit::Uuid, bool> probeAnswers;
  std::map<kit::Uuid, kit::Clock::Duration> probeDelay;
  std::vector<kit::Uuid> probed;
  std::vector<std::string> steps;  // credential requests and probes, in the order they began
  std::shared_ptr<kit::Channel<int>> probeGate;
  std::shared_ptr<kit::Channel<int>> engineGate;
  bool holdStarts = false;
  std::shared_ptr<kit::Channel<int>> publishGate;
  std::vector<kit::Instant> hookTimes;  // what the hooks' clock tells, one per reading; the last repeats
  std::vector<std::shared_ptr<ScriptedSource>> sources;
  std::vector<std::int64_t> published;
  Outcome outcome = Outcome::accepted;
  bool publishFails = false;
};

const V3HistoryNetworkSelection kFollow{Mode::followSystem};
const V3HistoryNetworkSelection kPush{Mode::serverPush};

// ---- collection start ----

TEST_F(HistoryCollectionTest, StartInTheBreakWaitsForTheFirstDrawAndOnlyTheLastWaitFires) {
  enum class Then { nothing, secondStart, stop };
  for (const auto then : {Then::nothing, Then::secondStart, Then::stop}) {
    sources.clear();
    activate(kFollow, k0410);
    const auto before = peer().generation();
    run(runtime->start());
    EXPECT_EQ(snapshot().phase, Phase(Phase::OfficialBreak{at(k0433)}));
    EXPECT_EQ(peer().generation(), before);
    EXPECT_TRUE(peer().deferredStartPending());
    if (then == Then::secondStart) run(runtime->start());
    if (then == Then::stop) run(runtime->stop());
    EXPECT_EQ(clock.sleeperCount(), then == Then::stop ? 0u : 1u);  // one wait at most

    clock.advance(std::chrono::seconds(static_cast<int>(k0433 - k0410)) - 1s);
    EXPECT_TRUE(sources.empty());
    clock.advance(1s);
    EXPECT_EQ(sources.size(), then == Then::stop ? 0u : 1u) << static_cast<int>(then);
    EXPECT_EQ(snapshot().phase, then == Then::stop ? Phase(Phase::Stopped{}) : Phase(Phase::Running{}));
    EXPECT_FALSE(peer().deferredStartPending());
    run(runtime->stop());
  }
}

TEST_F(HistoryCollectionTest, ServerPushWithAFeedFileInstallsAtOnceEvenInTheBreak) {
  probeHook = true;  // the probing path: server push has nothing to probe
  std::filesystem::create_directories(root());
  writeFeedFile(validFeedFile());
  activate(kPush, k0410);
  run(runtime->start());
  EXPECT_EQ(sources.size(), 1u);
  EXPECT_TRUE(snapshot().isCollecting);
  EXPECT_TRUE(probed.empty());
}

TEST_F(HistoryCollectionTest, ServerPushWithoutTheFileRetriesAfterTwoSecondsAndADamagedFileFailsAtOnce) {
  probeHook = true;
  activate(kPush);
  EXPECT_EQ(failureOf(startFailure()), V3HistoryRuntimeFailure::noHealthyRoute);
  const auto s = snapshot();
  EXPECT_EQ(s.phase, Phase::error(Severity::transient, "history_no_healthy_route", "采集线路暂不可用，正在自动重试"));
  EXPECT_EQ(s.pendingDataError, std::nullopt);
  EXPECT_EQ(s.lastErrorAt, std::nullopt);
  EXPECT_TRUE(peer().retryPending());

  writeFeedFile("{not json");
  const auto generation = peer().generation();
  clock.advance(2s);  // the retry's own start meets the damaged file
  EXPECT_EQ(peer().generation(), generation);
  EXPECT_FALSE(peer().retryPending());
  EXPECT_ANY_THROW(run(runtime->start()));
  EXPECT_EQ(snapshot().phase, s.phase);
  EXPECT_FALSE(peer().retryPending());
}

TEST_F(HistoryCollectionTest, AnAcknowledgedRouteErrorStillRetriesButAStopCancelsTheRetry) {
  probeHook = true;
  for (const bool stopIt : {false, true}) {
    activate(kPush);
    EXPECT_NE(startFailure(), nullptr);
    if (stopIt) {
      run(runtime->stop());
    } else {
      run(runtime->acknowledgeError());
    }
    EXPECT_EQ(snapshot().phase, Phase(Phase::Stopped{}));
    const auto generation = peer().generation();
    clock.advance(2s);
    EXPECT_EQ(peer().generation(), stopIt ? generation : generation + 1) << stopIt;
    run(runtime->stop());
  }
}

TEST_F(HistoryCollectionTest, RetriesGrowTwoFiveFifteenThirtySixtyAndAnAcceptedDrawResetsThem) {
  probeHook = true;
  nodes = {node(kA)};
  credentials[kA] = {"u", "p"};
  activate(V3HistoryNetworkSelection(Mode::softwareProxy, {kA}));
  EXPECT_NE(startFailure(), nullptr);
  for (const auto delay : {2s, 5s, 15s, 30s, 60s, 60s}) {
    const auto generation = peer().generation();
    clock.advance(delay - 100ms);
    EXPECT_EQ(peer().generation(), generation) << delay.count();
    clock.advance(100ms);
    EXPECT_EQ(peer().generation(), generation + 1) << delay.count();
  }
  EXPECT_EQ(peer().retryCounter(), 5);

  probeAnswers[kA] = true;
  clock.advance(60s);
  ASSERT_EQ(sources.size(), 1u);
  sources[0]->draws->trySend(draw(1000));
  settle();
  EXPECT_EQ(peer().retryCounter(), 0);

  run(runtime->stop());
  probeAnswers[kA] = false;
  EXPECT_NE(startFailure(), nullptr);
  const auto generation = peer().generation();
  clock.advance(1900ms);
  EXPECT_EQ(peer().generation(), generation);
  clock.advance(100ms);
  EXPECT_EQ(peer().generation(), generation + 1);
}

TEST_F(HistoryCollectionTest, AStopDuringTheHealthCheckSupersedesTheStart) {
  probeHook = true;
  nodes = {node(kA)};
  credentials[kA] = {"u", "p"};
  probeAnswers[kA] = true;
  probeGate = std::make_shared<kit::Channel<int>>();
  activate(V3HistoryNetworkSelection(Mode::softwareProxy, {kA}));
  auto starting = orv::test::spawn(io.get_executor(), runtime->start());
  settle();
  ASSERT_EQ(probed, std::vector<kit::Uuid>{kA});
  run(runtime->stop());
  probeGate->trySend(1);
  settle();
  ASSERT_TRUE(starting->done);
  EXPECT_EQ(failureOf(starting->error), V3HistoryRuntimeFailure::superseded);
  const auto s = snapshot();
  EXPECT_EQ(s.phase, Phase(Phase::Stopped{}));
  EXPECT_TRUE(s.activeProxyNodeIDs.empty());
  EXPECT_FALSE(s.isCollecting);
  EXPECT_FALSE(peer().retryPending());
}

TEST_F(HistoryCollectionTest, StartOutcomesWithoutARoute) {
  // No user at all.
  runtime = V3HistoryRuntime::create(io.get_executor(), io.get_executor(), clock, root(), selections, dependencies());
  EXPECT_EQ(failureOf(startFailure()), V3HistoryRuntimeFailure::noActiveUser);

  // The software proxy route with no chosen node: a data error and no retry.
  probeHook = true;
  activate(V3HistoryNetworkSelection(Mode::softwareProxy, {}));
  EXPECT_EQ(failureOf(startFailure()), V3HistoryRuntimeFailure::noSoftwareProxySelected);
  const auto s = snapshot();
  EXPECT_EQ(s.phase, Phase::error(Severity::data, "history_proxy_not_selected", "请先选择历史采集代理"));
  EXPECT_EQ(s.pendingDataError, "请先选择历史采集代理");
  EXPECT_FALSE(peer().retryPending());
}

TEST_F(HistoryCollectionTest, OnlyDedicatedNodesReachTheCheckAndARunningEngineIsNeverRestarted) {
  nodes = {node(kA, false), node(kB)};
  healthyIDs = {kA, kB};
  activate(V3HistoryNetworkSelection(Mode::softwareProxy, {kA, kB}));
  run(runtime->start());
  auto s = snapshot();
  EXPECT_EQ(s.availableProxyNodes, std::vector{node(kB)});
  EXPECT_EQ(s.activeProxyNodeIDs, std::vector{kB});
  EXPECT_EQ(s.networkSelection, V3HistoryNetworkSelection(Mode::softwareProxy, {kB}));

  // A data error while collecting: start acknowledges it and keeps the engine.
  sources[0]->status = Driver::Error{Severity::data, "engine_conflict", "冲突"};
  clock.advance(500ms);
  EXPECT_EQ(snapshot().pendingDataError, "冲突");
  sources[0]->status = Driver::Running{};
  const auto generation = peer().generation();
  run(runtime->start());
  EXPECT_EQ(peer().generation(), generation);
  EXPECT_EQ(sources.size(), 1u);
  s = snapshot();
  EXPECT_EQ(s.phase, Phase(Phase::Running{}));
  EXPECT_EQ(s.pendingDataError, std::nullopt);
  EXPECT_EQ(std::count(sources[0]->calls.begin(), sources[0]->calls.end(), "acknowledge"), 1);
}

TEST_F(HistoryCollectionTest, ResumeStartsOnlyFromPaused) {
  activate(kFollow);
  EXPECT_EQ(failureOf([&] {
              try {
                run(runtime->resume());
              } catch (...) {
                return std::current_exception();
              }
              return std::exception_ptr();
            }()),
            V3HistoryRuntimeFailure::superseded);
  EXPECT_TRUE(sources.empty());
  run(runtime->pause());
  const auto generation = peer().generation();
  run(runtime->resume());
  EXPECT_EQ(peer().generation(), generation + 1);
  EXPECT_EQ(sources.size(), 1u);
  EXPECT_EQ(snapshot().phase, Phase(Phase::Running{}));
}

// ---- official break ----

TEST_F(HistoryCollectionTest, BreakResumeTimes) {
  activate(kFollow);
  struct Case {
    double now;
    std::optional<double> resume;
  };
  for (const auto& c : {Case{k0359_59, std::nullopt}, Case{k0400, k0433}, Case{k0432_59, k0433}, Case{k0433, std::nullopt},
                        Case{k1000, std::nullopt}}) {
    clock.setWallTime(at(c.now));
    EXPECT_EQ(peer().breakResumeAt(), c.resume ? std::optional(at(*c.resume)) : std::nullopt) << c.now;
  }
  // Second pass of the repeated hour: the first official slot after that hour, though 01:30 is no break.
  clock.setWallTime(at(kRepeated0130));
  const auto resume = peer().breakResumeAt();
  ASSERT_TRUE(resume);
  const auto hourEnd = at(kRepeated0130 + 1800);  // 02:00 PST
  EXPECT_GE(resume->secondsSince(hourEnd), 0);
  EXPECT_LT(resume->secondsSince(hourEnd), 210);
}

TEST_F(HistoryCollectionTest, TheHooksClockDecidesTheBreakAndAResumeTimeInThePastStartsAtOnce) {
  activate(kFollow, k1000);
  hookTimes = {at(k0410), at(k1000)};  // the hooks say 04:10; the clock already shows 10:00
  run(runtime->start());
  EXPECT_EQ(sources.size(), 1u);
  EXPECT_EQ(snapshot().phase, Phase(Phase::Running{}));
}

TEST(HistoryOpeningPresentationTest, BusinessOpenAroundTheFirstDraw) {
  struct Case {
    double now;
    bool open;
  };
  for (const auto& c : {Case{k0429_29, false}, Case{k0429_30, true}, Case{k1000, true}, Case{kNext0357, false}}) {
    EXPECT_EQ(V3HistoryOpeningPresentation::businessOpen(at(k0433), at(c.now)), c.open) << c.now;
  }
  EXPECT_FALSE(V3HistoryOpeningPresentation::businessOpen(at(kRepeated0130 - 3600), at(kRepeated0130)));
}

// ---- route health ----

TEST_F(HistoryCollectionTest, ProbedRoutesKeepTheOrderOfTheChoice) {
  probeHook = true;
  struct Case {
    std::vector<kit::Uuid> chosen;
    std::vector<V3HistoryProxyEndpoint> available;
    std::vector<kit::Uuid> withCredential;
    std::map<kit::Uuid, bool> answers;
    std::vector<kit::Uuid> asked;   // credentials asked, in this order, before any probe
    std::vector<kit::Uuid> active;  // expected; empty means noHealthyRoute
  };
  const std::vector<Case> cases = {
      // B unknown, A fails, C passes.
      {{kA, kB, kC}, {node(kA), node(kC)}, {kA, kC}, {{kA, false}, {kC, true}}, {kA, kC}, {kC}},
      // Both healthy, B's probe answering first: the choice's order stays.
      {{kA, kB}, {node(kA), node(kB)}, {kA, kB}, {{kA, true}, {kB, true}}, {kA, kB}, {kA, kB}},
      // A's credential cannot be read: left out without a word.
      {{kA, kB}, {node(kA), node(kB)}, {kB}, {{kA, true}, {kB, true}}, {kA, kB}, {kB}},
      // Every node fails its probe.
      {{kA, kB}, {node(kA), node(kB)}, {kA, kB}, {{kA, false}, {kB, false}}, {kA, kB}, {}},
  };
  activate(kFollow);
  // Probed one after the other, the checks would take 1.5 s; at once, 1 s.
  probeDelay = {{kA, 1s}, {kB, 500ms}, {kC, 500ms}};
  for (const auto& c : cases) {
    probed.clear();
    steps.clear();
    credentials.clear();
    for (const auto& id : c.withCredential) credentials[id] = {"user", "secret"};
    probeAnswers = c.answers;
    peer().setAvailable(c.available);
    peer().setActiveProxyNodes({kX});
    auto checker = peer();  // the check's coroutine reads the peer when it first runs, after this line
    auto checking =
        orv::test::spawn(io.get_executor(), checker.healthy(V3HistoryNetworkSelection(Mode::softwareProxy, c.chosen)));
    settle();
    clock.advance(1s);
    ASSERT_TRUE(checking->done);
    std::vector<std::string> expectedSteps;
    for (const auto& id : c.asked) expectedSteps.push_back("credential " + id.lowerString());
    for (const auto& id : c.withCredential) expectedSteps.push_back("probe " + id.lowerString());
    EXPECT_EQ(steps, expectedSteps);
    EXPECT_EQ(peer().activeProxyNodeIDs(), c.active);
    if (c.active.empty()) {
      EXPECT_EQ(failureOf(checking->error), V3HistoryRuntimeFailure::noHealthyRoute);
    } else {
      EXPECT_EQ(*checking->value, std::vector<double>(c.active.size(), 25));
    }
  }
}

TEST_F(HistoryCollectionTest, NodesThatCannotBeUsedLeaveTheActiveListAlone) {
  probeHook = true;
  activate(kFollow);
  // A repeated identifier counts with its first node; an unknown one and one not reserved for
  // collection are never asked for credentials.
  peer().setAvailable({node(kA, true, "first.test"), node(kA, true, "second.test"), node(kB, false)});
  peer().setActiveProxyNodes({kX});
  EXPECT_THROW(run(peer().healthy(V3HistoryNetworkSelection(Mode::softwareProxy, {kC, kB, kA}))),
               V3HistoryRuntimeException);
  ASSERT_EQ(credentialAsks.size(), 1u);
  EXPECT_EQ(credentialAsks[0].host, "first.test");
  EXPECT_EQ(peer().activeProxyNodeIDs(), std::vector{kX});
  EXPECT_TRUE(probed.empty());

  EXPECT_EQ(failureOf([&] {
              try {
                run(peer().healthy(V3HistoryNetworkSelection(Mode::softwareProxy, {})));
              } catch (...) {
                return std::current_exception();
              }
              return std::exception_ptr();
            }()),
            V3HistoryRuntimeFailure::noSoftwareProxySelected);
}

TEST_F(HistoryCollectionTest, ValidationHooksChooseTheNodesWithoutProbing) {
  activate(kFollow);
  peer().setAvailable({node(kA), node(kB)});
  healthyIDs = {kX, kB};
  EXPECT_TRUE(run(peer().healthy(V3HistoryNetworkSelection(Mode::softwareProxy, {kA, kB}))).empty());
  EXPECT_EQ(peer().activeProxyNodeIDs(), std::vector{kB});

  healthyIDs = {};
  auto stream = runtime->snapshotStream();
  settle();
  while (stream.tryNext()) {
  }
  EXPECT_THROW(run(peer().healthy(V3HistoryNetworkSelection(Mode::softwareProxy, {kA, kB}))), V3HistoryRuntimeException);
  EXPECT_EQ(stream.tryNext(), std::nullopt);  // nothing published
  EXPECT_EQ(peer().activeProxyNodeIDs(), std::vector{kB});

  EXPECT_TRUE(run(peer().healthy(kFollow)).empty());
  EXPECT_TRUE(peer().activeProxyNodeIDs().empty());
}

// ---- engine installation ----

TEST_F(HistoryCollectionTest, TheDrawTaskSubscribesBeforeStartAndTheStatusTaskPollsEveryHalfSecond) {
  activate(kFollow);
  run(runtime->start());
  ASSERT_EQ(sources.size(), 1u);
  auto& source = *sources[0];
  EXPECT_EQ(source.calls.size() >= 2 ? std::vector(source.calls.begin(), source.calls.begin() + 2)
                                     : source.calls,
            (std::vector<std::string>{"newDraws", "start"}));
  auto s = snapshot();
  EXPECT_TRUE(s.isCollecting);
  EXPECT_EQ(s.baseCount, 7);  // the first status pass follows at once

  source.status = Driver::WaitingForDraw{};
  clock.advance(499ms);
  EXPECT_EQ(snapshot().phase, Phase(Phase::Running{}));
  clock.advance(1ms);
  EXPECT_EQ(snapshot().phase, Phase(Phase::WaitingForDraw{}));

  // Draws are accepted one by one in delivery order.
  source.draws->trySend(draw(1001));
  source.draws->trySend(draw(1002, "live-retry"));
  settle();
  s = snapshot();
  EXPECT_EQ(s.latestRecord->period, 1002);
  EXPECT_EQ(s.lastSource, "live-retry");
  EXPECT_EQ(s.phase, Phase(Phase::Running{}));
}

TEST_F(HistoryCollectionTest, AStartOvertakenWhileTheEngineIsBuiltLeavesItUnstarted) {
  engineGate = std::make_shared<kit::Channel<int>>();
  activate(kFollow);
  auto starting = orv::test::spawn(io.get_executor(), runtime->start());
  settle();
  run(runtime->stop());
  engineGate->trySend(1);
  settle();
  ASSERT_TRUE(starting->done);
  EXPECT_EQ(failureOf(starting->error), V3HistoryRuntimeFailure::superseded);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_TRUE(sources[0]->calls.empty());
  EXPECT_FALSE(snapshot().isCollecting);
}

TEST_F(HistoryCollectionTest, AStopWhileTheSourceStartsStopsItOnceItsStartReturns) {
  holdStarts = true;
  activate(kFollow);
  run(runtime->start());
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0]->calls, (std::vector<std::string>{"newDraws", "start"}));
  run(runtime->stop());
  // One stop from the runtime's halt, one from the draw task once the start gave way.
  EXPECT_EQ(std::count(sources[0]->calls.begin(), sources[0]->calls.end(), "stop"), 2);
  clock.advance(10s);
  EXPECT_EQ(sources.size(), 1u);
}

TEST_F(HistoryCollectionTest, AStreamThatEndsByItselfRestartsCollectionAfterTwoSeconds) {
  activate(kFollow);
  run(runtime->start());
  ASSERT_EQ(sources.size(), 1u);
  sources[0]->draws->close();
  settle();
  auto s = snapshot();
  EXPECT_EQ(s.phase, Phase::error(Severity::transient, "history_stream_ended", "历史采集连接已中断，正在自动恢复"));
  EXPECT_FALSE(s.isCollecting);
  EXPECT_EQ(std::count(sources[0]->calls.begin(), sources[0]->calls.end(), "stop"), 1);

  clock.advance(1900ms);
  EXPECT_EQ(sources.size(), 1u);
  clock.advance(100ms);
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_TRUE(snapshot().isCollecting);

  // A stop ends the stream by cancelling: no recovery.
  run(runtime->stop());
  sources[1]->draws->close();
  clock.advance(60s);
  EXPECT_EQ(sources.size(), 2u);
  EXPECT_EQ(snapshot().phase, Phase(Phase::Stopped{}));
}

TEST_F(HistoryCollectionTest, ARuntimeLetGoWhileCollectingReleasesItsSource) {
  activate(kFollow);
  run(runtime->start());
  std::weak_ptr<ScriptedSource> source = sources[0];
  sources.clear();
  runtime.reset();
  settle();
  EXPECT_TRUE(source.expired());
  EXPECT_EQ(clock.sleeperCount(), 0u);  // no status pass polls on
}

// Released while each kind of its tasks waits: nothing resumes into the runtime, no source is kept
// polling, no draw is published after the release, and the runtime itself goes.
TEST_F(HistoryCollectionTest, AReleasedRuntimeIsNeverResumedIntoWhateverItsTasksAwait) {
  enum class Waiting { aDrawAndTheStatusClock, aRetryTimer, theOfficialBreak, aPublicationAnswer };
  for (const auto waiting :
       {Waiting::aDrawAndTheStatusClock, Waiting::aRetryTimer, Waiting::theOfficialBreak, Waiting::aPublicationAnswer}) {
    SCOPED_TRACE(static_cast<int>(waiting));
    sources.clear();
    published.clear();
    probeHook = waiting == Waiting::aRetryTimer;
    publishGate = waiting == Waiting::aPublicationAnswer ? std::make_shared<kit::Channel<int>>() : nullptr;
    activate(waiting == Waiting::aRetryTimer ? kPush : kFollow, waiting == Waiting::theOfficialBreak ? k0410 : k1000);
    if (waiting == Waiting::aRetryTimer) {
      EXPECT_NE(startFailure(), nullptr);  // no feed file: a retry in two seconds
      ASSERT_TRUE(peer().retryPending());
    } else {
      run(runtime->start());
    }
    std::shared_ptr<kit::Channel<V3HistoryRecord>> draws;
    if (!sources.empty()) draws = sources[0]->draws;
    std::shared_ptr<orv::test::Outcome<bool>> publication;
    if (waiting == Waiting::aPublicationAnswer) {
      publication = orv::test::spawn(io.get_executor(), sources[0]->publisher(draw(1001)));
      settle();
      ASSERT_EQ(published, std::vector<std::int64_t>{1001});  // the port has not answered yet
    }
    ASSERT_GT(clock.sleeperCount(), 0u);
    std::weak_ptr<V3HistoryRuntime> released = runtime;
    std::vector<std::weak_ptr<ScriptedSource>> released_sources(sources.begin(), sources.end());
    sources.clear();
    runtime.reset();
    settle();
    if (publishGate) publishGate->trySend(1);
    if (draws) draws->trySend(draw(1002));
    clock.advance(120s);
    settle();
    EXPECT_TRUE(released.expired());
    for (const auto& source : released_sources) EXPECT_TRUE(source.expired());
    EXPECT_TRUE(sources.empty());  // no restart built a new one
    EXPECT_LE(published.size(), 1u);
    if (publication) EXPECT_TRUE(publication->done);  // the source's call ended with the runtime's answer
    EXPECT_EQ(clock.sleeperCount(), 0u);
  }
}

// ---- new draws ----

TEST_F(HistoryCollectionTest, PublicationAnswersByOutcome) {
  activate(kFollow);
  run(runtime->start());
  auto& publisher = sources[0]->publisher;
  struct Case {
    Outcome outcome;
    bool answer;
  };
  for (const auto& c : {Case{Outcome::accepted, true}, Case{Outcome::alreadyCurrent, true},
                        Case{Outcome::rejectedStale, false}, Case{Outcome::rejectedConflict, false}}) {
    outcome = c.outcome;
    EXPECT_EQ(run(publisher(draw(1001))), c.answer) << static_cast<int>(c.outcome);
  }
  EXPECT_EQ(snapshot().pendingDataError, std::nullopt);

  publishFails = true;
  EXPECT_FALSE(run(publisher(draw(1002))));
  const auto s = snapshot();
  EXPECT_EQ(s.phase, Phase::error(Severity::data, "history_shared_fact_publish_failed", "公共开奖事实无法保存"));
  const auto firstErrorAt = s.lastErrorAt;
  clock.advance(1s);
  EXPECT_FALSE(run(publisher(draw(1002))));
  EXPECT_EQ(snapshot().lastErrorAt, firstErrorAt);

  // The user goes while the shared facts answer: no, and no error.
  publishFails = false;
  run(runtime->acknowledgeError());
  publishGate = std::make_shared<kit::Channel<int>>();
  auto answering = orv::test::spawn(io.get_executor(), publisher(draw(1003)));
  settle();
  run(runtime->deactivateUser());
  publishGate->trySend(1);
  settle();
  ASSERT_TRUE(answering->done);
  EXPECT_FALSE(*answering->value);
  EXPECT_EQ(snapshot().pendingDataError, std::nullopt);
  publishGate.reset();
  run(runtime->activateUser(kUser));
  run(runtime->start());

  // An engine of an earlier start is told no without asking the shared facts.
  run(runtime->stop());
  published.clear();
  publishFails = false;
  EXPECT_FALSE(run(publisher(draw(1003))));
  EXPECT_TRUE(published.empty());
}

TEST_F(HistoryCollectionTest, AnOlderOrEqualDrawKeepsTheLatestButNamesTheSource) {
  activate(kFollow);
  run(runtime->start());
  auto& source = *sources[0];
  source.draws->trySend(draw(3402));
  settle();
  for (const auto& delivered : {draw(3401, "live-latest-fallback"), draw(3402, "backfill")}) {
    source.draws->trySend(delivered);
    settle();
    const auto s = snapshot();
    EXPECT_EQ(s.latestRecord, draw(3402));
    EXPECT_EQ(s.lastSource, delivered.source);
    EXPECT_EQ(s.lastSuccessAt, clock.now());
    EXPECT_EQ(s.phase, Phase(Phase::Running{}));
  }
}

// ---- the collection engine's driver ----

TEST(HistoryEngineDriverTest, EngineStatesAsTheRuntimeReadsThem) {
  using Engine = Orvane2HistoryRuntime;
  struct Case {
    Engine::Status status;
    std::optional<Engine::RuntimeError> error;
    std::optional<kit::Instant> resumeAt;
    Driver::Status expected;
  };
  const auto resume = at(k0433);
  const std::vector<Case> cases = {
      {Engine::Status::running, Engine::RuntimeError{Engine::ErrorSeverity::transient, "net", "网络", {}}, std::nullopt,
       Driver::Error{Severity::transient, "net", "网络"}},
      {Engine::Status::notStarted, Engine::RuntimeError{Engine::ErrorSeverity::data, "gap", "缺口", {}}, std::nullopt,
       Driver::Error{Severity::data, "gap", "缺口"}},
      {Engine::Status::error, std::nullopt, std::nullopt,
       Driver::Error{Severity::data, "history_engine_error", "公共历史采集错误"}},
      {Engine::Status::officialBreak, std::nullopt, std::nullopt, Driver::OfficialBreak{std::nullopt}},
      {Engine::Status::officialBreak, std::nullopt, resume, Driver::OfficialBreak{resume}},
      {Engine::Status::yieldedToLive, std::nullopt, std::nullopt, Driver::Running{}},
      {Engine::Status::catchingUp, std::nullopt, std::nullopt, Driver::Running{}},
      {Engine::Status::notStarted, std::nullopt, std::nullopt, Driver::NotStarted{}},
  };
  for (const auto& c : cases) {
    Engine::Snapshot snapshot;
    snapshot.status = c.status;
    snapshot.lastErrorInfo = c.error;
    snapshot.officialResumeAt = c.resumeAt;
    snapshot.baseCount = 11;
    snapshot.tempCount = 3;
    snapshot.lastSource = "live";
    const auto mapped = engineDriverSnapshot(snapshot);
    EXPECT_EQ(mapped.status.index(), c.expected.index()) << Engine::toString(c.status);
    if (const auto* e = std::get_if<Driver::Error>(&mapped.status)) {
      const auto& want = std::get<Driver::Error>(c.expected);
      EXPECT_EQ(std::tie(e->severity, e->code, e->message), std::tie(want.severity, want.code, want.message));
    }
    if (const auto* b = std::get_if<Driver::OfficialBreak>(&mapped.status)) {
      EXPECT_EQ(b->resumeAt, std::get<Driver::OfficialBreak>(c.expected).resumeAt);
    }
    EXPECT_EQ(std::tie(mapped.baseCount, mapped.temporaryCount, mapped.lastSource),
              std::tie(snapshot.baseCount, snapshot.tempCount, snapshot.lastSource));
  }
}

TEST(HistoryEngineDriverTest, TheRelayForwardsMappedDrawsAndLetsGoWithItsListener) {
  orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io, at(k1000)};
  auto engine = Orvane2HistoryRuntime::create(io.get_executor(), io.get_executor(),
                                              Orvane2HistoryRuntimeConfig(dir.path() / "History"), nullptr, clock,
                                              nullptr, nullptr);
  auto driver = engineDriver(engine);
  auto draws = driver.newDraws();
  clock.runUntilIdle();
  EXPECT_EQ(engine->sinkCount(), 1u);
  auto emitted = orv::test::spawn(io.get_executor(), engine->emitDraw(test::drawRecord(1000, 5, "live")));
  clock.runUntilIdle();
  ASSERT_TRUE(emitted->done);
  EXPECT_TRUE(*emitted->value);
  const auto relayed = draws->tryReceive();
  ASSERT_TRUE(relayed);
  EXPECT_EQ(*relayed, V3HistoryRuntime::map(test::drawRecord(1000, 5, "live")));

  draws.reset();  // the listener goes: the relay and its subscription go with it
  clock.runUntilIdle();
  EXPECT_EQ(engine->sinkCount(), 0u);
}

}  // namespace collection_test
}  // namespace orv::history
