#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/LoginTestFakes.h"
#include "executor/V3LoginSignIn.h"
#include "hub/HubAccountAPI.h"
#include "kit/Error.h"
#include "kit/Task.h"
#include "kit/Text.h"
#include "kit/VirtualClock.h"
#include "support/TempDir.h"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using hub::HubAccountError;
using hub::HubSession;
using test::login::FakeLoginHub;
using test::login::FakeLoginStage;
using test::login::FakeLoginStore;
using test::login::kHubUserID;
using test::login::signInSession;

class V3LoginSignInTest : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  test::TempDir dir;
  std::shared_ptr<FakeLoginStore> store = std::make_shared<FakeLoginStore>();
  std::shared_ptr<FakeLoginHub> hub = std::make_shared<FakeLoginHub>(clock);
  std::shared_ptr<FakeLoginStage> stage = std::make_shared<FakeLoginStage>();
  bool requireAdmin = false;

  std::shared_ptr<V3LoginSignIn> signIn() { return V3LoginSignIn::create(store, hub, dir.path(), requireAdmin); }

  struct Running {
    std::shared_ptr<std::optional<V3LoginEntry>> entry = std::make_shared<std::optional<V3LoginEntry>>();
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
    kit::Task task;
  };
  Running start(std::optional<kit::Uuid> userID, std::string username, std::string password,
                bool remembers = false) {
    Running r;
    r.task = kit::Task::start(
        io.get_executor(),
        [](std::shared_ptr<V3LoginSignIn> s, std::shared_ptr<V3LoginStagePort> gate, std::optional<kit::Uuid> id,
           std::string name, std::string pw, bool remember, std::shared_ptr<std::optional<V3LoginEntry>> out,
           std::shared_ptr<bool> ended) -> asio::awaitable<void> {
          *out = co_await s->performLogin(gate, id, name, pw, remember);
          *ended = true;
        }(signIn(), stage, userID, std::move(username), std::move(password), remembers, r.entry, r.ended),
        "test.signIn");
    clock.runUntilIdle();
    return r;
  }
  std::optional<V3LoginEntry> login(std::optional<kit::Uuid> userID, std::string username, std::string password,
                                    bool remembers = false) {
    auto r = start(userID, std::move(username), std::move(password), remembers);
    EXPECT_TRUE(*r.ended);
    return *r.entry;
  }
  bool hubCalled(const std::string& prefix) const {
    for (const auto& c : hub->calls) {
      if (c.starts_with(prefix)) return true;
    }
    return false;
  }
};

TEST_F(V3LoginSignInTest, RealPasswords) {
  EXPECT_FALSE(V3LoginSignIn::isRealPassword(""));
  EXPECT_FALSE(V3LoginSignIn::isRealPassword(kHubUserID));
  EXPECT_FALSE(V3LoginSignIn::isRealPassword("7d4d2c1e-2b7a-4f39-9c55-3a1b5e0c9f21"));
  EXPECT_TRUE(V3LoginSignIn::isRealPassword("7d4d2c1e2b7a4f399c553a1b5e0c9f21"));
  EXPECT_TRUE(V3LoginSignIn::isRealPassword(" "));
  const auto mirrored = V3LoginSignIn::mirroredUserPassword();
  EXPECT_FALSE(V3LoginSignIn::isRealPassword(mirrored));
  EXPECT_NE(mirrored, V3LoginSignIn::mirroredUserPassword());
}

TEST_F(V3LoginSignInTest, AnEmptyPasswordWithoutASavedSessionAsksForOneWithoutAskingTheHub) {
  for (bool servers : {true, false}) {
    hub->servers = servers;
    stage->shown.clear();
    EXPECT_FALSE(login(std::nullopt, "u1", ""));
    EXPECT_EQ(stage->shown, std::vector<std::string>{std::string("error:") + V3LoginSignIn::kPasswordMissing});
  }
  EXPECT_TRUE(hub->calls.empty());
}

TEST_F(V3LoginSignInTest, ARefreshedSessionEntersAndMirrorsTheHubUserWithAPasswordNobodyKnows) {
  hub->saved["U1"] = signInSession("U1");
  hub->refreshAnswer = {signInSession("u1"), std::nullopt};
  const auto entry = login(std::nullopt, "u1", "", true);
  ASSERT_TRUE(entry);
  ASSERT_EQ(store->list.size(), 1u);
  const auto& user = store->list[0];
  EXPECT_EQ(*entry, (V3LoginEntry{user.id, "u1", "token-u1", std::string(kHubUserID)}));
  EXPECT_EQ(hub->calls.front(), "refresh:U1:token-U1");  // the saved session's own name and token
  EXPECT_TRUE(hub->saved.contains("u1"));
  // The mirrored user's local password is a fresh UUID text, never the hub user id.
  const auto& local = store->passwords[user.id];
  EXPECT_TRUE(kit::Uuid::parse(local));
  EXPECT_NE(local, kHubUserID);
  // Without a remembered password the kept credential is that same UUID text.
  EXPECT_EQ(store->remembered[user.id], local);
  EXPECT_TRUE(stage->shown.empty());
}

TEST_F(V3LoginSignInTest, ARefreshedSessionKeepsTheRememberedPasswordOrTheTypedOne) {
  struct Case {
    std::optional<std::string> remembered;
    std::string typed;
    std::string recorded;
  };
  const Case cases[] = {{"kept-pw", "", "kept-pw"}, {"kept-pw", "typed-pw", "typed-pw"}};
  for (const auto& c : cases) {
    store = std::make_shared<FakeLoginStore>();
    const auto id = store->add("u1", "local-pw");
    if (c.remembered) store->remembered[id] = *c.remembered;
    hub->saved["u1"] = signInSession("u1");
    hub->refreshAnswer = {signInSession("u1"), std::nullopt};
    const auto entry = login(id, "u1", c.typed, false);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->userID, id);
    EXPECT_EQ(store->calls.back(), "remember:" + c.recorded + ":no");
    EXPECT_EQ(store->passwords[id], "local-pw");  // an existing user's password is not touched
  }
}

TEST_F(V3LoginSignInTest, ARefusedSavedSessionIsForgottenUnlessARealPasswordFollows) {
  for (std::string password : {std::string(""), std::string(kHubUserID)}) {
    SCOPED_TRACE(password);
    hub->calls.clear();
    stage->shown.clear();
    hub->saved["u1"] = signInSession("u1");
    hub->refreshAnswer = {std::nullopt, HubAccountError("http_401", "HTTP 401")};
    EXPECT_FALSE(login(std::nullopt, "u1", password));
    EXPECT_EQ(stage->shown, std::vector<std::string>{std::string("notice!:") + V3LoginSignIn::kSessionExpired});
    EXPECT_FALSE(hub->saved.contains("u1"));
    EXPECT_FALSE(hubCalled("password:"));
  }
  // With a real password the hub's password sign-in follows in the same run.
  hub->saved["u1"] = signInSession("u1");
  hub->passwordAnswer = {signInSession("u1"), std::nullopt};
  const auto entry = login(std::nullopt, "u1", "pw1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->password, "token-u1");
  EXPECT_TRUE(hubCalled("password:u1:pw1"));
  EXPECT_EQ(store->passwords[entry->userID], "pw1");  // mirrored with the typed password
}

TEST_F(V3LoginSignInTest, NetworkDownKeepsTheSavedSessionAndFallsBackToTheLocalCheck) {
  const auto id = store->add("u1", "pw1");
  hub->saved["u1"] = signInSession("u1");  // refresh and password both answer no_server
  const auto entry = login(id, "u1", "pw1", true);
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (V3LoginEntry{id, "u1", "pw1", std::nullopt}));
  EXPECT_TRUE(hub->saved.contains("u1"));
  EXPECT_TRUE(hubCalled("password:u1:pw1"));
  EXPECT_EQ(store->remembered[id], "pw1");

  // Without a real password there is no fall-back, and the session still stays.
  for (std::string password : {std::string(""), std::string(kHubUserID)}) {
    stage->shown.clear();
    store->calls.clear();
    EXPECT_FALSE(login(id, "u1", password));
    EXPECT_EQ(stage->shown, std::vector<std::string>{std::string("error:") + V3LoginSignIn::kHubUnreachable});
    EXPECT_TRUE(store->calls.empty());
    EXPECT_TRUE(hub->saved.contains("u1"));
  }
}

TEST_F(V3LoginSignInTest, PasswordSignInFailures) {
  struct Case {
    const char* name;
    bool servers;
    bool picked;
    std::optional<HubAccountError> hubError;
    std::string localPassword;  // the picked user's
    std::string shown;          // "" = entered by the local check
  };
  const std::string wrong = "用户或密码不正确。";
  const Case cases[] = {
      {"unreachable, typed name", true, false, HubAccountError("no_server", "服务器连不上（已试 2 台）"), "pw",
       "error:服务器连不上（已试 2 台）"},
      {"no server list, typed name", false, false, std::nullopt, "pw",
       std::string("error:") + V3LoginSignIn::kNoLocalUser},
      {"no server list, picked user", false, true, std::nullopt, "pw", ""},
      {"bare 404, picked user", true, true, HubAccountError("http_404", "HTTP 404"), "pw", ""},
      {"bare 404, picked user, wrong local password", true, true, HubAccountError("http_404", "HTTP 404"), "other",
       "error:" + wrong},
      {"hub's own refusal, picked user", true, true, HubAccountError("bad_password", "密码错误"), "pw",
       "error:密码错误"},
      {"bare 500, picked user", true, true, HubAccountError("http_500", "HTTP 500"), "pw", "error:HTTP 500"},
      {"用户不存在, typed name", true, false, HubAccountError("user_missing", "用户不存在"), "pw", "error:用户不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store = std::make_shared<FakeLoginStore>();
    stage->shown.clear();
    const auto id = store->add("u1", c.localPassword);
    hub->servers = c.servers;
    hub->passwordAnswer = {std::nullopt, c.hubError};
    const auto entry = login(c.picked ? std::optional<kit::Uuid>(id) : std::nullopt, "u1", "pw");
    if (c.shown.empty()) {
      ASSERT_TRUE(entry);
      EXPECT_EQ(*entry, (V3LoginEntry{id, "u1", "pw", std::nullopt}));
      EXPECT_TRUE(stage->shown.empty());
    } else {
      EXPECT_FALSE(entry);
      EXPECT_EQ(stage->shown, std::vector<std::string>{c.shown});
    }
    EXPECT_TRUE(store->has(id));
  }
}

TEST_F(V3LoginSignInTest, APickedUserTheHubNoLongerHasIsRemovedWithItsTraces) {
  const auto gone = store->add("u1", "pw");
  const auto other = store->add("u2", "pw2");
  store->preferred = other;
  store->remembered[gone] = "pw";
  hub->saved["u1"] = signInSession("u1");
  hub->refreshAnswer = {std::nullopt, HubAccountError("http_401", "HTTP 401")};  // a real password goes on
  hub->passwordAnswer = {std::nullopt, HubAccountError("user_missing", "用户不存在")};
  const auto root = dir.path();
  std::filesystem::create_directories(root / "Users" / gone.lowerString() / "sub");
  std::filesystem::create_directories(root / "Users" / gone.upperString());
  std::filesystem::create_directories(root / "HubUsers" / "u1");
  std::filesystem::create_directories(root / "Users" / other.lowerString());

  EXPECT_FALSE(login(gone, "typed-name-ignored", "pw"));
  EXPECT_TRUE(hubCalled("password:u1:pw"));  // the picked user's own name
  EXPECT_EQ(stage->shown, std::vector<std::string>{"removed"});
  EXPECT_EQ(stage->lastList, (std::vector<V3LoginIdentity>{{other, "u2"}}));
  EXPECT_FALSE(store->has(gone));
  EXPECT_FALSE(store->remembered.contains(gone));
  EXPECT_FALSE(store->preferred);  // recorded by the removal, then cleared by the deletion
  EXPECT_FALSE(std::filesystem::exists(root / "Users" / gone.lowerString()));
  EXPECT_FALSE(std::filesystem::exists(root / "Users" / gone.upperString()));
  EXPECT_FALSE(std::filesystem::exists(root / "HubUsers" / "u1"));
  EXPECT_TRUE(std::filesystem::exists(root / "Users" / other.lowerString()));
  EXPECT_FALSE(hub->saved.contains("u1"));
}

TEST_F(V3LoginSignInTest, RemovalKeepsTheUserNameToOneSafeFolder) {
  const auto root = dir.path();
  const std::string names[] = {"", ".", "..", "a/b", std::string("..\0x", 4), std::string("a\0b", 3), "tab\there",
                               "del\x7f", "\xc2\x85next", "\xff\xfe"};
  for (const auto& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    std::filesystem::create_directories(root / "HubUsers" / "keep");
    std::filesystem::create_directories(root / "HubUsers" / "a");
    std::ofstream(root / "sentinel") << "x";
    const auto id = store->add("x", "pw");
    std::filesystem::create_directories(root / "Users" / id.upperString());
    clock.runUntilIdle();
    auto task = kit::Task::start(io.get_executor(), signIn()->purgeLocalUser(id, name), "test.purge");
    clock.runUntilIdle();
    EXPECT_FALSE(store->has(id));
    EXPECT_FALSE(std::filesystem::exists(root / "Users" / id.upperString()));
    EXPECT_TRUE(std::filesystem::exists(root / "sentinel"));
    EXPECT_TRUE(std::filesystem::exists(root / "HubUsers" / "keep"));
    EXPECT_TRUE(std::filesystem::exists(root / "HubUsers" / "a"));
    EXPECT_EQ(hub->calls.back(), "clear:" + name);
  }
}

TEST_F(V3LoginSignInTest, RemovalNeverFollowsALinkAndRunsTwiceQuietly) {
  const auto root = dir.path();
  test::TempDir outside;
  std::ofstream(outside.path() / "precious") << "x";
  std::filesystem::create_directories(root / "HubUsers");
  std::filesystem::create_directory_symlink(outside.path(), root / "HubUsers" / "u1");
  const auto id = store->add("u1", "pw");
  store->failDeleting = true;  // a refusing store leaves the other steps to run
  for (int round = 0; round < 2; ++round) {
    auto task = kit::Task::start(io.get_executor(), signIn()->purgeLocalUser(id, "u1"), "test.purge");
    clock.runUntilIdle();
    EXPECT_FALSE(task.isRunning());
    EXPECT_FALSE(task.failure());
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root / "HubUsers" / "u1")));
  EXPECT_TRUE(std::filesystem::exists(outside.path() / "precious"));
}

TEST_F(V3LoginSignInTest, TheAdministratorRequirementKeepsTheSessionAndCreatesNoUser) {
  requireAdmin = true;
  struct Case {
    bool saved;
    std::string role;
    bool enters;
  };
  for (const auto& c : {Case{true, "user", false}, Case{false, "user", false}, Case{false, "owner", true},
                        Case{true, "admin", true}}) {
    SCOPED_TRACE(c.role + (c.saved ? " refreshed" : " by password"));
    store = std::make_shared<FakeLoginStore>();
    hub->saved.clear();
    stage->shown.clear();
    if (c.saved) hub->saved["u1"] = signInSession("u1");
    hub->refreshAnswer = {signInSession("u1", c.role), std::nullopt};
    hub->passwordAnswer = {signInSession("u1", c.role), std::nullopt};
    const auto entry = login(std::nullopt, "u1", "pw");
    EXPECT_EQ(entry.has_value(), c.enters);
    EXPECT_TRUE(hub->saved.contains("u1"));
    if (!c.enters) {
      EXPECT_EQ(stage->shown, std::vector<std::string>{std::string("notice!:") + V3LoginSignIn::kAdminRequired});
      EXPECT_TRUE(store->list.empty());
    }
  }
}

TEST_F(V3LoginSignInTest, APickedUserMissingFromTheListKeepsTheTypedName) {
  store->add("u1", "pw");
  const auto stranger = kit::Uuid::random();
  hub->passwordAnswer = {std::nullopt, HubAccountError("http_404", "HTTP 404")};
  EXPECT_FALSE(login(stranger, "typed", "pw"));
  EXPECT_TRUE(hubCalled("password:typed:pw"));
  EXPECT_EQ(stage->shown, std::vector<std::string>{"error:用户或密码不正确。"});
}

TEST_F(V3LoginSignInTest, FailingToRememberOrToSaveStillEnters) {
  hub->failSaving = true;
  store->failRemembering = true;
  hub->passwordAnswer = {signInSession("u1"), std::nullopt};
  EXPECT_TRUE(login(std::nullopt, "u1", "pw"));
  const auto id = store->list.at(0).id;
  hub->servers = false;
  EXPECT_TRUE(login(id, "u1", "pw"));
}

TEST_F(V3LoginSignInTest, ACancelledSignInSavesAndReportsNothing) {
  struct Case {
    const char* name;
    bool saved;
    bool picked;
  };
  for (const auto& c : {Case{"refresh hangs", true, false}, Case{"password sign-in hangs", false, true}}) {
    SCOPED_TRACE(c.name);
    store = std::make_shared<FakeLoginStore>();
    const auto id = store->add("u1", "pw");
    hub->saved.clear();
    hub->calls.clear();
    stage->shown.clear();
    if (c.saved) hub->saved["u1"] = signInSession("u1");
    hub->refreshAnswer = {signInSession("u1"), std::nullopt, true};
    hub->passwordAnswer = {signInSession("u1"), std::nullopt, true};
    auto running = start(c.picked ? std::optional<kit::Uuid>(id) : std::nullopt, "u1", "pw");
    clock.advance(30s);
    EXPECT_FALSE(*running.ended);
    running.task.cancel();
    clock.runUntilIdle();
    clock.advance(2h);
    EXPECT_FALSE(running.entry->has_value());
    EXPECT_TRUE(stage->shown.empty());
    EXPECT_FALSE(hubCalled("save:"));
    EXPECT_EQ(store->calls, std::vector<std::string>{});  // no local check, nothing remembered
  }
}

TEST_F(V3LoginSignInTest, KeptCredential) {
  const auto id = store->add("u1", "pw");
  struct Case {
    std::optional<std::string> remembered;
    bool fails;
    std::string result;
  };
  for (const auto& c : {Case{"kept", false, "kept"}, Case{"", false, "fallback"}, Case{std::nullopt, false, "fallback"},
                        Case{"kept", true, "fallback"}}) {
    store->remembered.erase(id);
    if (c.remembered) store->remembered[id] = *c.remembered;
    store->failReading = c.fails;
    auto result = std::make_shared<std::string>();
    auto task = kit::Task::start(
        io.get_executor(),
        [](std::shared_ptr<V3LoginSignIn> s, kit::Uuid u, std::shared_ptr<std::string> out) -> asio::awaitable<void> {
          *out = co_await s->keptCredential(u, "fallback");
        }(signIn(), id, result),
        "test.kept");
    clock.runUntilIdle();
    EXPECT_EQ(*result, c.result);
  }
}

TEST_F(V3LoginSignInTest, EnteringClearsTheStageInOrder) {
  V3LoginSignIn::clearStageAfterEntering(*stage);
  EXPECT_EQ(stage->shown, (std::vector<std::string>{"clear", "idle", "hide"}));
}

TEST_F(V3LoginSignInTest, EnsureLocalUserMatchesIgnoringCaseButNotBlanks) {
  const auto first = store->add("Alice", "pw");
  store->add("ALICE", "pw");
  auto ensure = [&](std::string name) {
    auto result = std::make_shared<std::optional<V3LoginIdentity>>();
    auto task = kit::Task::start(
        io.get_executor(),
        [](std::shared_ptr<V3LoginUserStore> s, std::string n,
           std::shared_ptr<std::optional<V3LoginIdentity>> out) -> asio::awaitable<void> {
          try {
            *out = co_await ensureLocalUser(s, n, "new-pw");
          } catch (const kit::Error&) {
          }
        }(store, std::move(name), result),
        "test.ensure");
    clock.runUntilIdle();
    return *result;
  };
  EXPECT_EQ(ensure("alice"), (V3LoginIdentity{first, "Alice"}));
  EXPECT_EQ(store->list.size(), 2u);
  const auto padded = ensure(" alice");
  EXPECT_EQ(store->calls.back(), "register: alice");  // unchanged; this store takes it as a new name
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->displayName, " alice");
  EXPECT_EQ(store->passwords[padded->id], "new-pw");
  EXPECT_FALSE(ensure(""));  // the store's refusal is the operation's failure
}

}  // namespace
}  // namespace orv::executor
