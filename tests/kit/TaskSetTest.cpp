#include "kit/TaskSet.h"

#include "kit/Uncaught.h"
#include "kit/VirtualClock.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::kit {
namespace {

using namespace std::chrono_literals;

// A wait that ignores cancellation, like a read that runs to its end on another strand: the body that
// awaits it resumes after its owner has gone, however promptly the owner cancelled it.
asio::awaitable<int> stubbornRead(Clock& clock, std::chrono::seconds duration) {
  co_await asio::this_coro::reset_cancellation_state([](asio::cancellation_type) { return asio::cancellation_type::none; });
  co_await clock.sleepFor(duration);
  co_return 7;
}

// An owner in the shape of a runtime: state on the heap (so a use after release shows under ASan), its
// task set last.
class Owner {
 public:
  Owner(asio::any_io_executor executor, Clock& clock, std::vector<std::string>& log)
      : clock_(clock), log_(log), tasks_(std::move(executor)) {}

  void startRead() {
    tasks_.spawn(this, "owner.read", [](OwnerRef<Owner> self, Clock* clock, std::vector<std::string>* log) -> asio::awaitable<void> {
      const int value = co_await stubbornRead(*clock, 5s);
      if (!self) {
        log->push_back("gone after read");
        co_return;
      }
      self->name_ = "read " + std::to_string(value);
    }, &clock_, &log_);
  }

  // A body that forgot its check after the wait: the checked arrow ends it instead.
  void startCarelessRead() {
    tasks_.spawn(this, "owner.careless", [](OwnerRef<Owner> self, Clock* clock) -> asio::awaitable<void> {
      co_await stubbornRead(*clock, 5s);
      self->name_ = "careless";
    }, &clock_);
  }

  void startTicker() {
    tasks_.spawn(this, "owner.ticker", [](OwnerRef<Owner> self, Clock* clock) -> asio::awaitable<void> {
      for (;;) {
        co_await guarded(self.token(), clock->sleepFor(1s));
        ++self->ticks_;
      }
    }, &clock_);
  }

  TaskSet& tasks() { return tasks_; }
  const std::string& name() const { return name_; }
  int ticks() const { return ticks_; }

 private:
  Clock& clock_;
  std::vector<std::string>& log_;
  std::string name_ = "fresh";
  int ticks_ = 0;
  TaskSet tasks_;  // last: goes first
};

class TaskSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setUncaughtReporter([this](std::string_view where, std::exception_ptr error) {
      reports.push_back(std::string(where) + ": " + describeException(error));
    });
  }
  void TearDown() override { setUncaughtReporter(std::move(previous_)); }

  asio::io_context io;
  VirtualClock clock{io};
  std::vector<std::string> log;
  std::vector<std::string> reports;

 private:
  UncaughtReporter previous_;
};

TEST_F(TaskSetTest, ABodyFindsItsOwnerWhileItLives) {
  Owner owner(io.get_executor(), clock, log);
  owner.startRead();
  owner.startTicker();
  clock.advance(5s);
  EXPECT_EQ(owner.name(), "read 7");
  EXPECT_EQ(owner.ticks(), 5);
  EXPECT_EQ(owner.tasks().runningCount(), 1u);  // the ticker
  EXPECT_TRUE(reports.empty());
}

TEST_F(TaskSetTest, AReleasedOwnerIsNeverResumedInto) {
  auto owner = std::make_unique<Owner>(io.get_executor(), clock, log);
  owner->startRead();
  owner->startCarelessRead();
  owner->startTicker();
  clock.advance(2s);
  EXPECT_EQ(owner->ticks(), 2);
  owner.reset();  // every task is suspended: two in waits that ignore cancellation, one in a sleep
  clock.advance(10s);
  EXPECT_EQ(log, std::vector<std::string>{"gone after read"});
  EXPECT_TRUE(reports.empty()) << reports.front();  // an owner gone is a cancellation, not a failure
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(TaskSetTest, NothingStartsAfterClose) {
  Owner owner(io.get_executor(), clock, log);
  owner.tasks().close();
  owner.startRead();
  clock.advance(10s);
  EXPECT_EQ(owner.name(), "fresh");
  EXPECT_EQ(owner.tasks().runningCount(), 0u);
  EXPECT_TRUE(log.empty());
}

TEST_F(TaskSetTest, ABodyStartedFromAHandlerMayStartAnotherTaskBeforeItFirstWaits) {
  // Started from inside a handler of the same context, a body runs at once up to its first wait; one
  // that starts a second task of the set on its way there must not find the set locked.
  TaskSet tasks(io.get_executor());
  int ran = 0;
  asio::post(io, [&] {
    tasks.start([](TaskSet& set, int& ran) -> asio::awaitable<void> {
      ++ran;
      set.start([](int& ran) -> asio::awaitable<void> {
        ++ran;
        co_return;
      }(ran));
      co_return;
    }(tasks, ran));
  });
  clock.runUntilIdle();
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(reports.empty());
}

TEST_F(TaskSetTest, CancelAllKeepsTheLifelineAndJoinAllWaitsForTheEnds) {
  Owner owner(io.get_executor(), clock, log);
  owner.startTicker();
  clock.advance(1s);
  owner.tasks().cancelAll();
  bool joined = false;
  asio::co_spawn(io, [](TaskSet* tasks, bool* joined) -> asio::awaitable<void> {
    co_await tasks->joinAll();
    *joined = true;
  }(&owner.tasks(), &joined), asio::detached);
  clock.runUntilIdle();
  EXPECT_TRUE(joined);
  EXPECT_TRUE(owner.tasks().alive());
  owner.startTicker();
  clock.advance(2s);
  EXPECT_EQ(owner.ticks(), 3);
  EXPECT_TRUE(reports.empty());
}

TEST_F(TaskSetTest, GuardedEndsTheCallerWhenTheTokenDies) {
  std::optional<Lifeline> lifeline;
  lifeline.emplace();
  std::optional<bool> resumed;
  std::exception_ptr error;
  asio::co_spawn(io, guarded(lifeline->token(), stubbornRead(clock, 3s)),
                 [&](std::exception_ptr e, int) {
                   resumed = !e;
                   error = e;
                 });
  clock.advance(1s);
  lifeline.reset();
  clock.advance(5s);
  ASSERT_TRUE(resumed.has_value());
  EXPECT_FALSE(*resumed);
  EXPECT_TRUE(isOperationAborted(error));
  EXPECT_FALSE(Lifeline::Token().alive());
}

// An owner whose task runs a member coroutine that touches it after every wait: it is handed out
// through a release handle, its task holds it.
class HeldOwner : public std::enable_shared_from_this<HeldOwner> {
 public:
  static std::shared_ptr<HeldOwner> create(asio::any_io_executor executor, Clock& clock, std::vector<std::string>& log) {
    auto owner = std::shared_ptr<HeldOwner>(new HeldOwner(std::move(executor), clock, log));
    return releaseHandle(owner, [](HeldOwner& o) { o.release(); });
  }
  ~HeldOwner() { log_.push_back("freed after " + std::to_string(reads_) + " reads"); }

  void start() { task_ = Task::start(executor_, holding<void>(shared_from_this(), readLoop()), "held.read"); }
  // A call that holds the owner while it waits, as a port's call does.
  static asio::awaitable<int> heldRead(std::shared_ptr<HeldOwner> self) { return holding(self, self->read()); }

 private:
  HeldOwner(asio::any_io_executor executor, Clock& clock, std::vector<std::string>& log)
      : executor_(std::move(executor)), clock_(clock), log_(log) {}
  void release() {
    log_.push_back("released");
    task_.cancel();
  }
  asio::awaitable<int> read() {
    const int value = co_await asio::co_spawn(executor_, stubbornRead(clock_, 2s), asio::use_awaitable);
    co_return value + *name_;
  }
  asio::awaitable<void> readLoop() {
    for (;;) {
      try {
        // On a coroutine of its own, as a read on the blocking pool is: cancelling the task does not
        // end it, and the task sees its cancellation at its next wait.
        reads_ += co_await asio::co_spawn(executor_, stubbornRead(clock_, 2s), asio::use_awaitable);
      } catch (...) {
        log_.push_back("read failed");  // a member touched after the wait: the owner is still there
        throw;
      }
      log_.push_back("read " + std::to_string(*name_));
    }
  }

  asio::any_io_executor executor_;
  Clock& clock_;
  std::vector<std::string>& log_;
  std::unique_ptr<int> name_ = std::make_unique<int>(1);  // on the heap: a use after release shows
  int reads_ = 0;
  Task task_;
};

TEST_F(TaskSetTest, AReleaseHandleEndsTheTasksThatHoldTheOwnerAndTheOwnerGoesAfterThem) {
  auto owner = HeldOwner::create(io.get_executor(), clock, log);
  owner->start();
  clock.advance(2s);
  clock.advance(1s);  // the second read is under way: it ignores cancellation
  owner.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"read 1", "released"}));
  clock.advance(5s);
  // The stubborn read finished with the owner still there; its next wait saw the cancellation.
  EXPECT_EQ(log, (std::vector<std::string>{"read 1", "released", "read 1", "read failed", "freed after 14 reads"}));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(TaskSetTest, ACallThatHoldsItsOwnerOutlivesTheOwnersLastHandle) {
  auto owner = HeldOwner::create(io.get_executor(), clock, log);
  std::optional<int> answer;
  asio::co_spawn(io, HeldOwner::heldRead(owner), [&](std::exception_ptr, int value) { answer = value; });
  clock.runUntilIdle();
  owner.reset();
  EXPECT_TRUE(log.empty());  // the call holds a handle
  clock.advance(2s);
  EXPECT_EQ(answer, 8);
  EXPECT_EQ(log, (std::vector<std::string>{"released", "freed after 0 reads"}));
}

}  // namespace
}  // namespace orv::kit
