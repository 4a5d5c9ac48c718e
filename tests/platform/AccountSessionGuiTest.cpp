// Account sessions on a real WebKit page of the fake platform, as a user meets them: a login through
// the session port comes online, an expiry page is recovered, a session the server ended waits for a
// manual login, the platform logout, orders in flight, and deletion through the cleaning helper.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fstream>

#include "browser/AccountProxyConfiguration.h"
#include "browser/WebKitTestSupport.h"
#include "capture/AccountCapturedAPIConfigurationSnapshot.h"
#include "capture/AccountCapturedInformation.h"
#include "capture/AccountCapturedOddsContract.h"
#include "config/StoreTestSupport.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "platform/V3AccountSessionProbe.h"
#include "platform/V3AccountWebKitDataStoreCleaner.h"
#include "platform/V3PlatformSubmission.h"
#include "support/FakeBettingSite.h"
#include "support/Patience.h"
#include "support/ProxyProcess.h"
#include "support/TempDir.h"

#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace orv::platform {
namespace {

using namespace std::chrono_literals;
using browser::testing::runUntil;
using Entry = V3AccountBrowserRuntime::Entry;
using State = V3AccountBrowserRuntime::AccountConnectionState;

const foundation::UserID kSessionUser{*kit::Uuid::parse("11111111-2222-4333-8444-555555555555")};
const kit::Uuid kSessionAccount = *kit::Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

using Boundary = browser::HumanVerifiedCaptureBrowser::BoundaryCallback;

const Boundary kPassBoundary = [](kit::Instant) -> asio::awaitable<void> { co_return; };

V3PlatformSubmissionRequest oneOrder() {
  return V3PlatformSubmissionRequest("orvane20", "3281234", {{"大", "10", "1.98"}}, "s-gui", 8000);
}

// An "arm" that waits, on the real clock of the page's own limit, until the test lets it go.
struct ArmGate {
  bool waiting = false;
  bool released = false;
};
asio::awaitable<void> holdAtArm(std::shared_ptr<ArmGate> gate) {
  gate->waiting = true;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!gate->released) {
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

template <class T>
struct SessionOutcome {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
};

class AccountSessionGuiTest : public ::testing::Test {
 protected:
  AccountSessionGuiTest() {
    browser::testing::initializeGtkOnce();
    ::orv::test::FakeBettingSite::MemberPlatform platform;
    platform.plays = capture::AccountCapturedInformationValidation::expectedPlays();
    site.serveMemberPlatform(platform);
    config::V3LocalConfigurationStore::Options options;
    options.applicationSupportRoot = root.path() / "support";
    options.blockingPool = pool.get_executor();
    store = std::make_shared<config::V3LocalConfigurationStore>(pool.get_executor(), std::move(options));
    files = std::make_shared<V3AccountConfigurationFiles>(pool.get_executor(), root.path() / "user", [] { return true; });
  }

  // Every session ends before the runtime goes, and its last tasks run out on this loop, not on the
  // next test's.
  void TearDown() override {
    if (!runtime) return;
    await(done(runtime->switchUser(std::nullopt)));
    // The stopped entries' polling ends at its next wake.
    for (int turn = 0; turn < 50; ++turn) {
      (void)runUntil([] { return false; }, 10ms);
      clock.advance(100ms);
    }
    runtime.reset();
    runUntil([] { return false; }, 300ms);
  }

  template <class T>
  std::shared_ptr<SessionOutcome<T>> spawn(asio::awaitable<T> operation) {
    auto outcome = std::make_shared<SessionOutcome<T>>();
    asio::co_spawn(
        kit::mainthread::executor(),
        [](asio::awaitable<T> operation, std::shared_ptr<SessionOutcome<T>> outcome) -> asio::awaitable<void> {
          try {
            outcome->value.emplace(co_await std::move(operation));
          } catch (...) {
            outcome->error = std::current_exception();
          }
          outcome->done = true;
        }(std::move(operation), outcome),
        asio::detached);
    return outcome;
  }
  template <class T>
  T await(asio::awaitable<T> operation) {
    auto outcome = spawn(std::move(operation));
    EXPECT_TRUE(drive([&] { return outcome->done; }));
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
  }
  asio::awaitable<bool> done(asio::awaitable<void> operation) {
    co_await std::move(operation);
    co_return true;
  }

  // Turns the main loop until `condition` holds or `limit` has passed, moving the runtime's virtual
  // clock along at the real pace (never ahead of it): the page's loads, scripts and the cleaning
  // helper take real time, and on a busy machine a faster clock would run the runtime's own time
  // limits out before they finish.
  bool drive(const std::function<bool()>& condition, std::chrono::milliseconds limit = ::orv::test::kPatience) {
    const auto end = clock.monotonicNow() + limit;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
      if (runUntil(condition, 40ms)) return true;
      if (clock.monotonicNow() >= end) return false;
      const auto now = std::chrono::steady_clock::now();
      clock.advance(std::chrono::duration_cast<kit::Clock::Duration>(now - last));
      last = now;
    }
  }

  // The account as stored, with its password in the vault and a captured configuration whose member
  // home is /Home/Index.
  config::V3LocalAccountRecord storeAccount() {
    await(done(store->addUser(config::V3LocalUserRecord::make({.userID = kSessionUser, .displayName = "用户"}))));
    std::optional<kit::Uuid> proxyID;
    if (accountProxy) {
      proxyID = kit::Uuid::random();
      auto proxy = config::V3LocalProxyRecord::make(
          {.userID = kSessionUser, .proxyID = *proxyID, .displayName = "节点", .host = "127.0.0.1", .port = accountProxy->port});
      proxy.credentialReference = await(vault->stageProxySecret(
          config::V3ProxySecret::make(accountProxy->username, accountProxy->password), kSessionUser, *proxyID));
      await(done(store->addProxy(proxy)));
    }
    auto account = config::V3LocalAccountRecord::make({.userID = kSessionUser,
                                                       .accountID = foundation::AccountID(accountID),
                                                       .displayName = "主账号",
                                                       .platformIdentifier = "orvane28",
                                                       .proxyID = proxyID});
    config::V3LocalAccountSettings settings;
    settings.loginURL = site.url("/Login");
    settings.loginAccount = "member01";
    account.settings = settings;
    account.platformCredentialReference =
        await(vault->stagePlatformPassword("secret-pw", kSessionUser, foundation::AccountID(accountID)));
    await(done(store->addAccount(account)));

    capture::AccountCapturedAPIConfigurationSnapshot snapshot;
    snapshot.schema = std::string(capture::AccountCapturedAPIConfigurationSnapshot::schemaValue);
    snapshot.accountInstanceID = accountID.upperString();
    snapshot.approvedOrigin = site.origin();
    snapshot.endpointPaths = {{"accountFields", {"/Home/Index"}},
                              {"queryResult", {"/PlaceBet/QueryResult"}},
                              {"uncheckPage", {"/BettingList/UnCheckBetting"}},
                              {"confirmBet", {"/PlaceBet/ConfirmBet"}}};
    if (capturedLogoutPath) snapshot.endpointPaths["logout"] = {"/member/exit"};
    snapshot.informationRequestContracts.emplace();
    for (const char* product : {"orvane20", "orvane_disk"}) {
      snapshot.informationRequestContracts->emplace(
          product, capture::AccountCapturedInformationContract{product, {"GET", "/Member/info", {}, {}}, kit::Instant{1700000000}});
    }
    snapshot.updatedAt = kit::Instant{1700000000};
    const auto folder = V3AccountConfigurationFiles::accountDirectory(files->root(), accountID, false);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (accountID.upperString() + ".json")) << capture::document::encode(snapshot);
    return *await(store->account(kSessionUser, foundation::AccountID(accountID)));
  }

  void startRuntime() {
    V3AccountBrowserRuntime::Options options;
    options.executor = kit::mainthread::executor();
    options.store = store;
    options.secrets = vault;
    options.generationFile = root.path() / "session-generations";
    options.pageOptions.dataStoreRoot = root.path() / "web";
    options.pageOptions.clock = &kit::SystemClock::instance();
    runtime = std::make_unique<V3AccountBrowserRuntime>(clock, std::move(options));
    runtime->suppressWindowPresentation();
    runtime->hooks.applyLoginStatus = [this](const kit::Uuid&, const std::string& status) { statuses.push_back(status); };
    runtime->authorize(kSessionUser, files, [] { return true; });
    runtime->observeSessions(kSessionUser, {[this](foundation::AccountSessionIdentity) -> asio::awaitable<void> {
                                       seen.push_back("online");
                                       co_return;
                                     },
                                     [this](foundation::AccountSessionIdentity, State state) -> asio::awaitable<void> {
                                       seen.push_back(std::string(V3AccountBrowserRuntime::toString(state)));
                                       co_return;
                                     }});
  }

  std::shared_ptr<Entry> entry() const { return runtime->entry(accountID); }
  std::string pageURL() const {
    auto current = entry();
    return current && current->lastURL ? *current->lastURL : "";
  }

  // Logs in through the session port, then fills and sends the platform's form as the user does.
  void loginAndSignIn(const config::V3LocalAccountRecord& account) {
    auto configuration = config::V3AccountLoginConfiguration::make(account, std::nullopt);
    configuration.presentsWindow = true;
    const auto port = runtime->sessionPort();
    await(port.login(configuration, kit::Uuid::random()));
    ASSERT_TRUE(drive([&] { return pageURL().find("/Login") != std::string::npos; }));
    await(done(entry()->browser->autofillCredentialsAfterExplicitStart()));
    await(entry()->browser->callReadOnlyJavaScript("setTimeout(() => document.querySelector('form').submit(), 50); return true;",
                                                   kit::json::Value::object()));
  }

  // The store's and the files' own threads.
  asio::thread_pool pool{2};
  ::orv::test::TempDir root;
  ::orv::test::FakeBettingSite site{"localhost"};
  browser::testing::TrustedTestSites trusted{{&site}};
  kit::VirtualClock clock{kit::Instant{1765000000}};
  std::shared_ptr<config::V3LocalConfigurationStore> store;
  std::shared_ptr<::orv::test::config::VaultDouble> vault = std::make_shared<::orv::test::config::VaultDouble>();
  std::shared_ptr<V3AccountConfigurationFiles> files;
  std::unique_ptr<V3AccountBrowserRuntime> runtime;
  std::vector<std::string> statuses;
  std::vector<std::string> seen;
  // The account of the test (the web data stores of one process are kept by account).
  kit::Uuid accountID = kSessionAccount;
  // The HTTP proxy the account is bound to, with the credential stored for it (none: direct).
  struct AccountProxy {
    std::uint16_t port;
    std::string username;
    std::string password;
  };
  std::optional<AccountProxy> accountProxy;
  // Whether the captured configuration knows the platform's logout address.
  bool capturedLogoutPath = true;
};

TEST_F(AccountSessionGuiTest, ALoginComesOnlineAndAnExpiryPageIsRecovered) {
  const auto account = storeAccount();
  startRuntime();
  loginAndSignIn(account);
  ASSERT_TRUE(drive([&] { return !seen.empty(); })) << pageURL();
  EXPECT_EQ(seen, std::vector<std::string>{"online"});
  EXPECT_EQ(entry()->publicValues.at("credit"), "12,345.60");
  EXPECT_EQ(entry()->publicValues.at("member_account"), "member01");

  // The platform shows its expiry page while its session still lives: recovery brings it back.
  ::testing::internal::CaptureStderr();
  const auto started = clock.monotonicNow();
  entry()->browser->navigate(site.url("/health/expired"));
  const bool recovered = drive([&] { return seen.size() >= 3; });
  const auto log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(recovered) << log;
  EXPECT_LT(clock.monotonicNow() - started, 25s);
  EXPECT_EQ(seen, (std::vector<std::string>{"online", "disconnected", "online"}));
  EXPECT_NE(log.find("[v3-capture] session recovery 2C3301 result=recovered\n"), std::string::npos) << log;
  EXPECT_EQ(statuses.back(), "已恢复登录");
  EXPECT_EQ(entry()->publicValues.at("credit"), "12,345.60");
  EXPECT_NE(pageURL().find("/Home/Index"), std::string::npos);

  // The server ends the session: the next drop cannot be recovered and waits for the user.
  site.withMemberPlatform([](auto& platform) { platform.killSessions(); });
  ::testing::internal::CaptureStderr();
  entry()->browser->navigate(site.url("/health/expired"));
  const bool failed = drive([&] { return !statuses.empty() && statuses.back() == "恢复失败，请重新登陆！"; });
  const auto failureLog = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(failed) << failureLog;
  EXPECT_NE(failureLog.find("session recovery 2C3301 result=manual_required"), std::string::npos);
  EXPECT_TRUE(entry()->recoveryNeedsManual);
  EXPECT_EQ(entry()->publicValues, (std::map<std::string, std::string>{{"login_status", "掉线"}}));
}

TEST_F(AccountSessionGuiTest, PlatformLogoutFollowsTheCapturedPathAndDeletionEmptiesTheStore) {
  accountID = kit::Uuid::random();
  const auto account = storeAccount();
  startRuntime();
  // The cleaning helper is this program starting GTK and WebKit anew: on a busy machine that can take
  // longer than the helper's 20 s, so here it gets the test's patience.
  V3AccountWebKitDataStoreCleaner::Settings cleaning;
  cleaning.dataStoreRoot = root.path() / "web";
  cleaning.clock = &clock;
  cleaning.timeoutSeconds = static_cast<double>(::orv::test::kPatience.count());
  runtime->cleanWebData = [cleaning](foundation::UserID user, foundation::AccountID account) {
    return V3AccountWebKitDataStoreCleaner::clean(user.rawValue(), account.rawValue(), cleaning);
  };
  loginAndSignIn(account);
  ASSERT_TRUE(drive([&] { return !seen.empty(); })) << pageURL();

  // An order waiting for its answer keeps the page: no logout while it is in flight.
  entry()->submissionInFlight = true;
  EXPECT_FALSE(await(runtime->requestPlatformLogout(kSessionUser, accountID)));
  EXPECT_TRUE(site.requestsTo("/member/exit").empty());
  entry()->submissionInFlight = false;

  loginAndSignIn(account);
  ASSERT_TRUE(drive([&] { return seen.size() >= 3; })) << pageURL();
  EXPECT_TRUE(await(runtime->requestPlatformLogout(kSessionUser, accountID)));
  EXPECT_EQ(site.requestsTo("/member/exit").size(), 1u);
  EXPECT_TRUE(entry()->manualLogoutInProgress);
  await(done(runtime->logout(kSessionUser, foundation::AccountID(accountID))));
  EXPECT_EQ(entry(), nullptr);
  EXPECT_TRUE(drive([&] { return seen.back() == "loggedOut"; }));

  // Deleting the account empties its web data store through the helper process.
  loginAndSignIn(account);
  ASSERT_TRUE(drive([&] { return pageURL().find("/Home/Index") != std::string::npos; }));
  const auto database = V3AccountSessionProbe::cookieDatabasePath(root.path() / "web", kSessionUser, foundation::AccountID(accountID));
  ASSERT_TRUE(drive([&] {
    const auto stored = V3AccountSessionProbe::cookiesFromDatabase(database, std::chrono::system_clock::now());
    return stored && !stored->empty();
  }));
  auto deletion = spawn(done(runtime->deleteAccount(kSessionUser, foundation::AccountID(accountID))));
  ASSERT_TRUE(drive([&] { return deletion->done; }));
  if (deletion->error) std::rethrow_exception(deletion->error);
  EXPECT_EQ(entry(), nullptr);
  const auto left = V3AccountSessionProbe::cookiesFromDatabase(database, std::chrono::system_clock::now());
  EXPECT_TRUE(!left || left->empty());
}

TEST_F(AccountSessionGuiTest, AChallengeWaitsForTheUserAndATakeoverDisconnects) {
  accountID = kit::Uuid::random();
  const auto account = storeAccount();
  startRuntime();
  std::vector<std::string> failures;
  runtime->hooks.showFailure = [&](Entry&, const std::string& text) { failures.push_back(text); };
  loginAndSignIn(account);
  ASSERT_TRUE(drive([&] { return !seen.empty(); })) << pageURL();

  // A human-verification page: the account waits for the user, no recovery starts.
  ::testing::internal::CaptureStderr();
  entry()->browser->navigate(site.url("/health/challenge"));
  const bool challenged = drive([&] { return entry()->challengePending && seen.size() >= 2; });
  const auto log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(challenged) << log;
  EXPECT_EQ(entry()->publicValues.at("login_status"), "待验证");
  EXPECT_EQ(statuses.back(), "需要人机验证");
  EXPECT_EQ(seen, (std::vector<std::string>{"online", "disconnected"}));
  EXPECT_EQ(failures, std::vector<std::string>{"网页出现人机验证，请到该账号网页里完成验证；验证通过后自动恢复在线。"});
  EXPECT_NE(log.find("account needs human verification "), std::string::npos) << log;
  EXPECT_FALSE(entry()->recovery);
  EXPECT_FALSE(entry()->recoveryScheduled);

  // Once the page shows the member again the account is back online by itself.
  entry()->browser->navigate(site.url("/Home/Index"));
  ASSERT_TRUE(drive([&] { return !entry()->challengePending && seen.size() >= 3; })) << pageURL();
  EXPECT_EQ(seen.back(), "online");
  EXPECT_EQ(entry()->publicValues.count("login_status"), 0u);

  // The platform says another login took the account over: disconnected at once.
  runtime->automaticRecoveryEnabled = false;
  ::testing::internal::CaptureStderr();
  entry()->browser->navigate(site.url("/health/takeover"));
  const bool dropped = drive([&] { return seen.size() >= 4; });
  const auto takeoverLog = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(dropped) << takeoverLog;
  EXPECT_EQ(seen.back(), "disconnected");
  EXPECT_NE(takeoverLog.find("disconnected reason=session_takeover"), std::string::npos) << takeoverLog;
  EXPECT_EQ(entry()->publicValues, (std::map<std::string, std::string>{{"login_status", "掉线"}}));
  EXPECT_EQ(statuses.back(), "掉线");
  EXPECT_EQ(failures.back(), "登录已失效，请重新登录当前账号。");
  EXPECT_FALSE(entry()->recovery);
}

TEST_F(AccountSessionGuiTest, AnOrderInFlightHoldsOffHealthReadsUntilItsAnswer) {
  accountID = kit::Uuid::random();
  const auto account = storeAccount();
  startRuntime();
  loginAndSignIn(account);
  ASSERT_TRUE(drive([&] { return !seen.empty(); })) << pageURL();
  ASSERT_TRUE(drive([&] { return !webkit_web_view_is_loading(entry()->browser->webView()); }));

  // The member page also shows a login form: a health read would read the figures and then take the
  // page back to the member home. The order goes out first; its answer takes 1.5 s, while the
  // runtime's clock runs far past its polling and read spacing.
  EXPECT_EQ(browser::testing::evaluate(entry()->browser->webView(),
                                       "document.body.insertAdjacentHTML('beforeend', '<form><input type=\"text\" "
                                       "name=\"a\"><input type=\"password\" name=\"p\"></form>'); 'shown'"),
            "\"shown\"");
  site.setConfirmBet(::orv::test::FakeBettingSite::ConfirmBetMode::late, "3281234");
  const auto reads = site.requestsTo("/PlaceBet/QueryResult").size();
  const auto homes = site.requestsTo("/Home/Index").size();
  const auto page = pageURL();
  const auto requests = site.requests().size();
  const auto started = clock.monotonicNow();
  auto order = spawn(runtime->submitExecution(kSessionUser, accountID, oneOrder(), kPassBoundary, kPassBoundary));
  for (int turn = 0; turn < 500 && !order->done; ++turn) {
    (void)runUntil([&] { return order->done; }, 40ms);
    if (!order->done) clock.advance(1s);
  }
  ASSERT_TRUE(order->done);
  if (order->error) std::rethrow_exception(order->error);
  EXPECT_EQ(order->value->reason, "accepted_receipt");
  EXPECT_GT(clock.monotonicNow() - started, 3 * V3AccountBrowserRuntime::healthReadSpacing);
  EXPECT_EQ(pageURL(), page);
  // The order is the only thing the page sent meanwhile.
  const auto all = site.requests();
  ASSERT_EQ(all.size(), requests + 1);
  EXPECT_TRUE(all.back().target.starts_with("/PlaceBet/ConfirmBet")) << all.back().target;

  // Once the answer is in, the read and the way back to the member home follow.
  EXPECT_TRUE(drive([&] {
    return site.requestsTo("/PlaceBet/QueryResult").size() > reads && site.requestsTo("/Home/Index").size() > homes;
  }));
}

TEST_F(AccountSessionGuiTest, AnEntryStoppedWhileItsWriteWaitsAtArmSendsNothing) {
  accountID = kit::Uuid::random();
  const auto account = storeAccount();
  startRuntime();
  loginAndSignIn(account);
  ASSERT_TRUE(drive([&] { return !seen.empty(); })) << pageURL();
  ASSERT_TRUE(drive([&] { return !webkit_web_view_is_loading(entry()->browser->webView()); }));
  const auto oldGeneration = runtime->generation(accountID);
  ASSERT_TRUE(oldGeneration);

  auto gate = std::make_shared<ArmGate>();
  const Boundary arm = [gate](kit::Instant) { return holdAtArm(gate); };
  auto order = spawn(runtime->submitExecution(kSessionUser, accountID, oneOrder(), arm, kPassBoundary));
  ASSERT_TRUE(runUntil([&] { return gate->waiting; }));
  // The stop and the release both fall well inside the page's own limit for "arm".
  const auto armedAt = std::chrono::steady_clock::now();
  auto stopped = spawn(done(runtime->stop(accountID, "test")));
  ASSERT_TRUE(drive([&] { return stopped->done; }));
  gate->released = true;
  EXPECT_LT(std::chrono::steady_clock::now() - armedAt, browser::HumanVerifiedCaptureBrowser::kBoundaryCallbackLimit);
  ASSERT_TRUE(drive([&] { return order->done; }));
  EXPECT_TRUE(order->error);
  EXPECT_TRUE(site.requestsTo("/PlaceBet/ConfirmBet").empty());

  // Reopened under a new generation: a boundary message still carrying the old one is refused, the
  // page's own goes through.
  loginAndSignIn(account);
  ASSERT_TRUE(drive([&] { return seen.size() >= 3 && seen.back() == "online"; })) << pageURL();
  ASSERT_TRUE(drive([&] { return !webkit_web_view_is_loading(entry()->browser->webView()); }));
  const auto newGeneration = runtime->generation(accountID);
  ASSERT_TRUE(newGeneration);
  EXPECT_NE(*newGeneration, *oldGeneration);
  entry()->browser->prepareControlledWrite();
  const auto answers = await(entry()->browser->callControlledSameOriginWriteJavaScript(
      "const post = (phase, generation) => window.webkit.messageHandlers.orvaneAssistantExecutionBoundaryV1.postMessage("
      "{token: boundaryToken, phase, origin: location.origin, isMainFrame: window === window.top, accountInstanceID: "
      "boundaryAccountInstanceID, generation});\n"
      "const stale = await post('arm', " + std::to_string(*oldGeneration) + ");\n"
      "const armed = await post('arm', boundaryGeneration); const sent = await post('started', boundaryGeneration);\n"
      "return [stale.approved, armed.approved, sent.approved];",
      kit::json::Value::object(), kPassBoundary, kPassBoundary, 8000ms));
  ASSERT_TRUE(answers);
  EXPECT_EQ(kit::json::write(*answers), "[false,true,true]");
}

TEST_F(AccountSessionGuiTest, AProxyRefusingTheStoredPasswordIsNoticed) {
  ::orv::test::ProxyProcess tinyproxy(::orv::test::ProxyProcess::Kind::tinyproxy,
                                      {.credentials = ::orv::test::ProxyProcess::Credentials{"alice", "pw-A"},
                                       .connectPorts = {site.port()}});
  accountProxy = AccountProxy{tinyproxy.port(), "alice", "not-pw-A"};
  accountID = kit::Uuid::random();
  const auto account = storeAccount();
  startRuntime();
  std::vector<std::string> failures;
  runtime->hooks.showFailure = [&](Entry&, const std::string& text) { failures.push_back(text); };
  const auto proxy = await(store->proxy(kSessionUser, *account.proxyID));
  auto configuration = config::V3AccountLoginConfiguration::make(account, proxy);
  configuration.presentsWindow = true;
  auto login = spawn(runtime->sessionPort().login(configuration, kit::Uuid::random()));
  ASSERT_TRUE(drive([&] { return !failures.empty(); })) << tinyproxy.output();
  EXPECT_EQ(failures, std::vector<std::string>{"代理鉴权失败，请检查当前账号绑定的代理。"});
  EXPECT_EQ(entry()->browser->proxyEgressEndpoint(), "127.0.0.1:" + std::to_string(tinyproxy.port()));
  // The page never reached the platform, and the account never came online.
  EXPECT_TRUE(site.requestsTo("/Login").empty());
  EXPECT_TRUE(seen.empty());
  (void)drive([&] { return login->done; }, 5s);
}

// Without a captured logout address the page's own control is used, whatever its kind.
TEST_F(AccountSessionGuiTest, PlatformLogoutFindsEachKindOfLogoutControl) {
  using Control = ::orv::test::FakeBettingSite::MemberPlatform::LogoutControl;
  struct Case {
    Control control;
    const char* exit;
  };
  const Case cases[] = {{Control::link, "/member/exit"},        {Control::button, "/member/exit"},
                        {Control::roleButton, "/member/exit"},  {Control::inputButton, "/member/exit"},
                        {Control::submitInput, "/member/exit"}, {Control::logoutAddress, "/Account/Logout"}};
  accountID = kit::Uuid::random();
  capturedLogoutPath = false;
  const auto account = storeAccount();
  startRuntime();
  for (const auto& [control, exit] : cases) {
    SCOPED_TRACE(static_cast<int>(control));
    site.withMemberPlatform([control](auto& platform) { platform.logoutControl = control; });
    const auto before = seen.size();
    loginAndSignIn(account);
    ASSERT_TRUE(drive([&] { return seen.size() > before && seen.back() == "online"; })) << pageURL();
    const auto exits = site.requestsTo(exit).size();
    EXPECT_TRUE(await(runtime->requestPlatformLogout(kSessionUser, accountID)));
    EXPECT_EQ(site.requestsTo(exit).size(), exits + 1);
    site.withMemberPlatform([](auto& platform) { EXPECT_TRUE(platform.sessions.empty()); });
    await(done(runtime->logout(kSessionUser, foundation::AccountID(accountID))));
  }
}

}  // namespace
}  // namespace orv::platform
