#include "executor/V3LateTolerantWait.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "kit/VirtualClock.h"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;

struct FactsLateWaitRig {
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  bool readEnded = false;
  kit::Task read;
  std::optional<bool> answer;

  void startRead(kit::Clock::Duration length) {
    read = kit::Task::start(io.get_executor(), [](kit::VirtualClock& c, bool& ended,
                                                  kit::Clock::Duration d) -> asio::awaitable<void> {
      co_await c.sleepFor(d);
      ended = true;
    }(clock, readEnded, length));
  }
  void wait(kit::Clock::Duration timeout, boost::asio::cancellation_signal* signal = nullptr) {
    answer.reset();
    auto body = [](FactsLateWaitRig& rig, kit::Clock::Duration t) -> asio::awaitable<void> {
      rig.answer = co_await v3LateTolerantWait(rig.read, rig.clock, t);
    }(*this, timeout);
    if (signal)
      asio::co_spawn(io, std::move(body), boost::asio::bind_cancellation_slot(signal->slot(), [](std::exception_ptr) {}));
    else
      asio::co_spawn(io, std::move(body), [](std::exception_ptr) {});
    clock.runUntilIdle();
  }
};

TEST(V3LateTolerantWaitTest, ReadWithinTheTimeOutWins) {
  FactsLateWaitRig rig;
  rig.startRead(10s);
  rig.wait(45s);
  rig.clock.advance(10s);
  rig.clock.runUntilIdle();
  EXPECT_EQ(rig.answer, true);
}

TEST(V3LateTolerantWaitTest, TimeOutLeavesTheReadRunningForALaterRound) {
  FactsLateWaitRig rig;
  rig.startRead(50s);
  rig.wait(45s);
  rig.clock.advance(45s);
  rig.clock.runUntilIdle();
  EXPECT_EQ(rig.answer, false);
  EXPECT_TRUE(rig.read.isRunning());
  rig.wait(45s);
  rig.clock.advance(5s);
  rig.clock.runUntilIdle();
  EXPECT_TRUE(rig.readEnded);
  EXPECT_EQ(rig.answer, true);
}

TEST(V3LateTolerantWaitTest, CancellingTheWaiterAnswersFalseAndKeepsTheRead) {
  FactsLateWaitRig rig;
  rig.startRead(50s);
  boost::asio::cancellation_signal signal;
  rig.wait(45s, &signal);
  signal.emit(boost::asio::cancellation_type::terminal);
  rig.clock.runUntilIdle();
  EXPECT_EQ(rig.answer, false);
  EXPECT_TRUE(rig.read.isRunning());
  rig.clock.advance(50s);
  rig.clock.runUntilIdle();
  EXPECT_TRUE(rig.readEnded);
}

}  // namespace
}  // namespace orv::executor
