// What the main window is shown of the root and what it sends back: the account cards, the display
// snapshot, the display connection's feed, the command routing and the refresh of a quota by hand. On a
// temporary data root with a real executor root, scheduler model (its page seam scripted, no WebKit),
// configuration store and account facts hub, on a virtual clock.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "distribution/AccountFactsFixtures.h"
#include "distribution/AccountStateSnapshotStore.h"
#include "executor/DistributionSettingsStore.h"
#include "executor/ExecutorDistributionControl.h"
#include "executor/ExecutorPresentation.h"
#include "executor/ExecutorRoot.h"
#include "executor/ExecutorRootTestOptions.h"
#include "executor/V3AccountFactsHub.h"
#include "executor/V3EditableSettings.h"
#include "executor/V3DistributionCenter.h"
#include "executor/V3StartupGate.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/SettingsStore.h"
#include "scheduler/SchedulerModelAccountEditsFixture.h"
#include "strategy/StrategyPlayCatalog.h"
#include "strategy/V3OddsDefaults.h"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using config::V3LocalAccountRecord;
using foundation::AccountID;
using scheduler::SchedulerError;
using scheduler::smodeltest::kSmodelA;
using scheduler::smodeltest::kSmodelB;
using scheduler::smodeltest::kSmodelUser;
namespace przff = distribution::facts_fixtures;

const AccountID kPrzC(*kit::Uuid::parse("CCCCCCCC-0000-4000-8000-0000000000C3"));
const kit::Uuid kPrzProxy = *kit::Uuid::parse("EEEEEEEE-0000-4000-8000-0000000000E5");
constexpr const char* kPrzDash = "\u2014";
constexpr const char* kPrzUnavailable = "账号尚未登录或配置不可用。";

kit::Decimal przDecimal(const char* text) { return kit::Decimal::fromText(text); }

template <class To, class From>
To recodedPrz(const From& value) {
  return kit::json::decode<To>(kit::json::encode(value));
}

// Facts the facts hub accepts as display facts: both products with every catalog play.
foundation::AccountPlatformFacts przFacts(const char* quota, std::optional<const char*> profit = std::nullopt,
                                          std::optional<std::string> market = std::nullopt) {
  foundation::AccountPlatformFacts facts{"m01", "credit", przff::amount(quota), przff::amount("12.50"), {},
                                         przff::kStart, std::nullopt, std::move(market)};
  if (profit) facts.todayProfit = przff::amount(*profit);
  for (const char* productName : {"orvane20", "orvane_disk"}) {
    foundation::AccountProductFacts product{przff::product(productName), przff::amount("50000"), {}};
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
      product.plays.push_back(foundation::AccountPlayFacts{entry.playID, przff::amount("5"), przff::amount("2000"),
                                                           przff::amount("9.8"), std::nullopt});
    }
    facts.products.emplace(product.productID, std::move(product));
  }
  return facts;
}

config::V3LocalAccountSettings przSettings(std::string share, bool shown = true) {
  config::V3LocalAccountSettings settings;
  settings.share = std::move(share);
  settings.showInSidebar = shown;
  return settings;
}

TEST(ExecutorPresentationValuesTest, NumbersSharesAndProxyChecks) {
  const std::vector<std::pair<const char*, const char*>> numbers = {
      {"1000", "1000"}, {"249.75", "249.75"}, {"-12.5", "-12.5"}, {"0", "0"},
      {"-12.50", "-12.5"}, {"1.000", "1"}, {"0.00", "0"}, {"1E3", "1000"}, {"0.0015", "0.0015"}};
  for (const auto& [in, out] : numbers) EXPECT_EQ(ExecutorRoot::number(przDecimal(in)), out) << in;

  EXPECT_EQ(ExecutorRoot::cardVisualState(false, true), AccountCardVisualState::online);
  EXPECT_EQ(ExecutorRoot::cardVisualState(true, true), AccountCardVisualState::online);
  EXPECT_EQ(ExecutorRoot::cardVisualState(false, false), AccountCardVisualState::loggedOut);
  EXPECT_EQ(ExecutorRoot::cardVisualState(true, false), AccountCardVisualState::loggedOut);

  EXPECT_EQ(accountShareFactor("7.5"), przDecimal("7.5"));
  EXPECT_EQ(accountShareFactor("10"), przDecimal("10"));
  for (const char* bad : {"abc", "", " 5", "5 ", "-5", "+5", "1e1", ".5", "5.", "5,5", "0x5"}) {
    EXPECT_FALSE(accountShareFactor(bad)) << bad;
  }

  using namespace account_card_proxy;
  const std::vector<std::pair<std::optional<std::string>, AccountCardProxyStatus>> checks = {
      {"85ms", Connected{85}},   {"-5ms", Connected{-5}},    {"abcms", Connected{0}},
      {" 85ms", Connected{0}},   {"ms", Connected{0}},       {"99999999999999999999ms", Connected{0}},
      {"连接失败", Failed{"连接失败"}}, {"85 ms!", Failed{"85 ms!"}}, {std::nullopt, NotChecked{}}};
  for (const auto& [text, status] : checks) EXPECT_EQ(proxyCheckStatus(text), status) << text.value_or("(none)");
}

// The feed alone: every open stream gets what is published, newest first, and `last` is kept.
TEST(ExecutorPresentationValuesTest, FeedPublishesToEveryOpenStream) {
  ExecutorImmediateDisplayFeed feed;
  auto one = std::make_shared<ExecutorImmediateDisplayFeed::Stream>();
  auto two = std::make_shared<ExecutorImmediateDisplayFeed::Stream>();
  auto subOne = one->subscribe();
  auto subTwo = two->subscribe();
  feed.continuations[kit::Uuid::random()] = one;
  feed.continuations[kit::Uuid::random()] = two;
  HomepageDisplaySnapshot snapshot;
  snapshot.homepage.distribution.statusText = "first";
  feed.publish(snapshot);
  snapshot.homepage.distribution.statusText = "second";
  feed.publish(snapshot);
  EXPECT_EQ(feed.last, snapshot);
  // A reader that is behind skips to the newest snapshot: nothing piles up.
  EXPECT_EQ(subOne.tryNext(), snapshot);
  EXPECT_EQ(subTwo.tryNext(), snapshot);
  EXPECT_FALSE(subOne.tryNext());
  EXPECT_EQ(feed.revision, 0);
}

class ExecutorPresentationTest : public scheduler::smodeltest::SaccountsFixture {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    root = ExecutorRoot::create(roottest::rootTestOptions(
        temp.path() / "support", io.get_executor(), clock,
        [this](const std::filesystem::path& dataRoot) { return makeModel(dataRoot); }, nodeSecrets));
    run(sched()->store()->addUser(config::V3LocalUserRecord::make({kSmodelUser, "alice"})));
  }
  void TearDown() override {
    if (root) root->v3Hub.reset();
    factsHub.reset();
    if (root && root->distributor) run(root->distributor->shutdown());
    root.reset();
    settle();
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
  }

  const std::shared_ptr<scheduler::SchedulerModel>& sched() const { return root->scheduler(); }
  void login() { run(root->login(kSmodelUser.rawValue(), "", true, std::string("hub-token"))); }

  V3LocalAccountRecord account(const AccountID& id, std::string name, bool disabled = false,
                               std::optional<config::V3LocalAccountSettings> settings = std::nullopt,
                               std::optional<kit::Uuid> proxyID = std::nullopt) {
    auto record = V3LocalAccountRecord::make(V3LocalAccountRecord{kSmodelUser, id, std::move(name), "orvane28", disabled,
                                                                  config::V3ConfiguredAccountLifecycle::active, proxyID,
                                                                  std::nullopt, 1, std::nullopt, std::move(settings)});
    run(sched()->store()->addAccount(record));
    probe.scripted[id.rawValue()] = {scheduler::smodeltest::Outcome{scheduler::smodeltest::Outcome::Kind::skipped, {}}};
    if (sched()->userID.get()) run(sched()->refreshAccounts());
    return record;
  }

  // The real facts hub of the signed-in user, installed as the runtime assembly does.
  void installFactsHub() {
    factsHub = V3AccountFactsHub::create(io.get_executor(), kSmodelUser, clock);
    ExecutorRoot::FactsHub installed;
    installed.port = factsHub->port();
    std::weak_ptr<V3AccountFactsHub> weak = factsHub;
    installed.displayFacts = [weak](AccountID id) -> asio::awaitable<std::optional<foundation::AccountPlatformFacts>> {
      auto hub = weak.lock();
      if (!hub) co_return std::nullopt;
      co_return co_await hub->displayFacts(id);
    };
    installed.factsStatusText = [weak](AccountID id) -> asio::awaitable<std::optional<std::string>> {
      auto hub = weak.lock();
      if (!hub) co_return std::nullopt;
      co_return co_await hub->factsStatusText(id);
    };
    root->v3Hub = std::move(installed);
  }
  // The account's session online in the model and in the facts hub, with display facts read once.
  void online(const AccountID& id, foundation::AccountPlatformFacts facts) {
    const auto who = identity(id, ++generation);
    browsers.facts.insert_or_assign(id.rawValue(), facts);
    sched()->online.modify([&](auto& set) { set.insert(id.rawValue()); });
    if (!factsHub) return;
    auto reader = [facts]() -> asio::awaitable<foundation::AccountPlatformFacts> { co_return facts; };
    run(factsHub->accountOnline(who, true, reader));
  }

  std::string executorLog() const {
    std::ifstream in(*root->userRoot / "logs" / "executor.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  template <class T>
  std::string messageOf(asio::awaitable<T> op) {
    try {
      run(std::move(op));
    } catch (const kit::Error& e) {
      return e.message();
    }
    return "(none)";
  }
  bool refused(HomepageUICommand command) {
    try {
      run(root->command(std::move(command)));
    } catch (const HomepageDisplayConnectionError&) {
      return true;
    }
    return false;
  }

  std::shared_ptr<kit::SecretItemStore> nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::shared_ptr<ExecutorRoot> root;
  std::shared_ptr<V3AccountFactsHub> factsHub;
  std::uint64_t generation = 0;
};

// ---- Account cards ----

TEST_F(ExecutorPresentationTest, CardAmountsAreExactShareOfThePlatformAmounts) {
  login();
  const auto& model = *sched();
  AccountCardInputs inputs;
  inputs.facts.insert_or_assign(kSmodelA.rawValue(), przFacts("1000", "-25", "B"));
  auto half = V3LocalAccountRecord{kSmodelUser, kSmodelA, "甲号", "orvane28", false,
                                   config::V3ConfiguredAccountLifecycle::active, std::nullopt, std::nullopt, 1,
                                   std::nullopt, przSettings("5")};
  auto card = accountCard(half, model, inputs);
  EXPECT_EQ(card.id, kSmodelA);
  EXPECT_EQ(card.displayName, "甲号");
  EXPECT_EQ(card.marketMark, "B");
  EXPECT_EQ(card.shareText, "5");
  EXPECT_EQ(std::vector<std::string>({card.platformQuotaText, card.actualQuotaText, card.platformProfitText,
                                      card.actualProfitText, card.unsettledText}),
            std::vector<std::string>({"1000", "500", "-25", "-12.5", "12.5"}));

  inputs.facts.insert_or_assign(kSmodelA.rawValue(), przFacts("333"));
  auto share = half;
  share.settings = przSettings("7.5");
  card = accountCard(share, model, inputs);
  EXPECT_EQ(card.actualQuotaText, "249.75");
  EXPECT_EQ(card.platformProfitText + card.actualProfitText, std::string(kPrzDash) + kPrzDash);
  EXPECT_EQ(card.marketMark, kPrzDash);

  // A share that is not a number is shown as stored and counts as the whole amount; so does no settings.
  share.settings = przSettings("abc");
  card = accountCard(share, model, inputs);
  EXPECT_EQ(card.shareText, "abc");
  EXPECT_EQ(card.actualQuotaText, "333");
  share.settings.reset();
  card = accountCard(share, model, inputs);
  EXPECT_EQ(card.shareText, "10");
  EXPECT_EQ(card.actualQuotaText, "333");

  // No facts: every amount and the market are a dash.
  card = accountCard(half, model, AccountCardInputs{});
  for (const auto& text : {card.marketMark, card.platformQuotaText, card.actualQuotaText, card.platformProfitText,
                           card.actualProfitText, card.unsettledText}) {
    EXPECT_EQ(text, kPrzDash);
  }
  EXPECT_EQ(card.shareText, "5");
  EXPECT_FALSE(card.hasSyncFailure);
}

TEST_F(ExecutorPresentationTest, CardStateGroupMissedDistributionAndProxy) {
  login();
  auto& model = *sched();
  auto record = V3LocalAccountRecord{kSmodelUser, kSmodelA, "甲号", "orvane28", true,
                                     config::V3ConfiguredAccountLifecycle::active, std::nullopt, std::nullopt, 1,
                                     std::nullopt, std::nullopt};
  AccountCardInputs inputs;
  inputs.statusTexts[kSmodelA.rawValue()] = "取数中…";
  model.restoreFailed.modify([](auto& set) { set.insert(kSmodelA.rawValue()); });
  model.preferences.modify([](auto& preferences) { preferences.assignments.erase(kSmodelA.rawValue().upperString()); });

  // Offline, restore failed, no group.
  auto card = accountCard(record, model, inputs);
  EXPECT_EQ(card.statusText, "未分组 · 恢复失败，点登录");
  EXPECT_EQ(card.visualState, AccountCardVisualState::loggedOut);
  EXPECT_FALSE(card.isUserEnabled);
  EXPECT_FALSE(card.requiresManualAssistance);

  // Online (its restore mark still set) and disabled, in a group: the facts status, never the restore text.
  model.online.modify([](auto& set) { set.insert(kSmodelA.rawValue()); });
  model.preferences.modify([](auto& preferences) {
    scheduler::SchedulerAssignment assignment;
    assignment.group = "alice";
    preferences.assignments[kSmodelA.rawValue().upperString()] = assignment;
  });
  card = accountCard(record, model, inputs);
  EXPECT_EQ(card.statusText, "alice · 取数中…");
  EXPECT_EQ(card.visualState, AccountCardVisualState::online);
  EXPECT_FALSE(card.isUserEnabled);
  inputs.statusTexts.clear();
  EXPECT_EQ(accountCard(record, model, inputs).statusText, "alice");

  // Missed distribution: periods that match (both absent, or equal) and an account not listed.
  model.currentPeriod = std::nullopt;
  EXPECT_TRUE(accountCard(record, model, inputs).missedCurrentDistribution);
  model.currentPeriod = std::optional<std::string>("3001");
  inputs.management = ManagementPresentation{{}, DistributionManagementTotalsSnapshot{przff::period("3000"), {}, 0, 0}};
  EXPECT_FALSE(accountCard(record, model, inputs).missedCurrentDistribution);
  inputs.management->totals->targetPeriod = przff::period("3001");
  EXPECT_TRUE(accountCard(record, model, inputs).missedCurrentDistribution);
  inputs.management->accounts.push_back(DistributionManagementAccountSnapshot::make(
      kSmodelA, "甲号", przff::period("3001"), "0", "0", "", "", false));
  EXPECT_FALSE(accountCard(record, model, inputs).missedCurrentDistribution);

  // Proxy: direct, bound but gone, bound and checked.
  card = accountCard(record, model, inputs);
  EXPECT_EQ(card.proxyText, "直连（本地网络）");
  EXPECT_EQ(card.proxyStatus, AccountCardProxyStatus(account_card_proxy::Direct{}));
  record.proxyID = kPrzProxy;
  card = accountCard(record, model, inputs);
  EXPECT_EQ(card.proxyText, "直连（本地网络）");
  EXPECT_EQ(card.proxyStatus, AccountCardProxyStatus(account_card_proxy::NotChecked{}));
  config::V3LocalProxyRecord proxy{kSmodelUser, kPrzProxy, "节点一", config::V3ProxyKind::httpConnect, "127.0.0.1",
                                   8080, std::nullopt, 1, config::V3ConfiguredAccountLifecycle::active, "85ms", false};
  model.proxies = std::vector<config::V3LocalProxyRecord>{proxy};
  card = accountCard(record, model, inputs);
  EXPECT_EQ(card.proxyText, "节点一");
  EXPECT_EQ(card.proxyStatus, AccountCardProxyStatus(account_card_proxy::Connected{85}));
}

// ---- Display snapshot ----

TEST_F(ExecutorPresentationTest, SnapshotWithoutRuntimeShowsTheStoppedStateAndEveryShownAccount) {
  account(kSmodelA, "甲号");
  account(kSmodelB, "乙号", false, przSettings("5", false));
  account(kPrzC, "丙号", true, przSettings("5"));
  login();
  sched()->currentPeriod = std::optional<std::string>("  3001 ");

  auto snapshot = run(root->displaySnapshot());
  EXPECT_EQ(snapshot.homepage.distribution.state, distribution::DistributionRuntimeState::stopped);
  EXPECT_EQ(snapshot.homepage.distribution.statusText, root->distributor->progress.get());
  EXPECT_EQ(snapshot.homepage.distribution.targetPeriod, przff::period("3001"));
  EXPECT_TRUE(snapshot.homepage.accounts.empty());
  EXPECT_EQ(snapshot.submissionHistory, DistributionHistorySnapshot{});
  EXPECT_EQ(snapshot.submissionHistory.pageIndex, 1);
  EXPECT_FALSE(snapshot.settings || snapshot.managementTotals || snapshot.header || snapshot.statistics);
  EXPECT_TRUE(snapshot.managementAccounts.empty() && snapshot.strategyDisplayItems.empty() &&
              snapshot.manualAssistanceAccountIDs.empty());
  ASSERT_EQ(snapshot.accounts.size(), 2u);  // 乙号 is hidden from the account list
  EXPECT_EQ(snapshot.accounts[0].id, kSmodelA);
  EXPECT_EQ(snapshot.accounts[1].id, kPrzC);
  EXPECT_EQ(snapshot.accounts[0].platformQuotaText, kPrzDash);

  sched()->currentPeriod = std::optional<std::string>("   ");
  EXPECT_FALSE(run(root->displaySnapshot()).homepage.distribution.targetPeriod);
}

TEST_F(ExecutorPresentationTest, SnapshotTakesFactsAndParticipatingAccountsFromTheFactsHub) {
  account(kSmodelA, "甲号", false, przSettings("5"));
  account(kSmodelB, "乙号", false, przSettings("5", false));
  account(kPrzC, "丙号");
  login();
  installFactsHub();
  online(kSmodelA, przFacts("1000"));
  online(kSmodelB, przFacts("800"));
  run(factsHub->setUserEnabled(kSmodelB, false));

  auto snapshot = run(root->displaySnapshot());
  ASSERT_EQ(snapshot.accounts.size(), 2u);
  EXPECT_EQ(snapshot.accounts[0].platformQuotaText, "1000");
  EXPECT_EQ(snapshot.accounts[0].actualQuotaText, "500");
  EXPECT_EQ(snapshot.accounts[1].id, kPrzC);
  EXPECT_EQ(snapshot.accounts[1].platformQuotaText, kPrzDash);
  // The hidden account still takes part when online and enabled; 乙号 is switched off in the hub.
  ASSERT_EQ(snapshot.homepage.accounts.size(), 1u);
  EXPECT_EQ(snapshot.homepage.accounts[0].identity.accountID, kSmodelA);

  run(factsHub->setUserEnabled(kSmodelB, true));
  snapshot = run(root->displaySnapshot());
  ASSERT_EQ(snapshot.homepage.accounts.size(), 2u);
  EXPECT_EQ(snapshot.homepage.accounts[1].identity.accountID, kSmodelB);
}

// ---- Display connection ----

// A facts read that takes a second; the card's market mark says which pass read it.
void slowFactsHub(ExecutorRoot& root, kit::Clock& clock, std::shared_ptr<int> passes) {
  ExecutorRoot::FactsHub slow;
  slow.displayFacts = [&clock, passes](AccountID) -> asio::awaitable<std::optional<foundation::AccountPlatformFacts>> {
    const int pass = ++*passes;
    co_await clock.sleepFor(1s);
    co_return przFacts("100", std::nullopt, "pass " + std::to_string(pass));
  };
  root.v3Hub = std::move(slow);
}

TEST_F(ExecutorPresentationTest, FailingStartDropsTheOverlappedSnapshotAndTheNextPassPublishes) {
  account(kSmodelA, "甲号");
  login();
  auto passes = std::make_shared<int>(0);
  slowFactsHub(*root, clock, passes);
  auto connection = root->displayConnection();
  EXPECT_TRUE(connection.isConnected());
  EXPECT_FALSE(connection.sessionUserID());
  auto announcements = connection.assistanceAnnouncements();
  EXPECT_FALSE(run(announcements.next()));

  auto stream = connection.snapshots();
  std::vector<HomepageDisplaySnapshot> seen;
  bool readerEnded = false;
  asio::co_spawn(io, [](HomepageDisplaySnapshotStream& s, std::vector<HomepageDisplaySnapshot>& out) -> asio::awaitable<void> {
    while (auto value = co_await s.next()) out.push_back(std::move(*value));
  }(stream, seen), [&readerEnded](std::exception_ptr) { readerEnded = true; });
  io.poll();
  advance(0.5);  // pass 1 is reading
  EXPECT_EQ(messageOf(connection.send(ui_command::StartDistribution{})), kPrzUnavailable);
  advance(0.5);  // pass 1 ends: dropped
  EXPECT_TRUE(seen.empty());
  advance(0.3 + 1.0);  // pass 2 ends: published
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].accounts.at(0).marketMark, "pass 2");

  // A stop without a run control succeeds and publishes nothing of its own; nor does another command.
  run(connection.send(ui_command::StopDistribution{}));
  run(connection.send(ui_command::LoadDistributionHistory{}));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(run(connection.hasUnfinishedWork()));

  // Ending the stream ends its loop (no further reads start) and its waiting reader.
  stream.finish();
  settle();
  const int after = *passes;
  advance(5);
  EXPECT_EQ(*passes, after);
  EXPECT_TRUE(readerEnded);
}

TEST_F(ExecutorPresentationTest, TwoStreamsOfOneConnectionBothRunAndEachEndsAlone) {
  account(kSmodelA, "甲号");
  login();
  auto passes = std::make_shared<int>(0);
  slowFactsHub(*root, clock, passes);
  auto connection = root->displayConnection();
  auto one = connection.snapshots();
  auto two = connection.snapshots();
  io.poll();
  advance(1.0);
  // Both loops have read once; each stream holds the newest of both loops' snapshots.
  EXPECT_EQ(*passes, 2);
  auto first = run(one.next());
  auto second = run(two.next());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->accounts.at(0).marketMark, second->accounts.at(0).marketMark);
  one.finish();
  advance(1.3);
  EXPECT_EQ(*passes, 3);  // only the second loop goes on
  auto later = run(two.next());
  ASSERT_TRUE(later);
  EXPECT_EQ(later->accounts.at(0).marketMark, "pass 3");
}

// The node side of the run control (the hub is not part of these tests).
struct PrzNodeControls final : ExecutorDistributorControls {
  bool running = false;
  bool canStart() const override { return true; }
  bool isRunning() const override { return running; }
  void start() override { running = true; }
  void stop(std::optional<std::string>) override { running = false; }
};

TEST_F(ExecutorPresentationTest, StartAndStopPublishTheNewRunStateAtOnceWithTheRealCenter) {
  account(kSmodelA, "甲号");
  login();
  installFactsHub();
  auto settingsStore = std::make_shared<V3DistributionSettingsStore>(io.get_executor(), temp.path() / "center" / "Users");
  V3DistributionCenter::Arguments arguments{kSmodelUser,
                                            temp.path() / "center" / "ledger.sqlite",
                                            factsHub->port(),
                                            history::V3HistoryRuntimeConnection::disconnected(),
                                            V3OddsSettingsConnection::disconnected(),
                                            settingsStore,
                                            std::nullopt,
                                            V3DistributionCenterPorts::disconnected(),
                                            V3OddsCheckPromptPort::disconnected()};
  root->v3Center = V3DistributionCenter::create(io.get_executor(), clock, kit::FileSystem::real(), std::move(arguments));
  auto node = std::make_shared<PrzNodeControls>();
  root->distributionControl = ExecutorDistributionControl::create(
      node, ExecutorSchedulerControls::of(root->v3Center->scheduler()), [] { return true; });
  int syncs = 0;
  root->syncV3Accounts = [&syncs]() -> asio::awaitable<void> {
    ++syncs;
    co_return;
  };

  // With a center that submits nothing for the account, the quota refresh reads the page.
  online(kSmodelA, przFacts("1000"));
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), przFacts("900"));
  run(root->refreshAccountFacts(sched()->accounts.get().at(0)));
  EXPECT_EQ(run(factsHub->displayFacts(kSmodelA))->platformQuota, przff::amount("900"));

  auto connection = root->displayConnection();
  auto stream = connection.snapshots();
  io.poll();
  settle();
  auto first = run(stream.next());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->homepage.distribution.statusText, "stopped");  // the scheduler's own state, not the node's line
  EXPECT_TRUE(first->settings.has_value());
  EXPECT_EQ(first->submissionHistory.pageIndex, 1);

  // The start's snapshot arrives before the loop's next pass, with the rest of the last snapshot.
  run(connection.send(ui_command::StartDistribution{}));
  EXPECT_EQ(syncs, 1);
  EXPECT_TRUE(node->running);
  auto started = run(stream.next());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->homepage.distribution.state, distribution::DistributionRuntimeState::running);
  EXPECT_EQ(started->accounts, first->accounts);
  EXPECT_FALSE(run(connection.hasUnfinishedWork()));  // no cycle prepared

  run(connection.send(ui_command::StopDistribution{}));
  EXPECT_FALSE(node->running);
  auto stopped = run(stream.next());
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->homepage.distribution.state, distribution::DistributionRuntimeState::stopped);

  stream.finish();
  settle();
  root->distributionControl.reset();
  run(root->v3Center->stop());
  root->v3Center.reset();
  settle();
}

// ---- Command routing ----

TEST_F(ExecutorPresentationTest, RoutingRefusesCommandsWithoutARouteAndKeepsTheQuietOnesQuiet) {
  account(kSmodelA, "甲号");
  login();
  namespace c = ui_command;
  const std::vector<HomepageUICommand> refusedCommands = {
      c::ChooseStrategy{foundation::StrategyID(kit::Uuid::random())}, c::CreateDistributionPlan{}, c::ToggleDrawSound{},
      c::OpenMonitorConfirmation{}, c::SelectStatisticsDay{}, c::SelectStatisticsMonth{}, c::CreateAccount{},
      c::CreateProxy{}, c::ChangeUserPassword{}, c::DeleteUser{}, c::LogOutUser{}, c::OpenUserSettings{},
      c::OpenAbout{}, c::ExitApplication{}, c::OpenStrategyLibrary{}, c::ImportStrategy{},
      c::OpenDistributionSettings{}, c::OpenDistributionManagement{}};
  for (const auto& command : refusedCommands) EXPECT_TRUE(refused(command)) << command.index();

  // Without a runtime: the quiet ones do nothing, the others need their part.
  for (HomepageUICommand quiet : std::vector<HomepageUICommand>{
           c::SaveDistributionSettings{}, c::LoadDistributionHistory{}, c::ClearDistributionHistory{},
           c::StopDistribution{}}) {
    EXPECT_EQ(messageOf(root->command(quiet)), "(none)") << quiet.index();
  }
  const DistributionManagementCommandContext context{kSmodelA, przff::period("3001"), {}};
  for (HomepageUICommand needy : std::vector<HomepageUICommand>{
           c::StartDistribution{}, c::ConfirmPlatformVerification{context}, c::RetryEntirePlan{context},
           c::RetrySelected{context}, c::AbandonPeriod{context}}) {
    EXPECT_EQ(messageOf(root->command(needy)), kPrzUnavailable) << needy.index();
  }

  // An account not on this machine; the verification passes the identifier on without a lookup.
  for (HomepageUICommand unknown : std::vector<HomepageUICommand>{
           c::Login{kPrzC}, c::LogOutAccount{kPrzC}, c::SetAccountEnabled{kPrzC, true}, c::OpenAccountWeb{kPrzC},
           c::CheckAccountProxy{kPrzC}}) {
    EXPECT_EQ(messageOf(root->command(unknown)), kPrzUnavailable) << unknown.index();
  }
  EXPECT_NE(messageOf(root->command(c::RequestPlatformVerification{kPrzC, przff::period("3001")})), "(none)");
  // A known account without a proxy: nothing to check.
  EXPECT_EQ(messageOf(root->command(c::CheckAccountProxy{kSmodelA})), "(none)");
}

TEST_F(ExecutorPresentationTest, EveryCommandWaitsForThePreparationFirst) {
  login();
  root->startup().reset();
  auto waiting = begin(root->command(ui_command::ToggleDrawSound{}));
  advance(59);
  EXPECT_FALSE(waiting->done);
  advance(1);
  ASSERT_TRUE(waiting->done);
  try {
    std::rethrow_exception(waiting->error);
  } catch (const V3StartupError& e) {
    EXPECT_EQ(std::string(e.message()), "程序还在准备数据（已等 60 秒），请稍后再试");
  }

  // Marked ready during the wait: the command goes on at once (and is refused for want of a route).
  auto proceeding = begin(root->command(ui_command::ToggleDrawSound{}));
  advance(10);
  root->startup().markReady();
  settle();
  ASSERT_TRUE(proceeding->done);
  EXPECT_THROW(std::rethrow_exception(proceeding->error), HomepageDisplayConnectionError);

  // A preparation that failed: its reason.
  root->startup().reset();
  root->startup().markFailed("账号列表读取失败");
  EXPECT_EQ(messageOf(root->command(ui_command::StopDistribution{})), "登录后的准备没有完成：账号列表读取失败");

  // The root released while a command waits: the command ends, touching nothing of the root.
  root->startup().reset();
  auto orphan = begin(root->command(ui_command::StopDistribution{}));
  run(root->distributor->shutdown());
  root.reset();
  settle();
  ASSERT_TRUE(orphan->done);
  EXPECT_TRUE(orphan->error);
}

TEST_F(ExecutorPresentationTest, EnablingAnOnlineAccountRefreshesItsQuotaAndDisablingDoesNot) {
  account(kSmodelA, "甲号", true);
  login();
  installFactsHub();
  int syncs = 0, rosters = 0;
  root->syncV3Accounts = [&syncs]() -> asio::awaitable<void> {
    ++syncs;
    co_return;
  };
  root->accountRosterPublisher = [&rosters]() -> asio::awaitable<void> {
    ++rosters;
    co_return;
  };
  online(kSmodelA, przFacts("1000"));
  const int readsBefore = browsers.reads;

  run(root->command(ui_command::SetAccountEnabled{kSmodelA, true}));
  EXPECT_FALSE(sched()->accounts.get().at(0).userDisabled);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(browsers.reads, readsBefore + 1);
  EXPECT_EQ(rosters, 1);
  EXPECT_NE(executorLog().find("diag 手动刷新额度 甲号：成功"), std::string::npos);

  run(root->command(ui_command::SetAccountEnabled{kSmodelA, false}));
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(browsers.reads, readsBefore + 1);

  // A refresh that fails leaves the command successful.
  browsers.facts.clear();
  run(root->command(ui_command::SetAccountEnabled{kSmodelA, true}));
  EXPECT_EQ(syncs, 3);
  EXPECT_NE(executorLog().find("diag 手动刷新额度 甲号：未取到"), std::string::npos);
}

// ---- Manual quota refresh ----

TEST_F(ExecutorPresentationTest, ManualRefreshOutcomes) {
  auto a = account(kSmodelA, "甲号");
  auto b = account(kSmodelB, "乙号");
  login();
  int rosters = 0;
  root->accountRosterPublisher = [&rosters]() -> asio::awaitable<void> {
    ++rosters;
    co_return;
  };

  // Before the runtime: refused, nothing logged or published.
  EXPECT_EQ(messageOf(root->refreshAccountFacts(a)), kPrzUnavailable);
  EXPECT_EQ(rosters, 0);
  EXPECT_EQ(executorLog().find("手动刷新额度"), std::string::npos);

  installFactsHub();
  online(kSmodelA, przFacts("1000"));
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), przFacts("1200"));
  run(root->refreshAccountFacts(a));
  EXPECT_EQ(rosters, 1);
  EXPECT_NE(executorLog().find("diag 手动刷新额度 甲号：成功"), std::string::npos);
  EXPECT_EQ(run(factsHub->displayFacts(kSmodelA))->platformQuota, przff::amount("1200"));

  // Not online in the facts store: the page is not read, the roster still goes out, then the error.
  const int reads = browsers.reads;
  try {
    run(root->refreshAccountFacts(b));
    ADD_FAILURE() << "no error";
  } catch (const ManualRefreshError& e) {
    EXPECT_EQ(e.kind(), ManualRefreshError::Kind::failed);
    EXPECT_EQ(std::string(e.message()), "额度刷新失败，请稍后再试，或点「网页」查看账号是否仍在登录");
  }
  EXPECT_EQ(browsers.reads, reads);
  EXPECT_EQ(rosters, 2);
  EXPECT_NE(executorLog().find("diag 手动刷新额度 乙号：未取到"), std::string::npos);

  // A page that cannot be read: the facts stay as they were.
  browsers.facts.erase(kSmodelA.rawValue());
  EXPECT_THROW(run(root->refreshAccountFacts(a)), ManualRefreshError);
  EXPECT_EQ(rosters, 3);
  EXPECT_EQ(run(factsHub->displayFacts(kSmodelA))->platformQuota, przff::amount("1200"));
  EXPECT_EQ(ManualRefreshError(ManualRefreshError::Kind::submitting).message(),
            "这个账号正在提交下单，额度稍后自动更新");
}

// ---- Odds, rebate and preset settings ----

TEST_F(ExecutorPresentationTest, OddsSavesReplaceOneBoardOrOneProductsRebatesInBothCopies) {
  login();
  auto odds = root->oddsConnection();
  EXPECT_TRUE(odds.isConnected);
  const auto before = run(odds.snapshot());
  EXPECT_EQ(before, recodedPrz<V3OddsSettingsSnapshot>(root->distributor->configuration.get().presets));

  auto board = strategy::V3OddsDefaults::main("orvane20");
  board.begin()->second = "2.5";
  run(odds.saveOdds("orvane20", "main", board));
  auto after = run(odds.snapshot());
  EXPECT_EQ(after.odds.at("orvane20").at("main"), board);
  EXPECT_EQ(after.odds.at("orvane20").at("single"), before.odds.at("orvane20").at("single"));
  EXPECT_EQ(after.odds.at("orvane_disk"), before.odds.at("orvane_disk"));
  EXPECT_EQ(after.rebates, before.rebates);
  // The scheduler model's copy holds the same presets.
  ASSERT_TRUE(sched()->preferences.get().presets);
  EXPECT_EQ(recodedPrz<V3OddsSettingsSnapshot>(*sched()->preferences.get().presets), after);
  EXPECT_EQ(root->distributor->configuration.get().group, "alice");

  // Rebates keep their "%" as typed; the other product's stay.
  auto rebates = strategy::V3OddsDefaults::rebates("orvane_disk");
  for (auto& [play, texts] : rebates) texts = {"0.62%", "1", "1.5", "2%"};
  run(odds.saveRebates("orvane_disk", rebates));
  after = run(odds.snapshot());
  EXPECT_EQ(after.rebates.at("orvane_disk"), rebates);
  EXPECT_EQ(after.rebates.at("orvane20"), before.rebates.at("orvane20"));
  EXPECT_EQ(after.odds.at("orvane20").at("main"), board);

  // Refused values change nothing, in either copy.
  const auto stored = root->distributor->configuration.get().presets;
  const auto schedulerCopy = *sched()->preferences.get().presets;
  EXPECT_EQ(messageOf(odds.saveOdds("orvane20", "side", board)), "彩种或盘面无效，未保存。");
  auto incomplete = board;
  incomplete.erase(incomplete.begin());
  EXPECT_EQ(messageOf(odds.saveOdds("orvane20", "main", incomplete)), "赔率不完整，请填齐本盘全部赔率再保存。");
  auto zero = board;
  zero.begin()->second = "0";
  EXPECT_EQ(messageOf(odds.saveOdds("orvane20", "main", zero)), "赔率格式不正确，请填写大于 0 的数字。");
  auto wrong = rebates;
  wrong.begin()->second = {"1", "2", "3"};
  EXPECT_EQ(messageOf(odds.saveRebates("orvane20", wrong)),
            "退水格式不正确，请填齐全部 A/B/C/D 盘，数值须为 0\u2013100%。");
  EXPECT_EQ(root->distributor->configuration.get().presets, stored);
  EXPECT_EQ(*sched()->preferences.get().presets, schedulerCopy);
}

TEST_F(ExecutorPresentationTest, OverlappingOddsSavesThroughTwoPortsKeepBothChanges) {
  login();
  auto first = root->oddsConnection();
  auto second = root->oddsConnection();
  auto board = strategy::V3OddsDefaults::single("orvane_disk");
  board.begin()->second = "7.7";
  auto rebates = strategy::V3OddsDefaults::rebates("orvane20");
  for (auto& [play, texts] : rebates) texts = {"0.5", "0.5", "0.5", "0.5"};
  auto one = begin(first.saveOdds("orvane_disk", "single", board));
  auto two = begin(second.saveRebates("orvane20", rebates));
  auto three = begin(first.saveOdds("orvane_disk", "main", strategy::V3OddsDefaults::main("orvane_disk")));
  settle();
  ASSERT_TRUE(one->done && two->done && three->done);
  EXPECT_FALSE(one->error || two->error || three->error);
  const auto snapshot = run(first.snapshot());
  EXPECT_EQ(snapshot.odds.at("orvane_disk").at("single"), board);
  EXPECT_EQ(snapshot.rebates.at("orvane20"), rebates);
  EXPECT_EQ(recodedPrz<V3OddsSettingsSnapshot>(*sched()->preferences.get().presets), snapshot);
}

}  // namespace
}  // namespace orv::executor
