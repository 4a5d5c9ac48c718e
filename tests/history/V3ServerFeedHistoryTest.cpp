#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <fstream>
#include <sstream>

#include "HistoryTestSupport.h"
#include "history/V3FeedURLError.h"
#include "history/V3ServerFeedHistory.h"
#include "kit/VirtualClock.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using test::drawRecord;
using test::drawRecords;

FeedDraw feedDrawOf(const Orvane2HistoryRecord& record) {
  FeedDraw draw;
  draw.period = record.period;
  draw.openAt = record.openAt.secondsSince1970;
  draw.openAtText = std::to_string(static_cast<std::int64_t>(record.openAt.secondsSince1970));
  draw.bizDay = record.bizDay;
  draw.raw20 = record.raw20;
  draw.balls = {record.draw.ball1, record.draw.ball2, record.draw.ball3};
  draw.source = "keno";
  return draw;
}

std::vector<FeedDraw> feedDrawsOf(const std::vector<Orvane2HistoryRecord>& records) {
  std::vector<FeedDraw> draws;
  for (const auto& record : records) draws.push_back(feedDrawOf(record));
  return draws;
}

class ServerFeedHistoryTest : public ::testing::Test {
 protected:
  ServerFeedHistoryTest()
      : base(Orvane2HistoryStore::open(io.get_executor(), dir.path() / "history.sqlite")),
        temp(Orvane2HistoryStore::open(io.get_executor(), dir.path() / "history-temp.sqlite")),
        log(dir.path(), clock, fs),
        feed(dir.path(), base, temp,
             [this](V3HistoryRecord record) -> asio::awaitable<bool> {
               published.push_back(record);
               storedWhenPublished.push_back((co_await temp->record(record.period)).has_value());
               co_return publisherAnswer;
             },
             clock, log, fs) {}

  template <class T>
  T await(asio::awaitable<T> op) {
    return test::await(io, std::move(op));
  }

  V3ServerFeedHistory::Current currentWhile() {
    return [this]() -> asio::awaitable<bool> { co_return stillCurrent; };
  }

  std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io, kit::Instant::fromSecondsSince1970(1748779200.0 + 210.0 * 30)};
  orv::test::FaultyFileSystem fs;
  std::shared_ptr<Orvane2HistoryStore> base;
  std::shared_ptr<Orvane2HistoryStore> temp;
  V3FeedLog log;
  std::vector<V3HistoryRecord> published;
  std::vector<bool> storedWhenPublished;
  bool publisherAnswer = true;
  bool stillCurrent = true;
  V3ServerFeedHistory feed;
};

TEST_F(ServerFeedHistoryTest, ABatchDrawThatDiffersFromTheBaseIsRefusedAndNeverShadowsIt) {
  await(base->insert(drawRecords(100, 104, 1)));
  std::vector<Orvane2HistoryRecord> batch = {drawRecord(102, 1), drawRecord(103, 40), drawRecord(105, 1),
                                             drawRecord(106, 1)};
  try {
    await(feed.acceptHistory(feedDrawsOf(batch), currentWhile()));
    ADD_FAILURE() << "no conflict";
  } catch (const Orvane2HistoryWriteConflict& conflict) {
    EXPECT_EQ(conflict, Orvane2HistoryWriteConflict({103}, "server-history"));
  }
  EXPECT_EQ(await(temp->record(103)), std::nullopt);
  EXPECT_EQ(await(feed.twoLayer().record(103))->raw20, drawRecord(103, 1).raw20);
  EXPECT_TRUE(await(temp->record(105)).has_value());
  EXPECT_EQ(feed.temporaryCount, 3);  // 102 (same as the base), 105, 106
  EXPECT_TRUE(published.empty());
}

TEST_F(ServerFeedHistoryTest, ABatchWithOneBadDrawStoresNothing) {
  auto draws = feedDrawsOf(drawRecords(200, 203));
  draws[2].balls = {9, 9, 9};
  EXPECT_THROW(await(feed.acceptHistory(draws, currentWhile())), V3FeedURLError);
  EXPECT_EQ(await(temp->count()), 0);

  stillCurrent = false;
  EXPECT_THROW(await(feed.acceptHistory(feedDrawsOf(drawRecords(200, 201)), currentWhile())),
               boost::system::system_error);
  EXPECT_EQ(await(temp->count()), 0);
}

TEST_F(ServerFeedHistoryTest, ALiveDrawReachesTheStreamsBeforeItIsStoredAndTheCursorFollows) {
  auto first = feed.newDraws();
  auto second = feed.newDraws();
  const auto record = drawRecord(1012);
  await(feed.accept(feedDrawOf(record), true, currentWhile(), 1748785500.5, kit::json::Value::number("1748785500.25")));
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(storedWhenPublished, std::vector<bool>{false});
  EXPECT_EQ(published.front().source, "server");
  EXPECT_EQ(first->tryReceive(), published.front());
  EXPECT_EQ(second->tryReceive(), published.front());
  EXPECT_EQ(await(temp->record(1012))->source, "server");
  EXPECT_EQ(feed.highestPublished, 1012);
  EXPECT_EQ(feed.lastSource, "服务器推送");

  feed.saveCursor(12);
  EXPECT_EQ(readAll(dir.path() / "server-feed-cursor.json"), R"({"seq":12})");
  feed.saveCursor(11);  // never back
  EXPECT_EQ(feed.cursor, 12);

  const std::string logged = readAll(dir.path() / "server-feed-events.jsonl");
  EXPECT_NE(logged.find(R"("event":"draw_received")"), std::string::npos);
  EXPECT_NE(logged.find(R"("serverSentAt":1748785500.25)"), std::string::npos);
  EXPECT_NE(logged.find(R"("serverReceivedAt":null)"), std::string::npos);

  // The same draw again is no error and is not published twice; a replayed one is not published.
  await(feed.accept(feedDrawOf(record), true, currentWhile(), std::nullopt, std::nullopt));
  await(feed.accept(feedDrawOf(drawRecord(1013)), false, currentWhile(), std::nullopt, std::nullopt));
  EXPECT_EQ(published.size(), 1u);
  EXPECT_TRUE(await(temp->record(1013)).has_value());
}

TEST_F(ServerFeedHistoryTest, ConflictingAndSupersededLiveDraws) {
  await(base->insert({drawRecord(500, 1)}));
  try {
    await(feed.accept(feedDrawOf(drawRecord(500, 30)), true, currentWhile(), std::nullopt, std::nullopt));
    ADD_FAILURE();
  } catch (const Orvane2HistoryWriteConflict& conflict) {
    EXPECT_EQ(conflict.source(), "server-base");
  }
  await(temp->insert({drawRecord(501, 1)}));
  try {
    await(feed.accept(feedDrawOf(drawRecord(501, 30)), true, currentWhile(), std::nullopt, std::nullopt));
    ADD_FAILURE();
  } catch (const Orvane2HistoryWriteConflict& conflict) {
    EXPECT_EQ(conflict.source(), "server-temp");
  }
  EXPECT_TRUE(published.empty());

  publisherAnswer = false;
  await(feed.accept(feedDrawOf(drawRecord(502)), true, currentWhile(), std::nullopt, std::nullopt));
  EXPECT_EQ(feed.highestPublished, 0);

  stillCurrent = false;
  EXPECT_THROW(await(feed.accept(feedDrawOf(drawRecord(503)), true, currentWhile(), std::nullopt, std::nullopt)),
               boost::system::system_error);
  EXPECT_FALSE(await(temp->record(503)).has_value());
}

TEST_F(ServerFeedHistoryTest, AFailedCheckpointWriteKeepsTheCursorAndTheFile) {
  feed.feedEpoch = "e1";
  feed.saveCursor(5);
  const std::string before = readAll(dir.path() / "server-feed-cursor.json");
  EXPECT_EQ(V3ServerFeedHistory::loadCheckpoint(dir.path()), (FeedCheckpoint{"e1", 5}));
  fs.fail(kit::FileOp::rename, EIO);
  EXPECT_ANY_THROW(feed.saveCursor(9));
  EXPECT_EQ(feed.cursor, 5);
  EXPECT_EQ(readAll(dir.path() / "server-feed-cursor.json"), before);
}

TEST_F(ServerFeedHistoryTest, InventoryOverBothLayers) {
  EXPECT_EQ(await(feed.inventory()).first, 0);
  EXPECT_EQ(await(feed.inventory()).last, 0);
  await(base->insert(drawRecords(1, 4)));
  await(temp->insert({drawRecord(8), drawRecord(9), drawRecord(11), drawRecord(12)}));
  const auto held = await(feed.inventory());
  EXPECT_EQ(held.first, 1);
  EXPECT_EQ(held.last, 12);
  EXPECT_EQ(held.missingRanges, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 7}, {10, 10}}));
}

}  // namespace
}  // namespace orv::history
