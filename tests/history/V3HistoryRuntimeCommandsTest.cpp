// Route commands, proxy catalogue reactions, restarts after a stream end and the feed address of the
// history runtime, driven through its validation hooks on a virtual clock.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "../kit/AsyncTestSupport.h"
#include "history/V3HistoryRuntime.h"
#include "V3HistoryRuntimeTestPeer.h"
#include "history/V3ServerFeedConfiguration.h"
#include "kit/Base64.h"
#include "kit/Json.h"
#include "kit/VirtualClock.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"

namespace orv::history {

namespace {

using Mode = V3HistoryCollectionNetworkMode;
using Phase = V3HistoryRuntimePhase;
using Severity = V3HistoryRuntimeErrorSeverity;
using Selection = V3HistoryNetworkSelection;
using Driver = V3HistoryRuntimeEngineDriver;
using namespace std::chrono_literals;

const kit::Uuid kUser = *kit::Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const kit::Uuid kA = *kit::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const kit::Uuid kB = *kit::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
const kit::Uuid kX = *kit::Uuid::parse("eeeeeeee-0000-4000-8000-000000000009");

V3HistoryProxyEndpoint proxyNode(kit::Uuid id, bool dedicated = true) {
  return V3HistoryProxyEndpoint{id, "node", V3HistoryProxyKind::socks5, "127.0.0.1", 1080, std::nullopt, dedicated};
}

// One engine the hooks made: its draws are whatever the test sends, its stream ends when the test says.
struct EngineDouble {
  std::shared_ptr<kit::Channel<V3HistoryRecord>> draws = std::make_shared<kit::Channel<V3HistoryRecord>>();
  int starts = 0;
  int stops = 0;

  Driver driver(const std::shared_ptr<EngineDouble>& self) {
    Driver d;
    d.newDraws = [self] { return self->draws; };
    d.start = [self]() -> asio::awaitable<void> {
      ++self->starts;
      co_return;
    };
    d.stop = [self]() -> asio::awaitable<void> {
      ++self->stops;
      co_return;
    };
    d.acknowledgeError = []() -> asio::awaitable<void> { co_return; };
    d.currentSnapshot = []() -> asio::awaitable<Driver::Snapshot> {
      Driver::Snapshot snapshot;
      snapshot.status = Driver::Running{};
      co_return snapshot;
    };
    return d;
  }
};

// A file-backed selection store whose saves can be made to fail.
class FlakySelections final : public V3HistorySelectionStoring {
 public:
  explicit FlakySelections(std::shared_ptr<V3HistorySelectionStoring> inner) : inner_(std::move(inner)) {}
  asio::awaitable<std::optional<Selection>> selection(kit::Uuid user) override {
    co_return co_await inner_->selection(user);
  }
  asio::awaitable<void> save(Selection selection, kit::Uuid user) override {
    if (failSaves) throw std::runtime_error("disk full");
    if (slowSaves) co_await slowSaves->sleepFor(std::chrono::seconds(1));
    co_await inner_->save(std::move(selection), user);
  }
  bool failSaves = false;
  kit::Clock* slowSaves = nullptr;  // each save takes a second of this clock

 private:
  std::shared_ptr<V3HistorySelectionStoring> inner_;
};

template <class Op>
std::optional<V3HistoryRuntimeFailure> runtimeFailureOf(Op&& op) {
  try {
    op();
  } catch (const V3HistoryRuntimeException& e) {
    return e.failure();
  }
  return std::nullopt;
}

class HistoryCommandsTest : public ::testing::Test {
 protected:
  HistoryCommandsTest() {
    fileStore = std::make_shared<V3HistoryFileSelectionStore>(io.get_executor(), dir.path() / "history-selection.json");
    selections = std::make_shared<FlakySelections>(fileStore);
  }

  // Stops what still runs, so no task is left waiting on an engine when the test ends.
  void TearDown() override {
    if (runtime) run(runtime->stop());
    for (const auto& engine : engines) engine->draws->close();
    settle();
  }

  // The runtime, built on first use. With `probeHook` the proxy route goes through the probing path
  // (with the hook's answers instead of real probes); without it through the validation path.
  std::shared_ptr<V3HistoryRuntime> rt() {
    if (runtime) return runtime;
    V3HistoryRuntimeDependencies deps;
    deps.proxyNodes = [this](kit::Uuid) -> asio::awaitable<std::vector<V3HistoryProxyEndpoint>> {
      ++listings;
      if (failProxyNodes) throw std::runtime_error("catalogue unavailable");
      co_return nodes;
    };
    deps.proxyCredential = [](kit::Uuid, V3HistoryProxyEndpoint) -> asio::awaitable<V3HistoryProxyCredential> {
      co_return V3HistoryProxyCredential{"u", "p"};
    };
    deps.publishOfficialDraw = [](V3HistoryRecord) -> asio::awaitable<V3HistoryOfficialDrawPublishOutcome> {
      co_return V3HistoryOfficialDrawPublishOutcome::accepted;
    };
    V3HistoryRuntimeValidationHooks hooks;
    hooks.now = [] { return kit::Instant::fromSecondsSince1970(1749549600.0); };  // 03:00 Vancouver, no break
    hooks.healthyProxyNodeIDs = [this](Selection, std::vector<V3HistoryProxyEndpoint>)
        -> asio::awaitable<std::vector<kit::Uuid>> { co_return std::vector<kit::Uuid>(healthy.begin(), healthy.end()); };
    if (probeHook) {
      hooks.proxyHealthProbe = [this](kit::Uuid id) -> asio::awaitable<bool> { co_return healthy.contains(id); };
    }
    hooks.makeEngine = [this](std::filesystem::path, V3HistoryRuntimeValidationHooks::Publisher)
        -> asio::awaitable<Driver> {
      auto engine = std::make_shared<EngineDouble>();
      engines.push_back(engine);
      co_return engine->driver(engine);
    };
    deps.validationHooks = hooks;
    runtime = V3HistoryRuntime::create(io.get_executor(), io.get_executor(), clock, root(), selections, deps);
    return runtime;
  }
  V3HistoryRuntimeTestPeer peer() { return V3HistoryRuntimeTestPeer(rt()); }
  std::filesystem::path root() const { return dir.path() / "History"; }

  // Runs an operation and everything it sets off that is ready; sleepers of the clock stay pending.
  template <class T>
  T run(asio::awaitable<T> op) {
    return orv::test::runUntilIdle(io, clock, std::move(op));
  }
  void advance(kit::Clock::Duration by) {
    io.restart();
    clock.advance(by);
  }
  void settle() {
    io.restart();
    clock.runUntilIdle();
  }

  // Activates the user with `stored` as the saved route choice and nodes A and B in the catalogue.
  void activateWith(const Selection& stored) {
    nodes = {proxyNode(kA), proxyNode(kB)};
    run(fileStore->save(stored, kUser));
    run(rt()->activateUser(kUser));
  }
  void startCollecting(const Selection& stored) {
    activateWith(stored);
    run(rt()->start());
    ASSERT_TRUE(snapshot().isCollecting);
  }
  V3HistoryRuntimeSnapshot snapshot() { return run(rt()->currentSnapshot()); }
  std::optional<Selection> storedChoice() { return run(fileStore->selection(kUser)); }
  static Phase dataError(std::string code, std::string message) {
    return Phase::error(Severity::data, std::move(code), std::move(message));
  }
  void endStream(std::size_t engine) {
    engines.at(engine)->draws->close();
    settle();
  }

  orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<V3HistoryFileSelectionStore> fileStore;
  std::shared_ptr<FlakySelections> selections;
  std::vector<V3HistoryProxyEndpoint> nodes;
  std::set<kit::Uuid> healthy{kA, kB};
  bool probeHook = false;
  bool failProxyNodes = false;
  int listings = 0;
  std::vector<std::shared_ptr<EngineDouble>> engines;
  std::shared_ptr<V3HistoryRuntime> runtime;
};

// ---- route and proxy commands ----

TEST_F(HistoryCommandsTest, CommandsNeedAnActiveUserWithAChoiceInMemory) {
  auto p = peer();
  EXPECT_EQ(runtimeFailureOf([&] { run(rt()->selectNetworkMode(Mode::followSystem)); }),
            V3HistoryRuntimeFailure::noActiveUser);
  EXPECT_EQ(runtimeFailureOf([&] { run(rt()->selectProxyNodes({kA})); }), V3HistoryRuntimeFailure::noActiveUser);
  activateWith(Selection(Mode::softwareProxy, {kA}));
  p.forgetSelection();
  const auto generation = p.generation();
  EXPECT_EQ(runtimeFailureOf([&] { run(rt()->selectNetworkMode(Mode::followSystem)); }),
            V3HistoryRuntimeFailure::noActiveUser);
  EXPECT_EQ(runtimeFailureOf([&] { run(rt()->selectProxyNodes({kA})); }), V3HistoryRuntimeFailure::noActiveUser);
  EXPECT_EQ(p.generation(), generation);  // nothing was stopped
}

TEST_F(HistoryCommandsTest, SwitchingToTheCurrentModeLeavesCollectionAsItIs) {
  auto p = peer();
  startCollecting(Selection(Mode::followSystem));
  const auto generation = p.generation();
  run(rt()->selectNetworkMode(Mode::followSystem));
  EXPECT_EQ(p.generation(), generation);
  EXPECT_EQ(engines.size(), 1u);
  EXPECT_EQ(engines[0]->stops, 0);

  run(rt()->stop());
  run(rt()->selectNetworkMode(Mode::followSystem));
  EXPECT_EQ(snapshot().phase, Phase{Phase::Stopped{}});  // a stopped collection stays stopped
  EXPECT_EQ(engines.size(), 1u);
}

TEST_F(HistoryCommandsTest, ANewModeIsStoredWithTheChosenNodesAndCollectionRestartsOnIt) {
  startCollecting(Selection(Mode::followSystem, {kA}));
  run(rt()->selectNetworkMode(Mode::softwareProxy));
  EXPECT_EQ(engines.at(0)->stops, 1);
  EXPECT_EQ(storedChoice(), Selection(Mode::softwareProxy, {kA}));
  const auto s = snapshot();
  EXPECT_EQ(s.networkSelection, Selection(Mode::softwareProxy, {kA}));
  EXPECT_EQ(s.activeProxyNodeIDs, std::vector<kit::Uuid>{kA});
  EXPECT_TRUE(s.isCollecting);
  EXPECT_EQ(engines.size(), 2u);

  // From a stopped collection the new mode starts one.
  run(rt()->pause());
  run(rt()->selectNetworkMode(Mode::followSystem));
  EXPECT_TRUE(snapshot().isCollecting);
  EXPECT_EQ(storedChoice(), Selection(Mode::followSystem, {kA}));
}

TEST_F(HistoryCommandsTest, TheProxyModeWithoutAChosenNodeIsStoredAndShowsTheStartsDataError) {
  probeHook = true;  // the probing path, where an empty choice is no choice at all
  activateWith(Selection(Mode::serverPush));
  EXPECT_EQ(runtimeFailureOf([&] { run(rt()->selectNetworkMode(Mode::softwareProxy)); }),
            V3HistoryRuntimeFailure::noSoftwareProxySelected);
  EXPECT_EQ(storedChoice(), Selection(Mode::softwareProxy));
  const auto s = snapshot();
  EXPECT_EQ(s.phase, dataError("history_proxy_not_selected", "请先选择历史采集代理"));
  EXPECT_FALSE(s.isCollecting);
  EXPECT_FALSE(peer().retryPending());
}

TEST_F(HistoryCommandsTest, ChoosingNodesAlwaysStopsAndKeepsOnlyAvailableOnesInTheUsersOrder) {
  struct Case {
    const char* name;
    Selection before;
    std::vector<kit::Uuid> chosen;
    std::vector<kit::Uuid> stored;
    bool collecting;
    std::vector<kit::Uuid> active;
  };
  const std::vector<Case> cases = {
      {"repeats and unknown nodes drop out", Selection(Mode::softwareProxy, {kA}), {kB, kA, kB, kX}, {kB, kA}, true,
       {kB, kA}},
      {"the current list restarts too", Selection(Mode::softwareProxy, {kA}), {kA}, {kA}, true, {kA}},
      {"another mode keeps its route", Selection(Mode::followSystem), {kA}, {kA}, true, {}},
      {"no node on the proxy route", Selection(Mode::softwareProxy, {kA}), {}, {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engines.clear();
    startCollecting(c.before);
    const auto generation = peer().generation();
    run(rt()->selectProxyNodes(c.chosen));  // no throw, also without a node
    EXPECT_EQ(engines.at(0)->stops, 1);
    EXPECT_GT(peer().generation(), generation);
    EXPECT_EQ(storedChoice(), Selection(c.before.mode(), c.stored));
    const auto s = snapshot();
    EXPECT_EQ(s.networkSelection, Selection(c.before.mode(), c.stored));
    EXPECT_EQ(s.isCollecting, c.collecting);
    EXPECT_EQ(s.activeProxyNodeIDs, c.active);
    EXPECT_EQ(engines.size(), c.collecting ? 2u : 1u);
    if (!c.collecting) EXPECT_EQ(s.phase, dataError("history_proxy_not_selected", "请先选择历史采集代理"));
    run(rt()->stop());
  }
}

TEST_F(HistoryCommandsTest, AFailedSaveLeavesCollectionStoppedWithTheOldChoice) {
  const Selection before(Mode::softwareProxy, {kA});
  startCollecting(before);
  selections->failSaves = true;
  EXPECT_THROW(run(rt()->selectNetworkMode(Mode::followSystem)), std::runtime_error);
  EXPECT_THROW(run(rt()->selectProxyNodes({kB})), std::runtime_error);
  const auto s = snapshot();
  EXPECT_EQ(s.phase, Phase{Phase::Stopped{}});
  EXPECT_FALSE(s.isCollecting);
  EXPECT_EQ(s.networkSelection, before);
  EXPECT_EQ(storedChoice(), before);
  EXPECT_EQ(engines.size(), 1u);
}

TEST_F(HistoryCommandsTest, OfTwoOverlappingCommandsTheLaterOneWins) {
  const Selection before(Mode::softwareProxy, {kA});
  startCollecting(before);
  selections->slowSaves = &clock;
  auto earlier = orv::test::spawn(io.get_executor(), rt()->selectProxyNodes({kB}));
  settle();
  auto later = orv::test::spawn(io.get_executor(), rt()->selectNetworkMode(Mode::followSystem));
  settle();
  advance(1s);
  advance(1s);
  ASSERT_TRUE(earlier->done);
  ASSERT_TRUE(later->done);
  EXPECT_EQ(runtimeFailureOf([&] { std::rethrow_exception(earlier->error); }), V3HistoryRuntimeFailure::superseded);
  EXPECT_EQ(later->error, nullptr);
  // The later command built its choice from the one in memory when it began: [A], not the earlier [B].
  EXPECT_EQ(storedChoice(), Selection(Mode::followSystem, {kA}));
  const auto s = snapshot();
  EXPECT_EQ(s.networkSelection, Selection(Mode::followSystem, {kA}));
  EXPECT_TRUE(s.isCollecting);
  EXPECT_EQ(engines.size(), 2u);
}

// ---- stream-end recovery ----

TEST_F(HistoryCommandsTest, AnEndedStreamShowsATransientErrorAndRestartsAfterTwoSeconds) {
  startCollecting(Selection(Mode::softwareProxy, {kA}));
  endStream(0);
  const auto s = snapshot();
  EXPECT_EQ(s.phase, Phase::error(Severity::transient, "history_stream_ended", "历史采集连接已中断，正在自动恢复"));
  EXPECT_FALSE(s.isCollecting);
  EXPECT_TRUE(s.activeProxyNodeIDs.empty());
  EXPECT_EQ(s.pendingDataError, std::nullopt);  // no data error recorded
  EXPECT_EQ(engines.at(0)->stops, 1);

  advance(1999ms);
  EXPECT_EQ(engines.size(), 1u);
  advance(1ms);
  ASSERT_EQ(engines.size(), 2u);
  EXPECT_EQ(engines[1]->starts, 1);
  EXPECT_TRUE(snapshot().isCollecting);
  EXPECT_EQ(snapshot().phase, Phase{Phase::Running{}});
}

TEST_F(HistoryCommandsTest, ARestartWithoutAHealthyRouteWaitsOnTheSameCounter) {
  startCollecting(Selection(Mode::softwareProxy, {kA}));
  healthy.clear();
  endStream(0);
  advance(2s);
  EXPECT_EQ(snapshot().phase,
            Phase::error(Severity::transient, "history_no_healthy_route", "采集线路暂不可用，正在自动重试"));
  EXPECT_EQ(engines.size(), 1u);
  healthy = {kA};
  advance(4999ms);
  EXPECT_EQ(engines.size(), 1u);
  advance(1ms);
  EXPECT_EQ(engines.size(), 2u);
  EXPECT_TRUE(snapshot().isCollecting);
}

TEST_F(HistoryCommandsTest, StreamEndsInARowWaitLongerUntilADrawIsAccepted) {
  startCollecting(Selection(Mode::followSystem));
  for (const auto seconds : {2, 5, 15, 30, 60, 60}) {
    SCOPED_TRACE(seconds);
    const auto before = engines.size();
    endStream(before - 1);
    advance(std::chrono::seconds(seconds) - 1ms);
    EXPECT_EQ(engines.size(), before);
    advance(1ms);
    ASSERT_EQ(engines.size(), before + 1);
  }
  V3HistoryRecord draw;
  draw.period = 3402;
  draw.source = "live";
  run(engines.back()->draws->send(draw));
  settle();
  EXPECT_EQ(snapshot().latestRecord, draw);
  endStream(engines.size() - 1);
  const auto before = engines.size();
  advance(2s);
  EXPECT_EQ(engines.size(), before + 1);
}

TEST_F(HistoryCommandsTest, AStopOrAUserChangeDuringTheWaitCancelsTheRestart) {
  for (const bool deactivate : {false, true}) {
    SCOPED_TRACE(deactivate ? "deactivate" : "stop");
    engines.clear();
    startCollecting(Selection(Mode::followSystem));
    endStream(0);
    run(deactivate ? rt()->deactivateUser() : rt()->stop());
    advance(120s);
    EXPECT_EQ(engines.size(), 1u);
    EXPECT_EQ(snapshot().phase, deactivate ? Phase{} : Phase{Phase::Stopped{}});
  }
}

TEST_F(HistoryCommandsTest, ALateStreamEndOfAReplacedEngineChangesNothing) {
  auto p = peer();
  startCollecting(Selection(Mode::followSystem));
  const auto firstGeneration = p.generation();
  auto first = engines[0];
  endStream(0);
  advance(2s);
  ASSERT_EQ(engines.size(), 2u);
  const auto generation = p.generation();
  run(p.reportStreamEnd(first->driver(first), kUser, firstGeneration));
  EXPECT_EQ(p.generation(), generation);
  EXPECT_TRUE(snapshot().isCollecting);
  EXPECT_FALSE(p.retryPending());
  EXPECT_EQ(engines[1]->stops, 0);
}

// ---- proxy catalogue changes ----

TEST_F(HistoryCommandsTest, ACatalogueChangeOnlyRefreshesTheUsableNodes) {
  rt();
  run(rt()->proxyCatalogDidChange());
  EXPECT_EQ(listings, 0);  // no user: nothing is read

  startCollecting(Selection(Mode::softwareProxy, {kA}));
  nodes = {proxyNode(kA, false), proxyNode(kB, false)};
  run(rt()->proxyCatalogDidChange());
  const auto s = snapshot();
  EXPECT_TRUE(s.availableProxyNodes.empty());
  EXPECT_EQ(s.networkSelection, Selection(Mode::softwareProxy, {kA}));
  EXPECT_EQ(storedChoice(), Selection(Mode::softwareProxy, {kA}));
  EXPECT_TRUE(s.isCollecting);
  EXPECT_EQ(engines.size(), 1u);
}

TEST_F(HistoryCommandsTest, ARemovedNodeLeavesTheRouteAndStopsOnlyACollectionThroughIt) {
  struct Case {
    const char* name;
    Selection before;
    kit::Uuid removed;
    Selection after;
    std::size_t engineCount;  // 1: the first engine still runs or was stopped for good
    bool collecting;
    std::vector<kit::Uuid> active;
  };
  const std::vector<Case> cases = {
      {"in use, another remains", Selection(Mode::softwareProxy, {kA, kB}), kA, Selection(Mode::softwareProxy, {kB}), 2,
       true, {kB}},
      {"in use, the last one", Selection(Mode::softwareProxy, {kA}), kA, Selection(Mode::softwareProxy), 1, false, {}},
      {"chosen on another route", Selection(Mode::followSystem, {kA}), kA, Selection(Mode::followSystem), 1, true, {}},
      {"not chosen", Selection(Mode::softwareProxy, {kA}), kB, Selection(Mode::softwareProxy, {kA}), 1, true, {kA}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engines.clear();
    startCollecting(c.before);
    std::erase_if(nodes, [&](const V3HistoryProxyEndpoint& n) { return n.id == c.removed; });
    run(rt()->proxyNodeWasRemoved(c.removed));
    EXPECT_EQ(storedChoice(), c.after);
    const auto s = snapshot();
    EXPECT_EQ(s.networkSelection, c.after);
    EXPECT_EQ(s.availableProxyNodes, nodes);
    EXPECT_EQ(engines.size(), c.engineCount);
    EXPECT_EQ(s.isCollecting, c.collecting);
    EXPECT_EQ(s.activeProxyNodeIDs, c.active);
    const bool wasInUse = c.before.mode() == Mode::softwareProxy && c.removed == kA;
    EXPECT_EQ(engines[0]->stops, wasInUse ? 1 : 0);
    if (!c.collecting) EXPECT_EQ(s.phase, dataError("history_proxy_removed", "历史采集代理已删除，请重新选择"));
    run(rt()->stop());
  }
}

TEST_F(HistoryCommandsTest, ARemovalWithoutAChoiceInMemoryChangesNothing) {
  auto p = peer();
  activateWith(Selection(Mode::softwareProxy, {kA}));
  p.forgetSelection();
  const auto listed = listings;
  nodes.clear();
  run(rt()->proxyNodeWasRemoved(kA));
  EXPECT_EQ(listings, listed);
  EXPECT_EQ(snapshot().availableProxyNodes.size(), 2u);
  EXPECT_EQ(storedChoice(), Selection(Mode::softwareProxy, {kA}));
}

TEST_F(HistoryCommandsTest, AnEditedNodeInUseRestartsThroughItOrIsTreatedAsRemoved) {
  struct Case {
    const char* name;
    Selection before;
    bool stillDedicated;
    Selection after;
    bool collecting;
    std::vector<kit::Uuid> active;
    int firstEngineStops;
  };
  const std::vector<Case> cases = {
      {"still marked", Selection(Mode::softwareProxy, {kA}), true, Selection(Mode::softwareProxy, {kA}), true, {kA}, 1},
      {"unmarked, another remains", Selection(Mode::softwareProxy, {kA, kB}), false,
       Selection(Mode::softwareProxy, {kB}), true, {kB}, 1},
      {"unmarked, the last one", Selection(Mode::softwareProxy, {kA}), false, Selection(Mode::softwareProxy), false, {}, 1},
      {"not in use", Selection(Mode::followSystem, {kA}), true, Selection(Mode::followSystem, {kA}), true, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engines.clear();
    startCollecting(c.before);
    nodes[0].displayName = "edited";
    nodes[0].isHistoryDedicated = c.stillDedicated;
    run(rt()->proxyNodeConfigurationChanged(kA));
    EXPECT_EQ(storedChoice(), c.after);
    const auto s = snapshot();
    EXPECT_EQ(s.networkSelection, c.after);
    EXPECT_EQ(s.isCollecting, c.collecting);
    EXPECT_EQ(s.activeProxyNodeIDs, c.active);
    EXPECT_EQ(engines[0]->stops, c.firstEngineStops);
    if (c.stillDedicated) EXPECT_EQ(s.availableProxyNodes.at(0).displayName, "edited");
    if (!c.collecting) EXPECT_EQ(s.phase, dataError("history_proxy_removed", "历史采集代理已删除，请重新选择"));
    run(rt()->stop());
  }
}

TEST_F(HistoryCommandsTest, CatalogueFailuresBecomeDataErrorsAndNothingRestarts) {
  startCollecting(Selection(Mode::softwareProxy, {kA, kB}));
  failProxyNodes = true;
  run(rt()->proxyCatalogDidChange());  // never throws
  auto s = snapshot();
  EXPECT_EQ(s.phase, dataError("history_proxy_catalog_refresh_failed", "历史采集代理列表无法刷新"));
  EXPECT_EQ(s.availableProxyNodes.size(), 2u);  // the previous list stays

  // An edit of the node in use stops collection; a failing listing leaves it stopped.
  run(rt()->proxyNodeConfigurationChanged(kA));
  EXPECT_FALSE(snapshot().isCollecting);
  EXPECT_EQ(engines.size(), 1u);

  failProxyNodes = false;
  run(rt()->start());
  ASSERT_TRUE(snapshot().isCollecting);
  selections->failSaves = true;
  run(rt()->proxyNodeWasRemoved(kA));
  s = snapshot();
  EXPECT_EQ(s.phase, dataError("history_proxy_selection_save_failed", "历史采集代理选择无法保存"));
  EXPECT_EQ(s.networkSelection, Selection(Mode::softwareProxy, {kA, kB}));  // still names the node
  EXPECT_FALSE(s.isCollecting);
  EXPECT_EQ(engines.size(), 2u);

  // Without a user the same failure shows nothing.
  run(rt()->deactivateUser());
  failProxyNodes = true;
  run(rt()->proxyCatalogDidChange());
  EXPECT_EQ(snapshot().phase, Phase{});
}

// ---- feed server address ----

class HistoryFeedAddressTest : public HistoryCommandsTest {
 protected:
  std::filesystem::path feedFile() const { return root() / "server-feed.json"; }
  void writeFeed(const std::string& url) {
    rt();  // makes the folder
    orv::test::spit(feedFile(), R"({"url":")" + url + R"(","client":"desk-7","token":"secret-token","certificateDER":")" +
                                    kit::base64::encode(cert.der()) + R"("})");
  }
  orv::test::TestCertificate cert;
};

TEST_F(HistoryFeedAddressTest, TheAddressIsReadOnlyFromAValidFile) {
  auto r = rt();
  activateWith(Selection(Mode::followSystem));
  EXPECT_EQ(r->configuredServerAddress(), std::nullopt);
  orv::test::spit(feedFile(), "{not json");
  EXPECT_EQ(r->configuredServerAddress(), std::nullopt);
  EXPECT_ANY_THROW(run(r->saveServerAddress("feed.example.net")));  // the load error, not a quiet none
  writeFeed("wss://feed.example.net:9443");
  EXPECT_EQ(r->configuredServerAddress(), "wss://feed.example.net:9443");
}

TEST_F(HistoryFeedAddressTest, ABareHostBecomesAPrivateWssFileAndCollectionRestartsOnServerPush) {
  writeFeed("wss://old.example.net:28443");
  std::filesystem::permissions(feedFile(), std::filesystem::perms(0644));
  startCollecting(Selection(Mode::followSystem));
  run(rt()->saveServerAddress("  feed.example.net  "));

  EXPECT_EQ(orv::test::modeOf(feedFile()), 0600u);
  const auto saved = V3ServerFeedConfiguration::decode(kit::json::parse(orv::test::slurp(feedFile())));
  EXPECT_EQ(saved.url, "wss://feed.example.net:28443");
  EXPECT_EQ(saved.client, "desk-7");
  EXPECT_EQ(saved.token, "secret-token");
  EXPECT_EQ(saved.certificateDER, kit::base64::encode(cert.der()));
  EXPECT_EQ(orv::test::listFolder(root()).count("server-feed.json"), 1u);
  for (const auto& name : orv::test::listFolder(root())) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;

  EXPECT_EQ(engines.at(0)->stops, 1);
  EXPECT_EQ(storedChoice(), Selection(Mode::serverPush));
  EXPECT_EQ(engines.size(), 2u);
  EXPECT_TRUE(snapshot().isCollecting);
  EXPECT_EQ(rt()->configuredServerAddress(), "wss://feed.example.net:28443");

  // The same address again on the stored route: written and restarted all the same.
  run(rt()->saveServerAddress("wss://feed.example.net:28443"));
  EXPECT_EQ(engines.at(1)->stops, 1);
  EXPECT_EQ(engines.size(), 3u);
}

TEST_F(HistoryFeedAddressTest, RejectedAddressesWriteNothing) {
  EXPECT_EQ(runtimeFailureOf([&] { run(rt()->saveServerAddress("feed.example.net")); }),
            V3HistoryRuntimeFailure::noActiveUser);
  activateWith(Selection(Mode::followSystem));
  const auto addressError = [&](const std::string& typed) -> std::optional<V3ServerAddressError> {
    try {
      run(rt()->saveServerAddress(typed));
    } catch (const V3ServerAddressException& e) {
      return e.error();
    }
    return std::nullopt;
  };
  EXPECT_EQ(addressError("feed.example.net"), V3ServerAddressError::missingConfiguration);
  EXPECT_FALSE(std::filesystem::exists(feedFile()));  // never made by an address change

  writeFeed("wss://old.example.net:28443");
  const auto before = orv::test::slurp(feedFile());
  for (const char* typed : {"", "   ", "https://feed.example.net", "feed.example.net:0"}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(addressError(typed), V3ServerAddressError::invalid);
  }
  EXPECT_EQ(orv::test::slurp(feedFile()), before);
  EXPECT_EQ(storedChoice(), Selection(Mode::followSystem));
}

}  // namespace
}  // namespace orv::history
