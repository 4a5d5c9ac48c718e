#include "scheduler/SchedulerModel.h"

#include "SchedulerModelFixture.h"
#include "config/V3LocalConfigurationError.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerLedger.h"

namespace orv::scheduler::smodeltest {
namespace {

using SchedulerModelStateTest = SchedulerModelFixture;

TEST_F(SchedulerModelStateTest, ConstructionPlacesTheFilesAndStartsSignedOut) {
  EXPECT_EQ(model->root(), temp.path() / "Orvane28SplitScheduler");
  EXPECT_EQ(store().configurationURL().parent_path(), temp.path() / "Orvane28SplitScheduler" / "LocalConfiguration");
  EXPECT_EQ(model->clockText.get(), "等待登录");
  EXPECT_EQ(model->historyState.get(), "未启动");
  EXPECT_EQ(model->latestDraw.get(), "等待开奖数据");
  EXPECT_EQ(model->historyMode.get(), history::V3HistoryCollectionNetworkMode::followSystem);
  EXPECT_TRUE(model->notice->empty());
  EXPECT_FALSE(model->userID.get());
  EXPECT_FALSE(model->currentPeriod.get());
  EXPECT_FALSE(model->embedded);
  EXPECT_FALSE(model->usesV3DistributionRuntime);
  EXPECT_FALSE(model->allowsLiveProfileEdits);
  EXPECT_TRUE(model->accounts->empty() && model->online->empty() && model->restoreFailed->empty());
  EXPECT_EQ(model->preferences.get(), SchedulerPreferences());
  EXPECT_FALSE(model->historyConnection().isConnected());
  EXPECT_FALSE(model->timingConnection().isConnected);

  // A configuration document the store refuses: the construction fails with the store's error.
  smodelWrite(temp.path() / "broken" / "Orvane28SplitScheduler" / "LocalConfiguration" / "configuration-v1.json", "{nope");
  EXPECT_THROW(makeModel(temp.path() / "broken"), kit::Error);
}

// The ports that need GTK or WebKit are never the model's own: a caller that leaves one out is refused.
class SchedulerModelDesktopPortsTest : public SchedulerModelFixture {
 protected:
  void adjustOptions(SchedulerModel::Options& options) override {
    if (leaveOut) leaveOut(options);
  }
  std::function<void(SchedulerModel::Options&)> leaveOut;
};

TEST_F(SchedulerModelDesktopPortsTest, AModelWithoutABrowserProbeOrNoticePortIsRefused) {
  const std::vector<std::function<void(SchedulerModel::Options&)>> cases = {
      [](SchedulerModel::Options& o) { o.makeBrowsers = nullptr; },
      [](SchedulerModel::Options& o) { o.probe = nullptr; },
      [](SchedulerModel::Options& o) { o.presentLowQuotaNotices = nullptr; },
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    leaveOut = cases[i];
    EXPECT_THROW(makeModel(temp.path() / "other"), std::invalid_argument) << i;
  }
  SchedulerModel::Options options;
  options.root = temp.path();
  EXPECT_EQ(SchedulerModel::folder(options), model->root());
}

TEST_F(SchedulerModelStateTest, PerformShowsAFailureAndLoadListsUsersInOrder) {
  model->notice = "earlier";
  model->perform([]() -> asio::awaitable<void> { co_return; });
  settle();
  EXPECT_EQ(model->notice.get(), "earlier");
  model->perform([]() -> asio::awaitable<void> {
    throw SchedulerError(SchedulerError::Kind::busy);
    co_return;
  });
  settle();
  EXPECT_EQ(model->notice.get(), "该账号正在提交，请等待结果。");

  addUser(kSmodelUser, "甲");
  addUser(UserID(kit::Uuid::random()), "乙");
  run(model->load());
  ASSERT_EQ(model->users->size(), 2u);
  EXPECT_EQ(model->users.get()[0].displayName, "甲");
  EXPECT_EQ(model->users.get()[1].displayName, "乙");
}

TEST_F(SchedulerModelStateTest, FirstActivationOpensTheLedgerSavesFactoryPresetsAndRestoresEachAccountOnce) {
  addUser();
  addAccount(kSmodelA, "甲号");
  addAccount(kSmodelB, "乙号", /*disabled=*/true);
  const auto userFolder = model->root() / "Users" / kSmodelUser.rawValue().upperString();
  signIn();
  EXPECT_EQ(model->userID.get(), kSmodelUser);
  EXPECT_EQ(smodelMode(userFolder), 0700u);
  EXPECT_EQ(smodelMode(userFolder / "scheduler.sqlite"), 0600u);
  ASSERT_TRUE(model->preferences->presets.has_value());
  EXPECT_EQ(*model->preferences->presets, SchedulerPresets::factory());
  EXPECT_EQ(lifecycle.recovered, 1);
  EXPECT_EQ(browsers.authorized, 1);
  EXPECT_TRUE(browsers.isCurrent());
  EXPECT_EQ(model->accounts->size(), 2u);
  EXPECT_EQ(probe.calls[kSmodelA.rawValue()], 1);
  EXPECT_EQ(probe.calls[kSmodelB.rawValue()], 1);  // the restore itself decides what to skip
  EXPECT_FALSE(model->hasHistory());

  // No clock: the local reading is (none, none, "未校准").
  const auto reading = run(model->localClock());
  EXPECT_FALSE(reading.period);
  EXPECT_FALSE(reading.nextDrawAt);
  EXPECT_EQ(reading.phase, "未校准");

  // Signed in: a second activation, for this user or another, is refused and changes nothing.
  const auto epoch = model->epoch();
  try {
    run(model->loginTrusted(kSmodelUser, false));
    FAIL();
  } catch (const SchedulerError& e) {
    EXPECT_EQ(e.kind(), SchedulerError::Kind::busy);
  }
  EXPECT_EQ(model->epoch(), epoch);
  EXPECT_EQ(lifecycle.recovered, 1);

  // Stored presets stay as they are at the next activation (and are not saved again).
  run(model->logout());
  EXPECT_FALSE(browsers.isCurrent());
  {
    SchedulerLedger ledger(userFolder / "scheduler.sqlite", clock);
    auto stored = ledger.preferences();
    stored.presets->odds.clear();
    ledger.save(stored);
  }
  // A participation file that is not JSON: kept as it is, the map stays empty.
  smodelWrite(userFolder / "participation-changes.json", "{broken");
  signIn();
  EXPECT_TRUE(model->preferences->presets->odds.empty());
  EXPECT_TRUE(model->localParticipationChanges().empty());
  EXPECT_EQ(smodelRead(userFolder / "participation-changes.json"), "{broken");
}

TEST_F(SchedulerModelStateTest, OverlappingActivationsAndUnknownUsersAreRefused) {
  addUser();
  EXPECT_THROW(run(model->loginTrusted(UserID(kit::Uuid::random()), false)), config::V3LocalConfigurationException);
  // Two activations started together: the second finds the first under way.
  std::exception_ptr second;
  asio::co_spawn(io, model->loginTrusted(kSmodelUser, false), [](std::exception_ptr) {});
  asio::co_spawn(io, model->loginTrusted(kSmodelUser, false), [&](std::exception_ptr e) { second = e; });
  settle();
  ASSERT_TRUE(second);
  EXPECT_THROW(std::rethrow_exception(second), SchedulerError);
  EXPECT_EQ(model->userID.get(), kSmodelUser);
  EXPECT_EQ(lifecycle.recovered, 1);
}

TEST_F(SchedulerModelStateTest, AClockThatCannotStartLeavesAHalfActivationWithoutRestores) {
  addUser();
  addAccount(kSmodelA, "甲号");
  historyFake.buildFails = true;
  EXPECT_THROW(signIn(/*startCollection=*/true), kit::Error);
  EXPECT_EQ(model->userID.get(), kSmodelUser);
  EXPECT_EQ(model->accounts->size(), 1u);
  EXPECT_TRUE(probe.calls.empty());
  run(model->logout());
  EXPECT_FALSE(model->userID.get());
}

TEST_F(SchedulerModelStateTest, OpenLocalAddsTheFixedUserOnce) {
  run(model->openLocal(false));
  EXPECT_EQ(model->userID.get(), SchedulerModel::fixedLocalUserID());
  run(model->logout());
  run(model->openLocal(false));
  const auto users = run(store().snapshot()).users;
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].displayName, "分销执行器");
  EXPECT_EQ(users[0].userID.rawValue().lowerString(), "00000000-0000-4000-8000-000000000028");
}

// ---- Sessions ----

using SchedulerModelSessionTest = SchedulerModelFixture;

TEST_F(SchedulerModelSessionTest, OnlineReportsStoreFactsOnlyForTheLiveSessionOfTheCurrentEpoch) {
  addUser();
  addAccount(kSmodelA, "甲号");
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), smodelFacts(3000));
  const auto key = kSmodelA.rawValue();

  const auto first = identity(kSmodelA, 1);
  reportOnline(first);
  EXPECT_EQ(model->sessions().at(key), first);
  EXPECT_TRUE(model->online->count(key));
  EXPECT_EQ(model->facts->at(key), smodelFacts(3000));
  EXPECT_EQ(linesWith("平台登录成功（会话 1）").size(), 1u);

  // A newer session of the same account replaces the first; the first's offline report is ignored.
  const auto second = identity(kSmodelA, 2);
  browsers.facts.insert_or_assign(key, smodelFacts(4000));
  reportOnline(second);
  reportOffline(first);
  EXPECT_TRUE(model->online->count(key));
  EXPECT_EQ(model->facts->at(key), smodelFacts(4000));

  // The account goes offline while the facts of its new session are read: they are dropped.
  browsers.readDelay = std::chrono::seconds(5);
  const auto third = identity(kSmodelA, 3);
  asio::co_spawn(io, browsers.online(third), [](std::exception_ptr) {});
  settle();
  reportOffline(third);
  EXPECT_FALSE(model->online->count(key));
  EXPECT_FALSE(model->facts->count(key));
  advance(5);
  EXPECT_FALSE(model->facts->count(key));
  EXPECT_EQ(linesWith("平台会话下线（会话 3）").size(), 1u);

  // A report registered under an earlier activation changes nothing after a new one.
  auto staleOnline = browsers.online;
  run(model->logout());
  signIn();
  logLines.clear();
  run(staleOnline(identity(kSmodelA, 9)));
  EXPECT_TRUE(model->sessions().empty());
  EXPECT_TRUE(logLines.empty());
}

TEST_F(SchedulerModelSessionTest, WithTheDistributionRuntimeNoFactsAreReadButOfflineStillClears) {
  addUser();
  addAccount(kSmodelA, "甲号");
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  model->usesV3DistributionRuntime = true;
  model->restoreFailed.set({kSmodelA.rawValue()});
  const auto who = identity(kSmodelA, 1);
  reportOnline(who);
  EXPECT_EQ(browsers.reads, 0);
  EXPECT_TRUE(model->online->count(kSmodelA.rawValue()));
  EXPECT_TRUE(model->restoreFailed->empty());
  reportOffline(who);
  EXPECT_TRUE(model->online->empty());
  reportOffline(who);  // no session recorded: ignored
}

TEST_F(SchedulerModelSessionTest, RefreshCallsTheHookOnlyWhenTheListChanged) {
  addUser();
  addAccount(kSmodelA, "甲号");
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  int changes = 0;
  int announcements = 0;
  model->accountsDidChange = [&]() -> asio::awaitable<void> {
    ++changes;
    co_return;
  };
  auto watch = model->accounts.observe([&](const auto&) { ++announcements; });
  run(model->refreshAccounts());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(announcements, 1);  // reassigned, unchanged
  auto record = model->accounts.get()[0];
  run(store().setAccountUserDisabled(kSmodelUser, kSmodelA, true, record.revision));
  run(model->refreshAccounts());
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(model->accounts.get()[0].userDisabled);
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
