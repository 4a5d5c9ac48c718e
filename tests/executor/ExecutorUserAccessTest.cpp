#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationService.h"
#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalFileSecretVault.h"
#include "executor/ExecutorMigration.h"
#include "executor/ExecutorTestSupport.h"
#include "executor/ExecutorUserAccess.h"
#include "kit/FileError.h"
#include "support/MemorySecretItemStore.h"
#include "support/TempDir.h"

namespace orv::executor {
namespace {

using config::V3LocalConfigurationError;
using config::V3LocalConfigurationException;
using test::executor::runOn;

std::string userAccessRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ExecutorUserAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::V3LocalConfigurationStore::Options storeOptions;
    storeOptions.applicationSupportRoot = dir.path();
    storeOptions.blockingPool = io.get_executor();
    store = std::make_shared<config::V3LocalConfigurationStore>(io.get_executor(), std::move(storeOptions));
    config::V3LocalFileSecretVault::Options vaultOptions;
    vaultOptions.iterations = 10'000;
    vault = std::make_shared<config::V3LocalFileSecretVault>(
        dir.path() / "Orvane28SplitScheduler" / "LocalConfiguration" / "local-secrets.v1.json",
        std::make_shared<test::MemorySecretItemStore>(), io.get_executor(), vaultOptions);
    service = std::make_shared<config::V3LocalConfigurationService>(store, vault);
    access = std::make_unique<ExecutorUserAccess>(store, vault, service, dir.path());
  }

  template <class T>
  T run(asio::awaitable<T> operation) {
    return runOn(io, std::move(operation));
  }
  V3LocalConfigurationError refusal(asio::awaitable<config::V3LocalUserRecord> operation) {
    try {
      run(std::move(operation));
    } catch (const V3LocalConfigurationException& e) {
      return e.error();
    }
    ADD_FAILURE() << "not refused";
    return V3LocalConfigurationError::corruptStorage;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& user : run(access->users())) out.push_back(user.displayName);
    return out;
  }

  test::TempDir dir;
  boost::asio::io_context io;
  std::shared_ptr<config::V3LocalConfigurationStore> store;
  std::shared_ptr<config::V3LocalFileSecretVault> vault;
  std::shared_ptr<config::V3LocalConfigurationService> service;
  std::unique_ptr<ExecutorUserAccess> access;
};

TEST_F(ExecutorUserAccessTest, RegistrationTrimsRefusesAndListsInNameOrder) {
  const auto alice = run(access->registerUser("  alice\n", "pw"));
  EXPECT_EQ(alice.displayName, "alice");
  struct Case {
    const char* name;
    const char* password;
    V3LocalConfigurationError error;
  };
  const Case refused[] = {
      {"ALICE", "pw", V3LocalConfigurationError::duplicateIdentity},
      {" \t ", "pw", V3LocalConfigurationError::invalidValue},
      {"bob", "", V3LocalConfigurationError::invalidValue},
  };
  for (const auto& c : refused) EXPECT_EQ(refusal(access->registerUser(c.name, c.password)), c.error) << c.name;
  run(access->registerUser("user10", " spaced "));
  run(access->registerUser("User2", "pw"));
  run(access->registerUser("Bob", "pw"));
  EXPECT_EQ(names(), (std::vector<std::string>{"alice", "Bob", "User2", "user10"}));
  // The password is used as given, never trimmed.
  const auto user10 = run(access->users())[3];
  EXPECT_EQ(run(access->authenticate(user10.userID.rawValue(), " spaced ")), "user10");
  try {
    run(access->authenticate(user10.userID.rawValue(), "spaced"));
    ADD_FAILURE() << "a trimmed password passed";
  } catch (const V3LocalConfigurationException& e) {
    EXPECT_EQ(e.error(), V3LocalConfigurationError::authenticationFailed);
  }
}

TEST_F(ExecutorUserAccessTest, ASecondRegistrationWhileOneRunsIsRefused) {
  std::exception_ptr first, second;
  auto attempt = [](ExecutorUserAccess& users, std::string name) -> asio::awaitable<void> {
    (void)co_await users.registerUser(std::move(name), "pw");
  };
  asio::co_spawn(io, attempt(*access, "alice"), [&](std::exception_ptr e) { first = e; });
  asio::co_spawn(io, attempt(*access, "bob"), [&](std::exception_ptr e) { second = e; });
  io.run();
  EXPECT_FALSE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(ExecutorUserAccess::message(second, "注册"), "注册未完成，请检查本地数据是否可读写。");
  EXPECT_FALSE(access->registering());
  EXPECT_EQ(names(), (std::vector<std::string>{"alice"}));
}

TEST_F(ExecutorUserAccessTest, TheFirstRegistrationTakesOverTheMigratedUser) {
  const foundation::UserID legacy(ExecutorMigration::user());
  run(store->addUser(config::V3LocalUserRecord::make({legacy, "legacy"})));
  EXPECT_TRUE(names().empty());
  const auto first = run(access->registerUser("alice", "pw1"));
  EXPECT_EQ(first.userID.rawValue().upperString(), "00000000-0000-4000-8000-000000000028");
  const auto second = run(access->registerUser("bob", "pw2"));
  EXPECT_NE(second.userID, legacy);
  EXPECT_EQ(names(), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(run(access->authenticate(legacy.rawValue(), "pw1")), "alice");
}

TEST_F(ExecutorUserAccessTest, RememberedUserFileAndPasswords) {
  const auto alice = run(access->registerUser("alice", "old")).userID.rawValue();
  const auto bob = run(access->registerUser("bob", "bobpw")).userID.rawValue();

  // Not remembering still names the user in the file.
  run(access->setRememberedLogin(alice, "old", false));
  EXPECT_EQ(userAccessRead(access->rememberedFile()), alice.upperString());
  EXPECT_EQ(access->preferredUserID(), alice);
  EXPECT_FALSE(run(access->rememberedPassword(alice)));

  // A change of a password that was never remembered stores none (it was asked for by nobody).
  run(access->changeLocalPassword(alice, "old", "new"));
  EXPECT_FALSE(run(access->rememberedPassword(alice)));

  run(access->setRememberedLogin(alice, "new", true));
  EXPECT_EQ(run(access->rememberedPassword(alice)), "new");
  run(access->changeLocalPassword(alice, "new", "newer"));
  EXPECT_EQ(run(access->rememberedPassword(alice)), "newer");
  EXPECT_EQ(run(access->authenticate(alice, "newer")), "alice");

  // Another user's change leaves the remembered password alone; a wrong current password changes nothing.
  run(access->changeLocalPassword(bob, "bobpw", "bob2"));
  EXPECT_EQ(run(access->rememberedPassword(alice)), "newer");
  EXPECT_THROW(run(access->changeLocalPassword(alice, "wrong", "x")), V3LocalConfigurationException);
  EXPECT_EQ(run(access->rememberedPassword(alice)), "newer");

  // Deleting another user keeps the file; deleting the remembered one removes it.
  run(access->deleteLocalUser(bob));
  EXPECT_EQ(access->preferredUserID(), alice);
  run(access->deleteLocalUser(alice));
  EXPECT_FALSE(std::filesystem::exists(access->rememberedFile()));
  EXPECT_TRUE(names().empty());
}

TEST_F(ExecutorUserAccessTest, OnlyABareUuidIsAPreferredUser) {
  const std::string id = "0A1B2C3D-0000-4000-8000-00000000ABCD";
  struct Case {
    std::string content;
    bool preferred;
  };
  const Case cases[] = {
      {id, true}, {id + "\n", false}, {" " + id, false}, {"", false}, {"alice", false}, {id + id, false},
  };
  for (const auto& c : cases) {
    std::ofstream(access->rememberedFile(), std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(access->preferredUserID().has_value(), c.preferred) << "[" << c.content << "]";
  }
  std::filesystem::remove(access->rememberedFile());
  EXPECT_FALSE(access->preferredUserID());
}

TEST_F(ExecutorUserAccessTest, MessagesByCase) {
  auto error = [](V3LocalConfigurationError e) { return std::make_exception_ptr(V3LocalConfigurationException(e)); };
  struct Case {
    std::exception_ptr error;
    const char* text;
  };
  const Case cases[] = {
      {error(V3LocalConfigurationError::invalidValue), "请检查用户名和密码。"},
      {error(V3LocalConfigurationError::duplicateIdentity), "该用户名已存在。"},
      {error(V3LocalConfigurationError::authenticationFailed), "用户或密码不正确。"},
      {error(V3LocalConfigurationError::persistenceFailed), "登录未完成，请检查本地数据是否可读写。"},
      {std::make_exception_ptr(kit::FileError(kit::FileErrorCode::noSpace, "/x", "write")),
       "登录未完成，请检查本地数据是否可读写。"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExecutorUserAccess::message(c.error, "登录"), c.text);
}

TEST_F(ExecutorUserAccessTest, ACanaryPasswordIsStoredOnlySealed) {
  const std::string canary = "CANARY-pw-7f3e";
  const auto alice = run(access->registerUser("alice", canary)).userID.rawValue();
  run(access->setRememberedLogin(alice, canary, true));
  run(access->changeLocalPassword(alice, canary, canary + "-2"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(userAccessRead(entry.path()).find("CANARY"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace orv::executor
