#include "browser/AccountWebKitSessionRuntime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

#include "AccountWebSessionTestSupport.h"
#include "browser/AccountProxyConfiguration.h"
#include "browser/AccountWebKitDataStore.h"
#include "foundation/AccountPlatformReadFailure.h"
#include "kit/Error.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "support/FakeBettingSite.h"
#include "support/MainLoopTasks.h"
#include "support/TempDir.h"

namespace orv::browser {
namespace {

using foundation::AccountID;
using foundation::UserID;
using namespace std::chrono_literals;

// Confirms exactly the attempt asked about, unless told to answer otherwise.
// Confirms exactly the attempt asked about, unless told to answer otherwise; an account may take its
// time (on the test's clock) to be answered.
class TestAuthorization final : public AccountLoginAuthorizationPort {
 public:
  explicit TestAuthorization(kit::Clock& clock) : clock_(&clock) {}
  asio::awaitable<std::optional<AccountLoginAuthorizationResult>> authorizeLogin(UserID userID, AccountID accountID,
                                                                                  kit::Uuid attemptID) override {
    if (auto delay = delays.find(accountID); delay != delays.end()) co_await clock_->sleepFor(delay->second);
    if (refuse) co_return std::nullopt;
    co_return AccountLoginAuthorizationResult{attemptID, userID, accountID};
  }
  bool refuse = false;
  std::map<AccountID, kit::Clock::Duration> delays;

 private:
  kit::Clock* clock_;
};

// Stores that live in memory, one per identifier, whose removal takes the time (on the test's clock)
// and has the end the test sets.
class TimedDataStoreProvider final : public AccountWebKitDataStoreProviding {
 public:
  explicit TimedDataStoreProvider(kit::Clock& clock) : clock_(&clock) {}
  ~TimedDataStoreProvider() override {
    for (auto& [id, store] : stores_) g_object_unref(store);
  }
  WebKitNetworkSession* makeDataStore(const kit::Uuid& identifier) override {
    if (oneStoreForAll && !stores_.empty()) return stores_.begin()->second;
    auto it = stores_.find(identifier);
    if (it == stores_.end()) it = stores_.emplace(identifier, webkit_network_session_new_ephemeral()).first;
    return it->second;
  }
  asio::awaitable<void> removeDataStore(const kit::Uuid& identifier, WebKitNetworkSession*) override {
    ++removals;
    if (removalTime > kit::Clock::Duration::zero()) {
      ++removalsAsleep;  // and its sleep is on the clock in this same turn
      co_await clock_->sleepFor(removalTime);
    }
    if (failRemovals > 0) {
      --failRemovals;
      throw kit::Error("removal_refused");
    }
    if (auto it = stores_.find(identifier); it != stores_.end()) {
      g_object_unref(it->second);
      stores_.erase(it);
    }
  }

  kit::Clock::Duration removalTime{0};
  int failRemovals = 0;
  int removals = 0;
  int removalsAsleep = 0;
  bool oneStoreForAll = false;  // a faulty provider that hands every account the same store

 private:
  kit::Clock* clock_;
  std::map<kit::Uuid, WebKitNetworkSession*> stores_;
};

struct RuntimeBench {
  RuntimeBench() {
    testing::initializeGtkOnce();
    runtime = AccountWebKitSessionRuntime::create(authorization, AccountPlatformReadPageContract::make(page, 2000),
                                                  scripts, events, provider, clock, kit::mainthread::executor());
  }
  ~RuntimeBench() {
    // Every run started ends (or meets its deadline) before the stores go.
    clock.advance(std::chrono::milliseconds(AccountWebKitSessionRuntime::cleanupRunDeadlineMilliseconds));
    testing::runFor(50ms);
  }

  template <class T>
  T await(asio::awaitable<T> operation) {
    auto outcome = test::spawnOnMain(std::move(operation));
    EXPECT_TRUE(testing::runUntil([&] { return outcome->done; }));
    return test::takeOutcome(*outcome);
  }
  // The operation's error code, or "ok".
  template <class T>
  std::string codeOf(asio::awaitable<T> operation) {
    try {
      (void)await(std::move(operation));
      return "ok";
    } catch (const kit::Error& error) {
      return error.code();
    }
  }
  std::string codeOf(asio::awaitable<void> operation) { return codeOf(test::finished(std::move(operation))); }

  std::shared_ptr<foundation::AccountPlatformReadPort> login(UserID user, AccountID account,
                                                             kit::Uuid attempt = kit::Uuid::random()) {
    return await(runtime->login(user, account, attempt));
  }
  std::uint64_t generationOfLogin(UserID user, AccountID account) { return login(user, account)->identity.generation; }

  std::string page = "https://bet.example/Member/Index";
  kit::VirtualClock clock;
  std::shared_ptr<TestAuthorization> authorization = std::make_shared<TestAuthorization>(clock);
  std::shared_ptr<testing::ScriptedReadProvider> scripts = std::make_shared<testing::ScriptedReadProvider>();
  std::shared_ptr<testing::RecordedEvents> events = std::make_shared<testing::RecordedEvents>();
  std::shared_ptr<TimedDataStoreProvider> provider = std::make_shared<TimedDataStoreProvider>(clock);
  std::shared_ptr<AccountWebKitSessionRuntime> runtime;
  UserID user{kit::Uuid::random()};
  AccountID account{kit::Uuid::random()};
};

TEST(AccountWebKitSessionRuntimeGui, GenerationsGrowWithLoginsSurviveLogoutAndRestartAfterDeletion) {
  RuntimeBench bench;
  EXPECT_TRUE(bench.await(bench.runtime->activeIdentities()).empty());
  const kit::Uuid firstAttempt = kit::Uuid::random();
  auto first = bench.login(bench.user, bench.account, firstAttempt);
  EXPECT_EQ(first->identity.generation, 1u);
  EXPECT_EQ(bench.await(bench.runtime->activeIdentities()), std::vector{first->identity});
  WebKitWebView* view = bench.runtime->webView(bench.user, bench.account);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(bench.runtime->websiteDataStoreIdentifier(bench.user, bench.account),
            AccountWebKitProfileIdentifier::make(bench.user, bench.account));

  // The second session reuses the profile and supersedes the first one's port.
  auto second = bench.login(bench.user, bench.account);
  EXPECT_EQ(second->identity.generation, 2u);
  EXPECT_EQ(bench.runtime->webView(bench.user, bench.account), view);
  bench.events->clear();
  EXPECT_EQ(bench.codeOf(first->read(testing::displayRequest(first->identity))), "session_changed");
  EXPECT_TRUE(bench.events->codes().empty());

  // A replayed attempt is refused before anything else, and records nothing.
  EXPECT_EQ(bench.codeOf(bench.runtime->login(bench.user, bench.account, firstAttempt)), "unavailable");
  EXPECT_TRUE(bench.events->codes().empty());

  EXPECT_EQ(bench.generationOfLogin(bench.user, bench.account), 3u);
  EXPECT_EQ(bench.codeOf(bench.runtime->logout(bench.user, bench.account)), "ok");
  EXPECT_EQ(bench.events->all().back(),
            (AccountWebSessionEvent{AccountWebSessionEventCode::sessionLoggedOut, bench.user, bench.account, 3u,
                                    std::nullopt, std::nullopt}));
  EXPECT_EQ(bench.runtime->webView(bench.user, bench.account), nullptr);
  EXPECT_TRUE(bench.await(bench.runtime->activeIdentities()).empty());
  EXPECT_EQ(bench.generationOfLogin(bench.user, bench.account), 4u);

  EXPECT_EQ(bench.codeOf(bench.runtime->deleteAccount(bench.user, bench.account)), "ok");
  EXPECT_EQ(bench.events->codes().back(), "account_profile_deleted");
  EXPECT_EQ(bench.generationOfLogin(bench.user, bench.account), 1u);

  // A logout of an account with neither session nor profile still reports itself, without a generation.
  const AccountID idle(kit::Uuid::random());
  EXPECT_EQ(bench.codeOf(bench.runtime->logout(bench.user, idle)), "ok");
  EXPECT_EQ(bench.events->all().back(),
            (AccountWebSessionEvent{AccountWebSessionEventCode::sessionLoggedOut, bench.user, idle, std::nullopt,
                                    std::nullopt, std::nullopt}));
}

TEST(AccountWebKitSessionRuntimeGui, RefusedAuthorizationsAndOtherUsersLogins) {
  RuntimeBench bench;
  bench.authorization->refuse = true;
  EXPECT_EQ(bench.codeOf(bench.runtime->login(bench.user, bench.account, kit::Uuid::random())), "unavailable");
  EXPECT_EQ(bench.events->codes(), std::vector<std::string>{"login_rejected"});
  bench.authorization->refuse = false;

  const AccountID second(kit::Uuid::random());
  auto a = bench.login(bench.user, bench.account);
  auto b = bench.login(bench.user, second);
  EXPECT_EQ(bench.await(bench.runtime->activeIdentities()).size(), 2u);

  // Another user's login ends every session of the first user and cleans all their profiles.
  const UserID other(kit::Uuid::random());
  auto c = bench.login(other, bench.account);
  EXPECT_EQ(bench.await(bench.runtime->activeIdentities()), std::vector{c->identity});
  EXPECT_EQ(bench.runtime->webView(bench.user, bench.account), nullptr);
  EXPECT_EQ(bench.provider->removals, 2);
  EXPECT_NE(bench.runtime->webView(other, bench.account), nullptr);

  // Switching to nobody leaves no user active and no profile.
  EXPECT_EQ(bench.codeOf(bench.runtime->switchUser(std::nullopt)), "ok");
  EXPECT_EQ(bench.runtime->webView(other, bench.account), nullptr);
  EXPECT_TRUE(bench.await(bench.runtime->activeIdentities()).empty());
  EXPECT_EQ(bench.provider->removals, 3);
}

TEST(AccountWebKitSessionRuntimeGui, CleanupWaitersEndEachByTheirOwnLimit) {
  RuntimeBench bench;
  bench.provider->removalTime = 2000ms;
  (void)bench.login(bench.user, bench.account);
  bench.events->clear();

  auto logout = test::spawnOnMain(test::finished(bench.runtime->logout(bench.user, bench.account)));
  auto retry = test::spawnOnMain(bench.runtime->retryCleanup(bench.user, bench.account, 5000));
  // Both waits, the run's deadline and the removal are on the clock before it moves.
  ASSERT_TRUE(testing::runUntil([&] { return bench.provider->removals == 1 && bench.clock.sleeperCount() == 4; }));
  EXPECT_EQ(bench.codeOf(bench.runtime->login(bench.user, bench.account, kit::Uuid::random())),
            "profile_cleanup_in_progress");

  bench.clock.advance(1000ms);
  ASSERT_TRUE(testing::runUntil([&] { return logout->done; }));
  try {
    (void)test::takeOutcome(*logout);
    ADD_FAILURE() << "the logout's wait did not run out";
  } catch (const AccountWebKitSessionConfigurationError& error) {
    EXPECT_EQ(error.code(), "profile_cleanup_timed_out");
  }
  EXPECT_FALSE(retry->done);

  bench.clock.advance(1000ms);
  ASSERT_TRUE(testing::runUntil([&] { return retry->done && bench.events->count("profile_cleanup_recovered") == 1; }));
  EXPECT_EQ(test::takeOutcome(*retry), AccountWebKitCleanupResult::cleared);
  EXPECT_EQ(bench.events->codes(), (std::vector<std::string>{"profile_cleanup_timed_out:profile_cleanup_timed_out",
                                                             "profile_cleanup_recovered"}));
  // The generation count survived the logout.
  EXPECT_EQ(bench.generationOfLogin(bench.user, bench.account), 2u);
}

TEST(AccountWebKitSessionRuntimeGui, AFailedRemovalQuarantinesTheProfileUntilARetrySucceeds) {
  RuntimeBench bench;
  (void)bench.login(bench.user, bench.account);
  EXPECT_EQ(bench.codeOf(bench.runtime->retryCleanup(bench.user, bench.account, 1000)), "profile_still_active");
  bench.provider->failRemovals = 1;
  bench.events->clear();
  EXPECT_EQ(bench.codeOf(bench.runtime->deleteAccount(bench.user, bench.account)), "data_store_removal_failed");
  ASSERT_TRUE(testing::runUntil([&] { return bench.events->count("profile_cleanup_failed:data_store_removal_failed") == 1; }));
  EXPECT_EQ(bench.events->count("account_profile_deleted"), 0u);
  EXPECT_EQ(bench.codeOf(bench.runtime->login(bench.user, bench.account, kit::Uuid::random())),
            "profile_cleanup_quarantined");

  EXPECT_EQ(bench.codeOf(bench.runtime->retryCleanup(bench.user, bench.account, 49)), "invalid_timeout");
  EXPECT_EQ(bench.codeOf(bench.runtime->retryCleanup(bench.user, bench.account, 30001)), "invalid_timeout");
  EXPECT_EQ(bench.await(bench.runtime->retryCleanup(bench.user, bench.account, 5000)), AccountWebKitCleanupResult::cleared);
  ASSERT_TRUE(testing::runUntil([&] { return bench.events->count("profile_cleanup_recovered") == 1; }));
  EXPECT_EQ(bench.await(bench.runtime->retryCleanup(bench.user, bench.account, 50)),
            AccountWebKitCleanupResult::alreadyClear);
  // The deletion's wish carried over to the retried run: the count starts again.
  EXPECT_EQ(bench.generationOfLogin(bench.user, bench.account), 1u);
}

TEST(AccountWebKitSessionRuntimeGui, ARemovalThatNeverEndsIsQuarantinedAtTheRunsDeadline) {
  RuntimeBench bench;
  bench.provider->removalTime = std::chrono::hours(1);
  (void)bench.login(bench.user, bench.account);
  bench.events->clear();
  auto logout = test::spawnOnMain(test::finished(bench.runtime->logout(bench.user, bench.account)));
  ASSERT_TRUE(testing::runUntil([&] { return bench.provider->removals == 1 && bench.clock.sleeperCount() == 3; }));
  bench.clock.advance(1000ms);
  ASSERT_TRUE(testing::runUntil([&] { return logout->done; }));
  EXPECT_EQ(bench.codeOf(bench.runtime->login(bench.user, bench.account, kit::Uuid::random())),
            "profile_cleanup_in_progress");

  bench.clock.advance(std::chrono::milliseconds(AccountWebKitSessionRuntime::cleanupRunDeadlineMilliseconds));
  ASSERT_TRUE(testing::runUntil([&] { return bench.events->count("profile_cleanup_failed:profile_cleanup_timed_out") == 1; }));
  EXPECT_EQ(bench.codeOf(bench.runtime->login(bench.user, bench.account, kit::Uuid::random())),
            "profile_cleanup_quarantined");
  // A retry starts the run again; this time the removal ends.
  bench.provider->removalTime = 0ms;
  EXPECT_EQ(bench.await(bench.runtime->retryCleanup(bench.user, bench.account, 5000)), AccountWebKitCleanupResult::cleared);
  EXPECT_EQ(bench.generationOfLogin(bench.user, bench.account), 2u);
}

TEST(AccountWebKitSessionRuntimeGui, AnOvertakenLoginIsRejectedAfterItsAuthorization) {
  RuntimeBench bench;
  (void)bench.login(bench.user, bench.account);  // the user is active from here on
  const AccountID slow(kit::Uuid::random());
  const AccountID quick(kit::Uuid::random());
  bench.authorization->delays[slow] = 1000ms;
  auto overtaken = test::spawnOnMain(bench.runtime->login(bench.user, slow, kit::Uuid::random()));
  ASSERT_TRUE(testing::runUntil([&] { return bench.clock.sleeperCount() == 1; }));
  auto newer = bench.login(bench.user, quick);
  EXPECT_EQ(newer->identity.generation, 1u);
  bench.events->clear();
  bench.clock.advance(1000ms);
  ASSERT_TRUE(testing::runUntil([&] { return overtaken->done; }));
  try {
    (void)test::takeOutcome(*overtaken);
    ADD_FAILURE() << "the older login finished";
  } catch (const foundation::AccountPlatformReadError& error) {
    EXPECT_EQ(error.code(), "unavailable");
  }
  EXPECT_EQ(bench.events->codes(), std::vector<std::string>{"login_rejected"});
  EXPECT_EQ(bench.runtime->webView(bench.user, slow), nullptr);
  EXPECT_EQ(bench.await(bench.runtime->activeIdentities()).size(), 2u);
}

TEST(AccountWebKitSessionRuntimeGui, UserSwitchesKeepLoginsOutUntilEveryProfileIsClean) {
  RuntimeBench bench;
  const AccountID second(kit::Uuid::random());
  (void)bench.login(bench.user, bench.account);
  (void)bench.login(bench.user, second);

  // Another user's login cleans the first user's profiles behind a barrier that refuses other logins.
  bench.provider->removalTime = 500ms;
  const UserID other(kit::Uuid::random());
  auto switching = test::spawnOnMain(bench.runtime->login(other, bench.account, kit::Uuid::random()));
  ASSERT_TRUE(testing::runUntil([&] { return bench.provider->removalsAsleep == 1; }));
  const kit::Uuid refusedAttempt = kit::Uuid::random();
  EXPECT_EQ(bench.codeOf(bench.runtime->login(bench.user, bench.account, refusedAttempt)), "profile_cleanup_in_progress");
  // Each of the two removals takes 500 ms on the clock, one after the other.
  for (int removal = 1; removal <= 2; ++removal) {
    ASSERT_TRUE(testing::runUntil([&] { return bench.provider->removalsAsleep == removal; }));
    bench.clock.advance(500ms);
  }
  ASSERT_TRUE(testing::runUntil([&] { return switching->done; }));
  EXPECT_EQ(test::takeOutcome(*switching)->identity.userID, other);
  // The refused attempt stays spent.
  EXPECT_EQ(bench.codeOf(bench.runtime->login(bench.user, bench.account, refusedAttempt)), "unavailable");

  // A switch whose clean-up fails leaves the barrier until a retried clean-up leaves no profile.
  bench.provider->removalTime = 0ms;
  bench.provider->failRemovals = 1;
  EXPECT_EQ(bench.codeOf(bench.runtime->switchUser(bench.user)), "data_store_removal_failed");
  EXPECT_EQ(bench.codeOf(bench.runtime->login(bench.user, second, kit::Uuid::random())), "profile_cleanup_in_progress");
  EXPECT_EQ(bench.await(bench.runtime->retryCleanup(other, bench.account, 5000)), AccountWebKitCleanupResult::cleared);
  EXPECT_EQ(bench.login(bench.user, second)->identity.generation, 2u);  // its count outlived the clean-ups
}

TEST(AccountWebKitSessionRuntimeGui, AStoreAlreadyServingAnotherAccountIsRefused) {
  RuntimeBench bench;
  bench.provider->oneStoreForAll = true;
  (void)bench.login(bench.user, bench.account);
  const AccountID second(kit::Uuid::random());
  EXPECT_EQ(bench.codeOf(bench.runtime->login(bench.user, second, kit::Uuid::random())), "reused_website_data_store");
  EXPECT_EQ(bench.runtime->webView(bench.user, second), nullptr);
  EXPECT_EQ(bench.await(bench.runtime->activeIdentities()).size(), 1u);
  // Nothing of the account is left behind to clean.
  EXPECT_EQ(bench.await(bench.runtime->retryCleanup(bench.user, second, 50)), AccountWebKitCleanupResult::alreadyClear);
}

// The real stores of the program under a temporary root, on the fake betting site.
TEST(AccountWebKitSessionRuntimeGui, EachAccountKeepsItsOwnCookiesAndLogoutLeavesNone) {
  testing::initializeGtkOnce();
  test::TempDir root;
  test::FakeBettingSite site{"localhost"};
  testing::TrustedTestSites trusted{{&site}};
  RuntimeBench bench;
  bench.runtime = AccountWebKitSessionRuntime::create(
      bench.authorization, AccountPlatformReadPageContract::make(site.url("/bet"), 5000), bench.scripts, bench.events,
      std::make_shared<PersistentAccountWebKitDataStoreProvider>(root.path()), bench.clock, kit::mainthread::executor());
  const AccountID second(kit::Uuid::random());
  auto cookieOf = [&](const AccountID& account) {
    WebKitWebView* view = bench.runtime->webView(bench.user, account);
    testing::loadPage(view, site.url("/whoami"));
    return testing::evaluate(view, "document.getElementById('cookie').textContent");
  };

  auto port = bench.login(bench.user, bench.account);
  (void)bench.login(bench.user, second);
  testing::loadPage(bench.runtime->webView(bench.user, bench.account), site.url("/login?account=one"));
  testing::loadPage(bench.runtime->webView(bench.user, second), site.url("/login?account=two"));
  EXPECT_EQ(cookieOf(bench.account), "\"session=one\"");
  EXPECT_EQ(cookieOf(second), "\"session=two\"");

  // A read through the session's port on the fixed page.
  testing::loadPage(bench.runtime->webView(bench.user, bench.account), site.url("/bet"));
  const foundation::AccountFactsEnvelope envelope = bench.await(port->read(testing::displayRequest(port->identity)));
  EXPECT_EQ(envelope.facts.platformQuota.value().toString(), "1000.50");

  EXPECT_EQ(bench.codeOf(bench.runtime->logout(bench.user, bench.account)), "ok");
  (void)bench.login(bench.user, bench.account);
  EXPECT_EQ(cookieOf(bench.account), "\"\"");
  EXPECT_EQ(cookieOf(second), "\"session=two\"");

  const std::filesystem::path folder =
      AccountWebKitDataStoreRegistry::folder(root.path(), AccountWebKitProfileIdentifier::make(bench.user, second));
  ASSERT_TRUE(std::filesystem::exists(folder));
  EXPECT_EQ(bench.codeOf(bench.runtime->deleteAccount(bench.user, second)), "ok");
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(bench.codeOf(bench.runtime->switchUser(std::nullopt)), "ok");
}

}  // namespace
}  // namespace orv::browser
