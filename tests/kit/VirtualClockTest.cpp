#include "kit/VirtualClock.h"

#include "AsyncTestSupport.h"
#include "kit/Channel.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::kit {
namespace {

using namespace std::chrono_literals;
using test::spawn;

struct Wake {
  std::string name;
  Clock::Duration at;  // monotonic time since the start when it woke
  double wallOffset;   // wall seconds since the start when it woke

  bool operator==(const Wake&) const = default;
};

class VirtualClockTest : public ::testing::Test {
 public:
  Clock::Duration sinceStart() const { return clock.monotonicNow() - VirtualClock::kMonotonicStart; }

  asio::awaitable<void> sleeper(std::string name, Clock::Duration duration) {
    co_await clock.sleepFor(duration);
    wakes.push_back({std::move(name), sinceStart(), clock.now().secondsSince(VirtualClock::kDefaultStart)});
  }

  asio::io_context io;
  VirtualClock clock{io};
  std::vector<Wake> wakes;
};

TEST_F(VirtualClockTest, TimeStandsStillUntilAdvanced) {
  EXPECT_EQ(clock.now(), VirtualClock::kDefaultStart);
  EXPECT_EQ(clock.monotonicNow(), VirtualClock::kMonotonicStart);
  clock.runUntilIdle();
  EXPECT_EQ(clock.now(), VirtualClock::kDefaultStart);

  clock.advance(1500ms);
  EXPECT_EQ(clock.now(), VirtualClock::kDefaultStart.plus(1.5));
  EXPECT_EQ(sinceStart(), 1500ms);

  EXPECT_THROW(clock.advance(-1ms), std::invalid_argument);
  EXPECT_THROW(clock.advanceTo(VirtualClock::kMonotonicStart), std::invalid_argument);
}

TEST_F(VirtualClockTest, StartsAtTheGivenWallTime) {
  const Instant start = Instant::fromSecondsSince1970(1700000000.25);
  VirtualClock other(start);
  EXPECT_EQ(other.now(), start);
  other.advance(2s);
  EXPECT_EQ(other.now(), start.plus(2));
}

TEST_F(VirtualClockTest, WakesSleepersInDueOrderEqualTimesInArrivalOrder) {
  auto a = spawn(io.get_executor(), sleeper("a", 3s));
  auto b = spawn(io.get_executor(), sleeper("b", 1s));
  auto c = spawn(io.get_executor(), sleeper("c", 2s));
  auto d = spawn(io.get_executor(), sleeper("d", 2s));
  auto e = spawn(io.get_executor(), sleeper("e", 6s));
  clock.runUntilIdle();
  EXPECT_EQ(clock.sleeperCount(), 5u);
  EXPECT_EQ(clock.nextDueTime(), VirtualClock::kMonotonicStart + 1s);

  clock.advance(5s);

  const std::vector<Wake> expected{{"b", 1s, 1.0}, {"c", 2s, 2.0}, {"d", 2s, 2.0}, {"a", 3s, 3.0}};
  EXPECT_EQ(wakes, expected);
  EXPECT_TRUE(a->done && b->done && c->done && d->done);
  EXPECT_FALSE(e->done);
  EXPECT_EQ(sinceStart(), 5s);
  EXPECT_EQ(clock.now(), VirtualClock::kDefaultStart.plus(5));
  EXPECT_EQ(clock.sleeperCount(), 1u);
  EXPECT_EQ(clock.nextDueTime(), VirtualClock::kMonotonicStart + 6s);
}

TEST_F(VirtualClockTest, SleepersDueLaterStayAsleep) {
  auto s = spawn(io.get_executor(), sleeper("s", 1s));
  clock.advance(999ms);
  EXPECT_TRUE(wakes.empty());
  EXPECT_FALSE(s->done);
  clock.advance(1ms);
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0].at, 1s);
  EXPECT_TRUE(s->done);
  EXPECT_FALSE(clock.nextDueTime().has_value());
}

asio::awaitable<void> periodicUntil(Clock& clock, Clock::Duration period, std::vector<Clock::TimePoint>& ticks) {
  auto next = clock.monotonicNow();
  for (;;) {
    next += period;
    co_await clock.sleepUntil(next);
    ticks.push_back(clock.monotonicNow());
  }
}

asio::awaitable<void> periodicFor(Clock& clock, Clock::Duration period, std::vector<Clock::TimePoint>& ticks) {
  for (;;) {
    co_await clock.sleepFor(period);
    ticks.push_back(clock.monotonicNow());
  }
}

TEST_F(VirtualClockTest, PeriodicLoopTicksFiveTimesInFiveSecondsWithoutDrift) {
  std::vector<Clock::TimePoint> untilTicks, forTicks;
  asio::cancellation_signal stopUntil, stopFor;
  auto u = spawn(io.get_executor(), periodicUntil(clock, 1s, untilTicks), stopUntil);
  auto f = spawn(io.get_executor(), periodicFor(clock, 1s, forTicks), stopFor);

  clock.advance(5s);

  std::vector<Clock::TimePoint> expected;
  for (int i = 1; i <= 5; ++i) expected.push_back(VirtualClock::kMonotonicStart + i * 1s);
  EXPECT_EQ(untilTicks, expected);
  EXPECT_EQ(forTicks, expected);

  clock.advance(2500ms);
  EXPECT_EQ(untilTicks.size(), 7u);
  EXPECT_EQ(untilTicks.back(), VirtualClock::kMonotonicStart + 7s);
  EXPECT_EQ(forTicks.back(), VirtualClock::kMonotonicStart + 7s);

  stopUntil.emit(asio::cancellation_type::terminal);
  stopFor.emit(asio::cancellation_type::terminal);
  clock.runUntilIdle();
  EXPECT_TRUE(u->aborted());
  EXPECT_TRUE(f->aborted());
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

struct SpawnedDone {
  void operator()(std::exception_ptr) const {}
};

TEST_F(VirtualClockTest, SleeperAddedDuringAdvanceWakesInTheSameAdvance) {
  struct Local {
    static asio::awaitable<void> parent(VirtualClockTest& t) {
      co_await t.clock.sleepFor(1s);
      t.wakes.push_back({"parent", t.sinceStart(), 0});
      // A new sleeper, due at 2.5 s, registered while advance() is running.
      asio::co_spawn(co_await asio::this_coro::executor, t.sleeper("child", 1500ms), SpawnedDone{});
      co_await t.clock.sleepFor(3s);  // due at 4 s, after the target
      t.wakes.push_back({"parent again", t.sinceStart(), 0});
    }
  };
  auto p = spawn(io.get_executor(), Local::parent(*this));
  clock.advance(3s);
  ASSERT_EQ(wakes.size(), 2u);
  EXPECT_EQ(wakes[0].name, "parent");
  EXPECT_EQ(wakes[0].at, 1s);
  EXPECT_EQ(wakes[1].name, "child");
  EXPECT_EQ(wakes[1].at, 2500ms);
  EXPECT_FALSE(p->done);

  clock.advance(1s);
  ASSERT_EQ(wakes.size(), 3u);
  EXPECT_EQ(wakes[2].name, "parent again");
  EXPECT_EQ(wakes[2].at, 4s);
  EXPECT_TRUE(p->done);
}

TEST_F(VirtualClockTest, AdvanceReturnsWhenWokenCoroutinesReachTheirNextWait) {
  Channel<int> channel;
  struct Local {
    // After waking: hops through a strand and yields a few times, then waits on a channel.
    static asio::awaitable<int> hop(int x) { co_return x * 2; }
    static asio::awaitable<int> body(VirtualClockTest& t, Channel<int>& ch, std::vector<std::string>& steps) {
      co_await t.clock.sleepFor(1s);
      steps.push_back("woke");
      auto strand = asio::make_strand(t.io);
      const int doubled = co_await asio::co_spawn(strand, hop(21), asio::use_awaitable);
      for (int i = 0; i < 3; ++i) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      steps.push_back("hopped " + std::to_string(doubled));
      auto item = co_await ch.receive();
      steps.push_back("received");
      co_return *item;
    }
  };
  std::vector<std::string> steps;
  auto r = spawn(io.get_executor(), Local::body(*this, channel, steps));
  clock.advance(1s);
  EXPECT_EQ(steps, (std::vector<std::string>{"woke", "hopped 42"}));
  EXPECT_FALSE(r->done);

  ASSERT_TRUE(channel.trySend(7));
  clock.runUntilIdle();
  EXPECT_TRUE(r->done);
  EXPECT_EQ(r->value, 7);
}

TEST_F(VirtualClockTest, SetWallTimeMovesWallTimeAloneAndWakesNobody) {
  auto s = spawn(io.get_executor(), sleeper("s", 1s));
  clock.runUntilIdle();

  const Instant earlier = VirtualClock::kDefaultStart.plus(-3600);  // the user sets the clock back an hour
  clock.setWallTime(earlier);
  clock.runUntilIdle();
  EXPECT_EQ(clock.now(), earlier);
  EXPECT_EQ(clock.monotonicNow(), VirtualClock::kMonotonicStart);
  EXPECT_FALSE(s->done);
  EXPECT_EQ(clock.sleeperCount(), 1u);

  clock.setWallTime(VirtualClock::kDefaultStart.plus(86400));  // and forward a day
  clock.runUntilIdle();
  EXPECT_FALSE(s->done);

  clock.setWallTime(earlier);
  clock.advance(1s);
  EXPECT_TRUE(s->done);
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0].at, 1s);
  EXPECT_EQ(clock.now(), earlier.plus(1));
}

TEST_F(VirtualClockTest, CancelledSleeperNeverRuns) {
  asio::cancellation_signal cancel;
  auto s = spawn(io.get_executor(), sleeper("cancelled", 2s), cancel);
  auto other = spawn(io.get_executor(), sleeper("other", 2s));
  clock.advance(1s);
  EXPECT_EQ(clock.sleeperCount(), 2u);

  cancel.emit(asio::cancellation_type::terminal);  // delivered through the coroutine's executor
  clock.runUntilIdle();
  EXPECT_EQ(clock.sleeperCount(), 1u);
  EXPECT_TRUE(s->done);
  EXPECT_TRUE(s->aborted());

  clock.advance(10s);
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0].name, "other");
  EXPECT_EQ(wakes[0].at, 2s);
}

TEST_F(VirtualClockTest, CancelledBeforeStartingToSleep) {
  // A cancellation that arrives while the coroutine is not waiting fails its next wait.
  // (The coroutine first suspends once: Asio 1.81's co_spawn rethrows out of io_context::run() a
  // cancellation that reaches a coroutine which has never suspended; see Task.h.)
  struct Local {
    static asio::awaitable<void> body(VirtualClockTest& t, asio::cancellation_signal& cancel) {
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      cancel.emit(asio::cancellation_type::terminal);
      co_await t.clock.sleepFor(1s);
      t.wakes.push_back({"ran", t.sinceStart(), 0});
    }
  };
  asio::cancellation_signal cancel;
  auto s = spawn(io.get_executor(), Local::body(*this, cancel), cancel);
  clock.advance(2s);
  EXPECT_TRUE(s->aborted());
  EXPECT_TRUE(wakes.empty());
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(VirtualClockTest, RaceOfTwoSleepsCancelsTheLoser) {
  using namespace asio::experimental::awaitable_operators;
  struct Local {
    static asio::awaitable<std::size_t> race(VirtualClock& c) {
      auto winner = co_await (c.sleepFor(1s) || c.sleepFor(2s));
      co_return winner.index();
    }
  };
  auto r = spawn(io.get_executor(), Local::race(clock));
  clock.runUntilIdle();
  EXPECT_EQ(clock.sleeperCount(), 2u);
  clock.advance(1s);
  ASSERT_TRUE(r->done);
  EXPECT_EQ(r->value, 0u);
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(VirtualClockTest, DeadlineAlreadyPassedCompletesAtOnce) {
  struct Local {
    static asio::awaitable<int> body(VirtualClock& c) {
      co_await c.sleepUntil(c.monotonicNow() - 1s);
      co_await c.sleepFor(0s);
      co_return 1;
    }
  };
  auto r = spawn(io.get_executor(), Local::body(clock));
  clock.runUntilIdle();
  EXPECT_EQ(r->value, 1);
  EXPECT_EQ(clock.monotonicNow(), VirtualClock::kMonotonicStart);
}

TEST_F(VirtualClockTest, DestroyingTheClockAbortsItsSleepers) {
  auto owned = std::make_unique<VirtualClock>(io);
  struct Local {
    static asio::awaitable<void> body(VirtualClock& c) { co_await c.sleepFor(1s); }
  };
  auto r = spawn(io.get_executor(), Local::body(*owned));
  owned->runUntilIdle();
  EXPECT_EQ(owned->sleeperCount(), 1u);
  owned.reset();
  io.restart();
  io.poll();
  EXPECT_TRUE(r->aborted());
}

TEST_F(VirtualClockTest, ClockWithoutIoContextPostsWakeUpsInOrder) {
  VirtualClock detached;
  struct Local {
    static asio::awaitable<void> body(VirtualClock& c, Clock::Duration d, std::vector<int>& log, int id) {
      co_await c.sleepFor(d);
      log.push_back(id);
    }
  };
  std::vector<int> log;
  spawn(io.get_executor(), Local::body(detached, 2s, log, 2));
  spawn(io.get_executor(), Local::body(detached, 1s, log, 1));
  io.poll();
  detached.advance(3s);
  EXPECT_TRUE(log.empty());  // only posted
  io.restart();
  io.poll();
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(DurationTest, SecondsConvertBothWays) {
  EXPECT_EQ(durationFromSeconds(1.5), std::chrono::milliseconds(1500));
  EXPECT_EQ(durationFromSeconds(0.001), std::chrono::milliseconds(1));
  EXPECT_DOUBLE_EQ(toSeconds(std::chrono::milliseconds(250)), 0.25);
}

}  // namespace
}  // namespace orv::kit
