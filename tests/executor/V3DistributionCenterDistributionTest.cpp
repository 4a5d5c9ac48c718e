// Period distribution of the center over a real facts hub, ledger and scheduler on a virtual clock:
// the gates and their traces, the two waits, preparation with its retry, the failure path with the
// allocator's diagnostics, the freeze and the hand-over to the per-account submission.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "V3DistributionCycleFixture.h"
#include "foundation/Orvane28BusinessDay.h"
#include "history/V3DrawTimingRuntime.h"

namespace orv::executor {
namespace {

using namespace cycle_fixture;
using DistributeAccess = V3DistributionCycleTestAccess;
using distribution::DistributionCycleID;

strategy::StrategyPlanEntry distributionEntry(const char* key, const char* play, const char* amount,
                                              const char* product = "orvane20") {
  return strategy::StrategyPlanEntry{key, cff::product(product), cff::play(play), cff::amount(amount), {}};
}

// The hub plan of period 101 made after the draw of 100: 大 10 and 小 5.
strategy::StrategyPlan distributionPlan(const char* target = "101") {
  auto plan = cyclePlan(target, 1);
  plan.entries = {distributionEntry("大", "big", "10"), distributionEntry("小", "small", "5")};
  return plan;
}

// A center with A and B online and enabled (share 10 each), the read port installed, the scheduler
// running, period 101 on sale with its draw 120 s ahead and a seal lead of 60 s.
struct DistributionRig : CycleRig {
  V3DistributionCenter& ready(bool assigned = true) {
    pageSingleLimit = "5000";
    pageRebate = "0";
    auto& c = make();
    if (assigned) c.useAssignedPlans();
    online(kCycleA);
    online(kCycleB);
    row(cff::accountA(), "甲", "10");
    row(cff::accountB(), "乙", "10");
    marketPeriod = "101";
    seal = V3SealInfo{clock.now().plus(120), 60, "正常"};
    run(c.start());
    run(c.scheduler()->start());
    return c;
  }
  strategy::DrawFact draw(double secondsAgo = 5) const {
    return strategy::DrawFact{cff::period("100"), clock.now().plus(-secondsAgo), {1, 2, 3}};
  }
  std::optional<DistributionCycleID> receive(strategy::StrategyPlan plan, strategy::DrawFact fact,
                                             std::optional<foundation::AccountID> account = cff::accountA(),
                                             bool manualStart = false) {
    return run(center->receiveRemotePlan(std::move(plan), std::move(fact), "中转站计划", manualStart,
                                         std::move(account)));
  }
  // Starts a reception and runs it up to its first wait on the clock.
  std::shared_ptr<test::Outcome<std::optional<DistributionCycleID>>> begin(strategy::StrategyPlan plan,
                                                                          strategy::DrawFact fact,
                                                                          std::optional<foundation::AccountID> account =
                                                                              cff::accountA()) {
    auto outcome = test::spawn(io.get_executor(), center->receiveRemotePlan(std::move(plan), std::move(fact),
                                                                            "中转站计划", false, std::move(account)));
    io.restart();
    clock.runUntilIdle();
    return outcome;
  }
  std::filesystem::path reports() const { return center->reportDirectory(); }
  std::string report(const std::string& name) const {
    std::ifstream in(reports() / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// ---- The main path

TEST(V3DistributionCenterDistributionTest, AnAssignedPlanIsFrozenAndHandedOverWithItsTraces) {
  DistributionRig rig;
  auto& center = rig.ready();
  const auto cycle = rig.receive(distributionPlan(), rig.draw(5));
  ASSERT_TRUE(cycle.has_value());

  EXPECT_EQ(DistributeAccess::progress(center), "分销完成");
  // "分销中" before the preparation; the submission's own changes follow the hand-over.
  ASSERT_GE(rig.progressSeen.size(), 2u);
  EXPECT_EQ(rig.progressSeen[0], "分销中");
  EXPECT_EQ(rig.progressSeen[1], "分销完成");
  EXPECT_EQ(DistributeAccess::frozen(center), std::optional(cff::period("101")));
  EXPECT_TRUE(DistributeAccess::handed(center).contains("101"));
  EXPECT_EQ(DistributeAccess::currentCycle(center), cycle);
  ASSERT_TRUE(DistributeAccess::planTotal(center).has_value());
  EXPECT_EQ(DistributeAccess::planTotal(center)->first, *cycle);
  EXPECT_EQ(DistributeAccess::planTotal(center)->second, *kit::Decimal::parse("15"));
  EXPECT_EQ(rig.logsWith("101 期分配已冻结（2 条命令）").size(), 1u);
  const auto handOver = rig.logsWith("101 期进入提交 at=");
  ASSERT_EQ(handOver.size(), 1u);
  EXPECT_EQ(handOver.front(), "101 期进入提交 at=" + rig.clock.now().iso8601() + " sinceDraw=5.000s");
  EXPECT_TRUE(rig.logsWith("按提交时间").empty());
  EXPECT_TRUE(DistributeAccess::sealPrepareRunning(center));

  // Frozen in the ledger for A alone, sent once through A's page, the distribution report written.
  const auto commands = rig.run(center.ledger()->commandFacts(*cycle));
  ASSERT_EQ(commands.size(), 2u);
  for (const auto& command : commands) EXPECT_EQ(command.accountID, cff::accountA());
  EXPECT_EQ(rig.run(center.planReceiptSummary(cycle)), (V3DistributionCenter::PlanReceiptSummary{2, 2, ""}));
  ASSERT_EQ(rig.page->requests.size(), 1u);
  EXPECT_EQ(rig.page->requests.front().account, cff::accountA());
  EXPECT_TRUE(std::filesystem::exists(rig.reports() / "分销-101.txt"));
  EXPECT_TRUE(rig.logsWith("期分配排除").empty());
}


// ---- The gates

// Saves the user's preparation mode.
void distributionPreparation(CycleRig& rig, const char* text) {
  DistributionSettingsDraft draft;
  draft.expectedRevision = rig.run(rig.settings->values(cff::theUser())).revision;
  draft.amountMode = DistributionAmountMode::actual;
  draft.finalRoundingText = "向上去整";
  draft.orvane20RebateText = "A盘";
  draft.orvaneDiskRebateText = "A盘";
  draft.methodText = "随机分配";
  draft.preparationText = text;
  draft.oddsCheckText = "不进行核对";
  draft.presetOddsText = "默认赔率";
  (void)rig.run(rig.settings->save(cff::theUser(), draft));
}

struct GateCase {
  const char* name;
  std::function<void(DistributionRig&)> setUp;
  bool manualStart;
  const char* progress;
  const char* reason;  // of the period's submission report; empty: none
  const char* line;
};

TEST(V3DistributionCenterDistributionTest, EachGateEndsThePlanWithItsProgressReportAndLine) {
  // An instant at which the official schedule is in its stop: 1000 s before trading resumes.
  const auto officialStop = [](DistributionRig& rig) {
    const auto resume = foundation::Orvane28BusinessDay::sharedSchedule()->nextResume(rig.clock.now());
    rig.clock.setWallTime(resume->plus(-1000));
    rig.seal.marketPhase = "平台停盘";
  };
  const std::vector<GateCase> cases{
      {"software stop", [](DistributionRig& rig) { rig.seal.marketPhase = "平台停盘"; }, false, "软件停盘",
       "停盘时段（平台停盘）", "101 期处于停盘时段（平台停盘），不分配"},
      {"official stop", officialStop, false, "官方停盘", "停盘时段（平台停盘）", "101 期处于停盘时段（平台停盘），不分配"},
      {"warm-up", [](DistributionRig& rig) { rig.seal.marketPhase = "平台预热"; }, false, "软件停盘",
       "停盘时段（平台预热）", "101 期处于停盘时段（平台预热），不分配"},
      {"exactly at the seal", [](DistributionRig& rig) { rig.seal.scheduledOpenAt = rig.clock.now().plus(60); }, false,
       "已封盘，未分销", "已过封盘判定时间", "101 期已过封盘判定时间，本期不分配，等下一期"},
      {"manual start 3 s short", [](DistributionRig& rig) { rig.seal.scheduledOpenAt = rig.clock.now().plus(63); }, true,
       "已封盘，未分销", "已过封盘判定时间", "101 期已过封盘判定时间，本期不分配，等下一期"},
      {"no scheduled draw", [](DistributionRig& rig) { rig.seal.scheduledOpenAt.reset(); }, false, "已封盘，未分销",
       "已过封盘判定时间", "101 期已过封盘判定时间，本期不分配，等下一期"},
      {"nobody online and enabled",
       [](DistributionRig& rig) {
         rig.run(rig.hub->setUserEnabled(cff::accountA(), false));
         rig.run(rig.hub->setUserEnabled(cff::accountB(), false));
       },
       false, "没有任何在线且启用的账号，本期未分配", "没有任何在线且启用的账号",
       "本期未分配：没有任何在线且启用的账号（调度保持开始，不自动停止）"},
  };
  for (const auto& c : cases) {
    DistributionRig rig;
    auto& center = rig.ready();
    c.setUp(rig);
    const int changes = rig.cycleChanges;
    EXPECT_FALSE(rig.receive(distributionPlan(), rig.draw(), cff::accountA(), c.manualStart)) << c.name;
    EXPECT_EQ(DistributeAccess::progress(center), c.progress) << c.name;
    EXPECT_EQ(rig.logsWith(c.line).size(), 1u) << c.name;
    EXPECT_NE(rig.report("提交-101.txt").find(std::string("本期未分销：") + c.reason + "\n"), std::string::npos) << c.name;
    EXPECT_EQ(rig.cycleChanges, changes + 1) << c.name;
    EXPECT_EQ(rig.progressSeen.back(), c.progress) << c.name;
    EXPECT_FALSE(DistributeAccess::frozen(center).has_value()) << c.name;
    EXPECT_TRUE(rig.page->requests.empty()) << c.name;
    EXPECT_TRUE(rig.logsWith("分销中").empty()) << c.name;
  }
}

TEST(V3DistributionCenterDistributionTest, TheSealTestComparesTheLeadPlusExtraWithTheTimeLeft) {
  DistributionRig rig;
  rig.ready();
  rig.seal = V3SealInfo{rig.clock.now().plus(25), 20, "平台停盘"};  // the phase is not looked at
  const std::vector<std::pair<std::int64_t, bool>> cases{{0, true}, {4, true}, {5, false}, {6, false}};
  for (const auto& [extra, expected] : cases) {
    EXPECT_EQ(rig.run(DistributeAccess::beforeSeal(rig.center, extra)), expected) << extra;
  }
  rig.seal.scheduledOpenAt.reset();
  EXPECT_FALSE(rig.run(DistributeAccess::beforeSeal(rig.center, 0)));
}

TEST(V3DistributionCenterDistributionTest, APeriodFrozenBeforeARestartIsNotDistributedAgainOutsideTheAssignedMode) {
  for (const bool assigned : {false, true}) {
    DistributionRig rig;
    auto& center = rig.ready(assigned);
    // The ledger holds a frozen cycle of 101 from before.
    const auto context = test::ledger::sampleContext("before-restart", "101");
    rig.run(center.ledger()->registerAccount(kCycleA, true, false));
    rig.run(center.ledger()->createDraftCycle(context));
    auto command = test::ledger::sampleCommand(context, kCycleA.accountID, kCycleA.generation,
                                               kCycleA.sessionInstanceID, "大", "big");
    rig.run(center.ledger()->freezeCycle(context, {command}, kit::Decimal::parse("10")));

    const auto cycle = rig.receive(distributionPlan(), rig.draw());
    EXPECT_EQ(DistributeAccess::frozen(center), std::optional(cff::period("101"))) << assigned;
    EXPECT_TRUE(DistributeAccess::handed(center).contains("101")) << assigned;
    if (assigned) {
      // The assigned-plans mode does not ask the ledger: A's share is frozen as a cycle of its own.
      EXPECT_TRUE(cycle.has_value());
      EXPECT_TRUE(rig.logsWith("已经分销过").empty());
      continue;
    }
    EXPECT_FALSE(cycle.has_value());
    EXPECT_EQ(DistributeAccess::progress(center), "分销完成");
    EXPECT_EQ(rig.logsWith("101 期已经分销过（重启前），本期不重复分配").size(), 1u);
    EXPECT_EQ(DistributeAccess::currentCycle(center), std::optional(context.cycleID)) << "management restored";
    EXPECT_FALSE(std::filesystem::exists(rig.reports() / "提交-101.txt"));
    EXPECT_TRUE(rig.page->requests.empty());
  }
}

TEST(V3DistributionCenterDistributionTest, ALedgerThatCannotAnswerTheRestartGateLetsThePlanOnAsNew) {
  DistributionRig rig;
  auto& center = rig.ready(false);
  rig.run(center.ledger()->shutdown());
  EXPECT_FALSE(rig.receive(distributionPlan(), rig.draw(), std::nullopt));
  EXPECT_TRUE(rig.logsWith("已经分销过").empty());
  ASSERT_FALSE(rig.progressSeen.empty());
  EXPECT_EQ(rig.progressSeen.front(), "分销中");
  // The closed ledger refuses the freeze in turn: the failure path, nothing frozen.
  EXPECT_EQ(rig.logsWith("100 期分配未完成：").size(), 1u);
  EXPECT_EQ(DistributeAccess::progress(center), "分销未完成");
  EXPECT_FALSE(DistributeAccess::frozen(center).has_value());
}

TEST(V3DistributionCenterDistributionTest, APortThatFailsEndsThePlanWithOneLineAndNeverReachesTheCaller) {
  DistributionRig rig;
  bool failing = true;
  auto real = rig.arguments.hub.participatingIdentities;
  rig.arguments.hub.participatingIdentities =
      [&failing, real]() -> asio::awaitable<std::vector<foundation::AccountSessionIdentity>> {
    if (failing) throw kit::Error("hubDown", "账号中心不可用");
    co_return co_await real();
  };
  auto& center = rig.ready();
  EXPECT_FALSE(rig.receive(distributionPlan(), rig.draw()));
  EXPECT_EQ(rig.logsWith("101 期分配中断：hubDown").size(), 1u);
  EXPECT_TRUE(DistributeAccess::lockFree(center));
  // The next plan is handled as usual.
  failing = false;
  EXPECT_TRUE(rig.receive(distributionPlan(), rig.draw()));
}

// ---- The waits

TEST(V3DistributionCenterDistributionTest, TheNewPeriodWaitLastsUntilTenSecondsAfterTheDrawAtMost120Seconds) {
  struct Case {
    double drawAgo;      // negative: a draw time ahead
    bool manualStart;
    double wait;         // 0: none
  };
  for (const auto& c : std::vector<Case>{{4, false, 6}, {15, false, 0}, {-150, false, 120}, {4, true, 0}}) {
    DistributionRig rig;
    auto& center = rig.ready(false);
    distributionPreparation(rig, "新期准备");
    rig.seal.scheduledOpenAt = rig.clock.now().plus(400);
    auto outcome = test::spawn(rig.io.get_executor(),
                               center.receiveRemotePlan(distributionPlan(), rig.draw(c.drawAgo), "中转站计划",
                                                        c.manualStart, std::nullopt));
    rig.io.restart();
    rig.clock.runUntilIdle();
    const auto seen = [&](const char* text) {
      return std::find(rig.progressSeen.begin(), rig.progressSeen.end(), text) != rig.progressSeen.end();
    };
    EXPECT_EQ(seen("等新期准备"), c.wait > 0) << c.drawAgo;
    if (c.wait > 0) {
      EXPECT_FALSE(outcome->done) << c.drawAgo;
      EXPECT_EQ(DistributeAccess::progress(center), "等新期准备");
      rig.advance(c.wait - 0.1);
      EXPECT_FALSE(seen("分销中")) << c.drawAgo;
      rig.advance(0.2);
    }
    EXPECT_TRUE(seen("分销中")) << c.drawAgo;
    rig.advance(60);  // a draw time ahead leaves a submit-time wait too
    ASSERT_TRUE(outcome->done) << c.drawAgo;
    EXPECT_TRUE(outcome->value && *outcome->value) << c.drawAgo;
    EXPECT_EQ(rig.logsWith("101 期分配已冻结").size(), 1u) << c.drawAgo;
  }
}

TEST(V3DistributionCenterDistributionTest, TheSubmitTimeWaitShowsTheFullTimeLeftAndSleepsAtMost60Seconds) {
  struct Case {
    std::int64_t delay;  // milliseconds after the draw
    double wait;         // 0: none
    const char* line;    // empty: none
  };
  // The draw was 5 s ago.
  for (const auto& c : std::vector<Case>{{80000, 60, "按提交时间 80000 毫秒，等 75.0 秒后提交"},
                                         {12260, 7.26, "按提交时间 12260 毫秒，等 7.3 秒后提交"},
                                         {5000, 0, ""},
                                         {3000, 0, ""}}) {
    DistributionRig rig;
    auto& center = rig.ready();
    rig.delayMilliseconds = c.delay;
    rig.seal.scheduledOpenAt = rig.clock.now().plus(200);
    auto outcome = rig.begin(distributionPlan(), rig.draw(5));
    if (c.wait > 0) {
      EXPECT_FALSE(outcome->done) << c.delay;
      EXPECT_EQ(rig.logsWith(c.line).size(), 1u) << c.delay;
      EXPECT_EQ(DistributeAccess::progress(center), "等提交时间");
      EXPECT_EQ(rig.progressSeen.back(), "等提交时间");
      EXPECT_TRUE(rig.page->requests.empty());
      rig.advance(c.wait - 0.1);
      EXPECT_FALSE(outcome->done) << c.delay;
      rig.advance(0.1);
    } else {
      EXPECT_TRUE(rig.logsWith("按提交时间").empty()) << c.delay;
    }
    ASSERT_TRUE(outcome->done) << c.delay;
    ASSERT_TRUE(outcome->value && *outcome->value) << c.delay;
    // The hand-over does not write the progress again.
    EXPECT_EQ(DistributeAccess::progress(center), c.wait > 0 ? "等提交时间" : "分销完成") << c.delay;
    EXPECT_EQ(rig.logsWith("101 期进入提交 at=" + rig.clock.now().iso8601() + " sinceDraw=" +
                           (c.wait > 0 ? (c.wait == 60 ? "65.000s" : "12.260s") : "5.000s"))
                  .size(),
              1u)
        << c.delay;
    rig.run(center.planReceiptSummary(*outcome->value));
    EXPECT_EQ(rig.page->requests.size(), 1u) << c.delay;
  }
}

TEST(V3DistributionCenterDistributionTest, AStopDuringTheSubmitTimeWaitKeepsTheCycleFrozenAndSendsNothing) {
  DistributionRig rig;
  auto& center = rig.ready();
  rig.delayMilliseconds = 30000;
  auto outcome = rig.begin(distributionPlan(), rig.draw(5));
  ASSERT_FALSE(outcome->done);
  const auto cycle = DistributeAccess::currentCycle(center);
  ASSERT_TRUE(cycle.has_value());
  rig.run(center.scheduler()->stop());
  rig.advance(30);
  ASSERT_TRUE(outcome->done);
  EXPECT_FALSE(outcome->value && *outcome->value);
  EXPECT_EQ(DistributeAccess::progress(center), "等提交时间") << "a failed run check writes nothing";
  EXPECT_EQ(DistributeAccess::frozen(center), std::optional(cff::period("101")));
  EXPECT_EQ(DistributeAccess::currentCycle(center), cycle);
  EXPECT_EQ(DistributeAccess::planTotal(center)->first, *cycle);
  EXPECT_TRUE(DistributeAccess::handed(center).contains("101"));
  EXPECT_EQ(DistributeAccess::submissionTasks(center), 0u);
  EXPECT_FALSE(DistributeAccess::sealPrepareRunning(center));
  EXPECT_TRUE(rig.logsWith("期进入提交").empty());
  EXPECT_TRUE(rig.page->requests.empty());
  for (const auto& command : rig.run(center.ledger()->commandFacts(*cycle))) {
    EXPECT_EQ(command.state, distribution::LedgerCommandState::ready);
  }
}

TEST(V3DistributionCenterDistributionTest, TheCenterIsNotHeldAcrossTheSubmitTimeWait) {
  DistributionRig rig;
  auto& center = rig.ready();
  rig.delayMilliseconds = 30000;
  auto outcome = rig.begin(distributionPlan(), rig.draw(5));
  ASSERT_FALSE(outcome->done);
  rig.run(center.stop());
  std::weak_ptr<V3DistributionCenter> weak = rig.center;
  std::weak_ptr<distribution::UnifiedDistributionScheduler> scheduler = rig.center->scheduler();
  rig.center.reset();
  rig.clock.runUntilIdle();
  EXPECT_TRUE(weak.expired()) << "released while the distribution waits";
  EXPECT_TRUE(scheduler.expired()) << "with its scheduler";
  rig.advance(30);
  ASSERT_TRUE(outcome->done);
  EXPECT_FALSE(outcome->error);
  EXPECT_FALSE(outcome->value && *outcome->value);
  EXPECT_TRUE(rig.page->requests.empty());
}

TEST(V3DistributionCenterDistributionTest, ACancelledReceptionEndsItsSubmitTimeWaitAtOnceAndHandsNothingOver) {
  DistributionRig rig;
  auto& center = rig.ready();
  rig.delayMilliseconds = 30000;
  asio::cancellation_signal signal;
  auto outcome = test::spawn(rig.io.get_executor(),
                             center.receiveRemotePlan(distributionPlan(), rig.draw(5), "中转站计划", false,
                                                      cff::accountA()),
                             signal);
  rig.io.restart();
  rig.clock.runUntilIdle();
  ASSERT_FALSE(outcome->done);
  ASSERT_EQ(DistributeAccess::progress(center), "等提交时间");
  signal.emit(asio::cancellation_type::terminal);
  rig.io.restart();
  rig.clock.runUntilIdle();
  ASSERT_TRUE(outcome->done) << "the wait ends without the clock";
  // The cancelled caller gets its cancellation back; the cycle stays frozen and is not handed over.
  EXPECT_TRUE(kit::isOperationAborted(outcome->error));
  EXPECT_TRUE(DistributeAccess::lockFree(center));
  EXPECT_EQ(DistributeAccess::frozen(center), std::optional(cff::period("101")));
  rig.advance(60);
  EXPECT_TRUE(rig.page->requests.empty());
  EXPECT_TRUE(rig.logsWith("期进入提交").empty());
}

// ---- Preparation, failures and diagnostics

TEST(V3DistributionCenterDistributionTest, APeriodStillFrozenInTheSchedulerIsClosedOnceBeforeOneMorePreparation) {
  using SchedulerAccess = distribution::UnifiedDistributionSchedulerTestAccess;
  for (const bool retryFails : {false, true}) {
    DistributionRig rig;
    auto& center = rig.ready(false);
    SchedulerAccess::setPhase(*center.scheduler(), distribution::UnifiedSchedulerPhase::frozen(cff::period("99")));
    DistributeAccess::setFrozen(center, "98");
    if (retryFails) rig.minimum = "1000000";  // every account under its minimum: the allocation fails
    const auto cycle = rig.receive(distributionPlan(), rig.draw(), std::nullopt);
    EXPECT_EQ(rig.logsWith("调度器仍停在 99 期冻结状态，先收口再分配 101 期").size(), 1u);
    EXPECT_EQ(SchedulerAccess::closedPeriods(*center.scheduler()),
              (std::vector<foundation::PeriodID>{cff::period("99")}));
    if (retryFails) {
      EXPECT_FALSE(cycle.has_value());
      EXPECT_FALSE(DistributeAccess::frozen(center).has_value()) << "cleared before the second preparation";
      EXPECT_EQ(DistributeAccess::progress(center), "所有账号本期都无法参与分销，本期未分配");
    } else {
      EXPECT_TRUE(cycle.has_value());
      EXPECT_EQ(DistributeAccess::frozen(center), std::optional(cff::period("101")));
    }
  }
}

struct FailureCase {
  const char* name;
  bool assigned;
  std::function<void(DistributionRig&)> setUp;
  const char* error;     // in the line, the report and the progress
  bool diagnostics;      // "  格 " lines
  const char* progress;  // at the end
};

TEST(V3DistributionCenterDistributionTest, TheFailurePathReportsTheErrorAndExplainsAFailedAllocation) {
  const std::vector<FailureCase> cases{
      {"settings unreadable", false, [](DistributionRig& rig) { rig.minimumFails = true; }, "quotaUnavailable", false,
       "分销未完成"},
      {"assigned allocation failed", true, [](DistributionRig& rig) { rig.pageRebate.reset(); }, "allocationFailed",
       false, "分销未完成"},
      {"some cells fail otherwise", false, [](DistributionRig& rig) { rig.pageRebate.reset(); }, "allocationFailed",
       true, "分销未完成"},
      {"nobody eligible anywhere", false, [](DistributionRig& rig) { rig.minimum = "1000000"; }, "allocationFailed",
       true, "所有账号本期都无法参与分销，本期未分配"},
  };
  for (const auto& c : cases) {
    DistributionRig rig;
    auto& center = rig.ready(c.assigned);
    c.setUp(rig);
    EXPECT_FALSE(rig.receive(distributionPlan(), rig.draw(), c.assigned ? std::optional(cff::accountA()) : std::nullopt))
        << c.name;
    EXPECT_EQ(rig.logsWith(std::string("100 期分配未完成：") + c.error).size(), 1u) << c.name;
    EXPECT_NE(rig.report("提交-101.txt").find(std::string("本期未分销：分配未完成：") + c.error), std::string::npos)
        << c.name;
    EXPECT_EQ(rig.logsWith("  格 ").size(), c.diagnostics ? 2u : 0u) << c.name;
    EXPECT_EQ(DistributeAccess::progress(center), c.progress) << c.name;
    EXPECT_EQ(rig.progressSeen.back(), c.progress) << c.name;
    EXPECT_EQ(rig.logsWith("本期未分配：所有账号本期都无法参与分销（调度保持开始，不自动停止）").size(),
              std::string(c.progress) == "分销未完成" ? 0u : 1u)
        << c.name;
    EXPECT_FALSE(DistributeAccess::frozen(center).has_value()) << c.name;
    EXPECT_EQ(rig.run(center.scheduler()->runtimeSnapshot()).state, distribution::DistributionRuntimeState::running)
        << "scheduling stays started: " << c.name;
  }
}

TEST(V3DistributionCenterDistributionTest, DiagnosticLinesNameEveryCellWithItsExclusionsInTheirOwnOrder) {
  DistributionRig rig;
  auto& center = rig.ready(false);
  rig.run(rig.hub->setUserEnabled(cff::accountB(), false));
  auto settings = rig.run(center.allocatorSettingsForValidation());
  // Without this period's execution facts nobody is eligible.
  EXPECT_TRUE(rig.run(DistributeAccess::diagnostics(rig.center, distributionPlan(), settings)));
  EXPECT_EQ(rig.logsWith("  格 "), (std::vector<std::string>{
                                       "  格 大 失败 no_eligible_accounts；排除：B2B2B2:missing_execution_facts "
                                       "C3C3C3:user_disabled",
                                       "  格 小 失败 no_eligible_accounts；排除：B2B2B2:missing_execution_facts "
                                       "C3C3C3:user_disabled"}));
  // Once A's facts of the period are read, A takes both cells; B stays excluded.
  rig.logs.clear();
  rig.run(center.refreshAccountFactsForValidation(cff::period("101")));
  EXPECT_FALSE(rig.run(DistributeAccess::diagnostics(rig.center, distributionPlan(), settings)));
  EXPECT_EQ(rig.logsWith("  格 "), (std::vector<std::string>{"  格 大 已分配 1 条；排除：C3C3C3:user_disabled",
                                                             "  格 小 已分配 1 条；排除：C3C3C3:user_disabled"}));

  // A plan without cells: no line, and not "nobody eligible".
  rig.logs.clear();
  auto empty = distributionPlan();
  empty.entries.clear();
  EXPECT_FALSE(rig.run(DistributeAccess::diagnostics(rig.center, empty, settings)));
  EXPECT_TRUE(rig.logsWith("  格 ").empty());
}

TEST(V3DistributionCenterDistributionTest, TheExclusionSummaryIsDeduplicatedAndSortedByCharacterCodes) {
  using distribution::DistributionAccountExclusionReason;
  const auto id = [](const char* tail) {
    return foundation::AccountID(*kit::Uuid::parse(std::string("00000000-0000-4000-8000-") + tail));
  };
  const distribution::DistributionAccountExclusion letters{id("000000ABCDEF"), DistributionAccountExclusionReason::loggedOut};
  const distribution::DistributionAccountExclusion digits{id("000000123456"),
                                                          DistributionAccountExclusionReason::belowMinimumQuota};
  distribution::DistributionAllocatorOutput output{cff::period("101"), foundation::StrategyID(cff::filledUuid(1)),
                                                   foundation::StrategyInstanceID(cff::filledUuid(2)), std::nullopt,
                                                   std::nullopt, {}};
  EXPECT_TRUE(DistributeAccess::exclusionSummary(output).empty());
  output.outcomes.push_back(distribution::DistributionAllocationFailure(
      "大", cff::play("big"), distribution::DistributionAllocationFailureReason::noEligibleAccounts, {letters, digits}));
  output.outcomes.push_back(distribution::DistributionAllocatedCell{
      "小", cff::play("small"), cff::amount("5"), cff::amount("5"), {letters}, {}, {}});
  EXPECT_EQ(DistributeAccess::exclusionSummary(output),
            (std::vector<std::string>{"123456:below_minimum_quota", "ABCDEF:logged_out"}));
}

TEST(V3DistributionCenterDistributionTest, AFreezeWithExcludedAccountsLogsTheSummaryOnce) {
  DistributionRig rig;
  auto& center = rig.ready(false);
  rig.run(rig.hub->setUserEnabled(cff::accountB(), false));
  ASSERT_TRUE(rig.receive(distributionPlan(), rig.draw(), std::nullopt));
  const auto summary = rig.logsWith("101 期分配排除：");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary.front(), "101 期分配排除：C3C3C3:user_disabled");
  EXPECT_EQ(DistributeAccess::progress(center), "分销完成");
}

// ---- The replay seed

TEST(V3DistributionCenterDistributionTest, TheReplaySeedNamesTheUserTheDrawAndTheInstanceOrARandomNumber) {
  const std::vector<std::pair<std::uint64_t, const char*>> numbers{
      {0, "0"}, {35, "z"}, {36, "10"}, {18446744073709551615ull, "3w5e11264sgsf"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(DistributeAccess::base36(value), text) << value;

  DistributionRig rig;
  auto& center = rig.make();
  const auto plan = distributionPlan();
  const auto user = cff::theUser().rawValue().upperString();
  const auto first = DistributeAccess::replaySeed(center, plan, "100");
  const auto second = DistributeAccess::replaySeed(center, plan, "100");
  EXPECT_NE(first, second) << "a new seed on every preparation";
  for (const auto& seed : {first, second}) {
    ASSERT_EQ(seed.rfind(user + "|100|", 0), 0u) << seed;
    const auto part = seed.substr(user.size() + 5);
    EXPECT_FALSE(part.empty());
    EXPECT_LE(part.size(), 13u);
    EXPECT_EQ(part.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << seed;
  }
  center.useAssignedPlans();
  EXPECT_EQ(DistributeAccess::replaySeed(center, plan, "100"),
            user + "|100|" + plan.strategyInstanceID.rawValue().upperString());
}

}  // namespace
}  // namespace orv::executor
