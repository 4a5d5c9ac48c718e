#include "SchedulerModelFixture.h"
#include "scheduler/SchedulerLedger.h"

namespace orv::scheduler::smodeltest {
namespace {

using SchedulerModelScenarioTest = SchedulerModelFixture;

// User U with A (enabled, group "U") and B (disabled) signs in; a batch of A is frozen and armed and
// the process ends without a logout; at the next sign-in the batch waits for a person with its receipt
// pending; after logout the clock waits for a sign-in and a late restore changes nothing.
TEST_F(SchedulerModelScenarioTest, ABatchArmedBeforeACrashWaitsForAPersonAfterTheNextSignIn) {
  addUser();
  addAccount(kSmodelA, "甲号");
  addAccount(kSmodelB, "乙号", /*disabled=*/true);
  const auto userFolder = model->root() / "Users" / kSmodelUser.rawValue().upperString();
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  probe.scripted[kSmodelB.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  model->embedded = true;
  signIn();
  model->bindLocalUserGroup("U");
  EXPECT_EQ(smodelMode(userFolder), 0700u);
  EXPECT_EQ(smodelMode(userFolder / "scheduler.sqlite"), 0600u);
  EXPECT_EQ(model->preferences->presets, SchedulerPresets::factory());
  EXPECT_EQ(probe.calls[kSmodelA.rawValue()], 1);
  EXPECT_EQ(probe.calls[kSmodelB.rawValue()], 1);
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), smodelFacts(5000));
  reportOnline(identity(kSmodelA, 1));
  EXPECT_EQ(model->facts->at(kSmodelA.rawValue()), smodelFacts(5000));

  const auto account = kSmodelA.rawValue().upperString();
  const auto batch = SchedulerBatch::create(
      "U", "3300001", "cycle-1", "plan-1",
      {SchedulerCommand{"c-1", "调度器", account, "orvane20", "sum.5", "5", "10", "10", "A", "1.95", "0.5"}}, clock.now());
  ASSERT_TRUE(model->ledger()->freeze(batch));
  model->ledger()->arm(batch.id);
  model.reset();  // the process ends inside the send boundary: no logout

  model = makeModel();
  model->embedded = true;
  signIn();
  ASSERT_EQ(model->batches->size(), 1u);
  const auto& recovered = model->batches.get()[0];
  EXPECT_EQ(recovered.id, batch.id);
  EXPECT_EQ(recovered.state, SchedulerBatchState::pendingManual);
  EXPECT_EQ(recovered.message, "上次运行已进入发送边界，重启后请核对平台");
  EXPECT_TRUE(recovered.receiptPending);
  EXPECT_TRUE(recovered.crossedBoundary);
  EXPECT_GT(model->ledger()->receiptSequence(batch.id), 0);

  // A restore whose probe is still out when the user logs out changes nothing afterwards.
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::restored, {{"credit", "1"}}}};
  probe.delay = std::chrono::seconds(4);
  run(model->logout());
  signIn();  // a new activation starts its own (delayed) restores
  run(model->logout());
  advance(5);
  EXPECT_EQ(model->clockText.get(), "等待登录");
  EXPECT_EQ(lifecycle.restores[kSmodelA.rawValue()], 0);
  EXPECT_TRUE(model->online->empty());
  EXPECT_TRUE(model->restoreFailed->empty());
  EXPECT_FALSE(model->userID.get());
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
