#include "kit/Task.h"

#include "AsyncTestSupport.h"
#include "kit/Error.h"
#include "kit/Service.h"
#include "kit/Uncaught.h"
#include "kit/VirtualClock.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace orv::kit {
namespace {

using namespace std::chrono_literals;

// What a task body did, kept outside the body's frame.
struct Probe {
  int ticks = 0;
  bool finished = false;
  bool frameGone = false;
};

// Marks the probe when the coroutine frame holding it is destroyed.
struct FrameGuard {
  std::shared_ptr<Probe> probe;
  ~FrameGuard() { probe->frameGone = true; }
};

asio::awaitable<void> ticking(Clock& clock, std::shared_ptr<Probe> probe, int count) {
  FrameGuard guard{probe};
  for (int i = 0; i < count; ++i) {
    co_await clock.sleepFor(1s);
    ++probe->ticks;
  }
  probe->finished = true;
}

asio::awaitable<void> failing(Clock& clock) {
  co_await clock.sleepFor(1s);
  throw Error("feedBroken", "开奖数据中断");
}

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setUncaughtReporter([this](std::string_view where, std::exception_ptr error) {
      reports.push_back(std::string(where) + ": " + describeException(error));
    });
  }
  void TearDown() override { setUncaughtReporter(std::move(previous_)); }

  asio::io_context io;
  VirtualClock clock{io};
  std::vector<std::string> reports;

 private:
  UncaughtReporter previous_;
};

TEST_F(TaskTest, RunsToItsEnd) {
  auto probe = std::make_shared<Probe>();
  Task task = Task::start(io.get_executor(), ticking(clock, probe, 3), "ticker");
  EXPECT_TRUE(task.valid());
  EXPECT_EQ(task.name(), "ticker");
  clock.advance(2s);
  EXPECT_TRUE(task.isRunning());
  EXPECT_EQ(probe->ticks, 2);
  clock.advance(1s);
  EXPECT_FALSE(task.isRunning());
  EXPECT_TRUE(probe->finished);
  EXPECT_FALSE(task.wasCancelled());
  EXPECT_EQ(task.failure(), nullptr);
  EXPECT_TRUE(reports.empty());
}

TEST_F(TaskTest, CancelEndsTheBodyAtItsWait) {
  auto probe = std::make_shared<Probe>();
  Task task = Task::start(io.get_executor(), ticking(clock, probe, 100));
  clock.advance(2s);
  task.cancel();
  clock.runUntilIdle();
  EXPECT_FALSE(task.isRunning());
  EXPECT_TRUE(task.wasCancelled());
  EXPECT_EQ(task.failure(), nullptr);
  EXPECT_TRUE(probe->frameGone);
  EXPECT_FALSE(probe->finished);
  EXPECT_EQ(clock.sleeperCount(), 0u);
  clock.advance(10s);
  EXPECT_EQ(probe->ticks, 2);
  EXPECT_TRUE(reports.empty());  // a cancellation is not a failure
}

TEST_F(TaskTest, DestructionCancels) {
  auto probe = std::make_shared<Probe>();
  {
    Task task = Task::start(io.get_executor(), ticking(clock, probe, 100));
    clock.advance(1s);
    EXPECT_EQ(probe->ticks, 1);
  }
  clock.runUntilIdle();
  EXPECT_TRUE(probe->frameGone);
  clock.advance(10s);
  EXPECT_EQ(probe->ticks, 1);
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(TaskTest, MoveAssignmentCancelsTheTaskItHeld) {
  auto first = std::make_shared<Probe>();
  auto second = std::make_shared<Probe>();
  Task task = Task::start(io.get_executor(), ticking(clock, first, 100));
  clock.runUntilIdle();
  task = Task::start(io.get_executor(), ticking(clock, second, 100));
  clock.advance(3s);
  EXPECT_TRUE(first->frameGone);
  EXPECT_EQ(first->ticks, 0);
  EXPECT_EQ(second->ticks, 3);
  Task moved = std::move(task);
  EXPECT_FALSE(task.valid());  // NOLINT(bugprone-use-after-move): a moved-from Task is empty
  EXPECT_TRUE(moved.isRunning());
}

TEST_F(TaskTest, FailureIsKeptAndReported) {
  Task task = Task::start(io.get_executor(), failing(clock), "feed");
  clock.advance(1s);
  EXPECT_FALSE(task.isRunning());
  ASSERT_NE(task.failure(), nullptr);
  try {
    std::rethrow_exception(task.failure());
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "feedBroken");
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "task feed: feedBroken: 开奖数据中断");
}

TEST_F(TaskTest, JoinWaitsForTheEndHoweverItEnds) {
  auto probe = std::make_shared<Probe>();
  Task ok = Task::start(io.get_executor(), ticking(clock, probe, 2));
  Task bad = Task::start(io.get_executor(), failing(clock));
  Task empty;
  auto joinOk = test::spawn(io.get_executor(), ok.join());
  auto joinBad = test::spawn(io.get_executor(), bad.join());
  auto joinEmpty = test::spawn(io.get_executor(), empty.join());
  clock.runUntilIdle();
  EXPECT_TRUE(joinEmpty->done);
  EXPECT_FALSE(joinOk->done);
  EXPECT_FALSE(joinBad->done);

  clock.advance(1s);
  EXPECT_TRUE(joinBad->done);
  EXPECT_EQ(joinBad->error, nullptr);  // join never throws the body's failure
  EXPECT_FALSE(joinOk->done);
  clock.advance(1s);
  EXPECT_TRUE(joinOk->done);

  auto again = test::spawn(io.get_executor(), ok.join());
  clock.runUntilIdle();
  EXPECT_TRUE(again->done);
}

TEST_F(TaskTest, CancellingAJoinLeavesTheTaskRunning) {
  auto probe = std::make_shared<Probe>();
  Task task = Task::start(io.get_executor(), ticking(clock, probe, 100));
  asio::cancellation_signal cancel;
  auto join = test::spawn(io.get_executor(), task.join(), cancel);
  clock.runUntilIdle();
  cancel.emit(asio::cancellation_type::terminal);
  clock.runUntilIdle();
  EXPECT_TRUE(join->aborted());
  clock.advance(2s);
  EXPECT_TRUE(task.isRunning());
  EXPECT_EQ(probe->ticks, 2);
}

asio::awaitable<void> busy(std::shared_ptr<std::atomic<int>> steps) {
  for (;;) {
    ++*steps;
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
}

asio::awaitable<void> cancelAndJoin(Task& task) {
  task.cancel();
  co_await task.join();
}

TEST(TaskThreadsTest, CancelFromAnotherThreadEndsABodyThatNeverSleeps) {
  std::vector<std::string> reports;
  auto previous = setUncaughtReporter([&reports](std::string_view where, std::exception_ptr) {
    reports.emplace_back(where);
  });
  {
    Service service(Service::Options{.ioThreads = 4, .blockingThreads = 1});
    auto steps = std::make_shared<std::atomic<int>>(0);
    Task task = Task::start(service.executor(), busy(steps), "busy");
    while (steps->load() < 100) std::this_thread::yield();
    auto joined = asio::co_spawn(service.executor(), cancelAndJoin(task), asio::use_future);
    ASSERT_EQ(joined.wait_for(30s), std::future_status::ready);
    joined.get();
    EXPECT_FALSE(task.isRunning());
    EXPECT_TRUE(task.wasCancelled());
    EXPECT_EQ(task.failure(), nullptr);
  }
  setUncaughtReporter(std::move(previous));
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace orv::kit
