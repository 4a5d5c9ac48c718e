#include "distribution/AccountRuntimeClock.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <optional>

#include "AccountFactsFixtures.h"
#include "kit/Task.h"

namespace orv::distribution {
namespace {

using namespace std::chrono_literals;

struct SleepRecord {
  std::optional<kit::Clock::TimePoint> firstFailedAt;
  std::optional<kit::Clock::TimePoint> secondFailedAt;
  bool completed = false;
};

asio::awaitable<void> sleepTwice(AccountRuntimeClock clock, std::shared_ptr<SleepRecord> record) {
  try {
    co_await clock.sleep(10s);
    record->completed = true;
  } catch (const boost::system::system_error&) {
    record->firstFailedAt = clock.clock().monotonicNow();
  }
  // The task stays cancelled: a further wait fails at once.
  try {
    co_await clock.sleep(10s);
    record->completed = true;
  } catch (const boost::system::system_error&) {
    record->secondFailedAt = clock.clock().monotonicNow();
  }
}

TEST(AccountRuntimeClockTest, CancelledSleepFailsWhenCancelled) {
  asio::io_context io;
  kit::VirtualClock virtualClock(io);
  const AccountRuntimeClock clock(virtualClock);
  EXPECT_EQ(clock.now(), facts_fixtures::kStart);

  auto record = std::make_shared<SleepRecord>();
  auto task = kit::Task::start(io.get_executor(), sleepTwice(clock, record), "test.sleep");
  virtualClock.runUntilIdle();
  virtualClock.advance(1s);
  EXPECT_FALSE(record->firstFailedAt);
  task.cancel();
  virtualClock.runUntilIdle();

  EXPECT_FALSE(record->completed);
  ASSERT_TRUE(record->firstFailedAt);
  EXPECT_EQ(*record->firstFailedAt, kit::VirtualClock::kMonotonicStart + 1s);
  ASSERT_TRUE(record->secondFailedAt);
  EXPECT_EQ(*record->secondFailedAt, kit::VirtualClock::kMonotonicStart + 1s);
  EXPECT_EQ(virtualClock.sleeperCount(), 0u);
}

TEST(AccountRuntimeClockTest, UncancelledSleepEndsAfterItsDuration) {
  asio::io_context io;
  kit::VirtualClock virtualClock(io);
  auto record = std::make_shared<SleepRecord>();
  auto task = kit::Task::start(io.get_executor(), sleepTwice(AccountRuntimeClock(virtualClock), record), "test.sleep");
  virtualClock.runUntilIdle();
  virtualClock.advance(9999ms);
  EXPECT_FALSE(record->completed);
  virtualClock.advance(1ms);
  EXPECT_TRUE(record->completed);
  EXPECT_FALSE(record->firstFailedAt);
}

}  // namespace
}  // namespace orv::distribution
