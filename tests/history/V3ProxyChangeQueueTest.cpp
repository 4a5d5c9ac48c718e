#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../kit/AsyncTestSupport.h"
#include "history/V3ProxyChangeQueue.h"
#include "kit/VirtualClock.h"

namespace orv::history {
namespace {

using namespace std::chrono_literals;

class ProxyChangeQueueTest : public ::testing::Test {
 protected:
  // A job that notes its start, sleeps `pause` on the clock (if any) and notes its end.
  V3ProxyChangeQueue::Job job(std::string name, kit::Clock::Duration pause = {}) {
    return [this, name, pause]() -> asio::awaitable<void> {
      log.push_back(name + " start");
      if (pause.count() > 0) co_await clock.sleepFor(pause);
      log.push_back(name + " end");
    };
  }
  void settle() {
    io.restart();
    clock.runUntilIdle();
  }
  void advance(kit::Clock::Duration by) {
    io.restart();
    clock.advance(by);
  }
  using Log = std::vector<std::string>;

  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<V3ProxyChangeQueue> queue = V3ProxyChangeQueue::create(io.get_executor());
  Log log;
};

TEST_F(ProxyChangeQueueTest, JobsRunOneAtATimeInTheOrderHandedIn) {
  queue->enqueue(job("1", 10s));
  queue->enqueue(job("2"));
  queue->enqueue(job("3", 1s));
  settle();
  EXPECT_EQ(log, (Log{"1 start"}));  // the others wait, however long the first one takes
  advance(10s);
  EXPECT_EQ(log, (Log{"1 start", "1 end", "2 start", "2 end", "3 start"}));
  advance(1s);
  EXPECT_EQ(log, (Log{"1 start", "1 end", "2 start", "2 end", "3 start", "3 end"}));

  // Idle again: a new job starts without waiting, and a job may hand in further jobs.
  queue->enqueue([this]() -> asio::awaitable<void> {
    log.push_back("4");
    queue->enqueue(job("5"));
    co_return;
  });
  settle();
  EXPECT_EQ(log.back(), "5 end");
}

TEST_F(ProxyChangeQueueTest, CancelAndWaitLetsTheRunningJobEndAndSkipsTheWaitingOnes) {
  auto idle = orv::test::spawn(io.get_executor(), queue->cancelAndWait());
  settle();
  EXPECT_TRUE(idle->done);  // nothing on record

  queue->enqueue(job("1", 10s));
  queue->enqueue(job("2"));
  queue->enqueue(job("3"));
  settle();
  auto cancelled = orv::test::spawn(io.get_executor(), queue->cancelAndWait());
  settle();
  queue->enqueue(job("4"));  // handed in while cancelAndWait waits: neither cancelled nor awaited
  settle();
  EXPECT_FALSE(cancelled->done);
  advance(10s);
  EXPECT_TRUE(cancelled->done);
  EXPECT_EQ(cancelled->error, nullptr);
  EXPECT_EQ(log, (Log{"1 start", "1 end", "4 start", "4 end"}));

  queue->enqueue(job("5"));
  settle();
  EXPECT_EQ(log.back(), "5 end");
}

TEST_F(ProxyChangeQueueTest, PendingJobsRunOnAfterTheQueueIsGone) {
  queue->enqueue(job("1", 5s));
  queue->enqueue(job("2", 5s));
  queue->enqueue(job("3"));
  settle();
  queue.reset();
  advance(5s);
  advance(5s);
  EXPECT_EQ(log, (Log{"1 start", "1 end", "2 start", "2 end", "3 start", "3 end"}));
}

}  // namespace
}  // namespace orv::history
