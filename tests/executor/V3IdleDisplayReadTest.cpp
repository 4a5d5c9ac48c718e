#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "executor/V3IdleDisplayRead.h"
#include "kit/VirtualClock.h"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using Facts = foundation::AccountPlatformFacts;

Facts idleReadFacts(long long quota) {
  return Facts{"member", "credit", foundation::DecimalAmount(kit::Decimal(quota)),
               foundation::DecimalAmount(kit::Decimal(0)), {}, kit::Instant{}, {}, {}};
}

class V3IdleDisplayReadTest : public ::testing::Test {
 protected:
  V3IdleDisplayReadTest() : clock(io), read(std::make_shared<V3IdleDisplayRead>(io.get_executor(), clock)) {}

  struct Outcome {
    bool done = false;
    std::optional<Facts> facts;
  };

  // Starts a run; `signal` (when given) cancels the awaiting coroutine.
  std::shared_ptr<Outcome> start(V3AccountFactsReader reader, asio::cancellation_signal* signal = nullptr) {
    auto outcome = std::make_shared<Outcome>();
    auto done = [outcome](std::exception_ptr, std::optional<Facts> facts) {
      outcome->done = true;
      outcome->facts = std::move(facts);
    };
    if (signal) {
      asio::co_spawn(io, read->run(5s, std::move(reader)), asio::bind_cancellation_slot(signal->slot(), done));
    } else {
      asio::co_spawn(io, read->run(5s, std::move(reader)), done);
    }
    clock.runUntilIdle();
    return outcome;
  }

  // A reader that ignores cancellation and answers only after `after` on the clock.
  V3AccountFactsReader slowReader(kit::Clock::Duration after, long long quota = 7) {
    return [this, after, quota]() -> asio::awaitable<Facts> {
      ++readerCalls;
      const auto due = clock.monotonicNow() + after;
      bool deaf = false;  // a cancelled wait is simply waited again
      while (clock.monotonicNow() < due) {
        try {
          co_await clock.sleepUntil(due);
        } catch (...) {
          deaf = true;
        }
        if (deaf) co_await asio::this_coro::reset_cancellation_state();
      }
      ++readerAnswers;
      co_return idleReadFacts(quota);
    };
  }

  boost::asio::io_context io;
  kit::VirtualClock clock;
  std::shared_ptr<V3IdleDisplayRead> read;
  int readerCalls = 0;
  int readerAnswers = 0;
};

TEST_F(V3IdleDisplayReadTest, FirstOfReaderTimeOutAndFailureWins) {
  // Facts before the time-out; the timer never delivers later.
  auto quick = start(slowReader(1s, 42));
  EXPECT_FALSE(quick->done);
  clock.advance(1s);
  ASSERT_TRUE(quick->done);
  EXPECT_EQ(quick->facts, idleReadFacts(42));
  EXPECT_EQ(clock.sleeperCount(), 0u);

  // A failing reader ends the read at once, not after the time-out.
  read = std::make_shared<V3IdleDisplayRead>(io.get_executor(), clock);
  auto failing = start([]() -> asio::awaitable<Facts> { throw std::runtime_error("page gone"); });
  ASSERT_TRUE(failing->done);
  EXPECT_FALSE(failing->facts);

  // A reader that outlasts the time-out: none at five seconds; its later answer is dropped.
  read = std::make_shared<V3IdleDisplayRead>(io.get_executor(), clock);
  auto late = start(slowReader(60s));
  clock.advance(4900ms);
  EXPECT_FALSE(late->done);
  clock.advance(100ms);
  ASSERT_TRUE(late->done);
  EXPECT_FALSE(late->facts);
  clock.advance(60s);
  EXPECT_EQ(readerAnswers, 2);
  EXPECT_FALSE(late->facts);

  // The ended read answers none at once and never calls another reader.
  const int calls = readerCalls;
  auto again = start(slowReader(1s));
  ASSERT_TRUE(again->done);
  EXPECT_FALSE(again->facts);
  EXPECT_EQ(readerCalls, calls);
}

TEST_F(V3IdleDisplayReadTest, CancelBeforeOrDuringARunAnswersNonePromptly) {
  read->cancel();
  auto before = start(slowReader(1s));
  ASSERT_TRUE(before->done);
  EXPECT_FALSE(before->facts);
  EXPECT_EQ(readerCalls, 0);

  read = std::make_shared<V3IdleDisplayRead>(io.get_executor(), clock);
  auto during = start(slowReader(3s));
  EXPECT_EQ(readerCalls, 1);
  read->cancel();
  clock.runUntilIdle();
  ASSERT_TRUE(during->done);
  EXPECT_FALSE(during->facts);
  read->cancel();  // a second cancel changes nothing
  clock.advance(10s);
  EXPECT_EQ(readerAnswers, 1);
  EXPECT_FALSE(during->facts);
}

TEST_F(V3IdleDisplayReadTest, CancellingTheCallerAnswersNonePromptly) {
  asio::cancellation_signal signal;
  auto running = start(slowReader(3s), &signal);
  EXPECT_FALSE(running->done);
  signal.emit(asio::cancellation_type::terminal);
  clock.runUntilIdle();
  ASSERT_TRUE(running->done);
  EXPECT_FALSE(running->facts);
  // The read has ended for good.
  auto after = start(slowReader(1s));
  ASSERT_TRUE(after->done);
  EXPECT_FALSE(after->facts);
  EXPECT_EQ(readerCalls, 1);
}

}  // namespace
}  // namespace orv::executor
