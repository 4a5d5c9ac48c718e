#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"
#include "history/Orvane2Draw.h"
#include "history/V3FeedMessages.h"
#include "history/V3FeedURLError.h"
#include "history/V3ServerFeedConfiguration.h"
#include "kit/Base64.h"
#include "kit/FileError.h"
#include "kit/Json.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"

namespace orv::history {
namespace {

// ---- Configuration --------------------------------------------------------------------------------

class FeedConfigurationTest : public ::testing::Test {
 protected:
  void write(const std::string& text) { std::ofstream(dir.path() / "server-feed.json") << text; }

  std::string document(const std::string& url = "wss://feed.test:28443", const std::string& token = "t0k",
                       std::string certificate = "") {
    if (certificate.empty()) certificate = kit::base64::encode(cert.der());
    return R"({"url":")" + url + R"(","client":"desk","token":")" + token + R"(","certificateDER":")" +
           certificate + R"(","extra":1})";
  }

  orv::test::TempDir dir;
  orv::test::TestCertificate cert;
};

TEST_F(FeedConfigurationTest, LoadsAndChecksTheDocument) {
  EXPECT_EQ(V3ServerFeedConfiguration::load(dir.path()), std::nullopt);

  write(document());
  const auto loaded = V3ServerFeedConfiguration::load(dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->url, "wss://feed.test:28443");
  EXPECT_EQ(loaded->client, "desk");
  // The written form reads back the same.
  write(loaded->encoded());
  EXPECT_EQ(V3ServerFeedConfiguration::load(dir.path()), loaded);

  const std::string notCertificate = kit::base64::encode(std::string_view("not a certificate"));
  std::string wrapped = kit::base64::encode(cert.der());
  wrapped.insert(8, "\\n");
  for (const std::string& bad : {document("https://feed.test"), document("wss://feed.test", ""),
                                 document("wss://feed.test", "t", notCertificate),
                                 document("wss://feed.test", "t", wrapped)}) {
    write(bad);
    try {
      (void)V3ServerFeedConfiguration::load(dir.path());
      ADD_FAILURE() << bad;
    } catch (const V3FeedURLError& e) {
      EXPECT_EQ(e.urlCode(), V3FeedURLError::kBadURL) << bad;
    }
  }
  write(R"({"url":"wss://feed.test","token":"t","certificateDER":"AAAA"})");
  EXPECT_THROW(V3ServerFeedConfiguration::load(dir.path()), kit::json::Error);
}

TEST(FeedAddressTest, NormalisesTypedAddresses) {
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"10.0.0.5", "wss://10.0.0.5:28443"},
      {"  feed.example.com \n", "wss://feed.example.com:28443"},
      {"feed.example.com:9000", "wss://feed.example.com:9000"},
      {"wss://feed.example.com", "wss://feed.example.com"},
      {"wss://feed.example.com:1", "wss://feed.example.com:1"},
      {"feed.example.com:65535", "wss://feed.example.com:65535"},
      {"feed.example.com/ws", "wss://feed.example.com:28443/ws"},
  };
  for (const auto& [typed, url] : accepted) {
    EXPECT_EQ(V3ServerFeedConfiguration::normalizedAddress(typed), url) << typed;
  }
  for (const std::string typed : {"", "   ", "https://feed.example.com", "ws://feed.example.com", "feed:0",
                                  "feed:65536", "user@feed", "wss://u:p@feed", "feed?", "feed?a=1", "feed#x",
                                  "wss://"}) {
    try {
      (void)V3ServerFeedConfiguration::normalizedAddress(typed);
      ADD_FAILURE() << "accepted " << typed;
    } catch (const V3ServerAddressException& e) {
      EXPECT_EQ(e.error(), V3ServerAddressError::invalid);
      EXPECT_EQ(e.message(), "请输入服务器 IP、域名或 wss:// 地址，端口范围为 1–65535。");
    }
  }
}

// ---- Wire messages --------------------------------------------------------------------------------

std::string drawJson(std::int64_t period, const std::string& extra = "") {
  const auto record = test::drawRecord(period, static_cast<int>(period % 60) + 1);
  std::string raw;
  for (const auto n : record.raw20) raw += (raw.empty() ? "" : ",") + std::to_string(n);
  return R"({"period":)" + std::to_string(period) + R"(,"openAt":)" +
         std::to_string(static_cast<std::int64_t>(record.openAt.secondsSince1970)) + R"(,"bizDay":")" +
         record.bizDay + R"(","raw20":[)" + raw + R"(],"balls":[)" + std::to_string(record.draw.ball1) + "," +
         std::to_string(record.draw.ball2) + "," + std::to_string(record.draw.ball3) + R"(],"source":"keno")" +
         extra + "}";
}

TEST(FeedMessageTest, DecodesEveryTypeAndRefusesTheRest) {
  const auto draw = FeedMessage::decode(R"({"type":"draw","batchID":7,"sentAt":1.5,"event":{"seq":12,"draw":)" +
                                        drawJson(1000, R"(,"receivedAt":null)") + "}}");
  EXPECT_EQ(draw.type, FeedMessage::Type::draw);
  EXPECT_EQ(draw.batchID, 7);
  ASSERT_TRUE(draw.event);
  EXPECT_EQ(draw.event->seq, 12);
  EXPECT_FALSE(draw.event->draw.receivedAt);
  const auto record = draw.event->draw.record();
  EXPECT_EQ(record, test::drawRecord(1000, 1000 % 60 + 1, "server"));

  const auto snapshot = FeedMessage::decode(R"({"type":"snapshot","feedEpoch":"e2","capabilities":["resync"]})");
  EXPECT_TRUE(snapshot.offers("resync"));
  EXPECT_EQ(snapshot.feedEpoch, "e2");
  const auto status = FeedMessage::decode(
      R"({"type":"status","status":{"status":"officialBreak","officialResumeAt":1748779200,"latestPeriod":9,"errorSeverity":null}})");
  EXPECT_EQ(status.status->latestPeriod, 9);
  EXPECT_EQ(status.status->officialResumeAt, 1748779200.0);
  EXPECT_EQ(FeedMessage::decode(R"({"type":"knownAbsent","periods":[4,5]})").periods,
            (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(FeedMessage::decode(R"({"type":"history","draws":[)" + drawJson(1) + "," + drawJson(2) + "]}").draws->size(),
            2u);
  EXPECT_EQ(FeedMessage::decode(R"({"type":"replay"})").events, std::nullopt);
  EXPECT_EQ(FeedMessage::decode(R"({"type":"ready","seq":3,"unknown":{}})").seq, 3);

  for (const std::string& bad : std::vector<std::string>{
           std::string(R"({"batchID":1})"), std::string(R"({"type":"Draw"})"), std::string(R"({"type":"hello"})"),
        std::string("not json"), std::string("[]"), std::string(R"({"type":null})"),
        R"({"type":"draw","event":{"draw":)" + drawJson(5) + "}}",
        R"({"type":"draw","event":{"seq":1,"draw":{"period":1,"openAt":1,"bizDay":"x","raw20":[],"balls":[]}}})",
        R"({"type":"draw","event":{"seq":1,"draw":)" + drawJson(5).replace(10, 1, "2.5") + "}}",
        std::string(R"({"type":"ready","seq":"3"})")}) {
    try {
      (void)FeedMessage::decode(bad);
      ADD_FAILURE() << "decoded " << bad;
    } catch (const V3FeedURLError& e) {
      EXPECT_EQ(e.urlCode(), V3FeedURLError::kCannotParseResponse) << bad;
    }
  }
}

TEST(FeedMessageTest, ADrawMustAgreeWithItsOwnNumbersAndCalendar) {
  auto decoded = [](const std::string& json) { return FeedMessage::decode(R"({"type":"history","draws":[)" + json + "]}").draws->front(); };
  FeedDraw draw = decoded(drawJson(1000));
  EXPECT_NO_THROW(draw.record());

  FeedDraw wrongBalls = draw;
  wrongBalls.balls = {draw.balls[1], draw.balls[0], draw.balls[2]};
  FeedDraw wrongDay = draw;
  wrongDay.bizDay = "2001-01-01";
  FeedDraw zeroPeriod = draw;
  zeroPeriod.period = 0;
  FeedDraw infinite = draw;
  infinite.openAt = std::numeric_limits<double>::infinity();
  for (const FeedDraw& bad : {wrongBalls, wrongDay, zeroPeriod, infinite}) {
    EXPECT_THROW(bad.record(), V3FeedURLError);
  }
  FeedDraw repeated = draw;
  repeated.raw20[1] = repeated.raw20[0];
  EXPECT_THROW(repeated.record(), Orvane2ConverterFailure);
}

TEST(FeedMessageTest, MissingRangesAndClientMessages) {
  const std::vector<std::int64_t> gaps = {5, 6, 7, 10};
  EXPECT_EQ(serverFeedMissingRanges(gaps), (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 7}, {10, 10}}));
  EXPECT_TRUE(serverFeedMissingRanges({}).empty());
  std::vector<std::int64_t> spread;
  for (int i = 0; i < 65; ++i) spread.push_back(100 + 2 * i);
  EXPECT_EQ(serverFeedMissingRanges(spread), (std::vector<std::pair<std::int64_t, std::int64_t>>{{100, 228}}));
  spread.pop_back();
  EXPECT_EQ(serverFeedMissingRanges(spread).size(), 64u);
  const std::vector<std::int64_t> top = {std::numeric_limits<std::int64_t>::max() - 1,
                                         std::numeric_limits<std::int64_t>::max()};
  EXPECT_EQ(serverFeedMissingRanges(top).size(), 1u);

  const auto hello = kit::json::parse(feedHelloMessage("desk", "t0k", 12, 0, {1, 12, {{5, 7}, {10, 10}}}, std::nullopt));
  EXPECT_EQ(hello, kit::json::parse(R"({"type":"hello","client":"desk","token":"t0k","after":12,"historyAfter":0,
      "flowControl":true,"historyInventory":{"first":1,"last":12,"missingRanges":[[5,7],[10,10]]}})"));
  EXPECT_EQ(hello.find("feedEpoch"), nullptr);
  EXPECT_EQ(kit::json::parse(feedHelloMessage("d", "t", 0, 0, {}, "e1")).at("feedEpoch").asString(), "e1");
  EXPECT_EQ(feedHistoryAckMessage(7), R"({"type":"historyAck","batchID":7})");
  EXPECT_EQ(feedResyncMessage(99), R"({"type":"resync","afterPeriod":99})");
}

TEST(FeedMessageTest, CheckpointForms) {
  EXPECT_EQ(FeedCheckpoint({std::nullopt, 12}).encoded(), R"({"seq":12})");
  EXPECT_EQ(FeedCheckpoint::decode(FeedCheckpoint{"e1", 12}.encoded()), (FeedCheckpoint{"e1", 12}));
  EXPECT_EQ(FeedCheckpoint::decode("41"), (FeedCheckpoint{std::nullopt, 41}));
  EXPECT_EQ(FeedCheckpoint::decode("-3"), (FeedCheckpoint{std::nullopt, 0}));
  EXPECT_EQ(FeedCheckpoint::decode(R"({"epoch":"e","seq":-1})"), (FeedCheckpoint{"e", 0}));
  EXPECT_EQ(FeedCheckpoint::decode(R"({"epoch":"e"})"), std::nullopt);
  EXPECT_EQ(FeedCheckpoint::decode("garbage"), std::nullopt);
}

}  // namespace
}  // namespace orv::history
