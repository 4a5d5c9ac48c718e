#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "HistoryTestSupport.h"
#include "history/V3ServerDrawFeed.h"
#include "kit/VirtualClock.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using Driver = V3HistoryRuntimeEngineDriver;

// Lifecycle of the feed without a server: its certificate text never decodes, so every loop turn
// fails at once and sleeps its back-off on virtual time.
class ServerDrawFeedLifecycleTest : public ::testing::Test {
 protected:
  ServerDrawFeedLifecycleTest() {
    V3ServerFeedConfiguration config{"wss://localhost:1/", "client", "token", "?"};
    feed = V3ServerDrawFeed::create(
        io.get_executor(), io.get_executor(), dir.path(), config,
        [](V3HistoryRecord) -> asio::awaitable<bool> { co_return true; },
        [this]() -> asio::awaitable<bool> {
          ++authorizedCalls;
          co_return authorized;
        },
        clock);
    driver = feed->driver();
  }
  ~ServerDrawFeedLifecycleTest() override { await(driver.stop()); }

  // Runs `op` to its end while the feed's loop keeps the io_context busy.
  template <class T>
  T await(asio::awaitable<T> op) {
    auto outcome = ::orv::test::spawn(io.get_executor(), std::move(op));
    for (int turn = 0; turn < 1000 && !outcome->done; ++turn) {
      io.restart();
      io.poll();
    }
    if (!outcome->done) throw std::logic_error("operation did not finish");
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
  }
  void settle() {
    for (int turn = 0; turn < 10; ++turn) {
      io.restart();
      io.poll();
    }
  }

  ::orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<V3ServerDrawFeed> feed;
  Driver driver;
  bool authorized = true;
  int authorizedCalls = 0;
};

TEST_F(ServerDrawFeedLifecycleTest, FreshFeedAndStopWithoutStart) {
  const auto fresh = await(driver.currentSnapshot());
  EXPECT_TRUE(std::holds_alternative<Driver::NotStarted>(fresh.status));
  EXPECT_EQ(fresh.baseCount, 0);
  EXPECT_EQ(fresh.temporaryCount, 0);
  EXPECT_FALSE(fresh.nextDrawAt || fresh.lastSource || fresh.lastSuccessAt);
  await(driver.stop());
  EXPECT_EQ(await(feed->generation()), 1u);
  EXPECT_TRUE(std::holds_alternative<Driver::NotStarted>(await(driver.currentSnapshot()).status));
}

TEST_F(ServerDrawFeedLifecycleTest, GenerationsRetireOlderWorkAndStartRunsOneLoop) {
  await(driver.start());
  await(driver.start());
  settle();
  EXPECT_EQ(await(feed->generation()), 1u);
  EXPECT_EQ(clock.sleeperCount(), 1u);  // one loop in its back-off
  EXPECT_TRUE(await(feed->current(1)));
  await(driver.stop());
  EXPECT_FALSE(await(feed->current(1)));
  EXPECT_TRUE(std::holds_alternative<Driver::NotStarted>(await(driver.currentSnapshot()).status));
  settle();
  EXPECT_EQ(clock.sleeperCount(), 0u);  // the back-off of the stopped loop ended with it
  await(driver.start());
  EXPECT_EQ(await(feed->generation()), 3u);
  EXPECT_FALSE(await(feed->current(1)));
  EXPECT_TRUE(await(feed->current(3)));
}

TEST_F(ServerDrawFeedLifecycleTest, WithdrawnAuthorizationEndsTheLoopAndStartWaitsForStop) {
  authorized = false;
  await(driver.start());
  settle();
  EXPECT_EQ(clock.sleeperCount(), 0u);  // the loop ended at its head
  EXPECT_FALSE(await(feed->current(1)));
  authorized = true;
  await(driver.start());  // the ended loop is still recorded
  EXPECT_EQ(await(feed->generation()), 1u);
  await(driver.stop());
  await(driver.start());
  settle();
  EXPECT_EQ(await(feed->generation()), 3u);
  EXPECT_EQ(clock.sleeperCount(), 1u);
  await(driver.stop());
}

}  // namespace
}  // namespace orv::history
