#include "kit/Clock.h"

#include "AsyncTestSupport.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace orv::kit {
namespace {

using namespace std::chrono_literals;

TEST(SystemClockTest, WallTimeIsTheSystemTime) {
  const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const Instant now = SystemClock::instance().now();
  const double after = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_GE(now.secondsSince1970, before);
  EXPECT_LE(now.secondsSince1970, after);
}

TEST(SystemClockTest, MonotonicTimeIsSteadyClock) {
  const auto before = std::chrono::steady_clock::now();
  const auto now = SystemClock::instance().monotonicNow();
  EXPECT_GE(now, before);
  EXPECT_LE(now, std::chrono::steady_clock::now());
}

TEST(SystemClockTest, ShortRealSleep) {
  asio::io_context io;
  Clock& clock = SystemClock::instance();
  struct Local {
    static asio::awaitable<Clock::Duration> body(Clock& c) {
      const auto start = c.monotonicNow();
      co_await c.sleepFor(20ms);
      co_return c.monotonicNow() - start;
    }
  };
  auto r = test::spawn(io.get_executor(), Local::body(clock));
  io.run();
  ASSERT_TRUE(r->done);
  ASSERT_TRUE(r->value.has_value());
  EXPECT_GE(*r->value, 20ms);
  EXPECT_LT(*r->value, 2s);
}

TEST(SystemClockTest, CancelledSleepEndsWithOperationAborted) {
  asio::io_context io;
  asio::cancellation_signal cancel;
  struct Local {
    static asio::awaitable<void> body(Clock& c) { co_await c.sleepFor(60s); }
  };
  const auto start = std::chrono::steady_clock::now();
  auto r = test::spawn(io.get_executor(), Local::body(SystemClock::instance()), cancel);
  io.poll();
  EXPECT_FALSE(r->done);
  cancel.emit(asio::cancellation_type::terminal);
  io.run();
  EXPECT_TRUE(r->aborted());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace orv::kit
