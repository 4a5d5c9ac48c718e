#include "kit/MainThread.h"

#include "kit/Actor.h"
#include "kit/Error.h"
#include "kit/GioCall.h"
#include "kit/VirtualClock.h"
#include "kit/Uncaught.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orv::kit {
namespace {

using namespace std::chrono_literals;

// A GMainLoop on the test's (main) thread and an io_context on a worker thread.
class MainThreadTest : public ::testing::Test {
 protected:
  MainThreadTest() : loop_(g_main_loop_new(nullptr, FALSE)), work_(asio::make_work_guard(io)) {
    worker_ = std::thread([this] {
      workerId = std::this_thread::get_id();
      io.run();
    });
  }
  ~MainThreadTest() override {
    work_.reset();
    io.stop();
    worker_.join();
    g_main_loop_unref(loop_);
  }

  // Runs the main loop until quit() (or a 20 s guard, which fails the test).
  void runLoop() {
    const guint guard = g_timeout_add_seconds(
        20,
        [](gpointer loop) -> gboolean {
          ADD_FAILURE() << "the main loop was not quit in time";
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    g_main_loop_run(loop_);
    g_source_remove(guard);
  }
  // From any thread: quits the loop at its next turn.
  void quit() {
    mainthread::post([loop = loop_] { g_main_loop_quit(loop); });
  }

  asio::io_context io;
  std::atomic<std::thread::id> workerId;
  const std::thread::id mainId = std::this_thread::get_id();

 private:
  GMainLoop* loop_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread worker_;
};

struct RunReport {
  int value = 0;
  bool ranOnMain = false;
  std::thread::id ranOn;
  std::thread::id resumedOn;
  bool workerSawMain = true;
  std::string failure;
};

asio::awaitable<void> roundTrip(RunReport& report, std::function<void()> done) {
  report.workerSawMain = mainthread::isMainThread();
  report.value = co_await mainthread::run([&report] {
    report.ranOnMain = mainthread::isMainThread();
    report.ranOn = std::this_thread::get_id();
    return 42;
  });
  report.resumedOn = std::this_thread::get_id();
  try {
    co_await mainthread::run([] { throw Error("windowGone", "窗口已关闭"); });
  } catch (const Error& e) {
    report.failure = e.code() + "|" + e.message();
  }
  done();
}

struct Ignore {
  void operator()(std::exception_ptr) const {}
};

TEST_F(MainThreadTest, RunHopsToTheMainThreadAndBack) {
  RunReport report;
  asio::co_spawn(io, roundTrip(report, [this] { quit(); }), Ignore{});
  runLoop();
  EXPECT_FALSE(report.workerSawMain);
  EXPECT_TRUE(report.ranOnMain);
  EXPECT_EQ(report.ranOn, mainId);
  EXPECT_EQ(report.resumedOn, workerId.load());
  EXPECT_EQ(report.value, 42);
  EXPECT_EQ(report.failure, "windowGone|窗口已关闭");
}

// An actor that shows a result on the main thread and goes on on its strand.
class Presenter : public Actor {
 public:
  using Actor::Actor;
  asio::awaitable<bool> present(std::string text) { return onStrand(doPresent(std::move(text))); }
  std::vector<std::string> shown;  // touched on the main thread only

 private:
  asio::awaitable<bool> doPresent(std::string text) {
    co_await mainthread::run([this, text] { shown.push_back(text); });
    co_return isOnStrand();
  }
};

asio::awaitable<void> presentTwice(Presenter& p, std::vector<bool>& onStrand, std::function<void()> done) {
  onStrand.push_back(co_await p.present("第一期"));
  onStrand.push_back(co_await p.present("第二期"));
  done();
}

TEST_F(MainThreadTest, RunInsideAnActorResumesOnItsStrand) {
  Presenter presenter(io.get_executor());
  std::vector<bool> onStrand;
  asio::co_spawn(io, presentTwice(presenter, onStrand, [this] { quit(); }), Ignore{});
  runLoop();
  EXPECT_EQ(onStrand, (std::vector<bool>{true, true}));
  EXPECT_EQ(presenter.shown, (std::vector<std::string>{"第一期", "第二期"}));
}

TEST_F(MainThreadTest, PostedBeforeTheLoopRunsItRunsOnTheMainThreadLater) {
  // Nobody owns the default context yet; g_main_context_invoke_full would run the function right
  // away on the worker. post() must wait for the main loop.
  std::promise<void> posted;
  std::atomic<bool> ran{false};
  std::thread::id ranOn;
  asio::post(io, [&] {
    mainthread::post([&] {
      ranOn = std::this_thread::get_id();
      ran = true;
    });
    quit();
    posted.set_value();
  });
  posted.get_future().wait();
  EXPECT_FALSE(ran.load());
  runLoop();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(ranOn, mainId);
}

TEST_F(MainThreadTest, PostFromTheMainThreadIsNeverInline) {
  std::vector<std::string> order;
  mainthread::post([&] {
    mainthread::post([&] { order.push_back("inner"); });
    order.push_back("outer");
    quit();
  });
  runLoop();
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(MainThreadTest, ExceptionInAPostedFunctionIsReportedNotPropagated) {
  std::vector<std::string> reports;
  auto previous = setUncaughtReporter([&reports](std::string_view where, std::exception_ptr error) {
    reports.push_back(std::string(where) + ": " + describeException(error));
  });
  mainthread::post([] { throw Error("viewFailed"); });
  quit();
  runLoop();
  setUncaughtReporter(std::move(previous));
  EXPECT_EQ(reports, (std::vector<std::string>{"mainthread::post: viewFailed"}));
}

TEST_F(MainThreadTest, IsMainThreadOnlyWhileTheLoopRunsOnThisThread) {
  EXPECT_FALSE(mainthread::isMainThread());  // the loop does not run yet
  bool inside = false;
  mainthread::post([&] {
    inside = mainthread::isMainThread();
    quit();
  });
  runLoop();
  EXPECT_TRUE(inside);
}

struct Rethrow {
  void operator()(std::exception_ptr error) const {
    if (error) std::rethrow_exception(error);
  }
};

asio::awaitable<void> sleepTwice(Clock& virtualClock, std::vector<std::string>& trace, std::function<void()> done) {
  trace.push_back(mainthread::isMainThread() ? "start:main" : "start:other");
  co_await virtualClock.sleepFor(std::chrono::seconds(5));
  trace.push_back(mainthread::isMainThread() ? "virtual:main" : "virtual:other");
  // A real timer already due: made on the main thread's context, it completes there.
  co_await SystemClock::instance().sleepUntil(SystemClock::instance().monotonicNow());
  trace.push_back(mainthread::isMainThread() ? "system:main" : "system:other");
  done();
}

TEST_F(MainThreadTest, CoroutinesOnTheExecutorRunAndSleepOnTheMainThread) {
  VirtualClock clock;
  std::vector<std::string> trace;
  asio::co_spawn(mainthread::executor(), sleepTwice(clock, trace, [this] { quit(); }), Rethrow{});
  mainthread::post([&clock] {
    // The coroutine is asleep by now; waking it posts its resumption to the main thread.
    clock.advance(std::chrono::seconds(5));
  });
  runLoop();
  EXPECT_EQ(trace, (std::vector<std::string>{"start:main", "virtual:main", "system:main"}));
}

asio::awaitable<void> queryRoot(std::string& kind, std::string& failure, bool& resumedOnMain,
                                std::function<void()> done) {
  GFile* root = g_file_new_for_path("/");
  auto result = co_await mainthread::gioCall([root](GAsyncReadyCallback callback, gpointer data) {
    g_file_query_info_async(root, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT,
                            nullptr, callback, data);
  });
  resumedOnMain = mainthread::isMainThread();
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info_finish(G_FILE(result.source()), result.get(), &error);
  if (info != nullptr) {
    kind = g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY ? "directory" : "other";
    g_object_unref(info);
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(root);
  try {
    co_await mainthread::gioCall([](GAsyncReadyCallback, gpointer) { throw Error("notStarted"); });
  } catch (const Error& e) {
    failure = e.code();
  }
  done();
}

TEST_F(MainThreadTest, GioCallAwaitsTheReadyCallback) {
  std::string kind;
  std::string failure;
  bool resumedOnMain = false;
  asio::co_spawn(mainthread::executor(), queryRoot(kind, failure, resumedOnMain, [this] { quit(); }), Rethrow{});
  runLoop();
  EXPECT_EQ(kind, "directory");
  EXPECT_TRUE(resumedOnMain);
  EXPECT_EQ(failure, "notStarted");
}

}  // namespace
}  // namespace orv::kit
