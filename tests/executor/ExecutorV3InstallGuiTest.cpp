// The signed-in root as the program assembles it: the runtime installed over the real scheduler model
// (its account pages real WebKit pages on the fake betting site), the node connected to the local test
// hub. A hub plan for an online account becomes that account's order on the site and a plan receipt;
// the hub sees the account's roster row; a manual refresh reads the account's page again.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fstream>

#include "browser/WebKitTestSupport.h"
#include "capture/AccountCapturedAPIConfigurationSnapshot.h"
#include "capture/AccountCapturedInformation.h"
#include "executor/ExecutorDistributionControl.h"
#include "executor/ExecutorRoot.h"
#include "executor/ExecutorRootTestOptions.h"
#include "executor/V3AccountFactsHubSupport.h"
#include "executor/V3DistributionCenter.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/Json.h"
#include "kit/LatestValueStream.h"
#include "kit/MainThread.h"
#include "kit/SettingsStore.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "scheduler/SchedulerDesktopPorts.h"
#include "scheduler/SchedulerModel.h"
#include "strategy/StrategyPlayCatalog.h"
#include "support/FakeBettingSite.h"
#include "support/LocalTestHub.h"
#include "support/MemorySecretItemStore.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using browser::testing::runUntil;

const foundation::UserID kInstallUser{*kit::Uuid::parse("41111111-2222-4333-8444-555555555555")};
constexpr const char* kInstallPeriodBefore = "3290099";
constexpr const char* kInstallPeriod = "3290100";
constexpr const char* kInstallNode = "alice-账号调度";

template <class T>
struct InstallOutcome {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
};

class ExecutorV3InstallGuiTest : public ::testing::Test {
 protected:
  ExecutorV3InstallGuiTest() {
    browser::testing::initializeGtkOnce();
    test::FakeBettingSite::MemberPlatform platform;
    platform.member = member;
    platform.password = password;
    platform.balance = "1000";
    platform.plays = capture::AccountCapturedInformationValidation::expectedPlays();
    site.serveMemberPlatform(platform);
    site.setConfirmBet(test::FakeBettingSite::ConfirmBetMode::exact, kInstallPeriod);
    test::LocalTestHub::Options hubOptions;
    hubOptions.plain = true;
    testHub = std::make_unique<test::LocalTestHub>(hubOptions);
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);

    timing.currentPeriod = kInstallPeriod;
    timing.scheduledOpenAt = clock.now().plus(75);
    timing.sealSeconds = 60;
    timing.marketPhase = std::string(history::kMarketPhaseNormal);
    timing.minimumActualQuota = foundation::DecimalAmount(kit::Decimal(100));
    timing.submissionDelayMilliseconds = 0;

    root = ExecutorRoot::create(roottest::rootTestOptions(
        temp.path() / "support", kit::mainthread::executor(), clock,
        [this](const std::filesystem::path& dataRoot) { return makeModel(dataRoot); }, nodeSecrets));
  }

  ~ExecutorV3InstallGuiTest() override {
    if (root) {
      const auto runtime = root->scheduler()->browsers().runtime;
      if (root->scheduler()->userID.get()) {
        auto stopped = spawn(done(root->stop()));
        hold([&] { return stopped->done; });
      }
      if (runtime) {
        auto switched = spawn(done(runtime->switchUser(std::nullopt)));
        hold([&] { return switched->done; });
      }
      for (int turn = 0; turn < 30; ++turn) {
        (void)runUntil([] { return false; }, 10ms);
        clock.advance(100ms);
      }
    }
    root.reset();
    runUntil([] { return false; }, 300ms);
    V3DistributionCenter::setLogSink(nullptr);
    distribution::UnifiedDistributionScheduler::setPhaseTrace(nullptr);
    setV3FactsLogSink(nullptr);
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
  }

  // The program's scheduler model: its account pages, session probe and notices the desktop's; the
  // draw history and clock scripted by the test; no hub groups of its own.
  std::unique_ptr<scheduler::SchedulerModel> makeModel(const std::filesystem::path& dataRoot) {
    scheduler::SchedulerModel::Options options;
    options.executor = kit::mainthread::executor();
    options.blockingPool = pool.get_executor();
    options.clock = &clock;
    options.root = dataRoot;
    options.keyItems = std::make_shared<test::MemorySecretItemStore>();
    options.applicationSupport = temp.path() / "appsupport";
    options.webDataRoot = temp.path() / "web";
    scheduler::useDesktopPorts(options);
    options.presentLowQuotaNotices = [](const std::vector<browser::V3LowQuotaNotice>&) {};
    options.makeHubClient = [](hub::HubClientConfiguration, std::int64_t) {
      scheduler::SchedulerHubClient client;
      client.send = [](std::string, std::optional<std::string>, hub::JSONObject) -> asio::awaitable<void> { co_return; };
      client.stop = []() -> asio::awaitable<void> { co_return; };
      client.setHandlers = [](auto, auto, auto) -> asio::awaitable<void> { co_return; };
      client.start = []() -> asio::awaitable<void> { co_return; };
      return client;
    };
    options.makeHistory = [this](auto, auto, auto) {
      auto port = std::make_shared<scheduler::SchedulerHistory>();
      port->connection = history::V3HistoryRuntimeConnection::disconnected();
      port->connection.isConnected = [] { return true; };
      port->connection.currentSnapshot = [this]() -> asio::awaitable<history::V3HistoryRuntimeSnapshot> {
        co_return current;
      };
      port->connection.snapshots = [draws = draws] { return history::V3HistorySnapshotStream::over(draws); };
      port->connection.selectNetworkMode = [](history::V3HistoryCollectionNetworkMode) -> asio::awaitable<void> {
        co_return;
      };
      port->connection.selectProxyNodes = [](std::vector<kit::Uuid>) -> asio::awaitable<void> { co_return; };
      port->connection.start = []() -> asio::awaitable<void> { co_return; };
      port->activateUser = [](kit::Uuid) -> asio::awaitable<void> { co_return; };
      port->deactivateUser = []() -> asio::awaitable<void> { co_return; };
      port->proxyCatalogDidChange = []() -> asio::awaitable<void> { co_return; };
      port->proxyNodeConfigurationChanged = [](kit::Uuid) -> asio::awaitable<void> { co_return; };
      port->proxyNodeWasRemoved = [](kit::Uuid) -> asio::awaitable<void> { co_return; };
      return port;
    };
    options.makeTiming = [this](auto, auto, kit::Uuid) {
      auto port = history::V3DrawTimingConnection::disconnected();
      port.isConnected = true;
      port.snapshot = [this](kit::Instant) -> asio::awaitable<history::V3DrawTimingSnapshot> { co_return timing; };
      return port;
    };
    return std::make_unique<scheduler::SchedulerModel>(std::move(options));
  }

  template <class T>
  std::shared_ptr<InstallOutcome<T>> spawn(asio::awaitable<T> operation) {
    auto outcome = std::make_shared<InstallOutcome<T>>();
    asio::co_spawn(
        kit::mainthread::executor(),
        [](asio::awaitable<T> operation, std::shared_ptr<InstallOutcome<T>> outcome) -> asio::awaitable<void> {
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
    if (!outcome->done) throw std::runtime_error("the operation did not end");
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
  }
  static asio::awaitable<bool> done(asio::awaitable<void> operation) {
    co_await std::move(operation);
    co_return true;
  }

  // Turns the main loop, moving the virtual clock along at the real pace (never ahead of it).
  bool drive(const std::function<bool()>& condition, std::chrono::milliseconds limit = test::kPatience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
      if (runUntil(condition, 40ms)) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) return false;
      clock.advance(std::chrono::duration_cast<kit::Clock::Duration>(now - last));
      last = now;
    }
  }
  // Turns the main loop with the clock standing still.
  bool hold(const std::function<bool()>& condition, std::chrono::milliseconds limit = test::kPatience) {
    return runUntil(condition, limit);
  }

  // "alice" with account A (revision 1, share "5"), its password in the model's vault; signed in to
  // the root (the node connected to the test hub, scheduling meant to run), the runtime installed.
  void signIn() {
    const auto model = root->scheduler();
    await(done(model->store()->addUser(config::V3LocalUserRecord::make({.userID = kInstallUser, .displayName = "alice"}))));
    auto record = config::V3LocalAccountRecord::make({.userID = kInstallUser,
                                                      .accountID = accountID,
                                                      .displayName = "A",
                                                      .platformIdentifier = "orvane28"});
    config::V3LocalAccountSettings settings;
    settings.loginURL = site.url("/Login");
    settings.loginAccount = member;
    settings.share = "5";
    record.settings = settings;
    record.platformCredentialReference = await(model->secrets()->stagePlatformPassword(password, kInstallUser, accountID));
    await(done(model->store()->addAccount(record)));

    await(done(root->login(kInstallUser.rawValue(), "", true, std::string("hub-token"))));
    ASSERT_EQ(model->accounts.get().size(), 1u);
    ASSERT_EQ(model->accounts.get()[0].revision, 1u);
    storeCapturedConfiguration();

    auto node = root->distributor;
    node->acceptsAssignedPlans = true;
    node->sessionBinding = distributor::DistributorSessionBinding{"alice", "hub-token"};
    node->registerBeforeHello = false;
    auto configuration = node->configuration.get();
    configuration.host = "127.0.0.1";
    configuration.port = testHub->port();
    configuration.group = "alice";
    configuration.node = kInstallNode;
    configuration.token = "";
    configuration.oddsCheck = "不进行核对";
    await(done(node->saveConfiguration(configuration, false, false)));
    // The user left scheduling running at the last sign-out.
    std::ofstream(*root->userRoot / "run-intent.json") << R"({"running":true})";

    await(done(root->installV3Runtime()));
    ASSERT_TRUE(root->v3Center);

    await(done(node->connect(false)));
    ASSERT_TRUE(drive([&] { return node->connected.get(); }));
    testHub->sendRoster({{"distributor", kInstallNode}});
  }

  void storeCapturedConfiguration() {
    const auto files = root->scheduler()->files();
    ASSERT_TRUE(files);
    capture::AccountCapturedAPIConfigurationSnapshot snapshot;
    snapshot.schema = std::string(capture::AccountCapturedAPIConfigurationSnapshot::schemaValue);
    snapshot.accountInstanceID = accountID.rawValue().upperString();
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
    const auto folder =
        platform::V3AccountConfigurationFiles::accountDirectory(files->root(), accountID.rawValue(), false);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (accountID.rawValue().upperString() + ".json")) << capture::document::encode(snapshot);
  }

  platform::V3AccountBrowserRuntime& runtime() { return *root->scheduler()->browsers().runtime; }
  std::string pageURL() {
    auto entry = runtime().entry(accountID.rawValue());
    return entry && entry->lastURL ? *entry->lastURL : "";
  }

  // Account A logs in through its page as the user does: the session port opens the login page, the
  // form is filled with the stored credentials and sent.
  void logInAccount() {
    runtime().suppressWindowPresentation();
    const auto record = root->scheduler()->accounts.get().at(0);
    auto configuration = config::V3AccountLoginConfiguration::make(record, std::nullopt);
    configuration.presentsWindow = true;
    await(runtime().sessionPort().login(configuration, kit::Uuid::random()));
    ASSERT_TRUE(drive([&] { return pageURL().find("/Login") != std::string::npos; }));
    auto entry = runtime().entry(accountID.rawValue());
    await(done(entry->browser->autofillCredentialsAfterExplicitStart()));
    await(entry->browser->callReadOnlyJavaScript(
        "setTimeout(() => document.querySelector('form').submit(), 50); return true;", kit::json::Value::object()));
    ASSERT_TRUE(drive([&] { return root->scheduler()->online.get().count(accountID.rawValue()) != 0; }))
        << pageURL();
  }

  std::vector<kit::json::Value> sent(const std::string& type) const {
    std::vector<kit::json::Value> out;
    for (const auto& line : testHub->linesOfType(type)) out.push_back(kit::json::parse(line));
    return out;
  }
  static std::string text(const kit::json::Value& value, const std::string& key) {
    const auto* found = value.find(key);
    return found && found->isString() ? found->asString() : std::string("(none)");
  }
  // The newest roster row of account A the hub received; none before one arrived.
  std::optional<kit::json::Value> rosterRow() const {
    const auto rosters = sent("accounts");
    for (auto roster = rosters.rbegin(); roster != rosters.rend(); ++roster) {
      const auto* data = roster->find("data");
      const auto* rows = data ? data->find("accounts") : nullptr;
      if (!rows || !rows->isArray()) continue;
      for (const auto& row : rows->asArray()) {
        if (text(row, "account_id") == accountID.rawValue().upperString()) return row;
      }
    }
    return std::nullopt;
  }
  bool rosterShowsOnline() const {
    const auto row = rosterRow();
    return row && text(*row, "state") == "online" && text(*row, "balance") == "500";
  }
  std::string nodeState() const {
    const auto& node = *root->distributor;
    std::string out = "\nnode: progress=" + node.progress.get() + " notice=" + node.notice.get() + "\n";
    for (const auto& cycle : node.cycles.get()) {
      out += "cycle " + cycle.planID + " " + cycle.period + " " + cycle.state + " " + cycle.note + "\n";
    }
    for (const auto& line : testHub->lines()) out += "hub< " + line.substr(0, 300) + "\n";
    return out;
  }
  std::string executorLog() const {
    std::ifstream in(*root->userRoot / "logs" / "executor.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  asio::thread_pool pool{2};
  test::TempDir temp;
  test::FakeBettingSite site{"localhost"};
  browser::testing::TrustedTestSites trusted{{&site}};
  kit::VirtualClock clock{kit::Instant{1766000000}};
  std::unique_ptr<test::LocalTestHub> testHub;
  std::shared_ptr<kit::SecretItemStore> nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::shared_ptr<ExecutorRoot> root;
  history::V3DrawTimingSnapshot timing;
  history::V3HistoryRuntimeSnapshot current;
  std::shared_ptr<kit::LatestValueStream<history::V3HistoryRuntimeSnapshot>> draws =
      std::make_shared<kit::LatestValueStream<history::V3HistoryRuntimeSnapshot>>();
  // A fresh account for each test: the pages keep one network session per account and process.
  const foundation::AccountID accountID{kit::Uuid::random()};
  const std::string member = "member01";
  const std::string password = "secret-pw";
};

TEST_F(ExecutorV3InstallGuiTest, AHubPlanForAnOnlineAccountIsSubmittedAndReceipted) {
  signIn();
  logInAccount();

  // The hub sees A online with its share of the quota.
  ASSERT_TRUE(drive([&] { return rosterShowsOnline(); })) << testHub->lines().size();
  const auto row = *rosterRow();
  EXPECT_EQ(text(row, "account_revision"), "1");
  EXPECT_EQ(text(row, "platform_quota"), "1000");
  EXPECT_EQ(text(row, "share"), "5");

  // The stored intent, restored by the installation, starts scheduling once the hub connection is up.
  ASSERT_TRUE(drive([&] { return root->distributor->running.get(); })) << executorLog();

  // The plan for the current period arrives before its draw; the draw appears while it waits.
  const auto entry = *strategy::StrategyPlayCatalog::entryByOddsKey("大");
  const std::string data = R"({"plan_id":"p-done","source":"hub_aggregate","strategy_id":"s-1","product":"orvane20",)"
                           R"("account_id":")" + accountID.rawValue().lowerString() +
                           R"(","account_revision":"1","items":[{"item_key":"大","play_id":")" +
                           entry.playID.rawValue() + R"(","amount":"10","odds":"1.98"}]})";
  testHub->sendEnvelope({"plan", "alice", "hub", "hub", 1, kInstallPeriod, data});
  // The handler reads the history and pauses; the clock moves 200 ms at a time, the draw shows in
  // the third pause.
  hold([] { return false; }, 400ms);
  for (int pause = 1; pause <= 3; ++pause) {
    if (pause == 3) {
      // Nothing was handed over while the draw was missing.
      EXPECT_TRUE(site.requestsTo("/PlaceBet/ConfirmBet").empty());
      EXPECT_TRUE(sent("plan_receipt").empty());
      history::V3HistoryRecord draw;
      draw.period = std::stoll(kInstallPeriodBefore);
      draw.openAt = clock.now().plus(-5);
      draw.ball1 = 1;
      draw.ball2 = 2;
      draw.ball3 = 3;
      current.latestRecord = draw;
      draws->publish(current);
    }
    clock.advance(200ms);
    hold([] { return false; }, 150ms);
  }

  // A's share reaches the site once, and the hub learns that the plan was submitted.
  ASSERT_TRUE(hold([&] { return !sent("plan_receipt").empty(); }, 20s)) << executorLog() << nodeState();
  const auto orders = site.requestsTo("/PlaceBet/ConfirmBet");
  ASSERT_EQ(orders.size(), 1u) << executorLog() << nodeState();
  EXPECT_EQ(site.memberOf(orders[0]), member);
  const auto receipt = sent("plan_receipt").back().at("data");
  EXPECT_EQ(text(receipt, "plan_id"), "p-done");
  EXPECT_EQ(text(receipt, "state"), "submitted");
  EXPECT_EQ(text(receipt, "accounts_ok"), "1");
  EXPECT_EQ(text(receipt, "accounts_total"), "1");
}

TEST_F(ExecutorV3InstallGuiTest, AManualRefreshReadsTheAccountsPageAndRepublishesTheRoster) {
  signIn();
  logInAccount();
  ASSERT_TRUE(drive([&] { return rosterShowsOnline(); }));

  // The member's balance changes on the site; the refresh reads it through the page.
  site.withMemberPlatform([](auto& platform) { platform.balance = "800"; });
  const auto before = sent("accounts").size();
  await(done(root->refreshAccountFacts(root->scheduler()->accounts.get().at(0))));
  EXPECT_NE(executorLog().find("diag 手动刷新额度 A：成功"), std::string::npos) << executorLog();
  ASSERT_TRUE(drive([&] {
    const auto row = rosterRow();
    return sent("accounts").size() > before && row && text(*row, "balance") == "400";
  }));
}

}  // namespace
}  // namespace orv::executor
