#include "executor/AccountWebKitReadSessionRuntime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "browser/AccountWebSessionTestSupport.h"
#include "browser/AccountProxyConfiguration.h"
#include "browser/AccountWebKitDataStore.h"
#include "distribution/AccountPlatformReadProductionWiring.h"
#include "distribution/AccountRuntimeClock.h"
#include "distribution/AccountSnapshotEvent.h"
#include "distribution/AccountStateSnapshotStore.h"
#include "foundation/AccountPlatformReadFailure.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "support/FakeBettingSite.h"
#include "support/MainLoopTasks.h"
#include "support/TempDir.h"

namespace orv::executor {
namespace {

using foundation::AccountID;
using foundation::UserID;
using namespace std::chrono_literals;

class ConfirmingAuthorization final : public browser::AccountLoginAuthorizationPort {
 public:
  asio::awaitable<std::optional<browser::AccountLoginAuthorizationResult>> authorizeLogin(
      UserID userID, AccountID accountID, kit::Uuid attemptID) override {
    co_return browser::AccountLoginAuthorizationResult{attemptID, userID, accountID};
  }
};

// A scheduler that collects one period and serves one user and store.
class CollectingScheduler final : public distribution::AccountReadSchedulerAuthority {
 public:
  CollectingScheduler(UserID user, std::shared_ptr<distribution::AccountStateSnapshotStore> store)
      : user_(user), store_(std::move(store)) {}
  UserID userID() const override { return user_; }
  std::shared_ptr<distribution::AccountStateSnapshotStore> snapshots() const override { return store_; }
  asio::awaitable<distribution::DistributionRuntimeSnapshot> runtimeSnapshot() override {
    co_return distribution::DistributionRuntimeSnapshot{distribution::DistributionRuntimeState::running, "collecting",
                                                        foundation::PeriodID::make("1001")};
  }
  asio::awaitable<distribution::DistributionFreezeBoundary> accountReadBoundary(foundation::PeriodID, bool) override {
    co_return distribution::DistributionFreezeBoundary{*foundation::PeriodID::make("1001"),
                                                       distribution::DistributionFreezeState::collecting};
  }

 private:
  UserID user_;
  std::shared_ptr<distribution::AccountStateSnapshotStore> store_;
};

// Passes every call on to the web runtime's forwarder and keeps the ports its logins gave.
class PortKeepingSessions final : public distribution::AccountReadSessionRuntime {
 public:
  explicit PortKeepingSessions(std::shared_ptr<AccountWebKitReadSessionRuntime> inner) : inner_(std::move(inner)) {}
  asio::awaitable<std::vector<foundation::AccountSessionIdentity>> activeIdentities() override {
    co_return co_await inner_->activeIdentities();
  }
  asio::awaitable<std::shared_ptr<foundation::AccountPlatformReadPort>> login(UserID userID, AccountID accountID,
                                                                             kit::Uuid attempt) override {
    auto port = co_await inner_->login(userID, accountID, attempt);
    ports.push_back(port);
    co_return port;
  }
  asio::awaitable<void> logout(UserID userID, AccountID accountID) override {
    co_await inner_->logout(userID, accountID);
  }
  asio::awaitable<void> deleteAccount(UserID userID, AccountID accountID) override {
    co_await inner_->deleteAccount(userID, accountID);
  }
  asio::awaitable<void> switchUser(std::optional<UserID> to) override { co_await inner_->switchUser(std::move(to)); }

  std::vector<std::shared_ptr<foundation::AccountPlatformReadPort>> ports;

 private:
  std::shared_ptr<AccountWebKitReadSessionRuntime> inner_;
};

class KeptWiringEvents final : public distribution::AccountPlatformReadWiringEventRecording {
 public:
  asio::awaitable<void> record(distribution::AccountPlatformReadWiringEvent) override { co_return; }
};

foundation::AccountPlatformFactsContract pageContract() {
  auto product = [](const char* id) { return *foundation::ProductID::make(id); };
  auto play = [](const char* id) { return *foundation::PlayID::make(id); };
  return foundation::AccountPlatformFactsContract{
      {{product("orvane20"), {play("sum.13"), play("big")}}, {product("orvane_disk"), {play("sum.13")}}}};
}

TEST(AccountWebKitReadSessionRuntimeGui, TheReadWiringReadsTheLiveSessionsFactsThroughTheWebRuntime) {
  browser::testing::initializeGtkOnce();
  test::TempDir root;
  test::FakeBettingSite site{"localhost"};
  browser::testing::TrustedTestSites trusted{{&site}};
  kit::VirtualClock clock;
  const UserID user(kit::Uuid::random());
  const AccountID account(kit::Uuid::random());

  auto scripts = std::make_shared<browser::testing::ScriptedReadProvider>();
  scripts->make = [&clock](const browser::AccountPlatformReadScriptArguments& arguments) {
    return browser::testing::postingScript(arguments, "888.80", clock.now().secondsSince1970);
  };
  auto events = std::make_shared<browser::testing::RecordedEvents>();
  auto web = browser::AccountWebKitSessionRuntime::create(
      std::make_shared<ConfirmingAuthorization>(), browser::AccountPlatformReadPageContract::make(site.url("/bet"), 5000),
      scripts, events, std::make_shared<browser::PersistentAccountWebKitDataStoreProvider>(root.path()), clock,
      kit::mainthread::executor());
  auto sessions = std::make_shared<PortKeepingSessions>(std::make_shared<AccountWebKitReadSessionRuntime>(web));

  auto store = distribution::AccountStateSnapshotStore::create(
      kit::mainthread::executor(), user, pageContract(), {300, 5}, distribution::AccountRuntimeClock(clock),
      distribution::AccountSnapshotRetentionPolicy(),
      std::make_shared<distribution::InMemoryAccountSnapshotEventRecorder>(kit::mainthread::executor()));
  auto wiring = distribution::AccountPlatformReadProductionWiring::create(
      kit::mainthread::executor(), user, sessions, std::make_shared<CollectingScheduler>(user, store), store,
      std::make_shared<KeptWiringEvents>());

  // Whoever shows the account's web view brings it to the fixed page before reads can succeed: here
  // the page is loaded as soon as the login has made the profile, while the first read waits its turn.
  auto bindings = test::spawnOnMain(wiring->loginAndStartInitialRead(account, kit::Uuid::random(), 30s));
  ASSERT_TRUE(test::driveWithClock(clock, [&] { return bindings->done || web->webView(user, account) != nullptr; }));
  if (WebKitWebView* view = web->webView(user, account)) browser::testing::loadPage(view, site.url("/bet"));
  ASSERT_TRUE(test::driveWithClock(clock, [&] { return bindings->done; }));
  const foundation::AccountSessionIdentity first = test::takeOutcome(*bindings);
  EXPECT_EQ(first.generation, 1u);

  auto refreshed = test::spawnOnMain(wiring->refreshDisplayFacts(account, 30s));
  ASSERT_TRUE(test::driveWithClock(clock, [&] { return refreshed->done; }));
  const distribution::AccountDistributionSnapshot snapshot = test::takeOutcome(*refreshed);
  ASSERT_TRUE(snapshot.displayProjection.has_value());
  EXPECT_EQ(snapshot.displayProjection->facts.platformQuota.value().toString(), "888.80");
  EXPECT_EQ(snapshot.identity, first);

  // A second login gives generation 2, and the first session's port (the wiring's) reads no more.
  auto second = test::spawnOnMain(sessions->login(user, account, kit::Uuid::random()));
  ASSERT_TRUE(test::driveWithClock(clock, [&] { return second->done; }));
  EXPECT_EQ(test::takeOutcome(*second)->identity.generation, 2u);
  ASSERT_EQ(sessions->ports.size(), 2u);
  const auto& firstPort = sessions->ports.front();
  EXPECT_EQ(firstPort->identity, first);
  auto stale = test::spawnOnMain(firstPort->read(browser::testing::displayRequest(firstPort->identity)));
  ASSERT_TRUE(test::driveWithClock(clock, [&] { return stale->done; }));
  try {
    (void)test::takeOutcome(*stale);
    ADD_FAILURE() << "a superseded session's port still read";
  } catch (const foundation::AccountPlatformReadError& error) {
    EXPECT_EQ(error.code(), "session_changed");
  }

  // Logout through the wiring: the account's data folder holds no cookie afterwards.
  browser::testing::loadPage(web->webView(user, account), site.url("/login?account=one"));
  const auto folder = browser::AccountWebKitDataStoreRegistry::folder(
      root.path(), browser::AccountWebKitProfileIdentifier::make(user, account));
  ASSERT_TRUE(std::filesystem::exists(folder));
  auto logout = test::spawnOnMain(test::finished(wiring->logout(account)));
  ASSERT_TRUE(test::driveWithClock(clock, [&] { return logout->done; }));
  EXPECT_NO_THROW((void)test::takeOutcome(*logout));
  EXPECT_FALSE(std::filesystem::exists(folder / "data" / "cookies.sqlite"));
  EXPECT_EQ(web->webView(user, account), nullptr);
  auto identities = test::spawnOnMain(sessions->activeIdentities());
  ASSERT_TRUE(test::driveWithClock(clock, [&] { return identities->done; }));
  EXPECT_TRUE(test::takeOutcome(*identities).empty());

  auto switched = test::spawnOnMain(test::finished(sessions->switchUser(std::nullopt)));
  ASSERT_TRUE(test::driveWithClock(clock, [&] { return switched->done; }));
  wiring.reset();
}

}  // namespace
}  // namespace orv::executor
