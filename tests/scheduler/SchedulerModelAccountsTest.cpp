#include "SchedulerModelFixture.h"
#include "config/V3LocalConfigurationError.h"
#include "kit/Json.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerLedger.h"
#include "scheduler/SchedulerSessionLifetime.h"
#include "support/FaultyFileSystem.h"

namespace orv::scheduler::smodeltest {
namespace {

using SchedulerModelLogoutTest = SchedulerModelFixture;

TEST_F(SchedulerModelLogoutTest, RefusedWhileSubmittingOtherwiseTellsEveryGroupAndResetsTheUser) {
  addUser();
  addAccount(kSmodelA, "甲号");
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::failed, {}}};
  timing.snapshot = history::V3DrawTimingSnapshot{};
  timing.snapshot->currentPeriod = "3300001";
  signIn(/*startCollection=*/true);
  model->clients()["g1"] = hubClient("g1");
  model->clients()["g2"] = hubClient("g2");
  model->clients()["g3"] = hubClient("g3");
  hub.failing.insert("g2");
  reportOnline(identity(kSmodelA, 1));
  advance(1);
  EXPECT_EQ(model->currentPeriod.get(), "3300001");
  model->allowsLiveProfileEdits = true;
  model->accountsDidChange = []() -> asio::awaitable<void> { co_return; };

  model->runningAccounts.insert(kSmodelA.rawValue().lowerString());
  const auto epoch = model->epoch();
  try {
    run(model->logout());
    FAIL();
  } catch (const SchedulerError& e) {
    EXPECT_EQ(e.kind(), SchedulerError::Kind::busy);
  }
  EXPECT_EQ(model->epoch(), epoch);
  EXPECT_TRUE(model->sessionLifetime().isActive());
  EXPECT_TRUE(model->restoreLoopRunning());
  EXPECT_EQ(model->clients().size(), 3u);
  EXPECT_TRUE(model->clockRunning());

  model->runningAccounts.clear();
  const SchedulerSessionLifetime& lifetime = model->sessionLifetime();
  run(model->logout());
  EXPECT_FALSE(lifetime.isActive());
  ASSERT_EQ(hub.sent.size(), 2u);
  for (const auto& sent : hub.sent) {
    EXPECT_NE(sent.group, "g2");
    EXPECT_EQ(sent.type, "status");
    EXPECT_EQ(sent.data.at("state"), hub::JSONValue("stopped"));
    EXPECT_EQ(sent.data.at("text"), hub::JSONValue("本地用户已退出"));
  }
  EXPECT_EQ(hub.stopped.size(), 3u);
  EXPECT_TRUE(model->clients().empty());
  EXPECT_EQ(historyFake.deactivations, 1);
  EXPECT_EQ(lifecycle.switched, 1);
  EXPECT_NE(model->epoch(), epoch);
  EXPECT_FALSE(model->clockRunning());
  EXPECT_FALSE(model->restoreLoopRunning());
  EXPECT_FALSE(model->userID.get());
  EXPECT_TRUE(model->accounts->empty() && model->online->empty() && model->facts->empty());
  EXPECT_TRUE(model->sessions().empty());
  EXPECT_EQ(model->clockText.get(), "等待登录");
  EXPECT_EQ(model->latestDraw.get(), "等待开奖数据");
  EXPECT_EQ(model->historyState.get(), "未启动");
  EXPECT_EQ(model->historyMode.get(), history::V3HistoryCollectionNetworkMode::followSystem);
  EXPECT_FALSE(model->currentPeriod.get());
  EXPECT_TRUE(model->notice->empty());
  EXPECT_EQ(model->preferences.get(), SchedulerPreferences());
  EXPECT_FALSE(model->allowsLiveProfileEdits);
  EXPECT_FALSE(model->accountsDidChange);
  EXPECT_FALSE(model->participationFile());
  EXPECT_TRUE(static_cast<bool>(model->diagnostic));
  EXPECT_FALSE(model->historyConnection().isConnected());
  EXPECT_FALSE(model->timingConnection().isConnected);
  advance(120);
  EXPECT_EQ(model->clockText.get(), "等待登录");  // the clock task is gone

  // A cleared model logs out again without sending anything.
  run(model->logout());
  EXPECT_EQ(hub.sent.size(), 2u);
  EXPECT_EQ(lifecycle.switched, 1);
}

TEST_F(SchedulerModelLogoutTest, ACoordinatorThatCannotSwitchLeavesTheUserInPlace) {
  addUser();
  signIn();
  lifecycle.switchFails = true;
  const auto epoch = model->epoch();
  EXPECT_THROW(run(model->logout()), kit::Error);
  EXPECT_NE(model->epoch(), epoch);
  EXPECT_EQ(model->userID.get(), kSmodelUser);
  EXPECT_FALSE(model->sessionLifetime().isActive());
}

// ---- Enabling, participation changes, groups ----

using SchedulerModelEnableTest = SchedulerModelFixture;

TEST_F(SchedulerModelEnableTest, ALocalChangeGetsANewIdWrittenSecretlyAndAHubChangeNone) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", /*disabled=*/true);
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  EXPECT_THROW(run(model->setEnabled(a, true)), SchedulerError);  // nobody signed in
  signIn();
  model->embedded = true;

  // No group yet: enabling is refused before the store is asked; disabling needs none.
  try {
    run(model->setEnabled(a, true));
    FAIL();
  } catch (const SchedulerError& e) {
    EXPECT_EQ(e.kind(), SchedulerError::Kind::wrongGroup);
  }
  EXPECT_EQ(model->accounts.get()[0].revision, a.revision);

  model->bindLocalUserGroup("U");
  EXPECT_EQ(model->preferences->assignments.at(kSmodelA.rawValue().upperString()), SchedulerAssignment::to("U"));
  run(model->setEnabled(model->accounts.get()[0], true));
  EXPECT_FALSE(model->accounts.get()[0].userDisabled);
  const auto file = *model->participationFile();
  const auto first = model->localParticipationChanges().at(kSmodelA.rawValue());
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first, kit::Uuid::parse(first)->upperString());
  EXPECT_EQ(smodelRead(file), "{\"" + kSmodelA.rawValue().upperString() + "\":\"" + first + "\"}");
  EXPECT_EQ(smodelMode(file), 0600u);

  // A second local change replaces the id; a hub change leaves map and file alone.
  run(model->setEnabled(model->accounts.get()[0], false));
  const auto second = model->localParticipationChanges().at(kSmodelA.rawValue());
  EXPECT_NE(second, first);
  const auto bytes = smodelRead(file);
  run(model->setEnabled(model->accounts.get()[0], true, /*fromHub=*/true));
  EXPECT_FALSE(model->accounts.get()[0].userDisabled);
  EXPECT_EQ(model->localParticipationChanges().at(kSmodelA.rawValue()), second);
  EXPECT_EQ(smodelRead(file), bytes);

  // An equal map writes nothing; a stale record is refused by the store and changes nothing.
  std::filesystem::remove(file);
  model->setLocalParticipationChanges(model->localParticipationChanges());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_THROW(run(model->setEnabled(a, false)), config::V3LocalConfigurationException);
  EXPECT_EQ(model->localParticipationChanges().at(kSmodelA.rawValue()), second);

  // The map read back at the next sign-in is what was written.
  model->setLocalParticipationChange(kSmodelB.rawValue(), "");
  const auto kept = model->localParticipationChanges();
  run(model->logout());
  EXPECT_TRUE(model->localParticipationChanges().empty());
  signIn();
  EXPECT_EQ(model->localParticipationChanges(), kept);

  // A member a newer program keeps beside the account IDs: the map is still read, and the member
  // survives the next write.
  run(model->logout());
  auto document = kit::json::parse(smodelRead(file));
  document.set("formatVersion", kit::json::parse(R"({"v":2})"));
  smodelWrite(file, kit::json::write(document));
  signIn();
  EXPECT_EQ(model->localParticipationChanges(), kept);
  model->setLocalParticipationChange(kSmodelB.rawValue(), "B-2");
  const auto rewritten = kit::json::parse(smodelRead(file));
  EXPECT_EQ(rewritten.at("formatVersion"), kit::json::parse(R"({"v":2})"));
  EXPECT_EQ(rewritten.at(kSmodelB.rawValue().upperString()).asString(), "B-2");
  EXPECT_EQ(rewritten.at(kSmodelA.rawValue().upperString()).asString(), second);
}

class SchedulerModelEnableFaultTest : public SchedulerModelFixture {
 protected:
  void SetUp() override {
    fileSystem = &faulty;
    SchedulerModelFixture::SetUp();
  }
  void TearDown() override { model.reset(); }
  test::FaultyFileSystem faulty;
};

TEST_F(SchedulerModelEnableFaultTest, AWriteFaultIsShownAndTheChangeStands) {
  addUser();
  addAccount(kSmodelA, "甲号", true);
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  faulty.fail(kit::FileOp::rename, EIO, 0, true);
  run(model->setEnabled(model->accounts.get()[0], false));
  EXPECT_TRUE(model->accounts.get()[0].userDisabled);
  EXPECT_EQ(model->localParticipationChanges().size(), 1u);
  EXPECT_EQ(model->notice->rfind("账号启停同步标记保存失败：", 0), 0u) << model->notice.get();
  EXPECT_GT(model->notice->size(), std::string("账号启停同步标记保存失败：").size());
}

TEST_F(SchedulerModelEnableTest, BindingAndMovingFollowThePeriodRule) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", true);
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  EXPECT_THROW(model->bindLocalUserGroup("U"), SchedulerError);  // not embedded
  model->embedded = true;
  model->bindLocalUserGroup("U");
  const auto key = kSmodelA.rawValue().upperString();
  {
    SchedulerLedger ledger(model->root() / "Users" / kSmodelUser.rawValue().upperString() / "scheduler.sqlite", clock);
    EXPECT_EQ(ledger.preferences().assignments.at(key), SchedulerAssignment::to("U"));
  }
  // A group that is not configured, or an enabled account, cannot be moved.
  EXPECT_THROW(model->assign(a, "V"), SchedulerError);
  auto next = model->preferences.get();
  next.groups.push_back(SchedulerGroup{"U", "hub", 28290, "n", ""});
  next.groups.push_back(SchedulerGroup{"V", "hub", 28290, "n", ""});
  model->preferences = next;
  auto enabled = a;
  enabled.userDisabled = false;
  EXPECT_THROW(model->assign(enabled, "V"), SchedulerError);

  // Moved during period 100: 100 stays with U, every other period is V's.
  model->currentPeriod = std::string("100");
  model->assign(a, "V");
  const auto& moved = model->preferences->assignments.at(key);
  EXPECT_EQ(moved.effectiveGroup("100"), "U");
  EXPECT_EQ(moved.effectiveGroup("101"), "V");
  // Without a calibrated clock the move holds at once.
  model->currentPeriod = std::nullopt;
  model->assign(a, "U");
  EXPECT_EQ(model->preferences->assignments.at(key).effectiveGroup("100"), "U");
  EXPECT_EQ(model->preferences->assignments.at(key).effectiveGroup(""), "U");
}

TEST_F(SchedulerModelEnableTest, SavedPresetsReachTheLedgerAndABadTextChangesNothing) {
  addUser();
  signIn();
  const auto ledgerFile = model->root() / "Users" / kSmodelUser.rawValue().upperString() / "scheduler.sqlite";
  const auto stored = [&] { return SchedulerLedger(ledgerFile, clock).preferences().presets; };
  ASSERT_TRUE(model->preferences->presets);  // the factory's, stored at activation
  const auto factory = *model->preferences->presets;

  SchedulerPresets edited = factory;
  edited.odds["jnd28"]["main"]["sum_5"] = "13.5";
  edited.rebates["jnd28"]["sum"] = {"0%", "1.5%", "2", "0"};
  int published = 0;
  auto watch = model->preferences.observe([&](const SchedulerPreferences&) { ++published; });
  model->savePresets(edited);
  EXPECT_EQ(model->preferences->presets, edited);
  EXPECT_EQ(stored(), edited);
  EXPECT_EQ(published, 1);

  // Any refused text leaves the published and the stored presets as they were.
  for (const auto& [odds, rebate] : std::vector<std::pair<std::string, std::string>>{
           {"0", "1"}, {"12%", "1"}, {"", "1"}, {"13", ""}, {"13", "abc%"}}) {
    SchedulerPresets bad = edited;
    bad.odds["jnd28"]["main"]["sum_6"] = odds;
    bad.rebates["jnd28"]["sum"] = {rebate};
    try {
      model->savePresets(bad);
      ADD_FAILURE() << odds << " / " << rebate;
    } catch (const SchedulerError& e) {
      EXPECT_EQ(e.kind(), SchedulerError::Kind::invalidCommand);
    }
    EXPECT_EQ(model->preferences->presets, edited);
    EXPECT_EQ(stored(), edited);
  }
  EXPECT_EQ(published, 1);
}

// ---- Status reports and low-quota checks ----

using SchedulerModelStatusTest = SchedulerModelFixture;

TEST_F(SchedulerModelStatusTest, EachConnectedGroupGetsItsStatusOncePerChange) {
  addUser();
  addAccount(kSmodelA, "甲号");
  addAccount(kSmodelB, "乙号", true);
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  probe.scripted[kSmodelB.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  model->embedded = true;
  model->bindLocalUserGroup("U");
  auto next = model->preferences.get();
  next.groups = {SchedulerGroup{"U", "hub", 28290, "n", ""}, SchedulerGroup{"W", "hub", 28290, "n", ""}};
  model->preferences = next;
  model->clients()["U"] = hubClient("U");
  model->clients()["W"] = hubClient("W");

  run(model->publishStatus());
  EXPECT_TRUE(hub.sent.empty());  // no group connected
  model->connectionStates.set({{"U", "已连线"}, {"W", "连接中"}});
  run(model->publishStatus());
  ASSERT_EQ(hub.sent.size(), 1u);
  EXPECT_EQ(hub.sent[0].data.at("state"), hub::JSONValue("stopped"));
  EXPECT_EQ(hub.sent[0].data.at("text"), hub::JSONValue("在线启用账号 0 个"));
  run(model->publishStatus());
  EXPECT_EQ(hub.sent.size(), 1u);  // unchanged: not sent again

  browsers.facts.insert_or_assign(kSmodelA.rawValue(), smodelFacts(3000));
  reportOnline(identity(kSmodelA, 1));  // publishes once its facts are read
  reportOnline(identity(kSmodelB, 1));  // disabled: not counted
  ASSERT_EQ(hub.sent.size(), 2u);
  EXPECT_EQ(hub.sent[1].data.at("state"), hub::JSONValue("running"));
  EXPECT_EQ(hub.sent[1].data.at("text"), hub::JSONValue("在线启用账号 1 个"));

  // Two batches wait for a person: needs attention.
  auto pending = model->batches.get();
  for (int i = 0; i < 2; ++i) {
    SchedulerBatch batch;
    batch.group = "U";
    batch.state = std::string(SchedulerBatchState::pendingManual);
    pending.push_back(batch);
  }
  model->batches = pending;
  hub.failing.insert("U");
  run(model->publishStatus());  // fails: the signature is dropped
  EXPECT_FALSE(model->statusSent().count("U"));
  hub.failing.clear();
  run(model->publishStatus());
  ASSERT_EQ(hub.sent.size(), 3u);
  EXPECT_EQ(hub.sent[2].data.at("state"), hub::JSONValue("needs_attention"));
  EXPECT_EQ(hub.sent[2].data.at("text"), hub::JSONValue("有 2 笔需要人工核对"));
}

TEST_F(SchedulerModelStatusTest, HalfTheQuotaBelowTheMinimumIsAnnouncedOnce) {
  addUser();
  config::V3LocalAccountSettings settings;
  settings.share = "5";
  settings.minimumActualQuota = "1000";
  addAccount(kSmodelA, "甲号", false, settings);
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), smodelFacts(3000));
  reportOnline(identity(kSmodelA, 1));  // actual 1500, minimum 1000: nothing
  EXPECT_TRUE(lowQuotaShown.empty());

  auto record = model->accounts.get()[0];
  record.settings->minimumActualQuota = "2000";
  auto accounts = model->accounts.get();
  accounts[0] = record;
  model->accounts = accounts;
  model->checkMinimumQuotas();
  ASSERT_EQ(lowQuotaShown.size(), 1u);
  EXPECT_EQ(lowQuotaShown[0].actual, kit::Decimal(1500));
  EXPECT_EQ(lowQuotaShown[0].minimum, kit::Decimal(2000));
  model->checkMinimumQuotas();
  EXPECT_EQ(lowQuotaShown.size(), 1u);

  model->usesV3DistributionRuntime = true;
  accounts[0].settings->minimumActualQuota = "3000";
  model->accounts = accounts;
  model->checkMinimumQuotas();
  EXPECT_EQ(lowQuotaShown.size(), 1u);
}

TEST(SchedulerSessionLifetime, EndsForGoodAndANewOneStartsActive) {
  SchedulerSessionLifetime old;
  EXPECT_TRUE(old.isActive());
  old.invalidate();
  old.invalidate();
  EXPECT_FALSE(old.isActive());
  SchedulerSessionLifetime fresh;
  EXPECT_TRUE(fresh.isActive());
  EXPECT_FALSE(old.isActive());
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
