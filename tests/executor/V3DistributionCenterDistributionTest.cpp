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
using Access = V3DistributionCycleTestAccess;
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

  EXPECT_EQ(Access::progress(center), "分销完成");
  // "分销中" before the preparation; the submission's own changes follow the hand-over.
  ASSERT_GE(rig.progressSeen.size(), 2u);
  EXPECT_EQ(rig.progressSeen[0], "分销中");
  EXPECT_EQ(rig.progressSeen[1], "分销完成");
  EXPECT_EQ(Access::frozen(center), std::optional(cff::period("101")));
  EXPECT_TRUE(Access::handed(center).contains("101"));
  EXPECT_EQ(Access::currentCycle(center), cycle);
  ASSERT_TRUE(Access::planTotal(center).has_value());
  EXPECT_EQ(Access::planTotal(center)->first, *cycle);
  EXPECT_EQ(Access::planTotal(center)->second, *kit::Decimal::parse("15"));
  EXPECT_EQ(rig.logsWith("101 期分配已冻结（2 条命令）").size(), 1u);
  const auto handOver = rig.logsWith("101 期进入提交 at=");
  ASSERT_EQ(handOver.size(), 1u);
  EXPECT_EQ(handOver.front(), "101 期进入提交 at=" + rig.clock.now().iso8601() + " sinceDraw=5.000s");
  EXPECT_TRUE(rig.logsWith("按提交时间").empty());
  EXPECT_TRUE(Access::sealPrepareRunning(center));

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

}  // namespace
}  // namespace orv::executor
