// The account session runtime on a virtual clock, with a real configuration store and the page
// calls replaced: the online test, generations, observer order, recovery attempts, health-read
// spacing, the logout origin, and the order-in-flight guard of every navigation.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "RuntimeEntryFixture.h"
#include "config/StoreTestSupport.h"
#include "config/V3LocalConfigurationError.h"
#include "kit/AtomicFile.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "platform/V3AccountWebKitDataStoreCleaner.h"
#include "platform/V3SessionRecovery.h"

namespace orv::platform {
namespace {

using Entry = V3AccountBrowserRuntime::Entry;
using Evidence = V3AccountLoginHealthMonitor::Evidence;
using State = V3AccountBrowserRuntime::AccountConnectionState;
using config::V3LocalConfigurationError;

const foundation::UserID kUser{*kit::Uuid::parse("11111111-1111-4111-8111-111111111111")};
const kit::Uuid kAccount = *kit::Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const kit::Uuid kOther = *kit::Uuid::parse("0AAAAAAA-0000-4000-8000-00000000000A");

// The outcome of one spawned operation.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
};

class SessionRuntimeTest : public ::testing::Test {
 protected:
  SessionRuntimeTest() {
    store = f.open();
    f.run(store->addUser(config::V3LocalUserRecord::make({.userID = kUser, .displayName = "用户"})));
    f.run(store->addAccount(record(kAccount)));
    runtime = makeRuntime();
  }

  static config::V3LocalAccountRecord record(const kit::Uuid& id) {
    auto account = config::V3LocalAccountRecord::make(
        {.userID = kUser, .accountID = foundation::AccountID(id), .displayName = "账号", .platformIdentifier = "orvane28"});
    config::V3LocalAccountSettings settings;
    settings.loginURL = "https://site.example/login";
    settings.loginAccount = "member01";
    account.settings = settings;
    return account;
  }

  std::unique_ptr<V3AccountBrowserRuntime> makeRuntime(std::filesystem::path generationFile = {}) {
    V3AccountBrowserRuntime::Options options;
    options.executor = f.io.get_executor();
    options.store = store;
    options.generationFile = std::move(generationFile);
    auto made = std::make_unique<V3AccountBrowserRuntime>(clock, std::move(options));
    made->makePage = nullptr;
    made->showsWindows = false;
    made->suppressWindowPresentation();
    made->page.navigate = [this](Entry&, const std::string& url) { navigations.push_back(url); };
    made->page.script = [this](Entry&, std::string, kit::json::Value) -> asio::awaitable<std::optional<kit::json::Value>> {
      ++probes;
      co_return kit::json::Value(probeAnswer);
    };
    made->page.trustedScript = [this](Entry&, std::string, kit::json::Value arguments)
        -> asio::awaitable<std::optional<kit::json::Value>> {
      triggerArguments.push_back(arguments);
      co_return kit::json::Value(true);
    };
    made->page.stop = [](Entry&) {};
    made->readers.evidence = [this](Entry&) -> asio::awaitable<Evidence> {
      ++evidenceReads;
      co_return evidence;
    };
    made->readers.realtime = [this](Entry&, std::filesystem::path) -> asio::awaitable<V3AccountRealtimeInformationReading> {
      ++realtimeReads;
      co_return reading;
    };
    made->readers.fullInformation = [this](Entry&, std::filesystem::path)
        -> asio::awaitable<capture::AccountCapturedInformation> {
      capture::AccountCapturedInformation information;
      information.basic.account = memberShown;
      co_return information;
    };
    made->hooks.applyLoginStatus = [this](const kit::Uuid&, const std::string& status) { statuses.push_back(status); };
    made->authorize(
        kUser, [this](const kit::Uuid&, bool) -> asio::awaitable<std::filesystem::path> { co_return f.root.path(); },
        [this] { return userCurrent; });
    return made;
  }

  template <class T>
  std::shared_ptr<Outcome<T>> spawn(asio::awaitable<T> operation) {
    auto outcome = std::make_shared<Outcome<T>>();
    asio::co_spawn(
        f.io,
        [](asio::awaitable<T> operation, std::shared_ptr<Outcome<T>> outcome) -> asio::awaitable<void> {
          try {
            if constexpr (std::is_void_v<T>) {
              co_await std::move(operation);
            } else {
              outcome->value = co_await std::move(operation);
            }
          } catch (...) {
            outcome->error = std::current_exception();
          }
          outcome->done = true;
        }(std::move(operation), outcome),
        asio::detached);
    settle();
    return outcome;
  }
  std::shared_ptr<Outcome<bool>> spawnVoid(asio::awaitable<void> operation) {
    return spawn([](asio::awaitable<void> operation) -> asio::awaitable<bool> {
      co_await std::move(operation);
      co_return true;
    }(std::move(operation)));
  }
  void settle() {
    f.io.restart();
    f.io.poll();
    clock.runUntilIdle();
    f.io.restart();
    f.io.poll();
  }
  void advance(std::chrono::milliseconds by) {
    clock.advance(by);
    settle();
  }
  template <class T>
  static std::optional<V3LocalConfigurationError> errorOf(const Outcome<T>& outcome) {
    try {
      if (outcome.error) std::rethrow_exception(outcome.error);
    } catch (const config::V3LocalConfigurationException& e) {
      return e.error();
    }
    return std::nullopt;
  }

  // The stored record (the store answers on the test's io_context, which the runtime's waits share).
  config::V3LocalAccountRecord stored(const kit::Uuid& id) {
    auto outcome = spawn(store->account(kUser, foundation::AccountID(id)));
    return outcome->value.value().value();
  }
  foundation::AccountSessionIdentity login(const kit::Uuid& id = kAccount) {
    auto configuration = config::V3AccountLoginConfiguration::make(stored(id), std::nullopt);
    configuration.presentsWindow = false;
    auto outcome = spawn(runtime->login(configuration, kit::Uuid::random()));
    EXPECT_TRUE(outcome->done && !outcome->error);
    return outcome->value.value();
  }
  std::shared_ptr<Entry> loggedInEntry() {
    login();
    auto entry = runtime->entry(kAccount);
    fixture::showMember(*entry);
    return entry;
  }

  ::orv::test::config::StoreFixture f;
  kit::VirtualClock clock{f.io};
  std::shared_ptr<config::V3LocalConfigurationStore> store;
  std::unique_ptr<V3AccountBrowserRuntime> runtime;
  bool userCurrent = true;
  std::vector<std::string> navigations;
  std::vector<std::string> statuses;
  std::vector<kit::json::Value> triggerArguments;
  int probes = 0;
  bool probeAnswer = true;
  Evidence evidence;
  int evidenceReads = 0;
  V3AccountRealtimeInformationReading reading;
  int realtimeReads = 0;
  std::string memberShown = "member01";
};

TEST_F(SessionRuntimeTest, OnlineNeedsTheConfiguredMemberAndACreditNotBelowZero) {
  auto entry = fixture::makeEntry(kUser, kAccount, nullptr, nullptr, [] { return true; });
  entry->command.settings.loginAccount = "Member01";
  struct Case {
    std::optional<std::string> member;
    std::optional<std::string> credit;
    bool online;
  };
  const Case cases[] = {
      {"mEMBER01", "1,234.50", true}, {"member01", "0", true},     {"member01", "-0.01", false},
      {"member01", std::nullopt, false}, {std::nullopt, "10", false}, {"member02", "10", false},
      {"member01", "ten", false},     {" member01", "10", false},
  };
  for (const auto& c : cases) {
    entry->publicValues.clear();
    if (c.member) entry->publicValues["member_account"] = *c.member;
    if (c.credit) entry->publicValues["credit"] = *c.credit;
    EXPECT_EQ(runtime->isOnline(*entry), c.online) << c.member.value_or("-") << " " << c.credit.value_or("-");
  }
  entry->publicValues = {{"member_account", "member01"}, {"credit", "5"}};
  ASSERT_TRUE(runtime->isOnline(*entry));
  entry->recoveryScheduled = true;
  EXPECT_FALSE(runtime->isOnline(*entry));
  entry->recoveryScheduled = false;
  entry->recoveryNeedsManual = true;
  EXPECT_FALSE(runtime->isOnline(*entry));
}

TEST_F(SessionRuntimeTest, GenerationsRiseFromTheBaseAndReplacedIdentitiesAreStale) {
  const auto base = runtime->generationBase();
  EXPECT_EQ(base, static_cast<std::uint64_t>(clock.now().secondsSince1970 * 1000.0));
  const auto first = login();
  EXPECT_EQ(first.generation, base + 2);  // its own open stops the account first
  const auto second = login();
  EXPECT_EQ(second.generation, base + 4);
  EXPECT_NE(first.sessionInstanceID, second.sessionInstanceID);

  spawnVoid(runtime->stop(kUser, kOther, "test"));  // no entry: the generation still moves
  EXPECT_EQ(runtime->generation(kOther), base + 1);

  spawnVoid(runtime->revoke(first, kit::Uuid::random()));
  EXPECT_EQ(runtime->entry(kAccount)->identity, second);
  spawnVoid(runtime->revoke(second, kit::Uuid::random()));
  EXPECT_EQ(runtime->entry(kAccount), nullptr);
  EXPECT_EQ(runtime->generation(kAccount), base + 5);
}

TEST_F(SessionRuntimeTest, LoginRefusesAccountsWithoutSettingsOrWithACutProxyBinding) {
  auto noSettings = record(kOther);
  noSettings.settings.reset();
  auto cut = record(kOther);
  cut.proxyBindingCleared = true;
  for (const auto& account : {noSettings, cut}) {
    auto outcome = spawn(runtime->login(config::V3AccountLoginConfiguration::make(account, std::nullopt), kit::Uuid::random()));
    EXPECT_EQ(errorOf(*outcome), V3LocalConfigurationError::invalidValue);
    EXPECT_FALSE(runtime->generation(kOther));
  }
  // A record changed since the command was built is a conflict; an unauthorised user has no session.
  auto stale = stored(kAccount);
  stale.revision += 1;
  auto outcome = spawn(runtime->login(config::V3AccountLoginConfiguration::make(stale, std::nullopt), kit::Uuid::random()));
  EXPECT_EQ(errorOf(*outcome), V3LocalConfigurationError::revisionConflict);
  EXPECT_EQ(runtime->entry(kAccount), nullptr);
  userCurrent = false;
  auto refused = spawn(runtime->login(
      config::V3AccountLoginConfiguration::make(stored(kAccount), std::nullopt),
      kit::Uuid::random()));
  EXPECT_EQ(errorOf(*refused), V3LocalConfigurationError::sessionUnavailable);
}

// The floor is written before a generation is used: a later run whose clock was set back still
// hands out higher generations than any the ledger may have stored.
TEST_F(SessionRuntimeTest, AClockSetBackNeverRepeatsAGeneration) {
  const auto file = f.root.path() / "state" / "session-generations";
  runtime = makeRuntime(file);
  const auto handedOut = runtime->nextGeneration(kAccount);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  clock.setWallTime(clock.now().plus(-86400.0));
  auto next = makeRuntime(file);
  EXPECT_GT(next->generationBase(), handedOut);
  EXPECT_GT(next->nextGeneration(kAccount), handedOut);
  // A damaged floor file is read as none: the wall clock decides again.
  kit::AtomicFile::write(file, "garbage");
  EXPECT_EQ(makeRuntime(file)->generationBase(), static_cast<std::uint64_t>(clock.now().secondsSince1970 * 1000.0));
}

TEST_F(SessionRuntimeTest, ObserversSeeOnlineAndOfflineInTheOrderDecided) {
  std::vector<std::string> seen;
  runtime->observeSessions(kUser, {[&](foundation::AccountSessionIdentity) -> asio::awaitable<void> {
                                     co_await clock.sleepFor(std::chrono::seconds(1));
                                     seen.push_back("online");
                                   },
                                   [&](foundation::AccountSessionIdentity, State state) -> asio::awaitable<void> {
                                     seen.push_back(std::string(V3AccountBrowserRuntime::toString(state)));
                                     co_return;
                                   }});
  auto entry = loggedInEntry();
  runtime->notifyOffline(entry, State::disconnected);  // never announced online: nothing
  runtime->notifyOnline(entry);
  runtime->notifyOnline(entry);  // announced already: nothing
  runtime->notifyOffline(entry, State::disconnected);
  runtime->notifyOnline(entry);
  settle();
  EXPECT_TRUE(seen.empty());  // the first observer call still sleeps; the others wait for it
  advance(std::chrono::seconds(1));
  advance(std::chrono::seconds(1));
  EXPECT_EQ(seen, (std::vector<std::string>{"online", "disconnected", "online"}));
  // A stop of an announced entry ends with loggedOut, even after the entry is gone.
  spawnVoid(runtime->logout(kUser, foundation::AccountID(kAccount)));
  settle();
  EXPECT_EQ(seen.back(), "loggedOut");
  // A draft or a manual logout is never announced.
  auto draft = fixture::makeEntry(kUser, kOther, nullptr, nullptr, [] { return true; });
  draft->draft = true;
  runtime->notifyOnline(draft);
  EXPECT_FALSE(draft->announcedOnline);
}

TEST_F(SessionRuntimeTest, ARecoveryAttemptGivesExactlyOneAnswer) {
  struct Case {
    const char* name;
    std::chrono::milliseconds operationTakes;  // 0: never ends
    bool cancelFirst;
    bool expected;
    std::chrono::milliseconds answeredBy;
  };
  const Case cases[] = {
      {"the operation ends first", std::chrono::seconds(3), false, true, std::chrono::seconds(3)},
      {"the limit passes first", std::chrono::milliseconds(0), false, false, std::chrono::seconds(25)},
      {"cancelled before it ran", std::chrono::seconds(1), true, false, std::chrono::milliseconds(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto attempt = std::make_shared<V3SessionRecoveryAttempt>(clock);
    bool started = false;
    if (c.cancelFirst) attempt->cancel();
    auto outcome = spawn(attempt->run([&]() -> asio::awaitable<bool> {
      started = true;
      co_await clock.sleepFor(c.operationTakes.count() == 0 ? std::chrono::hours(1) : c.operationTakes);
      co_return true;
    }));
    if (c.answeredBy.count() > 0) {
      advance(c.answeredBy - std::chrono::milliseconds(1));
      EXPECT_FALSE(outcome->done);
      advance(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->value, c.expected);
    EXPECT_FALSE(attempt->isActive());
    EXPECT_EQ(started, !c.cancelFirst);
    attempt->cancel();  // a second end changes nothing
    EXPECT_EQ(outcome->value, c.expected);
  }
}

TEST_F(SessionRuntimeTest, TheRecoveryPreferenceDefaultsToTrue) {
  kit::SettingsStore defaults;
  const auto other = kit::Uuid::random();
  EXPECT_EQ(V3SessionRecoveryPreferences::key(kAccount), "v3.account.3F2504E0-4F89-41D3-9A0C-0305E82C3301.loginPrefersRecovery");
  EXPECT_TRUE(V3SessionRecoveryPreferences::prefersRecovery(defaults, kAccount));
  V3SessionRecoveryPreferences::setPrefersRecovery(defaults, false, kAccount);
  EXPECT_FALSE(V3SessionRecoveryPreferences::prefersRecovery(defaults, kAccount));
  EXPECT_TRUE(V3SessionRecoveryPreferences::prefersRecovery(defaults, other));
  defaults.set(V3SessionRecoveryPreferences::key(other), "maybe");
  EXPECT_TRUE(V3SessionRecoveryPreferences::prefersRecovery(defaults, other));
}

// Page reads are spaced on the monotonic clock, so a wall clock set back does not stop them.
TEST_F(SessionRuntimeTest, HealthReadsAreSpacedTenSecondsOnTheMonotonicClock) {
  login();
  auto entry = runtime->entry(kAccount);
  evidence = Evidence{.authenticated = true, .logoutLinkPresent = true, .observedAccount = "member01"};
  // A reading without a balance leaves the account offline, so every check asks for a read.
  const auto check = [&] { spawnVoid(runtime->checkLoginHealth(entry, false)); };
  check();
  EXPECT_EQ(realtimeReads, 1);
  advance(std::chrono::milliseconds(9900));
  check();
  EXPECT_EQ(realtimeReads, 1);
  advance(std::chrono::milliseconds(100));
  check();
  EXPECT_EQ(realtimeReads, 2);
  clock.setWallTime(clock.now().plus(-3600.0));
  advance(std::chrono::seconds(10));
  check();
  EXPECT_EQ(realtimeReads, 3);
  spawnVoid(runtime->checkLoginHealth(entry, true));  // forced
  EXPECT_EQ(realtimeReads, 4);
  // A submission in flight keeps the page to itself.
  entry->submissionInFlight = true;
  const int evidenceBefore = evidenceReads;
  spawnVoid(runtime->checkLoginHealth(entry, true));
  EXPECT_EQ(evidenceReads, evidenceBefore);
  entry->submissionInFlight = false;
  // A reading with the member and a usable balance brings the account online.
  reading.balance = "1,000.00";
  spawnVoid(runtime->checkLoginHealth(entry, true));
  EXPECT_TRUE(runtime->isOnline(*entry));
  EXPECT_EQ(entry->publicValues.at("credit"), "1,000.00");
  EXPECT_EQ(statuses.back(), "已登录");
}

TEST_F(SessionRuntimeTest, TheLogoutOriginIsThePagesOwnOrigin) {
  auto entry = fixture::makeEntry(kUser, kAccount, nullptr, nullptr, [] { return true; });
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"https://Site.Example:8443/member/login", "https://site.example:8443"},
      {"https://site.example:443/login", "https://site.example"},
      {"https://SITE.example/Login", "https://site.example"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      {"http://site.example/login", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& [address, origin] : cases) {
    entry->bookmarkURL = address;
    EXPECT_EQ(V3AccountBrowserRuntime::logoutOrigin(*entry), origin) << address.value_or("");
  }
}

TEST_F(SessionRuntimeTest, APlatformLogoutTriggersAndWaitsForTheLoginPage) {
  auto entry = loggedInEntry();
  entry->bookmarkURL = "https://Site.Example:8443/home";
  probeAnswer = false;
  auto outcome = spawn(runtime->requestPlatformLogout(kUser, kAccount));
  EXPECT_TRUE(entry->manualLogoutInProgress);
  EXPECT_FALSE(entry->loginHealth.valid());
  ASSERT_EQ(triggerArguments.size(), 1u);
  EXPECT_EQ(triggerArguments[0].find("expectedOrigin")->asString(), "https://site.example:8443");
  EXPECT_EQ(triggerArguments[0].find("capturedLogoutPath")->asString(), "");
  advance(std::chrono::milliseconds(50));
  probeAnswer = true;
  advance(std::chrono::milliseconds(50));
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(outcome->value, true);

  // Never shown within five seconds: false.
  login();
  entry = runtime->entry(kAccount);
  fixture::showMember(*entry);
  probeAnswer = false;
  outcome = spawn(runtime->requestPlatformLogout(kUser, kAccount));
  advance(std::chrono::milliseconds(4950));
  EXPECT_FALSE(outcome->done);
  advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(outcome->value, false);
}

// Leaving the page while an order waits for its answer loses the receipt: every navigation that
// the runtime starts on its own waits or gives up.
TEST_F(SessionRuntimeTest, NoNavigationWhileAnOrderIsInFlight) {
  auto entry = loggedInEntry();
  entry->submissionInFlight = true;
  auto logout = spawn(runtime->requestPlatformLogout(kUser, kAccount));
  EXPECT_EQ(logout->value, false);
  EXPECT_TRUE(triggerArguments.empty());

  login();
  entry = runtime->entry(kAccount);
  entry->submissionInFlight = true;
  entry->recoveryNeedsManual = true;
  auto manual = spawn(runtime->presentManualLogin(kUser, kAccount));
  EXPECT_EQ(manual->value, false);
  EXPECT_FALSE(runtime->editPlatform(entry, "https://other.example/"));
  EXPECT_FALSE(entry->bookmarkURL);
  navigations.clear();

  // Recovery keeps its 25 seconds and polls until the order has its answer.
  entry->recoveryNeedsManual = false;
  auto recovery = spawn(runtime->recoverSession(entry, false, false, false));
  advance(std::chrono::seconds(2));
  EXPECT_TRUE(navigations.empty());
  entry->submissionInFlight = false;
  advance(std::chrono::milliseconds(100));
  EXPECT_EQ(navigations, std::vector<std::string>{"https://site.example/login"});
  advance(std::chrono::seconds(23));
  ASSERT_TRUE(recovery->done);
  EXPECT_EQ(recovery->value, false);  // the page never showed the member
}

TEST_F(SessionRuntimeTest, ARecoveredSessionComesBackOnlineWithItsPageValues) {
  std::vector<std::string> seen;
  runtime->observeSessions(kUser, {[&](foundation::AccountSessionIdentity) -> asio::awaitable<void> {
                                     seen.push_back("online");
                                     co_return;
                                   },
                                   [&](foundation::AccountSessionIdentity, State state) -> asio::awaitable<void> {
                                     seen.push_back(std::string(V3AccountBrowserRuntime::toString(state)));
                                     co_return;
                                   }});
  auto entry = loggedInEntry();
  runtime->notifyOnline(entry);
  evidence = Evidence{.authenticated = false};
  reading = {.todayProfit = "5", .unsettledAmount = "0", .balance = "12,345.60", .marketCode = "2"};
  ::testing::internal::CaptureStderr();
  auto recovery = spawn(runtime->recoverSession(entry, true, true, true));
  EXPECT_EQ(entry->publicValues.at("login_status"), "正在恢复登录");
  advance(std::chrono::seconds(3));
  evidence = Evidence{.authenticated = true, .logoutLinkPresent = true, .observedAccount = "MEMBER01"};
  advance(std::chrono::milliseconds(100));
  const auto log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(recovery->done);
  EXPECT_EQ(recovery->value, true);
  EXPECT_NE(log.find("[v3-capture] session recovery 2C3301 result=recovered\n"), std::string::npos) << log;
  EXPECT_TRUE(runtime->isOnline(*entry));
  EXPECT_EQ(entry->publicValues.at("credit"), "12,345.60");
  EXPECT_EQ(entry->publicValues.at("pan_type"), "B");
  EXPECT_EQ(entry->publicValues.count("login_status"), 0u);
  EXPECT_EQ(statuses.back(), "已恢复登录");
  EXPECT_EQ(seen, (std::vector<std::string>{"online", "disconnected", "online"}));
  EXPECT_TRUE(entry->loginHealth.valid());

  // A second drop while the first attempt runs starts nothing; a failed one waits for a manual login.
  evidence = Evidence{.authenticated = false};
  ::testing::internal::CaptureStderr();
  auto failed = spawn(runtime->recoverSession(entry, false, false, false));
  auto again = spawn(runtime->recoverSession(entry, false, false, false));
  EXPECT_EQ(again->value, false);
  advance(std::chrono::seconds(25));
  const auto failureLog = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(failed->done);
  EXPECT_EQ(failed->value, false);
  EXPECT_NE(failureLog.find("session recovery 2C3301 result=manual_required"), std::string::npos);
  EXPECT_EQ(entry->publicValues, (std::map<std::string, std::string>{{"login_status", "掉线"}}));
  EXPECT_TRUE(entry->recoveryNeedsManual);
  auto manual = spawn(runtime->attemptLoginRecovery(kUser, kAccount));
  EXPECT_EQ(manual->value, true);
  EXPECT_EQ(statuses.back(), "请手动重新登录");
}

TEST_F(SessionRuntimeTest, DeletionEmptiesTheWebDataThroughThePageThenTheHelper) {
  std::vector<std::string> calls;
  runtime->cleanWebData = [&](foundation::UserID, foundation::AccountID) -> asio::awaitable<void> {
    calls.push_back("helper");
    co_return;
  };
  bool leftOver = false;
  runtime->page.removeWebsiteData = [&](Entry&) -> asio::awaitable<bool> {
    calls.push_back("page");
    co_return !leftOver;
  };
  login();
  auto outcome = spawnVoid(runtime->deleteAccount(kUser, foundation::AccountID(kAccount)));
  EXPECT_FALSE(outcome->error);
  EXPECT_EQ(calls, (std::vector<std::string>{"page", "helper"}));
  EXPECT_EQ(runtime->entry(kAccount), nullptr);

  calls.clear();
  outcome = spawnVoid(runtime->deleteAccount(kUser, foundation::AccountID(kAccount)));  // no entry: the helper only
  EXPECT_EQ(calls, std::vector<std::string>{"helper"});

  calls.clear();
  login();
  leftOver = true;
  outcome = spawnVoid(runtime->deleteAccount(kUser, foundation::AccountID(kAccount)));
  ASSERT_TRUE(outcome->error);
  try {
    std::rethrow_exception(outcome->error);
  } catch (const V3AccountWebKitDataStoreCleanerFailure& failure) {
    EXPECT_EQ(failure.errorCase(), V3AccountWebKitDataStoreCleanerError::verificationFailed);
  }
  EXPECT_EQ(calls, std::vector<std::string>{"page"});
  EXPECT_EQ(runtime->entry(kAccount), nullptr);
}

TEST_F(SessionRuntimeTest, UserSwitchesAndStopsEndTheRightSessions) {
  auto second = record(kOther);
  second.displayName = "第二";
  second.settings->loginAccount = "member02";
  ASSERT_FALSE(spawnVoid(store->addAccount(second))->error);
  login(kAccount);
  login(kOther);
  auto kept = spawnVoid(runtime->switchUser(kUser));
  EXPECT_TRUE(runtime->entry(kAccount) && runtime->entry(kOther));
  userCurrent = false;
  spawnVoid(runtime->stopUser(kUser));
  EXPECT_FALSE(runtime->entry(kAccount) || runtime->entry(kOther));
  auto refused = spawn(runtime->requestPlatformLogout(kUser, kAccount));
  EXPECT_EQ(errorOf(*refused), V3LocalConfigurationError::sessionUnavailable);
}

TEST_F(SessionRuntimeTest, ADraftHoldsStillWhileItIsSaved) {
  auto state = browser::HumanVerifiedCaptureState::capturing;
  std::vector<std::string> calls;
  runtime->capturePage.state = [&](const Entry&) { return state; };
  runtime->capturePage.pauseCapture = [&](Entry&) {
    calls.push_back("pause");
    state = browser::HumanVerifiedCaptureState::paused;
  };
  runtime->capturePage.startCapture = [&](Entry&) -> asio::awaitable<void> {
    calls.push_back("start");
    co_return;
  };
  login();  // a saved account: nothing to hold
  EXPECT_EQ(spawn(runtime->suspendDraftForSave(kUser, kAccount))->value, false);
  EXPECT_TRUE(calls.empty());

  auto draft = fixture::makeEntry(kUser, kOther, nullptr, nullptr, [] { return true; });
  draft->draft = true;
  runtime->registerEntry(draft);
  EXPECT_EQ(spawn(runtime->suspendDraftForSave(kUser, kOther))->value, true);
  EXPECT_EQ(spawn(runtime->suspendDraftForSave(kUser, kOther))->value, false);  // already paused
  spawnVoid(runtime->resumeDraftAfterFailedSave(kUser, kOther));
  EXPECT_EQ(calls, (std::vector<std::string>{"pause", "pause", "start"}));
  userCurrent = false;
  EXPECT_EQ(errorOf(*spawn(runtime->suspendDraftForSave(kUser, kOther))), V3LocalConfigurationError::sessionUnavailable);
}

}  // namespace
}  // namespace orv::platform
