#include "SchedulerModelFixture.h"
#include "scheduler/SchedulerLedger.h"

namespace orv::scheduler::smodeltest {
namespace {

using SchedulerModelRestoreTest = SchedulerModelFixture;

Outcome smodelRestored() { return Outcome{Outcome::Kind::restored, {{"credit", "100"}}}; }
Outcome smodelFailed() { return Outcome{Outcome::Kind::failed, {}}; }
Outcome smodelSkipped() { return Outcome{Outcome::Kind::skipped, {}}; }

TEST(SchedulerModelRestoreDelay, DoublesFromTenSecondsUpToOneHundredSixty) {
  const std::pair<int, int> table[] = {{-3, 10}, {0, 10}, {1, 10}, {2, 20}, {3, 40}, {4, 80}, {5, 160}, {9, 160}};
  for (const auto& [failures, seconds] : table) {
    EXPECT_EQ(SchedulerModel::restoreRetryDelay(failures), std::chrono::seconds(seconds)) << failures;
  }
}

TEST_F(SchedulerModelRestoreTest, ThreeCountedFailuresGiveTheAccountUpAfterTenAndTwentySeconds) {
  addUser();
  addAccount(kSmodelA, "甲号");
  const auto key = kSmodelA.rawValue();
  // First attempt: the probe confirms a session but the login from it fails; the retries' probes fail.
  probe.scripted[key] = {smodelRestored(), smodelFailed()};
  lifecycle.restoreFails.insert(key);
  signIn();
  EXPECT_EQ(model->restoreAttempts().at(kSmodelA), 1);
  EXPECT_TRUE(model->restoreRetryScheduled(kSmodelA));
  ASSERT_EQ(linesWith("失败（第 1 次，sessionUnavailable） 耗时=0.0s").size(), 1u);

  advance(9.9);
  EXPECT_EQ(probe.calls[key], 1);
  advance(0.1);  // 10 s: the second counted failure
  EXPECT_EQ(probe.calls[key], 2);
  EXPECT_EQ(linesWith("失败（第 2 次，Cookie 探测失败） 耗时=0.0s").size(), 1u);
  advance(19.9);
  EXPECT_EQ(probe.calls[key], 2);
  advance(0.1);  // 20 s more: the third gives up
  EXPECT_EQ(probe.calls[key], 3);
  EXPECT_EQ(linesWith("失败（第 3 次，Cookie 探测失败）").size(), 1u);
  const auto short6 = key.upperString().substr(30);
  EXPECT_EQ(logLines.back(), "免登恢复 " + short6 + " 已放弃自动恢复，卡片提示「恢复失败，点登录」");
  EXPECT_TRUE(model->restoreFailed->count(key));
  EXPECT_FALSE(model->restoreAttempts().count(kSmodelA));
  advance(600);
  EXPECT_EQ(probe.calls[key], 3);  // no further retry, and no 60 s re-probe either

  // Coming online clears the mark.
  reportOnline(identity(kSmodelA, 1));
  EXPECT_FALSE(model->restoreFailed->count(key));
}

TEST_F(SchedulerModelRestoreTest, AFailingFirstProbeIsRetriedEveryMinuteWithoutLimitAndNeverMarked) {
  addUser();
  addAccount(kSmodelA, "甲号");
  addAccount(kSmodelB, "乙号");
  const auto a = kSmodelA.rawValue();
  const auto b = kSmodelB.rawValue();
  probe.scripted[a] = {smodelFailed()};
  probe.scripted[b] = {smodelFailed()};
  signIn();
  EXPECT_EQ(model->restorePending().size(), 2u);
  EXPECT_TRUE(model->restoreLoopRunning());  // one loop for both
  EXPECT_EQ(linesWith("Cookie 探测失败，60 秒后再探测").size(), 2u);
  for (int minute = 1; minute <= 5; ++minute) {
    advance(60);
    EXPECT_EQ(probe.calls[a], 1 + minute);
    EXPECT_EQ(probe.calls[b], 1 + minute);
  }
  EXPECT_TRUE(model->restoreFailed->empty());
  EXPECT_TRUE(model->restoreAttempts().empty());

  // A comes online; B's probe finds nothing to probe with: the loop empties and ends.
  reportOnline(identity(kSmodelA, 1));
  probe.scripted[b] = {smodelSkipped()};
  advance(60);
  EXPECT_EQ(probe.calls[a], 6);
  EXPECT_EQ(probe.calls[b], 7);
  EXPECT_TRUE(model->restorePending().empty());
  EXPECT_FALSE(model->restoreLoopRunning());
  EXPECT_TRUE(model->restoreFailed->empty());
  advance(600);
  EXPECT_EQ(probe.calls[b], 7);
}

TEST_F(SchedulerModelRestoreTest, SkippedOrOpenAccountsAreLeftAloneOnTheFirstAttempt) {
  addUser();
  addAccount(kSmodelA, "甲号");
  addAccount(kSmodelB, "乙号");
  probe.scripted[kSmodelA.rawValue()] = {smodelSkipped()};
  browsers.existingWeb.insert(kSmodelB.rawValue());
  signIn();
  EXPECT_EQ(probe.calls[kSmodelA.rawValue()], 1);
  EXPECT_EQ(probe.calls[kSmodelB.rawValue()], 0);  // its page is open already
  EXPECT_TRUE(logLines.empty());
  EXPECT_TRUE(model->restoreFailed->empty());
  EXPECT_TRUE(model->restorePending().empty());
}

TEST_F(SchedulerModelRestoreTest, AnAccountEditedOrOnlineWhileProbedIsNotLoggedIn) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号");
  addAccount(kSmodelB, "乙号");
  probe.scripted[kSmodelA.rawValue()] = {smodelRestored()};
  probe.scripted[kSmodelB.rawValue()] = {smodelRestored()};
  probe.delay = std::chrono::seconds(3);
  signIn();
  run(store().setAccountUserDisabled(kSmodelUser, kSmodelA, true, a.revision));  // a new revision
  run(model->refreshAccounts());
  reportOnline(identity(kSmodelB, 1));
  advance(3);
  EXPECT_EQ(lifecycle.restores[kSmodelA.rawValue()], 0);
  EXPECT_EQ(lifecycle.restores[kSmodelB.rawValue()], 0);
  EXPECT_TRUE(model->restoreFailed->empty());
  EXPECT_TRUE(model->restoreAttempts().empty());
}

TEST_F(SchedulerModelRestoreTest, ASuccessfulRestoreLogsItsTimeAndAManualLogoutIsRespected) {
  addUser();
  addAccount(kSmodelA, "甲号");
  addAccount(kSmodelB, "乙号");
  probe.scripted[kSmodelA.rawValue()] = {smodelRestored()};
  probe.scripted[kSmodelB.rawValue()] = {smodelRestored()};
  {
    // B was logged out by hand: its restore does nothing at all.
    SchedulerLedger ledger(model->root() / "Users" / kSmodelUser.rawValue().upperString() / "scheduler.sqlite", clock);
    auto stored = ledger.preferences();
    stored.manuallyLoggedOut.insert(kSmodelB.rawValue().upperString());
    ledger.save(stored);
  }
  signIn();
  EXPECT_EQ(lifecycle.restores[kSmodelA.rawValue()], 1);
  EXPECT_EQ(linesWith(" 成功 耗时=0.0s").size(), 1u);
  EXPECT_EQ(probe.calls[kSmodelB.rawValue()], 0);
  EXPECT_EQ(lifecycle.restores[kSmodelB.rawValue()], 0);
}

TEST_F(SchedulerModelRestoreTest, ARestoreWhoseProbeReturnsAfterLogoutChangesNothing) {
  addUser();
  addAccount(kSmodelA, "甲号");
  probe.scripted[kSmodelA.rawValue()] = {smodelFailed()};
  probe.delay = std::chrono::seconds(5);
  signIn();
  run(model->logout());
  advance(5);
  EXPECT_TRUE(model->restorePending().empty());
  EXPECT_FALSE(model->restoreLoopRunning());
  EXPECT_TRUE(model->restoreFailed->empty());
  EXPECT_TRUE(logLines.empty());
  advance(600);
  EXPECT_EQ(probe.calls[kSmodelA.rawValue()], 1);
}

TEST_F(SchedulerModelRestoreTest, ACountedFailureOfAnEndedSignInIsCountedButSchedulesNothing) {
  addUser();
  addAccount(kSmodelA, "甲号");
  const auto key = kSmodelA.rawValue();
  probe.scripted[key] = {smodelRestored(), smodelSkipped()};
  lifecycle.restoreFails.insert(key);
  lifecycle.restoreDelay = std::chrono::seconds(3);
  signIn();
  run(model->logout());
  signIn();
  advance(3);  // the first sign-in's login fails now
  EXPECT_EQ(linesWith("失败（第 1 次，sessionUnavailable） 耗时=3.0s").size(), 1u);
  EXPECT_EQ(model->restoreAttempts().at(kSmodelA), 1);
  EXPECT_FALSE(model->restoreRetryScheduled(kSmodelA));
  EXPECT_TRUE(model->restoreFailed->empty());
  advance(120);
  EXPECT_EQ(probe.calls[key], 2);
}

TEST_F(SchedulerModelRestoreTest, ReleasingTheModelWithRestoresInFlightIsSafe) {
  addUser();
  addAccount(kSmodelA, "甲号");
  addAccount(kSmodelB, "乙号");
  probe.scripted[kSmodelA.rawValue()] = {smodelRestored(), smodelFailed()};
  lifecycle.restoreFails.insert(kSmodelA.rawValue());
  probe.scripted[kSmodelB.rawValue()] = {smodelFailed()};
  signIn(/*startCollection=*/true);
  probe.delay = std::chrono::seconds(30);
  advance(10);  // A's retry is probing, B waits for the loop, the clock ticks
  model.reset();
  advance(120);
  settle();
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
