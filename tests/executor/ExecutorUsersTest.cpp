#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/V3LocalConfigurationError.h"
#include "executor/ExecutorTestSupport.h"
#include "executor/ExecutorUsers.h"
#include "executor/LoginTestFakes.h"
#include "support/TempDir.h"

namespace orv::executor {
namespace {

using test::executor::runOn;

class ExecutorUsersTest : public ::testing::Test {
 protected:
  template <class T>
  T run(asio::awaitable<T> operation) {
    return runOn(io, std::move(operation));
  }
  std::exception_ptr failureOf(asio::awaitable<void> operation) {
    try {
      run(std::move(operation));
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  test::TempDir dir;
  boost::asio::io_context io;
  test::login::LocalLoginUsers local{io, dir.path()};
  std::shared_ptr<V3LoginUserStore> store = local.users;
};

TEST_F(ExecutorUsersTest, ListsTheUserAccessRecordsAsIdentitiesInItsOrder) {
  EXPECT_TRUE(run(store->users()).empty());
  const auto bob = run(store->registerUser("bob", "pw"));
  const auto alice = run(store->registerUser("  alice ", "pw"));  // the user access trims
  EXPECT_EQ(alice.displayName, "alice");
  EXPECT_EQ(run(store->users()), (std::vector<V3LoginIdentity>{alice, bob}));
  std::vector<V3LoginIdentity> records;
  for (const auto& r : run(local.access->users())) records.push_back({r.userID.rawValue(), r.displayName});
  EXPECT_EQ(run(store->users()), records);
  EXPECT_EQ(run(store->authenticate(bob.id, "pw")), "bob");
}

TEST_F(ExecutorUsersTest, MessagesForTheStage) {
  const auto alice = run(store->registerUser("alice", "pw"));
  const auto wrong = failureOf([](std::shared_ptr<V3LoginUserStore> s, kit::Uuid id) -> asio::awaitable<void> {
    (void)co_await s->authenticate(id, "nope");
  }(store, alice.id));
  ASSERT_TRUE(wrong);
  for (const char* action : {"登录", "创建用户"}) EXPECT_EQ(store->message(wrong, action), "用户或密码不正确。");
  const auto duplicate = failureOf([](std::shared_ptr<V3LoginUserStore> s) -> asio::awaitable<void> {
    (void)co_await s->registerUser("ALICE", "pw");
  }(store));
  EXPECT_EQ(store->message(duplicate, "创建用户"), "该用户名已存在。");
  EXPECT_EQ(store->message(std::make_exception_ptr(std::runtime_error("disk")), "创建用户"),
            "创建用户未完成，请检查本地数据是否可读写。");
}

TEST_F(ExecutorUsersTest, RememberingForgettingAndDeleting) {
  const auto alice = run(store->registerUser("alice", "pw"));
  const auto bob = run(store->registerUser("bob", "pw"));
  run(store->setRememberedLogin(alice.id, "pw", true));
  EXPECT_EQ(run(store->rememberedPassword(alice.id)), std::optional<std::string>("pw"));
  run(store->setRememberedLogin(alice.id, "ignored", false));
  EXPECT_EQ(run(store->rememberedPassword(alice.id)), std::nullopt);
  EXPECT_EQ(store->preferredUserID(), alice.id);

  // The removal's two store steps: remembered with an empty password, not remembering; then deleted.
  run(store->setRememberedLogin(bob.id, "", false));
  run(store->deleteLocalUser(bob.id));
  EXPECT_EQ(store->preferredUserID(), std::nullopt);
  EXPECT_EQ(run(store->users()), (std::vector<V3LoginIdentity>{alice}));

  std::ofstream(local.access->rememberedFile()) << "not a uuid";
  EXPECT_EQ(store->preferredUserID(), std::nullopt);
}

TEST_F(ExecutorUsersTest, TheApplicationsIdentitiesAndTexts) {
  auto& users = *local.users;
  EXPECT_TRUE(run(users.localUsers()).empty());
  const auto carol = run(users.registerLocalUser(" carol ", "pw"));
  EXPECT_EQ(carol.displayName, "carol");
  const auto records = run(local.access->users());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(ExecutorUsers::identity(records[0]), carol);
  EXPECT_EQ(run(users.localUsers()), std::vector<ExecutorLoginIdentity>{carol});
  EXPECT_EQ(run(store->users()), std::vector<V3LoginIdentity>{ExecutorUsers::loginIdentity(carol)});
  const auto blank = failureOf([](ExecutorUsers& u) -> asio::awaitable<void> {
    (void)co_await u.registerLocalUser("  ", "pw");
  }(users));
  EXPECT_EQ(ExecutorUsers::errorMessage(blank, "创建用户"), "请检查用户名和密码。");
  EXPECT_EQ(ExecutorUsers::errorMessage(std::make_exception_ptr(std::runtime_error("disk")), "登录"),
            "登录未完成，请检查本地数据是否可读写。");
}

// Given the main thread's executor, every call runs there: with that context idle, nothing completes.
TEST_F(ExecutorUsersTest, CallsMoveOntoTheMainExecutor) {
  boost::asio::io_context mainContext;
  auto onMain = std::make_shared<ExecutorUsers>(local.access, mainContext.get_executor());
  bool done = false;
  std::vector<V3LoginIdentity> listed;
  boost::asio::co_spawn(
      io,
      [](std::shared_ptr<ExecutorUsers> users, std::vector<V3LoginIdentity>& out) -> asio::awaitable<void> {
        (void)co_await users->registerUser("dave", "pw");
        out = co_await users->users();
      }(onMain, listed),
      [&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        done = true;
      });
  io.poll();
  EXPECT_FALSE(done);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < limit) {
    mainContext.restart();
    mainContext.poll();
    io.restart();
    io.poll();
  }
  ASSERT_TRUE(done);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].displayName, "dave");
}

TEST_F(ExecutorUsersTest, EnsureLocalUserOverTheRealStore) {
  const auto alice = run(store->registerUser("Alice", "pw"));
  EXPECT_EQ(run(ensureLocalUser(store, "ALICE", "other")), alice);
  EXPECT_EQ(run(store->authenticate(alice.id, "pw")), "Alice");  // the existing password stays
  // A padded name does not match; the user access trims it and refuses it as taken.
  const auto padded = failureOf([](std::shared_ptr<V3LoginUserStore> s) -> asio::awaitable<void> {
    (void)co_await ensureLocalUser(s, " alice", "pw");
  }(store));
  EXPECT_EQ(store->message(padded, "创建用户"), "该用户名已存在。");
}

}  // namespace
}  // namespace orv::executor
