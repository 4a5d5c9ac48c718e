#include "kit/Service.h"

#include "kit/Clock.h"
#include "kit/Error.h"
#include "kit/Task.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace orv::kit {
namespace {

using namespace std::chrono_literals;

template <class T>
T waitFor(std::future<T> future) {
  if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("timed out");
  return future.get();
}

TEST(ServiceTest, RunsHandlersOnItsOwnThreads) {
  Service service(Service::Options{.ioThreads = 3, .blockingThreads = 1});
  EXPECT_EQ(service.ioThreadCount(), 3u);
  std::promise<std::thread::id> ran;
  asio::post(service.executor(), [&ran] { ran.set_value(std::this_thread::get_id()); });
  EXPECT_NE(waitFor(ran.get_future()), std::this_thread::get_id());
}

TEST(ServiceTest, DefaultsToTwoToFourThreads) {
  Service service;
  EXPECT_GE(service.ioThreadCount(), 2u);
  EXPECT_LE(service.ioThreadCount(), 4u);
}

TEST(ServiceTest, StopJoinsAndIsIdempotent) {
  Service service(Service::Options{.ioThreads = 2, .blockingThreads = 2});
  std::promise<void> ran;
  asio::post(service.executor(), [&ran] { ran.set_value(); });
  waitFor(ran.get_future());
  EXPECT_FALSE(service.isStopped());
  service.stop();
  EXPECT_TRUE(service.isStopped());
  service.stop();
  EXPECT_TRUE(service.isStopped());
}

asio::awaitable<void> sleepLong(std::shared_ptr<std::atomic<bool>> started) {
  started->store(true);
  co_await SystemClock::instance().sleepFor(60s);
}

TEST(ServiceTest, StopWithWorkStillPendingDropsItCleanly) {
  // Pending coroutines (one owned by a Task, one bare) are destroyed with the io_context, without
  // running further; ASan checks that nothing leaks or is freed twice.
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto bare = std::make_shared<std::atomic<bool>>(false);
  auto service = std::make_unique<Service>(Service::Options{.ioThreads = 2, .blockingThreads = 1});
  {
    Task task = Task::start(service->executor(), sleepLong(started), "sleeper");
    asio::co_spawn(service->executor(), sleepLong(bare), [](std::exception_ptr) {});
    while (!started->load() || !bare->load()) std::this_thread::yield();
    service->stop();
    EXPECT_TRUE(task.isRunning());  // never resumed: the io_context is stopped
  }
  service.reset();
  EXPECT_EQ(started.use_count(), 1);  // the frames holding it are gone
  EXPECT_EQ(bare.use_count(), 1);
}

struct Where {
  std::thread::id blockingThread;
  bool resumedOnStrand = false;
  std::thread::id callerThreadBefore;
  int value = 0;
};

asio::awaitable<Where> callBlocking(Service& service) {
  Where w;
  auto strand = co_await asio::this_coro::executor;
  w.value = co_await service.runBlocking([&w] {
    w.blockingThread = std::this_thread::get_id();
    std::this_thread::sleep_for(5ms);  // a blocking call
    return 41 + 1;
  });
  w.resumedOnStrand = strand.target<asio::strand<asio::any_io_executor>>()->running_in_this_thread();
  co_return w;
}

TEST(ServiceTest, RunBlockingRunsOnThePoolAndResumesOnTheCallersExecutor) {
  Service service(Service::Options{.ioThreads = 2, .blockingThreads = 2});
  auto strand = asio::make_strand(service.executor());
  std::promise<std::thread::id> ioThread;
  asio::post(strand, [&ioThread] { ioThread.set_value(std::this_thread::get_id()); });
  waitFor(ioThread.get_future());

  const Where w = waitFor(asio::co_spawn(asio::any_io_executor(strand), callBlocking(service), asio::use_future));
  EXPECT_EQ(w.value, 42);
  EXPECT_TRUE(w.resumedOnStrand);
  EXPECT_NE(w.blockingThread, std::this_thread::get_id());
}

asio::awaitable<std::string> failingBlocking(Service& service) {
  try {
    co_await service.runBlocking([]() -> int { throw Error("diskFull", "磁盘已满"); });
  } catch (const Error& e) {
    co_return e.code() + "/" + e.message();
  }
  co_return "no exception";
}

TEST(ServiceTest, RunBlockingPropagatesExceptions) {
  Service service(Service::Options{.ioThreads = 2, .blockingThreads = 1});
  EXPECT_EQ(waitFor(asio::co_spawn(service.executor(), failingBlocking(service), asio::use_future)), "diskFull/磁盘已满");
}

asio::awaitable<int> voidBlocking(asio::any_io_executor pool) {
  int calls = 0;
  co_await runBlocking(pool, [&calls] { ++calls; });
  co_await runBlocking(pool, [&calls] { ++calls; });
  co_return calls;
}

TEST(ServiceTest, RunBlockingOnAnyPoolWithVoidResult) {
  asio::thread_pool pool(1);
  asio::io_context io;
  auto future = asio::co_spawn(io, voidBlocking(pool.get_executor()), asio::use_future);
  io.run();  // the call counts as work: run() returns only after both calls are back
  EXPECT_EQ(future.get(), 2);
  pool.join();
}

}  // namespace
}  // namespace orv::kit
