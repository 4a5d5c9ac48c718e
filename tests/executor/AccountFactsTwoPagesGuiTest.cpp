// Two accounts logged in through their own WebKit pages on the fake betting site, each page in its
// own network session; the facts hub reads each account's facts through the account runtime's own
// page reads, whichever account logs in second.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fstream>

#include "browser/WebKitTestSupport.h"
#include "capture/AccountCapturedAPIConfigurationSnapshot.h"
#include "capture/AccountCapturedInformation.h"
#include "config/StoreTestSupport.h"
#include "executor/V3AccountFactsHub.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "support/FakeBettingSite.h"
#include "support/MainLoopTasks.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using browser::testing::runUntil;

const foundation::UserID kTwoPagesUser{*kit::Uuid::parse("31111111-2222-4333-8444-555555555555")};

template <class T>
using TwoPagesOutcome = test::MainOutcome<T>;

struct TwoPagesAccount {
  kit::Uuid id;
  std::string member;
  std::string password;
  std::string name;
};

class AccountFactsTwoPagesGuiTest : public ::testing::TestWithParam<bool> {
 protected:
  AccountFactsTwoPagesGuiTest() {
    browser::testing::initializeGtkOnce();
    test::FakeBettingSite::MemberPlatform platform;
    platform.member = a.member;
    platform.password = a.password;
    platform.otherMembers = {{b.member, b.password}};
    platform.plays = capture::AccountCapturedInformationValidation::expectedPlays();
    site.serveMemberPlatform(platform);
    config::V3LocalConfigurationStore::Options options;
    options.applicationSupportRoot = root.path() / "support";
    options.blockingPool = pool.get_executor();
    store = std::make_shared<config::V3LocalConfigurationStore>(pool.get_executor(), std::move(options));
    files = std::make_shared<platform::V3AccountConfigurationFiles>(pool.get_executor(), root.path() / "user",
                                                                    [] { return true; });
  }

  ~AccountFactsTwoPagesGuiTest() override {
    if (runtime) {
      await(done(runtime->switchUser(std::nullopt)));
      for (int turn = 0; turn < 50; ++turn) {
        (void)runUntil([] { return false; }, 10ms);
        clock.advance(100ms);
      }
      runtime.reset();
    }
    hub.reset();
    runUntil([] { return false; }, 300ms);
  }

  template <class T>
  std::shared_ptr<TwoPagesOutcome<T>> spawn(asio::awaitable<T> operation) {
    return test::spawnOnMain(std::move(operation));
  }
  template <class T>
  T await(asio::awaitable<T> operation) {
    auto outcome = spawn(std::move(operation));
    EXPECT_TRUE(drive([&] { return outcome->done; }));
    return test::takeOutcome(*outcome);
  }
  static asio::awaitable<bool> done(asio::awaitable<void> operation) { return test::finished(std::move(operation)); }

  // Turns the main loop, moving the virtual clock along at the real pace (never ahead of it).
  bool drive(const std::function<bool()>& condition, std::chrono::milliseconds limit = test::kPatience) {
    return test::driveWithClock(clock, condition, limit);
  }

  void storeAccount(const TwoPagesAccount& account) {
    auto record = config::V3LocalAccountRecord::make({.userID = kTwoPagesUser,
                                                      .accountID = foundation::AccountID(account.id),
                                                      .displayName = account.name,
                                                      .platformIdentifier = "orvane28"});
    config::V3LocalAccountSettings settings;
    settings.loginURL = site.url("/Login");
    settings.loginAccount = account.member;
    record.settings = settings;
    record.platformCredentialReference =
        await(vault->stagePlatformPassword(account.password, kTwoPagesUser, foundation::AccountID(account.id)));
    await(done(store->addAccount(record)));

    capture::AccountCapturedAPIConfigurationSnapshot snapshot;
    snapshot.schema = std::string(capture::AccountCapturedAPIConfigurationSnapshot::schemaValue);
    snapshot.accountInstanceID = account.id.upperString();
    snapshot.approvedOrigin = site.origin();
    snapshot.endpointPaths = {{"accountFields", {"/Home/Index"}},
                              {"queryResult", {"/PlaceBet/QueryResult"}},
                              {"uncheckPage", {"/BettingList/UnCheckBetting"}},
                              {"confirmBet", {"/PlaceBet/ConfirmBet"}},
                              {"logout", {"/member/exit"}}};
    snapshot.informationRequestContracts.emplace();
    for (const char* product : {"orvane20", "orvane_disk"}) {
      snapshot.informationRequestContracts->emplace(
          product, capture::AccountCapturedInformationContract{product, {"GET", "/Member/info", {}, {}}, kit::Instant{1700000000}});
    }
    snapshot.updatedAt = kit::Instant{1700000000};
    const auto folder = platform::V3AccountConfigurationFiles::accountDirectory(files->root(), account.id, false);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (account.id.upperString() + ".json")) << capture::document::encode(snapshot);
  }

  // The runtime hands each session that comes online to the hub with the runtime's own facts read.
  void startRuntime() {
    platform::V3AccountBrowserRuntime::Options options;
    options.executor = kit::mainthread::executor();
    options.store = store;
    options.secrets = vault;
    options.generationFile = root.path() / "session-generations";
    options.pageOptions.dataStoreRoot = root.path() / "web";
    options.pageOptions.clock = &clock;
    runtime = std::make_unique<platform::V3AccountBrowserRuntime>(clock, std::move(options));
    runtime->suppressWindowPresentation();
    runtime->authorize(kTwoPagesUser, files, [] { return true; });
    std::weak_ptr<V3AccountFactsHub> weakHub = hub;
    auto* rt = runtime.get();
    runtime->observeSessions(
        kTwoPagesUser,
        {[this, weakHub, rt](foundation::AccountSessionIdentity identity) -> asio::awaitable<void> {
           online.insert(identity.accountID);
           auto facts = weakHub.lock();
           if (!facts) co_return;
           const auto id = identity.accountID.rawValue();
           (void)co_await facts->accountOnline(identity, false,
                                              [rt, id] { return rt->readPlatformFacts(kTwoPagesUser, id); });
         },
         [weakHub](foundation::AccountSessionIdentity identity,
                   platform::V3AccountBrowserRuntime::AccountConnectionState) -> asio::awaitable<void> {
           if (auto facts = weakHub.lock()) {
             co_await facts->accountOffline(identity, distribution::AccountConnectionState::disconnected);
           }
         }});
  }

  std::string pageURL(const TwoPagesAccount& account) const {
    auto entry = runtime->entry(account.id);
    return entry && entry->lastURL ? *entry->lastURL : "";
  }

  void signIn(const TwoPagesAccount& account) {
    auto record = *await(store->account(kTwoPagesUser, foundation::AccountID(account.id)));
    auto configuration = config::V3AccountLoginConfiguration::make(record, std::nullopt);
    configuration.presentsWindow = true;
    await(runtime->sessionPort().login(configuration, kit::Uuid::random()));
    ASSERT_TRUE(drive([&] { return pageURL(account).find("/Login") != std::string::npos; }));
    auto entry = runtime->entry(account.id);
    await(done(entry->browser->autofillCredentialsAfterExplicitStart()));
    await(entry->browser->callReadOnlyJavaScript(
        "setTimeout(() => document.querySelector('form').submit(), 50); return true;", kit::json::Value::object()));
  }

  // The hub's display facts of the account, asked for again every 100 ms until they appear or
  // patience runs out. The pause matters: a check started the moment the last one ends keeps the main
  // loop's default-priority work queue ready without end, and WebKit's own run-loop sources (the
  // replies of the pages' scripts among them) have a lower priority and would never run.
  std::optional<foundation::AccountPlatformFacts> displayFactsOf(const TwoPagesAccount& account) {
    std::optional<foundation::AccountPlatformFacts> found;
    std::shared_ptr<TwoPagesOutcome<std::optional<foundation::AccountPlatformFacts>>> pending;
    auto next = std::chrono::steady_clock::now();
    drive([&] {
      if (pending && pending->done && pending->value && *pending->value) {
        found = *pending->value;
        return true;
      }
      if ((pending && !pending->done) || std::chrono::steady_clock::now() < next) return false;
      next = std::chrono::steady_clock::now() + 100ms;
      pending = spawn(hub->displayFacts(foundation::AccountID(account.id)));
      return false;
    });
    return found;
  }

  asio::thread_pool pool{2};
  test::TempDir root;
  test::FakeBettingSite site{"localhost"};
  browser::testing::TrustedTestSites trusted{{&site}};
  kit::VirtualClock clock{kit::Instant{1765000000}};
  std::shared_ptr<config::V3LocalConfigurationStore> store;
  std::shared_ptr<test::config::VaultDouble> vault = std::make_shared<test::config::VaultDouble>();
  std::shared_ptr<platform::V3AccountConfigurationFiles> files;
  std::shared_ptr<V3AccountFactsHub> hub = V3AccountFactsHub::create(kit::mainthread::executor(), kTwoPagesUser, clock);
  std::unique_ptr<platform::V3AccountBrowserRuntime> runtime;

  // Each run has accounts of its own: the account stores' network sessions live as long as the
  // process, and one made for an earlier run trusts that run's site only.
  const TwoPagesAccount a{kit::Uuid::random(), "member01", "secret-pw", "甲"};
  const TwoPagesAccount b{kit::Uuid::random(), "member02", "other-pw", "乙"};
  std::set<foundation::AccountID> online;
};

// Each account's facts come from its own page: its own member name, the site's credit line and every
// play of both products; the account that logs in second is read as well as the first.
TEST_P(AccountFactsTwoPagesGuiTest, BothAccountsFactsAreReadThroughTheirOwnPages) {
  await(done(store->addUser(config::V3LocalUserRecord::make({.userID = kTwoPagesUser, .displayName = "用户"}))));
  storeAccount(a);
  storeAccount(b);
  const bool bFirst = GetParam();
  const auto& first = bFirst ? b : a;
  const auto& second = bFirst ? a : b;

  startRuntime();
  signIn(first);
  signIn(second);
  ASSERT_TRUE(drive([&] { return online.size() >= 2; })) << pageURL(a) << " " << pageURL(b);

  for (const auto* account : {&first, &second}) {
    const auto facts = displayFactsOf(*account);
    ASSERT_TRUE(facts) << account->member;
    EXPECT_EQ(facts->memberAccount, account->member);
    EXPECT_EQ(facts->products.size(), 2u) << account->member;
  }
  // A later read of each page answers for its own member too.
  for (const auto* account : {&first, &second}) {
    const auto facts = await(runtime->readPlatformFacts(kTwoPagesUser, account->id));
    EXPECT_EQ(facts.memberAccount, account->member);
  }
  std::set<std::string> queried;
  for (const auto& request : site.requestsTo("/PlaceBet/QueryResult")) queried.insert(site.memberOf(request));
  EXPECT_EQ(queried, (std::set<std::string>{a.member, b.member}));
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, AccountFactsTwoPagesGuiTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SecondMemberFirst" : "FirstMemberFirst"; });

}  // namespace
}  // namespace orv::executor

