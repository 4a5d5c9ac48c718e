// Collection on the history runtime over real routes: the keno test service on loopback HTTPS, reached
// directly, through tinyproxy (HTTP CONNECT with Basic credentials) and through microsocks (SOCKS5 with
// user name and password). The runtime keeps virtual time; transfers run on their own threads, so the
// test polls the context until the awaited state shows up.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "HistoryTestSupport.h"
#include "V3HistoryRuntimeTestPeer.h"
#include "history/HedgedBCLCTransport.h"
#include "history/Orvane2HistoryEventLog.h"
#include "history/V3HistoryRuntime.h"
#include "kit/DiagnosticLog.h"
#include "kit/Json.h"
#include "kit/VirtualClock.h"
#include "kit/Base64.h"
#include "support/FakeDrawFeedServer.h"
#include "support/FakeKenoService.h"
#include "support/FileTestHelpers.h"
#include "support/ProxyProcess.h"
#include "support/TempDir.h"
#include "support/Patience.h"

namespace orv::history {

namespace collection_net_test {

using namespace std::chrono_literals;
using orv::test::FakeKenoService;
using orv::test::ProxyProcess;
using Mode = V3HistoryCollectionNetworkMode;

const kit::Uuid kUser = *kit::Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const kit::Uuid kA = *kit::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const kit::Uuid kB = *kit::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
constexpr std::string_view kPassword = "s3cret-Pa55";

// 2025-06-10 10:00 Vancouver: collection hours.
const kit::Instant kStart = kit::Instant::fromSecondsSince1970(1749574800.0);

ProxyProcess::Options proxyOptions(std::string password, std::uint16_t servicePort) {
  ProxyProcess::Options options;
  options.credentials = ProxyProcess::Credentials{"collector", std::move(password)};
  options.connectPorts = {servicePort};
  return options;
}

V3HistoryProxyEndpoint endpointOf(kit::Uuid id, const ProxyProcess& proxy) {
  return V3HistoryProxyEndpoint{id,
                                "node",
                                proxy.kind() == ProxyProcess::Kind::microsocks ? V3HistoryProxyKind::socks5
                                                                               : V3HistoryProxyKind::httpConnect,
                                proxy.host(),
                                proxy.port(),
                                std::nullopt,
                                true};
}

// The lines of the history event log, decoded.
std::vector<kit::json::Value> eventLines(const std::filesystem::path& root, std::string* raw = nullptr) {
  std::ifstream in(root / std::string(Orvane2HistoryEventLog::fileName));
  std::vector<kit::json::Value> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (raw) *raw += line + "\n";
    lines.push_back(kit::json::parse(line));
  }
  return lines;
}

std::string field(const kit::json::Value& line, std::string_view key) {
  const auto* value = line.find(key);
  return value && value->isString() ? value->asString() : "<none>";
}

class HistoryCollectionNetTest : public ::testing::Test {
 protected:
  HistoryCollectionNetTest() : previousLevel(kit::DiagnosticLogSwitch::current()) {
    kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::verbose);
    selections = std::make_shared<V3HistoryFileSelectionStore>(io.get_executor(), dir.path() / "history-selection.json");
  }
  ~HistoryCollectionNetTest() override {
    if (runtime) {
      poll(runtime->stop());
      runtime.reset();
    }
    clock.runUntilIdle();
    kit::DiagnosticLogSwitch::setCurrent(previousLevel);
  }

  void activate(V3HistoryNetworkSelection selection) {
    test::await(io, selections->save(selection, kUser));
    V3HistoryRuntimeDependencies deps;
    deps.proxyNodes = [this](kit::Uuid) -> asio::awaitable<std::vector<V3HistoryProxyEndpoint>> { co_return nodes; };
    deps.proxyCredential = [this](kit::Uuid, V3HistoryProxyEndpoint n) -> asio::awaitable<V3HistoryProxyCredential> {
      co_return credentials.at(n.id);
    };
    deps.publishOfficialDraw = [](V3HistoryRecord) -> asio::awaitable<V3HistoryOfficialDrawPublishOutcome> {
      co_return V3HistoryOfficialDrawPublishOutcome::accepted;
    };
    runtime = V3HistoryRuntime::create(io.get_executor(), io.get_executor(), clock, root(), selections, std::move(deps));
    V3HistoryRuntimeTestPeer(runtime).useEndpoints(
        BCLCEndpoints{service.nextDrawBase(), service.latestDrawsBase(), service.caPem()});
    test::await(io, runtime->activateUser(kUser));
  }
  V3HistoryRuntimeTestPeer peer() { return V3HistoryRuntimeTestPeer(runtime); }
  void collectThroughTheRightNode(kit::Uuid wrong);
  std::filesystem::path root() const { return dir.path() / "History"; }

  // Runs the context (and, when asked, virtual time) until `done` holds (or the test's patience runs out).
  template <class Done>
  bool pollUntil(Done done, kit::Clock::Duration tick = kit::Clock::Duration::zero()) {
    const auto giveUp = std::chrono::steady_clock::now() + ::orv::test::kPatience;
    for (;;) {
      io.restart();
      clock.runUntilIdle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(5ms);  // the transfers' own threads
      if (tick != kit::Clock::Duration::zero()) clock.advance(tick);
    }
  }
  template <class T>
  T poll(asio::awaitable<T> op, kit::Clock::Duration tick = kit::Clock::Duration::zero()) {
    auto outcome = orv::test::spawn(io.get_executor(), std::move(op));
    if (!pollUntil([&] { return outcome->done; }, tick)) throw std::logic_error("operation did not finish");
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
  }

  FakeKenoService service;
  orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io, kStart};
  kit::DiagnosticLogLevel previousLevel;
  std::shared_ptr<V3HistoryFileSelectionStore> selections;
  std::shared_ptr<V3HistoryRuntime> runtime;
  std::vector<V3HistoryProxyEndpoint> nodes;
  std::map<kit::Uuid, V3HistoryProxyCredential> credentials;
};

TEST_F(HistoryCollectionNetTest, TheDirectRouteIsHealthyWhenTheServiceAnswers) {
  service.setNextDraw(1204, test::numbersFrom(3));
  activate(V3HistoryNetworkSelection(Mode::followSystem));
  EXPECT_EQ(poll(peer().healthy(V3HistoryNetworkSelection(Mode::followSystem))), std::vector<double>{25});

  orv::test::HttpRoute unavailable;
  unavailable.status = 503;
  service.setNextDrawRoute(unavailable);
  EXPECT_THROW(poll(peer().healthy(V3HistoryNetworkSelection(Mode::followSystem))), V3HistoryRuntimeException);
}

// Node A behind tinyproxy, node B behind microsocks, both demanding "collector" and kPassword; the
// node named `wrong` is given another password. The other one carries the engine's first draw.
void HistoryCollectionNetTest::collectThroughTheRightNode(kit::Uuid wrong) {
  ProxyProcess tinyproxy(ProxyProcess::Kind::tinyproxy, proxyOptions(std::string(kPassword), service.port()));
  ProxyProcess microsocks(ProxyProcess::Kind::microsocks, proxyOptions(std::string(kPassword), service.port()));
  nodes = {endpointOf(kA, tinyproxy), endpointOf(kB, microsocks)};
  for (const auto id : {kA, kB}) {
    credentials[id] = {"collector", id == wrong ? "not-the-password" : std::string(kPassword)};
  }
  const auto right = wrong == kA ? kB : kA;
  service.setNextDraw(1204, test::numbersFrom(7));
  activate(V3HistoryNetworkSelection(Mode::softwareProxy, {kA, kB}));

  poll(runtime->start());
  auto s = poll(runtime->currentSnapshot());
  EXPECT_EQ(s.activeProxyNodeIDs, std::vector{right});
  EXPECT_TRUE(s.isCollecting);

  ASSERT_TRUE(pollUntil([&] {
    s = poll(runtime->currentSnapshot());
    return s.latestRecord.has_value();
  })) << tinyproxy.output() << microsocks.output();
  EXPECT_EQ(s.latestRecord->period, 1204);
  EXPECT_EQ(s.latestRecord->raw20, test::numbersFrom(7));
  EXPECT_EQ(s.phase, V3HistoryRuntimePhase(V3HistoryRuntimePhase::Running{}));

  // The credential shows nowhere: not in the event log (whose every line is whole), not in a snapshot.
  poll(runtime->stop());
  std::string raw;
  const auto lines = eventLines(root(), &raw);
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(raw.find(kPassword), std::string::npos);
  EXPECT_EQ(raw.find("not-the-password"), std::string::npos);
  s = poll(runtime->currentSnapshot());
  EXPECT_EQ(s.lastSource.value_or("").find(kPassword), std::string::npos);
  EXPECT_EQ(s.pendingDataError.value_or("").find(kPassword), std::string::npos);
}

TEST_F(HistoryCollectionNetTest, TinyproxyRefusingThePasswordLeavesTheSocksNodeToCarryTheFirstDraw) {
  collectThroughTheRightNode(kA);
}

TEST_F(HistoryCollectionNetTest, MicrosocksRefusingThePasswordLeavesTheHttpNodeToCarryTheFirstDraw) {
  collectThroughTheRightNode(kB);
}

TEST_F(HistoryCollectionNetTest, ASlowMainNodeLosesToTheBackupAndTheRaceIsLogged) {
  FakeKenoService backup;
  service.setNextDraw(1204, test::numbersFrom(3), 2000ms);
  backup.setNextDraw(1204, test::numbersFrom(3));
  activate(V3HistoryNetworkSelection(Mode::followSystem));
  auto transport = peer().hedged(
      {std::make_shared<URLSessionBCLCTransport>(BCLCEndpoints{service.nextDrawBase(), service.latestDrawsBase(), service.caPem()},
                                                 std::nullopt, 8, clock),
       std::make_shared<URLSessionBCLCTransport>(BCLCEndpoints{backup.nextDrawBase(), backup.latestDrawsBase(), backup.caPem()},
                                                 std::nullopt, 8, clock)});
  const auto xml = poll(transport->nextDrawXML(), 100ms);
  EXPECT_NE(xml.find("1204"), std::string::npos);
  std::vector<kit::json::Value> hedges;
  ASSERT_TRUE(pollUntil([&] {
    hedges.clear();
    for (auto& line : eventLines(root())) {
      if (field(line, "event") == "hedge_observed") hedges.push_back(line);
    }
    return !hedges.empty();
  }));
  ASSERT_EQ(hedges.size(), 1u);
  const auto summary = field(hedges[0], "summary");
  EXPECT_EQ(summary.rfind("备用1·", 0), 0u) << summary;
  EXPECT_TRUE(summary.ends_with("s·对冲触发")) << summary;
  EXPECT_EQ(field(hedges[0], "operation"), "realtime");
}

TEST_F(HistoryCollectionNetTest, AStaleAnswerIsLoggedWithWhatWasExpectedAndReturned) {
  service.setNextDraw(1203, test::numbersFrom(3));
  activate(V3HistoryNetworkSelection(Mode::followSystem));
  auto transport = peer().hedged({std::make_shared<URLSessionBCLCTransport>(
      BCLCEndpoints{service.nextDrawBase(), service.latestDrawsBase(), service.caPem()}, std::nullopt, 8, clock)});
  EXPECT_ANY_THROW(poll(transport->nextDrawXML(1204)));
  std::vector<kit::json::Value> rejected;
  ASSERT_TRUE(pollUntil([&] {
    rejected.clear();
    for (auto& line : eventLines(root())) {
      if (field(line, "event") == "response_rejected") rejected.push_back(line);
    }
    return !rejected.empty();
  }));
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(field(rejected[0], "nodeIndex"), "0");
  EXPECT_EQ(field(rejected[0], "reason"), "stale_period");
  EXPECT_EQ(field(rejected[0], "expected"), "1204");
  EXPECT_EQ(field(rejected[0], "returned"), "1203");
}

TEST_F(HistoryCollectionNetTest, TheServerPushRouteConnectsTheFeedAtOnceAndItsDrawBecomesTheLatest) {
  orv::test::TestCertificate certificate;
  orv::test::FakeDrawFeedServer server(certificate);
  clock.setWallTime(kit::Instant::fromSecondsSince1970(1749553800.0));  // 04:10 Vancouver: the official break
  std::filesystem::create_directories(root());
  orv::test::spit(root() / "server-feed.json",
                  R"({"url":"wss://localhost:)" + std::to_string(server.port()) +
                      R"(/feed","client":"desk-1","token":"feed-token-77","certificateDER":")" +
                      kit::base64::encode(certificate.der()) + R"("})");
  activate(V3HistoryNetworkSelection(Mode::serverPush));
  poll(runtime->start());
  EXPECT_TRUE(poll(runtime->currentSnapshot()).isCollecting);
  ASSERT_TRUE(pollUntil([&] { return !server.frames().empty(); }));
  EXPECT_NE(server.frames()[0].find("\"hello\""), std::string::npos);

  const auto record = test::drawRecord(4001, 12);
  const auto openAt = static_cast<std::int64_t>(record.openAt.secondsSince1970);
  server.sendText(R"({"type":"draw","event":{"seq":1,"draw":{"period":4001,"openAt":)" + std::to_string(openAt) +
                  R"(,"bizDay":")" + record.bizDay + R"(","raw20":)" + kit::json::write([&] {
                    kit::json::Value raw = kit::json::Value::array();
                    for (auto n : record.raw20) raw.push(kit::json::Value(n));
                    return raw;
                  }()) + R"(,"balls":[)" + std::to_string(record.draw.ball1) + "," + std::to_string(record.draw.ball2) +
                  "," + std::to_string(record.draw.ball3) + R"(],"source":"keno"}}})");
  V3HistoryRuntimeSnapshot s;
  ASSERT_TRUE(pollUntil([&] {
    s = poll(runtime->currentSnapshot());
    return s.latestRecord.has_value();
  }));
  EXPECT_EQ(s.latestRecord->period, 4001);
  EXPECT_EQ(s.latestRecord->source, "server");
  std::string raw;
  eventLines(root(), &raw);
  EXPECT_EQ(raw.find("feed-token-77"), std::string::npos);
}

}  // namespace collection_net_test
}  // namespace orv::history
