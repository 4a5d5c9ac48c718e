#include "foundation/Orvane28LocalClock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "foundation/DrawFactsActorHarness.h"

namespace orv::foundation {
namespace {

using namespace std::chrono_literals;
using kit::Instant;

class LocalClockTest : public ::testing::Test {
 protected:
  Orvane28LocalClockTicks subscribe() { return h.run(clock.ticks()); }
  std::optional<Instant> next(Orvane28LocalClockTicks& ticks) { return h.run(ticks.next()); }
  bool ticking() { return h.run(clock.isTicking()); }

  test::ActorHarness h;
  Orvane28LocalClock clock{h.executor(), h.clock};
};

TEST_F(LocalClockTest, SubscribersGetTheTimeAtOnceThenEverySecond) {
  const auto start = h.clock.now();
  auto first = subscribe();
  EXPECT_EQ(next(first), start);
  EXPECT_TRUE(ticking());

  h.clock.advance(500ms);
  auto second = subscribe();
  EXPECT_EQ(next(second), start.plus(0.5));
  h.clock.advance(500ms);
  // Both receive the same instant from the same tick.
  EXPECT_EQ(next(first), start.plus(1));
  EXPECT_EQ(next(second), start.plus(1));

  // The instants follow the wall clock, the spacing the monotonic one.
  h.clock.setWallTime(start.plus(3600));
  h.clock.advance(1s);
  EXPECT_EQ(next(first), start.plus(3601));
}

TEST_F(LocalClockTest, ASlowSubscriberSkipsToTheNewestInstant) {
  const auto start = h.clock.now();
  auto ticks = subscribe();
  ASSERT_EQ(next(ticks), start);
  h.clock.advance(5s);
  EXPECT_EQ(next(ticks), start.plus(5));
  auto pending = h.start(ticks.next());
  h.clock.runUntilIdle();
  EXPECT_FALSE(pending->done);
  h.clock.advance(1s);
  EXPECT_EQ(test::ActorHarness::take(*pending), start.plus(6));
}

TEST_F(LocalClockTest, TheTickerRunsOnlyWhileSomeoneSubscribes) {
  {
    auto ticks = subscribe();
    auto more = subscribe();
    EXPECT_EQ(h.run(clock.subscriberCount()), 2u);
  }
  h.clock.runUntilIdle();
  EXPECT_EQ(h.run(clock.subscriberCount()), 0u);
  EXPECT_FALSE(ticking());
  EXPECT_EQ(h.clock.sleeperCount(), 0u);

  // A subscription made after the last one ended but before its removal ran keeps the ticker.
  std::optional<Orvane28LocalClockTicks> old = subscribe();
  old.reset();
  auto fresh = subscribe();
  EXPECT_EQ(h.run(clock.subscriberCount()), 1u);
  EXPECT_TRUE(ticking());
  ASSERT_TRUE(next(fresh));
  h.clock.advance(1s);
  EXPECT_EQ(next(fresh), h.clock.now());
}

TEST_F(LocalClockTest, StopEndsEverySubscriptionAndIsNotFinal) {
  auto ticks = subscribe();
  ASSERT_TRUE(next(ticks));
  h.run(clock.stop());
  EXPECT_FALSE(next(ticks));
  EXPECT_FALSE(ticking());
  EXPECT_EQ(h.run(clock.subscriberCount()), 0u);

  auto again = subscribe();
  EXPECT_EQ(next(again), h.clock.now());
  h.clock.advance(1s);
  EXPECT_EQ(next(again), h.clock.now());
}

TEST(LocalClockReleaseTest, ReleasingTheClockStopsItsTicker) {
  test::ActorHarness h;
  std::optional<Orvane28LocalClockTicks> ticks;
  {
    Orvane28LocalClock clock(h.executor(), h.clock);
    ticks = h.run(clock.ticks());
    EXPECT_EQ(h.clock.sleeperCount(), 1u);
  }
  h.clock.runUntilIdle();
  EXPECT_EQ(h.clock.sleeperCount(), 0u);
  ASSERT_TRUE(h.run(ticks->next()));
  EXPECT_FALSE(h.run(ticks->next()));
}

}  // namespace
}  // namespace orv::foundation
