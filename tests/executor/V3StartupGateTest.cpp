#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "executor/V3StartupGate.h"
#include "kit/Task.h"
#include "kit/VirtualClock.h"
#include "support/Patience.h"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using State = V3StartupGate::State;

// One gate on a VirtualClock; waits run as tasks on the test's io_context.
struct GateRig {
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  std::optional<V3StartupGate> gate;

  explicit GateRig(bool ready) { gate.emplace(ready, clock); }

  // A waitUntilReady whose answer lands in the returned slot.
  struct Wait {
    std::shared_ptr<std::optional<bool>> answer = std::make_shared<std::optional<bool>>();
    kit::Task task;
  };
  Wait wait(std::optional<double> timeout) {
    Wait w;
    w.task = kit::Task::start(
        io.get_executor(),
        [](V3StartupGate& g, std::optional<double> t, std::shared_ptr<std::optional<bool>> out) -> asio::awaitable<void> {
          *out = co_await g.waitUntilReady(t);
        }(*gate, timeout, w.answer),
        "test.gateWait");
    clock.runUntilIdle();
    return w;
  }

  // A requireReady whose outcome (none: returned) lands in the returned slot.
  struct Require {
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
    std::shared_ptr<std::optional<V3StartupError>> error = std::make_shared<std::optional<V3StartupError>>();
    kit::Task task;
  };
  Require require(double timeout) {
    Require r;
    r.task = kit::Task::start(
        io.get_executor(),
        [](V3StartupGate& g, double t, std::shared_ptr<bool> ended,
           std::shared_ptr<std::optional<V3StartupError>> error) -> asio::awaitable<void> {
          try {
            co_await g.requireReady(t);
          } catch (const V3StartupError& e) {
            *error = e;
          }
          *ended = true;
        }(*gate, timeout, r.ended, r.error),
        "test.gateRequire");
    clock.runUntilIdle();
    return r;
  }
};

TEST(V3StartupGateTest, StatesAndTheFirstOutcomeAfterAResetWins) {
  GateRig rig(false);
  EXPECT_TRUE(rig.gate->isPreparing());
  rig.gate->markReady();
  EXPECT_TRUE(rig.gate->isReady());
  rig.gate->markFailed("late");
  EXPECT_EQ(rig.gate->state(), State::ready());
  rig.gate->reset();
  rig.gate->markFailed("磁盘已满");
  rig.gate->markReady();
  EXPECT_EQ(rig.gate->state(), State::failed("磁盘已满"));
  EXPECT_NE(rig.gate->state(), State::failed("other"));
  rig.gate->reset();
  EXPECT_TRUE(rig.gate->isPreparing());
}

TEST(V3StartupGateTest, ErrorTexts) {
  EXPECT_EQ(V3StartupError::notReady(60).message(), "程序还在准备数据（已等 60 秒），请稍后再试");
  EXPECT_EQ(V3StartupError::failed("网络不通").message(), "登录后的准备没有完成：网络不通");
  EXPECT_EQ(V3StartupError::notReady(2), V3StartupError::notReady(2));
  EXPECT_FALSE(V3StartupError::notReady(2) == V3StartupError::notReady(3));
  EXPECT_FALSE(V3StartupError::failed("a") == V3StartupError::failed("b"));
}

TEST(V3StartupGateTest, AReadyGateAnswersAtOnceWhateverTheTimeout) {
  GateRig rig(true);
  for (std::optional<double> timeout : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{60.0}}) {
    auto w = rig.wait(timeout);
    EXPECT_EQ(*w.answer, true);
  }
  auto r = rig.require(0);
  EXPECT_TRUE(*r.ended);
  EXPECT_FALSE(r.error->has_value());
  EXPECT_EQ(rig.clock.sleeperCount(), 0u);
}

TEST(V3StartupGateTest, AFailedGateAnswersAtOnceAndRequireThrowsItsReason) {
  GateRig rig(false);
  rig.gate->markFailed("账户服务没有启动");
  auto w = rig.wait(60);
  EXPECT_EQ(*w.answer, false);
  auto r = rig.require(60);
  ASSERT_TRUE(r.error->has_value());
  EXPECT_EQ(**r.error, V3StartupError::failed("账户服务没有启动"));
  EXPECT_EQ(rig.clock.sleeperCount(), 0u);
}

TEST(V3StartupGateTest, OutcomesReleaseEveryWaiter) {
  struct Case {
    const char* name;
    void (*outcome)(V3StartupGate&);
    bool answer;
  };
  const Case cases[] = {
      {"markReady", [](V3StartupGate& g) { g.markReady(); }, true},
      {"markFailed", [](V3StartupGate& g) { g.markFailed("x"); }, false},
      {"reset", [](V3StartupGate& g) { g.reset(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GateRig rig(false);
    auto untimed = rig.wait(std::nullopt);
    auto timed = rig.wait(60);
    auto required = rig.require(60);
    EXPECT_EQ(rig.gate->waiterCount(), 3u);
    EXPECT_EQ(rig.clock.sleeperCount(), 2u);  // only the timed waits sleep
    c.outcome(*rig.gate);
    rig.clock.runUntilIdle();
    EXPECT_EQ(*untimed.answer, c.answer);
    EXPECT_EQ(*timed.answer, c.answer);
    EXPECT_TRUE(*required.ended);
    EXPECT_EQ(rig.gate->waiterCount(), 0u);
    EXPECT_EQ(rig.clock.sleeperCount(), 0u);  // the time-outs were cancelled
    if (c.answer) {
      EXPECT_FALSE(required.error->has_value());
    } else if (std::string(c.name) == "reset") {
      // The full requested time-out, although the wait ended early.
      EXPECT_EQ(*required.error, V3StartupError::notReady(60));
    } else {
      EXPECT_EQ(*required.error, V3StartupError::failed("x"));
    }
  }
}

TEST(V3StartupGateTest, TimeOutsOnTheMonotonicClock) {
  struct Case {
    double timeout;
    kit::Clock::Duration firesAfter;
    std::int64_t seconds;
  };
  const Case cases[] = {
      {60, 60s, 60},
      {2.9, 2900ms, 2},
      {0, 0s, 0},
      {-5, 0s, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0s, 0},
      {1e300, 24h, 86400},
      {std::numeric_limits<double>::infinity(), 24h, 86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    GateRig rig(false);
    auto w = rig.wait(c.timeout);
    auto r = rig.require(c.timeout);
    if (c.firesAfter > 0s) {
      rig.clock.advance(c.firesAfter - 1ms);
      EXPECT_FALSE(w.answer->has_value());
      EXPECT_FALSE(*r.ended);
      rig.clock.setWallTime(kit::VirtualClock::kDefaultStart);  // wall time going back changes nothing
      rig.clock.advance(1ms);
    } else {
      rig.clock.advance(0s);
    }
    EXPECT_EQ(*w.answer, false);
    ASSERT_TRUE(*r.ended);
    EXPECT_EQ(*r.error, V3StartupError::notReady(c.seconds));
    EXPECT_EQ(rig.gate->waiterCount(), 0u);
    EXPECT_TRUE(rig.gate->isPreparing());
  }
}

TEST(V3StartupGateTest, CancellationEndsTheWaitWithFalse) {
  GateRig rig(false);
  auto untimed = rig.wait(std::nullopt);
  auto timed = rig.wait(60);
  untimed.task.cancel();
  timed.task.cancel();
  rig.clock.runUntilIdle();
  EXPECT_EQ(*untimed.answer, false);
  EXPECT_EQ(*timed.answer, false);
  EXPECT_EQ(rig.gate->waiterCount(), 0u);
  EXPECT_EQ(rig.clock.sleeperCount(), 0u);
  rig.gate->markReady();  // nobody left to release
  rig.clock.runUntilIdle();
}

TEST(V3StartupGateTest, AWaitAlreadyCancelledIsNeverStored) {
  for (bool ready : {false, true}) {
    SCOPED_TRACE(ready);
    GateRig rig(ready);
    auto answer = std::make_shared<std::optional<bool>>();
    boost::asio::cancellation_signal signal;
    boost::asio::co_spawn(
        rig.io,
        [](boost::asio::cancellation_signal& s, V3StartupGate& g,
           std::shared_ptr<std::optional<bool>> out) -> asio::awaitable<void> {
          co_await asio::this_coro::throw_if_cancelled(false);
          s.emit(boost::asio::cancellation_type::terminal);  // cancelled before it waits
          *out = co_await g.waitUntilReady(60);
          EXPECT_EQ(g.waiterCount(), 0u);
        }(signal, *rig.gate, answer),
        boost::asio::bind_executor(rig.io.get_executor(),
                                   boost::asio::bind_cancellation_slot(signal.slot(), [](std::exception_ptr) {})));
    rig.clock.runUntilIdle();
    EXPECT_EQ(*answer, ready);
    EXPECT_EQ(rig.gate->waiterCount(), 0u);
    EXPECT_EQ(rig.clock.sleeperCount(), 0u);
  }
}

TEST(V3StartupGateTest, ATimeOutAfterTheGateIsGoneDoesNothing) {
  GateRig rig(false);
  auto w = rig.wait(5);
  rig.gate.reset();  // the gate's waiters end with false
  rig.clock.runUntilIdle();
  EXPECT_EQ(*w.answer, false);
  rig.clock.advance(10s);
  EXPECT_EQ(rig.clock.sleeperCount(), 0u);
}

TEST(V3StartupGateTest, ARequireWhoseGateIsGoneThrowsNotReadyWithoutTouchingTheGate) {
  GateRig rig(false);
  auto r = rig.require(5);
  rig.gate.reset();
  rig.clock.runUntilIdle();
  EXPECT_TRUE(*r.ended);
  EXPECT_EQ(*r.error, V3StartupError::notReady(5));
}

TEST(V3StartupGateTest, AThousandWaitersOnAThreadPoolReleasedByOneMarkReady) {
  kit::VirtualClock clock;  // no io_context: wake-ups are posted to the waiters' executors
  V3StartupGate gate(false, clock);
  boost::asio::thread_pool pool(4);
  constexpr int kWaiters = 1000;
  std::atomic<int> yes{0}, no{0};
  for (int i = 0; i < kWaiters; ++i) {
    boost::asio::co_spawn(
        pool,
        [](V3StartupGate& g, std::atomic<int>& y, std::atomic<int>& n, bool timed) -> asio::awaitable<void> {
          (co_await g.waitUntilReady(timed ? std::optional<double>(600) : std::nullopt) ? y : n)++;
        }(gate, yes, no, i % 2 == 0),
        [](std::exception_ptr) {});
  }
  const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
  while (gate.waiterCount() < kWaiters && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(gate.waiterCount(), static_cast<std::size_t>(kWaiters));
  gate.markReady();
  pool.join();
  EXPECT_EQ(yes.load(), kWaiters);
  EXPECT_EQ(no.load(), 0);
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(V3StartupGateTest, ATimeOutRacingMarkReadyGivesEachWaiterOneAnswer) {
  for (int round = 0; round < 20; ++round) {
    kit::VirtualClock clock;
    V3StartupGate gate(false, clock);
    boost::asio::thread_pool pool(4);
    constexpr int kWaiters = 100;
    std::atomic<int> answers{0}, yes{0};
    for (int i = 0; i < kWaiters; ++i) {
      boost::asio::co_spawn(
          pool,
          [](V3StartupGate& g, std::atomic<int>& a, std::atomic<int>& y) -> asio::awaitable<void> {
            if (co_await g.waitUntilReady(1)) y++;
            a++;
          }(gate, answers, yes),
          [](std::exception_ptr) {});
    }
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (clock.sleeperCount() < kWaiters && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_EQ(clock.sleeperCount(), static_cast<std::size_t>(kWaiters));
    std::thread timeOut([&] { clock.advance(1s); });
    gate.markReady();
    timeOut.join();
    pool.join();
    EXPECT_EQ(answers.load(), kWaiters);
    EXPECT_EQ(gate.waiterCount(), 0u);
    EXPECT_TRUE(gate.isReady());
  }
}

}  // namespace
}  // namespace orv::executor
