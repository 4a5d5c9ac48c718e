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
  bool pump(Pred done, std::chrono::milliseconds limit = 5s) {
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

}  // namespace
}  // namespace orv::history
