#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

#include "HistoryTestSupport.h"
#include "history/V3ServerDrawFeed.h"
#include "kit/Base64.h"
#include "kit/Json.h"
#include "kit/VirtualClock.h"
#include "support/FakeDrawFeedServer.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"
#include "support/Patience.h"

namespace orv::history {
namespace {

using namespace std::chrono_literals;
using Driver = V3HistoryRuntimeEngineDriver;

std::string drawJson(const Orvane2HistoryRecord& record) {
  kit::json::Value draw = kit::json::Value::object();
  draw.set("period", kit::json::Value(record.period));
  draw.set("openAt", kit::json::Value(static_cast<std::int64_t>(record.openAt.secondsSince1970)));
  draw.set("bizDay", kit::json::Value(record.bizDay));
  kit::json::Value raw = kit::json::Value::array();
  for (auto n : record.raw20) raw.push(kit::json::Value(n));
  draw.set("raw20", raw);
  kit::json::Value balls = kit::json::Value::array();
  balls.push(kit::json::Value(record.draw.ball1));
  balls.push(kit::json::Value(record.draw.ball2));
  balls.push(kit::json::Value(record.draw.ball3));
  draw.set("balls", balls);
  draw.set("source", kit::json::Value("keno"));
  return kit::json::write(draw);
}

std::string historyMessage(std::int64_t from, std::int64_t to, std::int64_t batchID) {
  std::string draws;
  for (const auto& record : test::drawRecords(from, to)) draws += (draws.empty() ? "" : ",") + drawJson(record);
  return R"({"type":"history","batchID":)" + std::to_string(batchID) + R"(,"draws":[)" + draws + "]}";
}

std::string drawMessage(std::int64_t period, std::int64_t seq) {
  return R"({"type":"draw","event":{"seq":)" + std::to_string(seq) + R"(,"draw":)" + drawJson(test::drawRecord(period)) +
         "}}";
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ServerDrawFeedNetTest : public ::testing::Test {
 protected:
  void makeFeed(const ::orv::test::TestCertificate& pinned, std::string certificateText = {}) {
    V3ServerFeedConfiguration config;
    config.url = "wss://localhost:" + std::to_string(server->port()) + "/feed";
    config.client = "client-1";
    config.token = "token-1";
    config.certificateDER = certificateText.empty() ? kit::base64::encode(pinned.der()) : certificateText;
    V3ServerDrawFeed::Options options;
    options.uniform = [this](double low, double high) { return jitterHigh ? high : low; };
    feed = V3ServerDrawFeed::create(
        io.get_executor(), io.get_executor(), dir.path(), config,
        [this](V3HistoryRecord record) -> asio::awaitable<bool> {
          published.push_back(record.period);
          storedWhenPublished.push_back((co_await observer()->record(record.period)).has_value());
          co_return true;
        },
        []() -> asio::awaitable<bool> { co_return true; }, clock, options);
    driver = feed->driver();
  }

  std::shared_ptr<Orvane2HistoryStore> observer() {
    if (!observer_) observer_ = Orvane2HistoryStore::open(io.get_executor(), dir.path() / "history-temp.sqlite");
    return observer_;
  }

  // Runs the io_context until `done` holds (real time, bounded: the socket work is real).
  template <class Pred>
  bool pump(Pred done, std::chrono::milliseconds limit = ::orv::test::kPatience) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      io.restart();
      io.run_for(2ms);
    }
    return done();
  }

  template <class T>
  T get(asio::awaitable<T> op) {
    auto outcome = ::orv::test::spawn(io.get_executor(), std::move(op));
    EXPECT_TRUE(pump([&] { return outcome->done; }));
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
  }

  std::string statusCode() {
    const auto snapshot = get(driver.currentSnapshot());
    if (const auto* error = std::get_if<Driver::Error>(&snapshot.status)) return error->code;
    return std::holds_alternative<Driver::Running>(snapshot.status) ? "running" : "other";
  }

  bool framesReach(std::size_t count) {
    return pump([&] { return server->frames().size() >= count; });
  }

  // The waits the loop sleeps, in seconds from now.
  std::optional<double> nextWait() {
    const auto due = clock.nextDueTime();
    if (!due) return std::nullopt;
    return std::chrono::duration<double>(*due - clock.monotonicNow()).count();
  }

  std::vector<kit::json::Value> logEntries() {
    std::vector<kit::json::Value> entries;
    std::istringstream lines(readText(dir.path() / "server-feed-events.jsonl"));
    for (std::string line; std::getline(lines, line);) entries.push_back(kit::json::parse(line));
    return entries;
  }

  std::vector<kit::json::Value> disconnects() {
    std::vector<kit::json::Value> found;
    if (!std::filesystem::exists(dir.path() / "server-feed-events.jsonl")) return found;
    for (auto& entry : logEntries()) {
      if (entry.at("event").asString() == "disconnected") found.push_back(entry);
    }
    return found;
  }

  bool disconnectsReach(std::size_t count) {
    return pump([&] { return disconnects().size() >= count; });
  }

  // The hello of a new connection has arrived and the feed waits for the server's next message.
  bool connectedWith(std::size_t frames) {
    return pump([&] { return server->frames().size() >= frames && clock.sleeperCount() >= 1; });
  }

  void advanceSeconds(double seconds) {
    clock.advance(std::chrono::duration_cast<kit::Clock::Duration>(std::chrono::duration<double>(seconds)));
  }

  FeedCheckpoint checkpoint() {
    return FeedCheckpoint::decode(readText(dir.path() / "server-feed-cursor.json")).value_or(FeedCheckpoint{});
  }

  void stopFeed() {
    if (feed) get(driver.stop());
  }

  void TearDown() override { stopFeed(); }

  ::orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io, kit::Instant::fromSecondsSince1970(1748779200.0)};
  ::orv::test::TestCertificate certificate;
  std::unique_ptr<::orv::test::FakeDrawFeedServer> server = std::make_unique<::orv::test::FakeDrawFeedServer>(certificate);
  std::shared_ptr<V3ServerDrawFeed> feed;
  Driver driver;
  std::shared_ptr<Orvane2HistoryStore> observer_;
  std::vector<std::int64_t> published;
  std::vector<bool> storedWhenPublished;
  bool jitterHigh = false;
};

TEST_F(ServerDrawFeedNetTest, BadCertificateTextReportsBadURLAndBacksOffWithJitterUpToItsCap) {
  for (const bool high : {false, true}) {
    SCOPED_TRACE(high ? "jitter 1.3" : "jitter 0.7");
    stopFeed();
    jitterHigh = high;
    makeFeed(certificate, "not base64!");
    get(driver.start());
    ASSERT_TRUE(pump([&] { return nextWait().has_value(); }));
    EXPECT_EQ(statusCode(), "server_feed_disconnected_-1000");
    const auto snapshot = get(driver.currentSnapshot());
    EXPECT_EQ(std::get<Driver::Error>(snapshot.status).message, "服务器连接中断，正在重连");
    const auto entries = logEntries();
    ASSERT_FALSE(entries.empty());
    const auto& last = entries.back();
    EXPECT_EQ(last.at("event").asString(), "disconnected");
    EXPECT_EQ(last.at("errorCode").asInt64(), -1000);
    EXPECT_EQ(std::stod(last.at("retrySeconds").numberText()), 0.25);

    const double factor = high ? 1.3 : 0.7;
    for (const double delay : {0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 15.0, 15.0}) {
      const auto wait = nextWait();
      ASSERT_TRUE(wait);
      EXPECT_NEAR(*wait, delay * factor, 1e-6);
      clock.advance(std::chrono::duration_cast<kit::Clock::Duration>(std::chrono::duration<double>(*wait)));
      ASSERT_TRUE(pump([&] {
        const auto next = nextWait();
        return next && *next > 0;
      }));
    }
  }
}

TEST_F(ServerDrawFeedNetTest, BatchIsAcknowledgedOnceStoredAndLiveDrawReachesStreamsBeforeItIsStored) {
  makeFeed(certificate);
  auto first = driver.newDraws();
  auto second = driver.newDraws();
  get(driver.start());
  ASSERT_TRUE(framesReach(1));
  const auto hello = kit::json::parse(server->frames()[0]);
  EXPECT_EQ(hello.at("type").asString(), "hello");
  EXPECT_EQ(hello.at("client").asString(), "client-1");
  EXPECT_EQ(hello.at("after").asInt64(), 0);
  EXPECT_EQ(hello.at("historyAfter").asInt64(), 0);
  EXPECT_TRUE(hello.at("flowControl").asBool());
  EXPECT_EQ(hello.find("feedEpoch"), nullptr);

  server->sendText(historyMessage(1, 4000, 7));
  ASSERT_TRUE(framesReach(2));
  EXPECT_EQ(server->frames()[1], R"({"type":"historyAck","batchID":7})");
  // The acknowledgement leaves only after the batch is in the temporary layer.
  EXPECT_EQ(get(observer()->count()), 4000);

  server->sendText(drawMessage(4001, 12));
  ASSERT_TRUE(pump([&] { return first->size() == 1 && second->size() == 1; }));
  EXPECT_EQ(first->tryReceive()->period, 4001);
  EXPECT_EQ(second->tryReceive()->period, 4001);
  ASSERT_EQ(published, std::vector<std::int64_t>{4001});
  EXPECT_EQ(storedWhenPublished, std::vector<bool>{false});
  ASSERT_TRUE(pump([&] {
    const auto checkpoint = FeedCheckpoint::decode(readText(dir.path() / "server-feed-cursor.json"));
    return checkpoint && checkpoint->seq == 12;
  }));
  EXPECT_EQ(server->frames().size(), 2u);  // a live draw carries no batch and gets no acknowledgement
}

TEST_F(ServerDrawFeedNetTest, PinnedCertificateForAnotherHostIsRefusedWithBackOff) {
  ::orv::test::TestCertificate otherHost("feed.example.test", {"DNS:feed.example.test"});
  server = std::make_unique<::orv::test::FakeDrawFeedServer>(otherHost);
  makeFeed(otherHost);
  get(driver.start());
  ASSERT_TRUE(pump([&] { return nextWait().has_value() && statusCode() != "server_feed_connecting"; }));
  EXPECT_EQ(statusCode(), "server_feed_disconnected_-1202");
  EXPECT_EQ(server->connections(), 0);
  EXPECT_NEAR(*nextWait(), 0.25 * 0.7, 1e-6);
  clock.advance(std::chrono::milliseconds(175));
  ASSERT_TRUE(pump([&] {
    const auto entries = logEntries();
    return !entries.empty() && entries.back().at("event").asString() == "disconnected" &&
           std::stod(entries.back().at("retrySeconds").numberText()) == 0.5;
  }));
  EXPECT_EQ(server->connections(), 0);
}

TEST_F(ServerDrawFeedNetTest, FailedMessagesEndTheConnectionUnacknowledged) {
  enum class Act { text, silence, drop };
  struct Case {
    const char* name;
    Act act;
    std::string message;
    std::int64_t code;
  };
  const std::string oversized = R"({"type":"status","pad":")" + std::string(1024 * 1024 + 1, 'x') + "\"}";
  const std::vector<Case> cases{
      {"unknown type", Act::text, R"({"type":"bogus","batchID":3})", -1017},
      {"bad JSON", Act::text, R"({"type":"history","batchID":3,)", -1017},
      {"1 MiB + 1", Act::text, oversized, -1103},
      {"8 s of silence", Act::silence, {}, -1001},
      {"abrupt close", Act::drop, {}, -1005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stopFeed();
    std::filesystem::remove(dir.path() / "server-feed-events.jsonl");
    const std::size_t before = server->frames().size();
    makeFeed(certificate);
    get(driver.start());
    ASSERT_TRUE(connectedWith(before + 1));
    if (c.act == Act::text) server->sendText(c.message);
    if (c.act == Act::silence) advanceSeconds(8.0);
    if (c.act == Act::drop) server->dropConnection();
    ASSERT_TRUE(disconnectsReach(1));
    EXPECT_EQ(disconnects().front().at("errorCode").asInt64(), c.code);
    EXPECT_EQ(statusCode(), "server_feed_disconnected_" + std::to_string(c.code));
    EXPECT_EQ(server->frames().size(), before + 1);  // nothing acknowledged
    if (c.act == Act::silence) {
      EXPECT_TRUE(pump([&] { return server->lastCloseCode() == 1001; }));  // going away
    }
    // The back-off ends in a new connection.
    const int connections = server->connections();
    advanceSeconds(0.25 * 0.7);
    EXPECT_TRUE(pump([&] { return server->connections() > connections; }));
    EXPECT_TRUE(framesReach(before + 2));  // its hello, before the next case counts frames
  }
}

TEST_F(ServerDrawFeedNetTest, NewEpochResetsTheCursorAndFramesOfBothKindsAreHandledAlike) {
  std::ofstream(dir.path() / "server-feed-cursor.json") << R"({"epoch":"e1","seq":40})";
  makeFeed(certificate);
  get(driver.start());
  ASSERT_TRUE(connectedWith(1));
  const auto hello = kit::json::parse(server->frames()[0]);
  EXPECT_EQ(hello.at("after").asInt64(), 40);
  EXPECT_EQ(hello.at("feedEpoch").asString(), "e1");

  server->sendBinary(R"({"type":"snapshot","feedEpoch":"e2","batchID":1})");
  ASSERT_TRUE(framesReach(2));
  EXPECT_EQ(checkpoint(), (FeedCheckpoint{"e2", 0}));
  EXPECT_EQ(statusCode(), "running");
  server->sendText(R"({"type":"snapshot","feedEpoch":"e2","batchID":2})");
  server->sendBinary(drawMessage(30, 5));
  server->sendText(drawMessage(31, 3));  // an older sequence number stores the draw, keeps the cursor
  server->sendText(R"({"type":"status","batchID":3})");
  ASSERT_TRUE(framesReach(4));
  EXPECT_EQ(server->frames()[2], R"({"type":"historyAck","batchID":2})");
  EXPECT_EQ(checkpoint(), (FeedCheckpoint{"e2", 5}));
  EXPECT_EQ(published, (std::vector<std::int64_t>{30, 31}));

  // "ready" naming another epoch is a protocol error.
  server->sendBinary(R"({"type":"ready","feedEpoch":"e1","batchID":4})");
  ASSERT_TRUE(disconnectsReach(1));
  EXPECT_EQ(disconnects().front().at("errorCode").asInt64(), -1017);
  EXPECT_EQ(server->frames().size(), 4u);
}

TEST_F(ServerDrawFeedNetTest, ReplayIsRequestedOnlyWhenTheServerOffersIt) {
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "resync offered" : "resync not offered");
    stopFeed();
    const std::size_t before = server->frames().size();
    makeFeed(certificate);
    get(driver.start());
    ASSERT_TRUE(connectedWith(before + 1));
    const std::string capabilities = offered ? R"(["resync"])" : "[]";
    server->sendText(R"({"type":"snapshot","capabilities":)" + capabilities + R"(,"event":{"seq":1,"draw":)" +
                     drawJson(test::drawRecord(10)) + "}}");
    server->sendText(R"({"type":"status","status":{"latestPeriod":12},"batchID":1})");
    ASSERT_TRUE(framesReach(before + 2));
    advanceSeconds(5);
    server->sendText(R"({"type":"status","status":{"latestPeriod":12},"batchID":2})");
    ASSERT_TRUE(pump([&] { return server->frames().back() == R"({"type":"historyAck","batchID":2})"; }));
    const auto frames = server->frames();
    std::vector<std::string> after(frames.begin() + static_cast<std::ptrdiff_t>(before) + 2, frames.end());
    if (offered) {
      EXPECT_EQ(after, (std::vector<std::string>{R"({"type":"resync","afterPeriod":10})",
                                                 R"({"type":"historyAck","batchID":2})"}));
    } else {
      EXPECT_EQ(after, (std::vector<std::string>{R"({"type":"historyAck","batchID":2})"}));
    }
  }
}

TEST_F(ServerDrawFeedNetTest, StatusFifteenSecondsAfterReadyResetsTheBackOff) {
  struct Case {
    double secondsAfterReady;
    double retrySeconds;
  };
  for (const Case c : {Case{14.9, 0.5}, Case{15.0, 0.25}}) {
    SCOPED_TRACE(c.secondsAfterReady);
    stopFeed();
    std::filesystem::remove(dir.path() / "server-feed-events.jsonl");
    const std::size_t before = server->frames().size();
    makeFeed(certificate);
    get(driver.start());
    ASSERT_TRUE(connectedWith(before + 1));
    server->dropConnection();
    ASSERT_TRUE(disconnectsReach(1));
    advanceSeconds(0.25 * 0.7);
    ASSERT_TRUE(connectedWith(before + 2));
    server->sendText(R"({"type":"ready","seq":6,"batchID":1})");
    ASSERT_TRUE(framesReach(before + 3));
    // A status every 5 s keeps the receive deadline away; each is handled before time moves on.
    advanceSeconds(5);
    server->sendText(R"({"type":"status","batchID":11})");
    ASSERT_TRUE(framesReach(before + 4));
    advanceSeconds(5);
    server->sendText(R"({"type":"status","batchID":12})");
    ASSERT_TRUE(framesReach(before + 5));
    advanceSeconds(c.secondsAfterReady - 10);
    server->sendText(R"({"type":"status","batchID":2})");
    ASSERT_TRUE(framesReach(before + 6));
    server->dropConnection();
    ASSERT_TRUE(disconnectsReach(2));
    EXPECT_EQ(std::stod(disconnects()[1].at("retrySeconds").numberText()), c.retrySeconds);
  }
}

TEST_F(ServerDrawFeedNetTest, ReplayKnownAbsentReadyAndStatusMessages) {
  makeFeed(certificate);
  get(driver.start());
  ASSERT_TRUE(connectedWith(1));
  server->sendText(R"({"type":"replay","batchID":1,"events":[{"seq":3,"draw":)" + drawJson(test::drawRecord(1)) +
                   R"(},{"seq":5,"draw":)" + drawJson(test::drawRecord(2)) + "}]}");
  server->sendText(R"({"type":"knownAbsent","periods":[3],"batchID":2})");
  server->sendText(R"({"type":"ready","seq":6,"batchID":3})");
  ASSERT_TRUE(framesReach(4));
  EXPECT_TRUE(published.empty());  // replayed draws are stored, not published
  EXPECT_EQ(get(observer()->count()), 2);
  EXPECT_EQ(get(observer()->knownAbsentCount()), 1);
  EXPECT_EQ(checkpoint().seq, 6);
  EXPECT_EQ(readText(dir.path() / "server-feed-initial-history-complete"), "1");
  EXPECT_EQ(statusCode(), "running");

  server->sendText(R"({"type":"status","status":{"error":"server_down","errorSeverity":"data"},"batchID":4})");
  ASSERT_TRUE(framesReach(5));
  auto snapshot = get(driver.currentSnapshot());
  const auto& error = std::get<Driver::Error>(snapshot.status);
  EXPECT_EQ(error.code, "server_down");
  EXPECT_EQ(error.severity, V3HistoryRuntimeErrorSeverity::data);
  EXPECT_EQ(error.message, "服务器数据暂不可用，正在恢复");

  server->sendText(R"({"type":"status","status":{"status":"officialBreak"},"batchID":5})");
  ASSERT_TRUE(framesReach(6));
  snapshot = get(driver.currentSnapshot());
  ASSERT_TRUE(std::holds_alternative<Driver::OfficialBreak>(snapshot.status));
  EXPECT_FALSE(std::get<Driver::OfficialBreak>(snapshot.status).resumeAt);
  std::vector<std::string> events;
  for (const auto& entry : logEntries()) events.push_back(entry.at("event").asString());
  EXPECT_EQ(std::count(events.begin(), events.end(), "server_state"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "history_ready"), 1);
}

TEST_F(ServerDrawFeedNetTest, ConflictingDrawBlocksTheFeedUntilAcknowledged) {
  makeFeed(certificate);
  get(driver.start());
  ASSERT_TRUE(connectedWith(1));
  server->sendText(drawMessage(1, 1));
  server->sendText(R"({"type":"draw","event":{"seq":2,"draw":)" + drawJson(test::drawRecord(1, 30)) + "}}");
  ASSERT_TRUE(disconnectsReach(1));
  auto snapshot = get(driver.currentSnapshot());
  const auto& error = std::get<Driver::Error>(snapshot.status);
  EXPECT_EQ(error.code, "server_history_conflict");
  EXPECT_EQ(error.severity, V3HistoryRuntimeErrorSeverity::data);
  EXPECT_EQ(error.message, "服务器与本地历史记录冲突，请检查后确认");
  for (int second = 0; second < 3; ++second) {
    advanceSeconds(1);
    pump([] { return false; }, 20ms);
  }
  EXPECT_EQ(server->connections(), 1);
  get(driver.acknowledgeError());
  advanceSeconds(1);
  EXPECT_TRUE(pump([&] { return server->connections() == 2; }));
}

TEST_F(ServerDrawFeedNetTest, MaintenanceAfterReadyBacksUpTheBaseOrReportsItsFailure) {
  for (const bool backupBlocked : {false, true}) {
    SCOPED_TRACE(backupBlocked ? "backup cannot be replaced" : "no backup yet");
    stopFeed();
    const auto backup = dir.path() / "history-base-backup.sqlite";
    std::filesystem::remove_all(backup);
    if (backupBlocked) {
      // A folder in the backup's place, older than a week: the backup is due and cannot be written.
      std::filesystem::create_directories(backup / "occupied");
      std::filesystem::last_write_time(backup, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 800));
    }
    const std::size_t before = server->frames().size();
    makeFeed(certificate);
    get(driver.start());
    ASSERT_TRUE(connectedWith(before + 1));
    server->sendText(R"({"type":"ready","batchID":1})");
    ASSERT_TRUE(framesReach(before + 2));
    if (backupBlocked) {
      EXPECT_TRUE(pump([&] { return statusCode() == "server_history_maintenance"; }));
      const auto snapshot = get(driver.currentSnapshot());
      EXPECT_EQ(std::get<Driver::Error>(snapshot.status).message, "历史整理或备份失败，请检查后确认");
    } else {
      EXPECT_TRUE(pump([&] { return std::filesystem::is_regular_file(backup); }));
      EXPECT_EQ(statusCode(), "running");
    }
  }
}

}  // namespace
}  // namespace orv::history
