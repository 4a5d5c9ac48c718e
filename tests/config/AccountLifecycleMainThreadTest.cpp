#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <glib.h>

#include <atomic>
#include <thread>

#include "LifecycleDoubles.h"
#include "kit/MainThread.h"

namespace orv::test::config {
namespace {

// A session port that does its work on the main thread, as the program's web-session runtime does.
class MainThreadSessions : public std::enable_shared_from_this<MainThreadSessions> {
 public:
  std::atomic<int> onMain{0};
  std::atomic<int> elsewhere{0};

  V3ConfiguredAccountSessionPort port() {
    auto self = shared_from_this();
    V3ConfiguredAccountSessionPort port;
    port.login = [self](V3AccountLoginConfiguration c, kit::Uuid) { return self->login(c.account().accountID); };
    port.revoke = [self](AccountSessionIdentity, kit::Uuid) { return self->endOnMain(); };
    port.logout = [self](UserID, AccountID) { return self->endOnMain(); };
    port.deleteAccount = [self](UserID, AccountID) { return self->endOnMain(); };
    port.switchUser = [self](std::optional<UserID>) { return self->endOnMain(); };
    return port;
  }

 private:
  void note() { ++(kit::mainthread::isMainThread() ? onMain : elsewhere); }
  asio::awaitable<AccountSessionIdentity> login(AccountID account) {
    co_return co_await kit::mainthread::run([this, account] {
      note();
      return AccountSessionIdentity{kUser, account, 1, SessionInstanceID(kit::Uuid::random())};
    });
  }
  asio::awaitable<void> endOnMain() {
    co_await kit::mainthread::run([this] { note(); });
  }
};

struct MainThreadRun {
  std::optional<AccountSessionIdentity> identity;
  std::vector<AccountSessionIdentity> boundAfterLogin;
  std::exception_ptr error;
};

asio::awaitable<void> loginAndLogout(std::shared_ptr<V3LocalAccountLifecycleCoordinator> coordinator, MainThreadRun& run,
                                     GMainLoop* loop) {
  try {
    co_await coordinator->recoverQuarantinedAccountsAfterStopped();
    run.identity = co_await coordinator->login(kAccountA);
    run.boundAfterLogin = co_await coordinator->activeIdentities();
    co_await coordinator->logout(kAccountA);
  } catch (...) {
    run.error = std::current_exception();
  }
  kit::mainthread::post([loop] { g_main_loop_quit(loop); });
}

struct Ignore {
  void operator()(std::exception_ptr) const {}
};

TEST(AccountLifecycleMainThreadTest, PortFinishingOnTheGlibMainLoop) {
  boost::asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread worker([&io] { io.run(); });

  auto configuration = InMemoryConfiguration::create();
  configuration->snapshot.accounts.push_back(account(kAccountA));
  auto sessions = std::make_shared<MainThreadSessions>();
  auto events = std::make_shared<RecordingEvents>();
  auto coordinator = V3LocalAccountLifecycleCoordinator::create(io.get_executor(), kUser, configuration->storePort(),
                                                                sessions->port(), events);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const guint guard = g_timeout_add_seconds(
      20,
      [](gpointer l) -> gboolean {
        ADD_FAILURE() << "the main loop was not quit in time";
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  MainThreadRun run;
  asio::co_spawn(io, loginAndLogout(coordinator, run, loop), Ignore{});
  g_main_loop_run(loop);
  g_source_remove(guard);
  work.reset();
  worker.join();
  g_main_loop_unref(loop);

  ASSERT_FALSE(run.error);
  ASSERT_TRUE(run.identity);
  EXPECT_EQ(run.boundAfterLogin, (std::vector<AccountSessionIdentity>{*run.identity}));
  EXPECT_EQ(sessions->onMain, 3);  // switchUser, login, revoke
  EXPECT_EQ(sessions->elsewhere, 0);
  std::vector<V3LocalEventCode> codes;
  for (const auto& e : events->events) codes.push_back(e.code);
  EXPECT_EQ(codes, (std::vector<V3LocalEventCode>{V3LocalEventCode::loginStarted, V3LocalEventCode::loginSucceeded,
                                                  V3LocalEventCode::logoutCompleted}));
}

}  // namespace
}  // namespace orv::test::config
