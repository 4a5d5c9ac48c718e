#include "kit/Actor.h"

#include "AsyncTestSupport.h"
#include "kit/Service.h"
#include "kit/Task.h"
#include "kit/VirtualClock.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace orv::kit {
namespace {

using namespace std::chrono_literals;

// The pattern: public operations hop onto the strand; the member coroutines that do the work take
// their arguments by value and change state with no co_await inside a read-modify-write.
class Gate : public Actor {
 public:
  Gate(asio::any_io_executor executor, long budget) : Actor(std::move(executor)), budget_(budget) {}

  asio::awaitable<bool> take(long amount, std::string note) { return onStrand(doTake(amount, std::move(note))); }
  asio::awaitable<long> used() { return onStrand(doUsed()); }
  asio::awaitable<void> reset() { return onStrand(doReset()); }

  std::size_t offStrandResumptions() const { return offStrand_.load(); }

 private:
  asio::awaitable<bool> doTake(long amount, std::string note) {
    check();
    // An await inside the operation: resumes on the strand, but the state may have changed
    // meanwhile, so nothing read before it is used after it.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    check();
    const bool allow = used_ + amount <= budget_;
    if (allow) {
      used_ += amount;
      notes_.push_back(std::move(note));
    }
    co_return allow;
  }
  asio::awaitable<long> doUsed() {
    check();
    co_return used_;
  }
  asio::awaitable<void> doReset() {
    check();
    used_ = 0;
    notes_.clear();
    co_return;
  }
  void check() {
    if (!isOnStrand()) ++offStrand_;
  }

  const long budget_;
  long used_ = 0;
  std::vector<std::string> notes_;
  std::atomic<std::size_t> offStrand_{0};
};

asio::awaitable<int> caller(Gate& gate, int id, int operations) {
  int allowed = 0;
  for (int i = 0; i < operations; ++i) {
    if (co_await gate.take(1, "caller " + std::to_string(id) + " operation " + std::to_string(i))) ++allowed;
  }
  co_return allowed;
}

// 200 concurrent callers × 5 operations on a 4-thread io_context: no lost update (run under ASan
// with `scripts/test --asan -R Actor`).
TEST(ActorTest, ManyConcurrentCallersLoseNoUpdate) {
  Service service(Service::Options{.ioThreads = 4, .blockingThreads = 1});
  Gate gate(service.executor(), 1'000'000);
  std::vector<std::future<int>> callers;
  for (int id = 0; id < 200; ++id) {
    callers.push_back(asio::co_spawn(service.executor(), caller(gate, id, 5), asio::use_future));
  }
  int allowed = 0;
  for (auto& f : callers) {
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    allowed += f.get();
  }
  EXPECT_EQ(allowed, 1000);
  EXPECT_EQ(asio::co_spawn(service.executor(), gate.used(), asio::use_future).get(), 1000);
  EXPECT_EQ(gate.offStrandResumptions(), 0u);
}

TEST(ActorTest, BudgetIsNeverOverspent) {
  Service service(Service::Options{.ioThreads = 4, .blockingThreads = 1});
  Gate gate(service.executor(), 100);
  std::vector<std::future<int>> callers;
  for (int id = 0; id < 200; ++id) {
    callers.push_back(asio::co_spawn(service.executor(), caller(gate, id, 5), asio::use_future));
  }
  int allowed = 0;
  for (auto& f : callers) {
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    allowed += f.get();
  }
  EXPECT_EQ(allowed, 100);
  EXPECT_EQ(asio::co_spawn(service.executor(), gate.used(), asio::use_future).get(), 100);
  asio::co_spawn(service.executor(), gate.reset(), asio::use_future).get();
  EXPECT_EQ(asio::co_spawn(service.executor(), gate.used(), asio::use_future).get(), 0);
}

// An actor with periodic work: a Task it owns, on its strand, sleeping on the clock it was given.
class Heartbeat : public Actor {
 public:
  Heartbeat(asio::any_io_executor executor, Clock& clock) : Actor(std::move(executor)), clock_(clock) {}

  void start() { loop_ = Task::start(strand(), beat(), "heartbeat"); }
  void stop() { loop_.cancel(); }
  asio::awaitable<int> beats() { return onStrand(doBeats()); }

 private:
  asio::awaitable<void> beat() {
    auto next = clock_.monotonicNow();
    for (;;) {
      next += 1s;
      co_await clock_.sleepUntil(next);
      ++beats_;  // on the strand
    }
  }
  asio::awaitable<int> doBeats() { co_return beats_; }

  Clock& clock_;
  int beats_ = 0;
  Task loop_;  // last member: destroyed (and cancelled) first
};

TEST(ActorTest, PeriodicWorkOnAVirtualClockIsDeterministic) {
  asio::io_context io;
  VirtualClock clock(io);
  Heartbeat heart(io.get_executor(), clock);
  heart.start();
  clock.advance(3s);
  auto beats = test::spawn(io.get_executor(), heart.beats());
  clock.runUntilIdle();
  EXPECT_EQ(beats->value, 3);

  heart.stop();
  clock.advance(5s);
  beats = test::spawn(io.get_executor(), heart.beats());
  clock.runUntilIdle();
  EXPECT_EQ(beats->value, 3);
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

// A result without a default value (a validated record, say) comes back from the strand too.
struct Receipt {
  explicit Receipt(std::string text) : text(std::move(text)) {}
  std::string text;
};

class Clerk : public Actor {
 public:
  using Actor::Actor;
  asio::awaitable<Receipt> issue(std::string text) { return onStrand(doIssue(std::move(text))); }

 private:
  asio::awaitable<Receipt> doIssue(std::string text) {
    if (text.empty()) throw std::invalid_argument("empty receipt");
    co_return Receipt(text + " #" + std::to_string(++issued_));
  }
  int issued_ = 0;
};

asio::awaitable<std::string> issuedText(Clerk& clerk, std::string text) {
  co_return (co_await clerk.issue(std::move(text))).text;
}

TEST(ActorTest, ResultsWithoutADefaultValueAndTheirFailuresComeBack) {
  Service service(Service::Options{.ioThreads = 2, .blockingThreads = 1});
  Clerk clerk(service.executor());
  EXPECT_EQ(asio::co_spawn(service.executor(), issuedText(clerk, "plan"), asio::use_future).get(), "plan #1");
  auto failed = asio::co_spawn(service.executor(), issuedText(clerk, ""), asio::use_future);
  EXPECT_THROW(failed.get(), std::invalid_argument);
}

// An actor whose operation waits on a timer of its strand until it is cancelled, or answers at once.
class Waiter : public Actor {
 public:
  using Actor::Actor;
  asio::awaitable<bool> wait(bool answerAtOnce) { return onStrand(doWait(answerAtOnce)); }

 private:
  asio::awaitable<bool> doWait(bool answerAtOnce) {
    if (answerAtOnce) co_return true;
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
    co_return true;
  }
};

TEST(ActorTest, ACancelledCallerCancelsItsOperationOnAnotherThreadAndNothingElse) {
  Service service(Service::Options{.ioThreads = 1, .blockingThreads = 1});
  Waiter waiter(service.executor());
  asio::io_context caller;
  const auto runUntilEnded = [&caller](const Task& task) {
    for (int turn = 0; turn < 100000 && task.isRunning(); ++turn) {
      caller.restart();
      caller.run_for(1ms);
    }
    return !task.isRunning();
  };

  // An operation that waits ends when its caller is cancelled.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto waiting = Task::start(caller.get_executor(), [](Waiter& w, std::shared_ptr<std::atomic<bool>> ended) -> asio::awaitable<void> {
    struct Mark {
      std::shared_ptr<std::atomic<bool>> ended;
      ~Mark() { *ended = true; }
    } mark{ended};
    co_await w.wait(false);
  }(waiter, ended));
  caller.restart();
  caller.run_for(20ms);
  EXPECT_TRUE(waiting.isRunning());
  waiting.cancel();
  EXPECT_TRUE(runUntilEnded(waiting));
  EXPECT_TRUE(*ended);

  // A cancellation that crosses the operation's completion on the other thread (run under the
  // address sanitizer: the forwarding of the cancellation must not outlive what it points into).
  for (int round = 0; round < 1000; ++round) {
    auto task = Task::start(caller.get_executor(), [](Waiter& w) -> asio::awaitable<void> {
      (void)co_await w.wait(true);
    }(waiter));
    caller.restart();
    caller.poll();
    task.cancel();
    ASSERT_TRUE(runUntilEnded(task)) << round;
  }
}


// kit::callOn with a plain serial executor on another thread (as the main thread is to the pool):
// results come back, and a cancellation crossing the completion touches nothing freed.
asio::awaitable<bool> callOnAnswer(bool answerAtOnce) {
  if (answerAtOnce) co_return true;
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
  co_return true;
}

TEST(ActorTest, CallOnAnotherThreadsExecutorAnswersAndCarriesCancellation) {
  asio::io_context other;
  auto work = asio::make_work_guard(other);
  std::thread thread([&other] { other.run(); });
  asio::io_context caller;
  const auto runUntilEnded = [&caller](const Task& task) {
    for (int turn = 0; turn < 100000 && task.isRunning(); ++turn) {
      caller.restart();
      caller.run_for(1ms);
    }
    return !task.isRunning();
  };
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto asking = Task::start(caller.get_executor(), [](asio::any_io_executor on, std::shared_ptr<std::atomic<bool>> answered) -> asio::awaitable<void> {
    *answered = co_await callOn(on, callOnAnswer(true));
  }(other.get_executor(), answered));
  EXPECT_TRUE(runUntilEnded(asking));
  EXPECT_TRUE(*answered);

  auto waiting = Task::start(caller.get_executor(), [](asio::any_io_executor on) -> asio::awaitable<void> {
    (void)co_await callOn(on, callOnAnswer(false));
  }(other.get_executor()));
  caller.restart();
  caller.run_for(20ms);
  EXPECT_TRUE(waiting.isRunning());
  waiting.cancel();
  EXPECT_TRUE(runUntilEnded(waiting));

  for (int round = 0; round < 1000; ++round) {
    auto task = Task::start(caller.get_executor(), [](asio::any_io_executor on) -> asio::awaitable<void> {
      (void)co_await callOn(on, callOnAnswer(true));
    }(other.get_executor()));
    caller.restart();
    caller.poll();
    task.cancel();
    ASSERT_TRUE(runUntilEnded(task)) << round;
  }
  work.reset();
  thread.join();
}

}  // namespace
}  // namespace orv::kit
