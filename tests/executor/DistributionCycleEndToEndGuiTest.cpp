// One period of distribution as the user meets it: two accounts logged in through real WebKit pages
// on the fake betting site, a real facts hub, ledger and scheduler under the distribution center,
// draws fed through a scripted history stream and the hub plans of the period received after the
// draw of the period before. Each account's order reaches the site once before the seal; the site
// answers one account exactly and names another period to the other.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fstream>
#include <regex>

#include "browser/WebKitTestSupport.h"
#include "capture/AccountCapturedAPIConfigurationSnapshot.h"
#include "capture/AccountCapturedInformation.h"
#include "config/StoreTestSupport.h"
#include "executor/V3AccountFactsHub.h"
#include "executor/V3DistributionCenter.h"
#include "kit/LatestValueStream.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "strategy/StrategyPlayCatalog.h"
#include "support/FakeBettingSite.h"
#include "support/MainLoopTasks.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using browser::testing::runUntil;
using distribution::LedgerAttemptState;
using distribution::LedgerCommandState;
using Mode = test::FakeBettingSite::ConfirmBetMode;

const foundation::UserID kEndToEndUser{*kit::Uuid::parse("21111111-2222-4333-8444-555555555555")};
constexpr const char* kPeriodBefore = "3281233";
constexpr const char* kPeriod = "3281234";
constexpr const char* kNotAllSubmitted = "部分或全部明细未提交成功（失败、放弃或结果待确认）";

template <class T>
using EndToEndOutcome = test::MainOutcome<T>;

// One account of the test: its record, its member on the site and its name in the center.
struct EndToEndAccount {
  kit::Uuid id;
  std::string member;
  std::string password;
  std::string name;
};

class DistributionCycleEndToEndGuiTest : public ::testing::Test {
 protected:
  DistributionCycleEndToEndGuiTest() {
    browser::testing::initializeGtkOnce();
    test::FakeBettingSite::MemberPlatform platform;
    platform.member = a.member;
    platform.password = a.password;
    platform.otherMembers = {{b.member, b.password}};
    platform.plays = capture::AccountCapturedInformationValidation::expectedPlays();
    site.serveMemberPlatform(platform);
    site.setConfirmBet(Mode::exact, kPeriod);
    site.setMemberConfirmBet(b.member, Mode::wrongInstallment);
    config::V3LocalConfigurationStore::Options options;
    options.applicationSupportRoot = root.path() / "support";
    options.blockingPool = pool.get_executor();
    store = std::make_shared<config::V3LocalConfigurationStore>(pool.get_executor(), std::move(options));
    files = std::make_shared<platform::V3AccountConfigurationFiles>(pool.get_executor(), root.path() / "user",
                                                                    [] { return true; });
    V3DistributionCenter::setLogSink([this](std::string_view line) { logs.emplace_back(line); });
  }

  ~DistributionCycleEndToEndGuiTest() override {
    if (center) stopCenter();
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
    V3DistributionCenter::setLogSink(nullptr);
  }

  template <class T>
  std::shared_ptr<EndToEndOutcome<T>> spawn(asio::awaitable<T> operation) {
    return test::spawnOnMain(std::move(operation));
  }
  template <class T>
  T await(asio::awaitable<T> operation, bool moveClock = true) {
    auto outcome = spawn(std::move(operation));
    EXPECT_TRUE(moveClock ? drive([&] { return outcome->done; }) : hold([&] { return outcome->done; }));
    return test::takeOutcome(*outcome);
  }
  static asio::awaitable<bool> done(asio::awaitable<void> operation) { return test::finished(std::move(operation)); }

  // Turns the main loop, moving the virtual clock along at the real pace (never ahead of it): logins
  // and the pages' reads take real time, and the runtime's own limits must not run out before them.
  bool drive(const std::function<bool()>& condition, std::chrono::milliseconds limit = test::kPatience) {
    return test::driveWithClock(clock, condition, limit);
  }
  // Turns the main loop with the clock standing still: what the distribution does between the plan
  // and the receipts takes no time of the period, however long the machine takes for the pages.
  bool hold(const std::function<bool()>& condition) { return runUntil(condition, test::kPatience); }

  // Asks `check` again every 50 ms, turning the main loop in between, until it answers true. The
  // pause matters: a check started the moment the last one ends keeps the main loop's default-priority
  // work queue ready without end, and WebKit's own run-loop sources (the replies of the pages' scripts
  // among them) have a lower priority and would never run.
  bool until(const std::function<asio::awaitable<bool>()>& check, bool moveClock) {
    std::shared_ptr<EndToEndOutcome<bool>> pending;
    auto next = std::chrono::steady_clock::now();
    const auto met = [&] {
      if (pending && pending->done && pending->value && *pending->value) return true;
      if ((pending && !pending->done) || std::chrono::steady_clock::now() < next) return false;
      next = std::chrono::steady_clock::now() + 50ms;
      pending = spawn(check());
      return false;
    };
    return moveClock ? drive(met) : hold(met);
  }

  // The account as stored, with its password in the vault and a captured configuration of the site.
  void storeAccount(const EndToEndAccount& account) {
    auto record = config::V3LocalAccountRecord::make({.userID = kEndToEndUser,
                                                      .accountID = foundation::AccountID(account.id),
                                                      .displayName = account.name,
                                                      .platformIdentifier = "orvane28"});
    config::V3LocalAccountSettings settings;
    settings.loginURL = site.url("/Login");
    settings.loginAccount = account.member;
    record.settings = settings;
    record.platformCredentialReference =
        await(vault->stagePlatformPassword(account.password, kEndToEndUser, foundation::AccountID(account.id)));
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

  // The account runtime; each session that comes online is handed to the facts hub with the page's
  // own full read.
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
    runtime->authorize(kEndToEndUser, files, [] { return true; });
    std::weak_ptr<V3AccountFactsHub> weakHub = hub;
    runtime->observeSessions(
        kEndToEndUser,
        {[this, weakHub](foundation::AccountSessionIdentity identity) -> asio::awaitable<void> {
           online.insert(identity.accountID);
           auto facts = weakHub.lock();
           if (!facts) co_return;
           (void)co_await facts->accountOnline(identity, false, pageFactsReader(identity.accountID));
         },
         [weakHub](foundation::AccountSessionIdentity identity,
                   platform::V3AccountBrowserRuntime::AccountConnectionState) -> asio::awaitable<void> {
           if (auto facts = weakHub.lock()) {
             co_await facts->accountOffline(identity, distribution::AccountConnectionState::disconnected);
           }
         }});
  }

  // The account's facts as its page reads them from the site, the hub's reader at login.
  V3AccountFactsReader pageFactsReader(foundation::AccountID id) {
    auto* rt = runtime.get();
    return [rt, id] { return rt->readPlatformFacts(kEndToEndUser, id.rawValue()); };
  }

  // The account's facts as the period refresh before the split reads them: the page's period read,
  // with the odds of the center's odds settings filled in, as the program's assembly wires it.
  V3AccountFactsReader periodFactsReader(foundation::AccountID id) {
    auto* rt = runtime.get();
    return [this, rt, id]() -> asio::awaitable<foundation::AccountPlatformFacts> {
      auto facts = co_await rt->readPeriodFacts(kEndToEndUser, id.rawValue());
      const std::shared_ptr<V3DistributionCenter> owner = center;
      if (!owner) co_return facts;
      co_return co_await owner->decorate(std::move(facts));
    };
  }

  std::string pageURL(const EndToEndAccount& account) const {
    auto entry = runtime->entry(account.id);
    return entry && entry->lastURL ? *entry->lastURL : "";
  }

  // Logs in through the session port, then fills and sends the platform's form as the user does.
  void signIn(const EndToEndAccount& account) {
    auto record = *await(store->account(kEndToEndUser, foundation::AccountID(account.id)));
    auto configuration = config::V3AccountLoginConfiguration::make(record, std::nullopt);
    configuration.presentsWindow = true;
    await(runtime->sessionPort().login(configuration, kit::Uuid::random()));
    ASSERT_TRUE(drive([&] { return pageURL(account).find("/Login") != std::string::npos; }));
    auto entry = runtime->entry(account.id);
    await(done(entry->browser->autofillCredentialsAfterExplicitStart()));
    await(entry->browser->callReadOnlyJavaScript(
        "setTimeout(() => document.querySelector('form').submit(), 50); return true;", kit::json::Value::object()));
  }

  // Whether the hub shows facts of both accounts, each read from its own member's page.
  asio::awaitable<bool> bothHaveDisplayFacts() {
    for (const auto* account : {&a, &b}) {
      const auto facts = co_await hub->displayFacts(foundation::AccountID(account->id));
      if (!facts || facts->memberAccount != account->member) co_return false;
    }
    co_return true;
  }

  V3DistributionCenter::Arguments centerArguments() {
    auto ports = V3DistributionCenterPorts::disconnected();
    ports.accountsProvider = [this]() -> asio::awaitable<std::vector<V3AccountInfoSnapshot>> {
      std::vector<V3AccountInfoSnapshot> rows;
      for (const auto* account : {&a, &b}) {
        V3AccountInfoSnapshot row;
        row.id = account->id;
        row.name = account->name;
        row.share = "1";
        row.loginAccount = account->member;
        rows.push_back(std::move(row));
      }
      co_return rows;
    };
    ports.sessionReader = [this](foundation::AccountID id) { return periodFactsReader(id); };
    auto* rt = runtime.get();
    ports.sealInfo = [this]() -> asio::awaitable<V3SealInfo> { co_return seal; };
    ports.currentMarketPeriod = [this]() -> asio::awaitable<std::optional<std::string>> { co_return marketPeriod; };
    ports.platformSubmitter = [this, rt](foundation::AccountID id, platform::V3PlatformSubmissionRequest request,
                                         V3DistributionCenterPorts::BoundaryCallback arm,
                                         V3DistributionCenterPorts::BoundaryCallback started) {
      sent.push_back({id, request.timeoutMilliseconds, clock.now()});
      return rt->submitExecution(kEndToEndUser, id.rawValue(), std::move(request), std::move(arm), std::move(started));
    };
    auto history = history::V3HistoryRuntimeConnection::disconnected();
    history.snapshots = [draws = draws] { return history::V3HistorySnapshotStream::over(draws); };
    history.currentSnapshot = [this]() -> asio::awaitable<history::V3HistoryRuntimeSnapshot> { co_return current; };
    auto odds = V3OddsSettingsConnection::disconnected();
    odds.isConnected = true;
    odds.snapshot = []() -> asio::awaitable<V3OddsSettingsSnapshot> { co_return V3OddsSettingsSnapshot::defaults(); };
    return V3DistributionCenter::Arguments{kEndToEndUser,
                                           root.path() / "Global" / "Distribution" / "ledger.sqlite",
                                           hub->port(),
                                           std::move(history),
                                           std::move(odds),
                                           settings,
                                           root.path() / "reports",
                                           std::move(ports),
                                           V3OddsCheckPromptPort::disconnected()};
  }

  // A center as the runtime assembly starts one, in the assigned-plans mode; then the user starts the
  // run.
  void startCenter() {
    center = V3DistributionCenter::create(kit::mainthread::executor(), clock, kit::FileSystem::real(), centerArguments());
    center->useAssignedPlans();
    await(done(center->start()), false);
    await(done(center->scheduler()->start()), false);
  }
  void stopCenter() {
    await(done(center->stop()), false);
    center.reset();
    runUntil([] { return false; }, 100ms);
  }

  // Publishes the draw of `period`, opened at `openAt`, and lets the draw task hand it over.
  void feedDraw(const char* period, kit::Instant openAt) {
    history::V3HistoryRecord record;
    record.period = std::stoll(period);
    record.openAt = openAt;
    current.latestRecord = record;
    draws->publish(current);
    runUntil([] { return false; }, 200ms);
  }

  strategy::StrategyPlan plan(std::uint8_t instance, std::vector<std::pair<const char*, const char*>> bets) {
    std::array<std::uint8_t, 16> bytes{};
    bytes.fill(instance);
    bytes[6] = 0x40 | (instance & 0x0F);
    bytes[8] = 0x80 | (instance & 0x3F);
    strategy::StrategyPlan p{foundation::StrategyID(kit::Uuid::random()),
                             foundation::StrategyInstanceID(kit::Uuid(bytes)),
                             *foundation::PeriodID::make(kPeriod),
                             {}};
    for (const auto& [key, amount] : bets) {
      const auto entry = *strategy::StrategyPlayCatalog::entryByOddsKey(key);
      p.entries.push_back({key, *foundation::ProductID::make("orvane20"), entry.playID,
                           foundation::DecimalAmount(*kit::Decimal::parse(amount)), {}});
    }
    return p;
  }

  std::vector<std::string> logsWith(const std::string& piece) const {
    std::vector<std::string> found;
    for (const auto& line : logs)
      if (line.find(piece) != std::string::npos) found.push_back(line);
    return found;
  }
  std::string fileText(const std::string& name) const {
    std::ifstream in(root.path() / "reports" / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  struct SentOrder {
    foundation::AccountID account;
    int timeoutMilliseconds = 0;
    kit::Instant at;
  };

  asio::thread_pool pool{2};
  test::TempDir root;
  test::FakeBettingSite site{"localhost"};
  browser::testing::TrustedTestSites trusted{{&site}};
  kit::VirtualClock clock{kit::Instant{1765000000}};
  std::shared_ptr<config::V3LocalConfigurationStore> store;
  std::shared_ptr<test::config::VaultDouble> vault = std::make_shared<test::config::VaultDouble>();
  std::shared_ptr<platform::V3AccountConfigurationFiles> files;
  std::shared_ptr<V3AccountFactsHub> hub = V3AccountFactsHub::create(kit::mainthread::executor(), kEndToEndUser, clock);
  std::unique_ptr<platform::V3AccountBrowserRuntime> runtime;
  std::shared_ptr<V3DistributionSettingsStore> settings =
      std::make_shared<V3DistributionSettingsStore>(kit::mainthread::executor(), root.path() / "Users");
  std::shared_ptr<V3DistributionCenter> center;

  const EndToEndAccount a{*kit::Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82CA001"), "member01", "secret-pw", "甲"};
  const EndToEndAccount b{*kit::Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82CB002"), "member02", "other-pw", "乙"};

  V3SealInfo seal{std::nullopt, 60, "正常"};
  std::optional<std::string> marketPeriod;
  std::shared_ptr<kit::LatestValueStream<history::V3HistoryRuntimeSnapshot>> draws =
      std::make_shared<kit::LatestValueStream<history::V3HistoryRuntimeSnapshot>>();
  history::V3HistoryRuntimeSnapshot current;
  std::vector<SentOrder> sent;
  std::set<foundation::AccountID> online;
  std::vector<std::string> logs;
};

TEST_F(DistributionCycleEndToEndGuiTest, ThePlansOfAPeriodAreFrozenWrittenOnceBeforeTheSealAndClassified) {
  // The user, both accounts and the odds check switched off in the user's distribution settings.
  await(done(store->addUser(config::V3LocalUserRecord::make({.userID = kEndToEndUser, .displayName = "用户"}))));
  storeAccount(a);
  storeAccount(b);
  {
    DistributionSettingsValues values;
    values.oddsCheckText = "不进行核对";
    const auto file = settings->url(kEndToEndUser.rawValue());
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << encodeDistributionSettingsDocument(kEndToEndUser.rawValue(), values);
  }

  // Both accounts log in through their pages and the hub reads their facts.
  startRuntime();
  signIn(a);
  signIn(b);
  ASSERT_TRUE(drive([&] { return online.size() >= 2; })) << pageURL(a) << " " << pageURL(b);
  ASSERT_TRUE(until([this] { return bothHaveDisplayFacts(); }, true));

  startCenter();

  // The draw of the period before; the period on sale opens 75 s later, betting closes 60 s before.
  const auto drawnAt = clock.now().plus(-5);
  feedDraw(kPeriodBefore, drawnAt);
  seal = V3SealInfo{clock.now().plus(75), 60, "正常"};
  marketPeriod = kPeriod;
  const strategy::DrawFact draw{*foundation::PeriodID::make(kPeriodBefore), drawnAt, {1, 2, 3}};

  // The hub plans of the period, one for each account, arrive one after the other.
  auto forA = spawn(center->receiveRemotePlan(plan(0x11, {{"大", "10"}, {"小", "5"}}), draw, "中转站计划", false,
                                              foundation::AccountID(a.id)));
  auto forB = spawn(center->receiveRemotePlan(plan(0x22, {{"大", "8"}}), draw, "中转站计划", false,
                                              foundation::AccountID(b.id)));
  ASSERT_TRUE(hold([&] { return forA->done && forB->done; }));
  ASSERT_FALSE(forA->error);
  ASSERT_FALSE(forB->error);
  ASSERT_TRUE(*forA->value) << ::testing::PrintToString(logs);
  ASSERT_TRUE(*forB->value) << ::testing::PrintToString(logs);
  const auto cycleA = **forA->value;
  const auto cycleB = **forB->value;

  const auto summaryA = await(center->planReceiptSummary(cycleA), false);
  const auto summaryB = await(center->planReceiptSummary(cycleB), false);
  EXPECT_EQ(summaryA, (V3DistributionCenter::PlanReceiptSummary{2, 2, ""}));
  EXPECT_EQ(summaryB, (V3DistributionCenter::PlanReceiptSummary{0, 1, kNotAllSubmitted}));
  EXPECT_EQ(await(center->progressText(), false), "分销完成");
  EXPECT_EQ(logsWith(std::string(kPeriod) + " 期进入提交 at=").size(), 2u) << ::testing::PrintToString(logs);
  for (const auto& line : logsWith(" 期进入提交 at=")) {
    EXPECT_TRUE(std::regex_match(line, std::regex(std::string(kPeriod) +
                                                  " 期进入提交 at=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "
                                                  "sinceDraw=\\d+\\.\\d{3}s")))
        << line;
  }

  // One order for each account reached the site, each under its attempt's token, each with the time
  // left before the seal less one second.
  const auto orders = site.requestsTo("/PlaceBet/ConfirmBet");
  ASSERT_EQ(orders.size(), 2u);
  std::map<std::string, test::ReceivedRequest> byMember;
  for (const auto& order : orders) {
    EXPECT_EQ(order.method, "POST");
    byMember.emplace(site.memberOf(order), order);
  }
  ASSERT_EQ(byMember.size(), 2u);
  ASSERT_TRUE(byMember.contains(a.member) && byMember.contains(b.member));
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& order : sent) {
    EXPECT_GE(order.timeoutMilliseconds, 13000);
    EXPECT_LE(order.timeoutMilliseconds, 14000);
    EXPECT_LT(order.at, seal.scheduledOpenAt->plus(-static_cast<double>(seal.sealSeconds)));
  }

  auto ledger = center->ledger();
  for (const auto& cycle : {cycleA, cycleB}) {
    EXPECT_EQ(await(ledger->cycleFact(cycle), false).state, distribution::LedgerCycleState::frozen);
  }
  for (const auto& cycle : {cycleA, cycleB}) {
    EXPECT_EQ(await(ledger->cycleFact(cycle), false).state, distribution::LedgerCycleState::frozen);
  }
  const auto attemptOf = [&](const distribution::DistributionCycleID& cycle) {
    const auto attempts = await(ledger->attemptFacts(cycle), false);
    EXPECT_EQ(attempts.size(), 1u);
    return attempts.at(0);
  };
  const auto attemptA = attemptOf(cycleA);
  const auto attemptB = attemptOf(cycleB);
  EXPECT_EQ(attemptA.accountID, foundation::AccountID(a.id));
  EXPECT_EQ(attemptB.accountID, foundation::AccountID(b.id));
  EXPECT_EQ(attemptA.state, LedgerAttemptState::receiptSuccess);
  EXPECT_EQ(attemptB.state, LedgerAttemptState::pendingManual);
  EXPECT_EQ(test::FakeBettingSite::queryValue(byMember.at(a.member).target, "_oa2t"),
            "s-" + attemptA.attemptID.rawValue().lowerString());
  EXPECT_EQ(test::FakeBettingSite::queryValue(byMember.at(b.member).target, "_oa2t"),
            "s-" + attemptB.attemptID.rawValue().lowerString());
  EXPECT_FALSE(await(ledger->accountFact(foundation::AccountID(a.id)), false).assistancePaused);
  EXPECT_TRUE(await(ledger->accountFact(foundation::AccountID(b.id)), false).assistancePaused);

  // The period's records hold both accounts' cycles: the split of each plan, and each account's
  // submission with its outcome. (An assigned cell has no weights, so the split names no account.)
  const auto distributionFile = fileText(std::string("分销-") + kPeriod + ".txt");
  for (const char* cell : {"【大】策略金额 10.00", "【小】策略金额 5.00", "【大】策略金额 8.00"}) {
    EXPECT_NE(distributionFile.find(cell), std::string::npos) << distributionFile;
  }
  const auto submissionFile = fileText(std::string("提交-") + kPeriod + ".txt");
  EXPECT_NE(submissionFile.find("【甲】回执成功"), std::string::npos) << submissionFile;
  EXPECT_NE(submissionFile.find("【乙】待人工确认"), std::string::npos) << submissionFile;

  // The draw of the period closes it.
  auto scheduler = center->scheduler();
  EXPECT_EQ(await(scheduler->runtimeSnapshot(), false).targetPeriod, foundation::PeriodID::make(kPeriod));
  feedDraw(kPeriod, seal.scheduledOpenAt->plus(1));
  EXPECT_TRUE(until([scheduler]() -> asio::awaitable<bool> { co_return !(co_await scheduler->runtimeSnapshot()).targetPeriod; },
                    false));

  // A restarted center sends nothing more and shows both accounts in management.
  stopCenter();
  startCenter();
  drive([] { return false; }, 3s);
  EXPECT_EQ(site.requestsTo("/PlaceBet/ConfirmBet").size(), 2u);
  const auto management = await(center->managementPresentation(), false);
  std::set<std::string> shown;
  for (const auto& section : management.accounts) shown.insert(section.accountName);
  EXPECT_EQ(shown, (std::set<std::string>{a.name, b.name}));
}

}  // namespace
}  // namespace orv::executor
