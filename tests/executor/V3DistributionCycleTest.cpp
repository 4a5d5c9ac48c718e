#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "V3DistributionCycleFixture.h"

namespace orv::executor {
namespace {

using namespace cycle_fixture;
using CycleAccess = V3DistributionCycleTestAccess;

// ---- Allocator settings and decoration

TEST(V3DistributionCycleTest, AllocatorSettingsAtTheDefaultsWithNoAccounts) {
  CycleRig rig;
  auto& center = rig.make();
  const auto settings = rig.run(center.allocatorSettingsForValidation());
  EXPECT_EQ(settings.inputAmountMode, distribution::DistributionInputAmountMode::actual);
  EXPECT_EQ(settings.weighting, distribution::DistributionWeightingMethod::random);
  EXPECT_EQ(settings.primaryProductID.rawValue(), "orvane20");
  EXPECT_EQ(settings.fallbackProductID.rawValue(), "orvane_disk");
  EXPECT_TRUE(settings.accounts.empty());
  ASSERT_EQ(settings.routingByPlay.size(), strategy::StrategyPlayCatalog::all().size());
  for (const auto& [play, routing] : settings.routingByPlay) {
    EXPECT_TRUE(routing.fallbackProductRequested);
    EXPECT_EQ(routing.marketByProduct.at(cff::product("orvane20")), "A");
    EXPECT_EQ(routing.marketByProduct.at(cff::product("orvane_disk")), "A");
  }
}

TEST(V3DistributionCycleTest, AllocatorSettingsMapTheUsersTextsAndDropUnreadableShares) {
  CycleRig rig;
  auto& center = rig.make();
  DistributionSettingsDraft draft;
  draft.expectedRevision = rig.run(rig.settings->values(cff::theUser())).revision;
  draft.amountMode = DistributionAmountMode::truncate;
  draft.finalRoundingText = "按实际金额分销";
  draft.orvane20RebateText = "C盘";
  draft.orvaneDiskRebateText = "Z盘";
  draft.methodText = "额度均分";
  draft.preparationText = "封盘准备";
  draft.oddsCheckText = "不进行核对";
  draft.presetOddsText = "默认赔率";
  (void)rig.run(rig.settings->save(cff::theUser(), draft));
  rig.minimum = "50";
  rig.row(cff::accountA(), "A", "2.5");
  for (const char* share : {"0", "-1", "x", ""}) {
    rig.row(foundation::AccountID(kit::Uuid::random()), "bad", share);
  }

  auto settings = rig.run(center.allocatorSettingsForValidation());
  EXPECT_EQ(settings.inputAmountMode, distribution::DistributionInputAmountMode::truncate);
  EXPECT_EQ(settings.weighting, distribution::DistributionWeightingMethod::equal);
  ASSERT_EQ(settings.accounts.size(), 1u);
  const auto& a = settings.accounts.at(cff::accountA());
  EXPECT_EQ(a.actualShare, cff::amount("2.5"));
  EXPECT_EQ(a.finalVirtualRounding, distribution::DistributionVirtualRoundingRule::roundUp);
  EXPECT_EQ(a.minimumActualQuota, std::optional(cff::amount("50")));
  const auto& routing = settings.routingByPlay.begin()->second;
  EXPECT_EQ(routing.marketByProduct.at(cff::product("orvane20")), "C");
  EXPECT_EQ(routing.marketByProduct.at(cff::product("orvane_disk")), "A");

  // The assigned-plans mode always distributes actual amounts; a zero minimum is none.
  center.useAssignedPlans();
  rig.minimum = "0";
  settings = rig.run(center.allocatorSettingsForValidation());
  EXPECT_EQ(settings.inputAmountMode, distribution::DistributionInputAmountMode::actual);
  EXPECT_FALSE(settings.accounts.at(cff::accountA()).minimumActualQuota.has_value());
}

TEST(V3DistributionCycleTest, RoundingTextsAndNextPeriod) {
  using R = distribution::DistributionVirtualRoundingRule;
  EXPECT_EQ(V3DistributionCenter::virtualRoundingRule("祛除小数"), R::truncate);
  EXPECT_EQ(V3DistributionCenter::virtualRoundingRule("四舍五入"), R::halfUp);
  EXPECT_EQ(V3DistributionCenter::virtualRoundingRule("向上去整"), R::roundUp);
  EXPECT_EQ(V3DistributionCenter::virtualRoundingRule("按实际金额分销"), R::roundUp);
  EXPECT_EQ(V3DistributionCenter::next(cff::period("41")), "42");
  EXPECT_EQ(V3DistributionCenter::next(cff::period("4a1")), "下一");
  EXPECT_EQ(V3DistributionCenter::next(cff::period("18446744073709551615")), "下一");
  EXPECT_EQ(V3DistributionCenter::next(cff::period("18446744073709551614")), "18446744073709551615");
}

TEST(V3DistributionCycleTest, DecorationFillsOnlyMissingOddsFromThePreset) {
  CycleRig rig;
  const auto sum = strategy::StrategyPlayCatalog::all().front();
  V3OddsSettingsSnapshot preset;
  preset.odds["orvane20"][std::string(strategy::toString(sum.board))][sum.oddsKey] = "2.0";
  preset.odds["orvane_disk"][std::string(strategy::toString(sum.board))][sum.oddsKey] = "abc";
  rig.arguments.odds.snapshot = [preset]() -> asio::awaitable<V3OddsSettingsSnapshot> { co_return preset; };
  auto& center = rig.make();

  foundation::AccountPlatformFacts facts{"m", "credit", cff::amount("1"), cff::amount("0"), {}, rig.clock.now(),
                                         std::nullopt, std::nullopt};
  foundation::AccountProductFacts p20{cff::product("orvane20"), std::nullopt, {}};
  p20.plays.push_back({sum.playID, cff::amount("1"), cff::amount("2"), std::nullopt, std::nullopt});
  p20.plays.push_back({cff::play("no.such.play"), cff::amount("1"), cff::amount("2"), std::nullopt, std::nullopt});
  foundation::AccountProductFacts disk{cff::product("orvane_disk"), std::nullopt, {}};
  disk.plays.push_back({sum.playID, cff::amount("1"), cff::amount("2"), std::nullopt, std::nullopt});
  facts.products.emplace(p20.productID, p20);
  facts.products.emplace(disk.productID, disk);

  auto decorated = rig.run(center.decorate(facts));
  const auto& plays20 = decorated.products.at(cff::product("orvane20")).plays;
  EXPECT_EQ(plays20[0].odds, std::optional(cff::amount("2.0")));
  EXPECT_FALSE(plays20[1].odds.has_value());
  EXPECT_FALSE(decorated.products.at(cff::product("orvane_disk")).plays[0].odds.has_value());

  // Odds the page reported stay.
  facts.products.at(cff::product("orvane20")).plays[0].odds = cff::amount("1.95");
  decorated = rig.run(center.decorate(facts));
  EXPECT_EQ(decorated.products.at(cff::product("orvane20")).plays[0].odds, std::optional(cff::amount("1.95")));

  // An odds read that fails leaves the facts as they were.
  CycleRig other;
  auto& plain = other.make();
  EXPECT_EQ(other.run(plain.decorate(facts)), facts);
}

// ---- Period facts refresh and low quota

TEST(V3DistributionCycleTest, DigestAndTimestampTexts) {
  foundation::AccountPlatformFacts facts{"m", "credit", cff::amount("500"), cff::amount("0"), {}, kit::Instant{},
                                         std::nullopt, std::string("A")};
  foundation::AccountProductFacts product{cff::product("orvane20"), std::nullopt, {}};
  product.plays.push_back({cff::play("P"), cff::amount("100"), cff::amount("1000"), cff::amount("2"), std::nullopt});
  facts.products.emplace(product.productID, product);
  EXPECT_EQ(CycleAccess::factsDigest(facts), "500|0|-|A|orvane20:-|P=100/1000");
  EXPECT_EQ(CycleAccess::timestamp(*kit::Instant::parseIso8601("2025-03-01T08:15:30.250Z")),
            "2025-03-01T08:15:30.250Z");
}

TEST(V3DistributionCycleTest, LowQuotaAccountsAreDisabledAndReportedOnceTogether) {
  CycleRig rig;
  auto& center = rig.make();
  rig.online(kCycleA);
  rig.online(kCycleB);
  rig.row(cff::accountA(), "甲", "abc");
  rig.row(cff::accountB(), "乙", "1");
  rig.minimum = "50";

  rig.run(center.refreshAccountFactsForValidation(cff::period("101")));
  EXPECT_EQ(rig.logsWith("期开始一次额度读取").size(), 1u);
  EXPECT_EQ(rig.logsWith("期开始一次额度读取").front().rfind("101 期开始一次额度读取 accounts=2 at=2025-01-01T00:00:00.000Z timeout=5s", 0), 0u);
  EXPECT_EQ(rig.logsWith("101 期额度读取结束 elapsed=").size(), 1u);
  EXPECT_EQ(rig.disabled, (std::vector<foundation::AccountID>{cff::accountA(), cff::accountB()}));
  EXPECT_EQ(rig.cycleChanges, 1);
  ASSERT_EQ(rig.notices.size(), 1u);
  ASSERT_EQ(rig.notices[0].size(), 2u);
  EXPECT_EQ(rig.notices[0][0].name, "甲");
  EXPECT_EQ(rig.notices[0][1].name, "乙");
  EXPECT_EQ(rig.logsWith("账号 甲 实际额度 0 低于最低实际额度 50，已自动停用").size(), 1u);
  EXPECT_EQ(rig.logsWith("账号 乙 实际额度 10 低于最低实际额度 50，已自动停用").size(), 1u);

  // The same minimum gives no second notice.
  rig.run(center.refreshAccountFactsForValidation(cff::period("102")));
  EXPECT_EQ(rig.notices.size(), 1u);
}

TEST(V3DistributionCycleTest, AZeroMinimumGivesNoNoticeAndAFailedMinimumSkipsTheRule) {
  CycleRig rig;
  auto& center = rig.make();
  rig.online(kCycleA);
  rig.row(cff::accountA(), "甲", "abc");
  rig.run(center.refreshAccountFactsForValidation(cff::period("101")));
  EXPECT_TRUE(rig.notices.empty());
  EXPECT_TRUE(rig.disabled.empty());

  rig.minimumFails = true;
  rig.run(center.refreshAccountFactsForValidation(cff::period("102")));
  EXPECT_EQ(rig.logsWith("统一最低额度读取失败，本次不产生额度提醒").size(), 1u);
  EXPECT_TRUE(rig.notices.empty());
}

TEST(V3DistributionCycleTest, WithoutADisablePortEveryNoticeFailsAndNothingIsReported) {
  CycleRig rig;
  rig.hasDisable = false;
  auto& center = rig.make();
  rig.online(kCycleA);
  rig.row(cff::accountA(), "甲", "abc");
  rig.minimum = "50";
  rig.run(center.refreshAccountFactsForValidation(cff::period("101")));
  EXPECT_EQ(rig.logsWith("账号 甲 额度不足自动停用失败：sessionUnavailable").size(), 1u);
  EXPECT_EQ(rig.cycleChanges, 0);
  EXPECT_TRUE(rig.notices.empty());
}

TEST(V3DistributionCycleTest, AFailedDisableIsTriedAgainAtTheNextRefresh) {
  CycleRig rig;
  auto& center = rig.make();
  rig.online(kCycleA);
  rig.row(cff::accountA(), "甲", "abc");
  rig.minimum = "50";
  rig.disableFailures = 1;
  rig.run(center.refreshAccountFactsForValidation(cff::period("101")));
  EXPECT_EQ(rig.logsWith("账号 甲 额度不足自动停用失败：pageClosed").size(), 1u);
  EXPECT_TRUE(rig.disabled.empty());
  EXPECT_TRUE(rig.notices.empty());

  // The account is still under its minimum and enabled: the next refresh disables it.
  rig.run(center.refreshAccountFactsForValidation(cff::period("102")));
  EXPECT_EQ(rig.disabled, std::vector<foundation::AccountID>{cff::accountA()});
  ASSERT_EQ(rig.notices.size(), 1u);
  EXPECT_EQ(rig.cycleChanges, 1);
}

TEST(V3DistributionCycleTest, ADisabledAccountSettlesWhenItsFactsStopChangingAndIsReadAgainWhenResumed) {
  CycleRig rig;
  auto& center = rig.make();
  rig.online(kCycleA);
  rig.online(kCycleB);
  rig.run(rig.hub->setUserEnabled(cff::accountA(), false));
  const int aBefore = rig.reads[cff::accountA()];
  const int bBefore = rig.reads[cff::accountB()];

  rig.run(center.refreshAccountFactsForValidation(cff::period("101")));
  EXPECT_EQ(rig.reads[cff::accountA()], aBefore + 1);
  EXPECT_EQ(rig.logsWith("停用账号 ").size(), 1u);
  EXPECT_EQ(rig.logsWith("取回数据与上次一致，停止取数").size(), 1u);

  // Settled: no longer read; the enabled account is read every time and never settles.
  rig.run(center.refreshAccountFactsForValidation(cff::period("102")));
  EXPECT_EQ(rig.reads[cff::accountA()], aBefore + 1);
  EXPECT_EQ(rig.reads[cff::accountB()], bBefore + 2);
  EXPECT_EQ(rig.logsWith("102 期开始一次额度读取 accounts=1").size(), 1u);

  rig.run(center.resumeRefresh(cff::accountA()));
  rig.run(center.refreshAccountFactsForValidation(cff::period("103")));
  EXPECT_EQ(rig.reads[cff::accountA()], aBefore + 2);
}

TEST(V3DistributionCycleTest, ThePreparedPeriodIsNotReadAgainOutsideTheAssignedPlansMode) {
  CycleRig rig;
  auto& center = rig.make();
  rig.online(kCycleA);
  CycleAccess::setPrepared(center, "101");
  const int before = rig.reads[cff::accountA()];
  rig.run(center.refreshAccountFactsForValidation(cff::period("101")));
  EXPECT_EQ(rig.logsWith("101 期额度已在封盘时取过，不重取").size(), 1u);
  EXPECT_EQ(rig.reads[cff::accountA()], before);

  // The assigned-plans mode reads again, but not an account whose lease still serves.
  center.useAssignedPlans();
  rig.run(center.refreshAccountFactsForValidation(cff::period("101")));
  EXPECT_EQ(rig.reads[cff::accountA()], before + 1);
  rig.run(center.refreshAccountFactsForValidation(cff::period("101")));
  EXPECT_EQ(rig.reads[cff::accountA()], before + 1);
  EXPECT_EQ(rig.logsWith("101 期开始一次额度读取 accounts=0").size(), 1u);
}

// ---- Seal preparation

TEST(V3DistributionCycleTest, TheSealPreparationReadsTheNextPeriodAtTheSeal) {
  CycleRig rig;
  auto& center = rig.make();
  rig.online(kCycleA);
  rig.run(center.scheduler()->start());
  rig.seal.scheduledOpenAt = rig.clock.now().plus(100);
  const int before = rig.reads[cff::accountA()];

  rig.run(asio::post(center.strand(), asio::use_awaitable));
  CycleAccess::scheduleSealPrepare(center, "100");
  rig.advance(39);
  EXPECT_EQ(rig.reads[cff::accountA()], before);
  rig.advance(1);
  EXPECT_EQ(rig.reads[cff::accountA()], before + 1);
  EXPECT_EQ(CycleAccess::prepared(center), std::optional<std::string>("101"));
  EXPECT_EQ(rig.logsWith("封盘准备：100 期封盘时已读取账号额度，供 101 期分配用").size(), 1u);

  // A period that is not a number reads nothing after the sleep; no scheduled draw does nothing.
  CycleAccess::setPrepared(center, "x");
  CycleAccess::scheduleSealPrepare(center, "1a");
  rig.advance(5);
  rig.seal.scheduledOpenAt.reset();
  CycleAccess::scheduleSealPrepare(center, "200");
  rig.run(center.waitForSealPreparationForValidation());
  EXPECT_EQ(rig.reads[cff::accountA()], before + 1);
  EXPECT_EQ(CycleAccess::prepared(center), std::optional<std::string>("x"));
}

TEST(V3DistributionCycleTest, TheSealPreparationGivesUpWhenDistributionStopsOrTheModeIsNewPeriod) {
  CycleRig rig;
  auto& center = rig.make();
  rig.online(kCycleA);
  rig.run(center.scheduler()->start());
  rig.seal.scheduledOpenAt = rig.clock.now().plus(70);
  CycleAccess::scheduleSealPrepare(center, "100");
  rig.run(center.scheduler()->stop());
  rig.advance(20);
  rig.run(center.waitForSealPreparationForValidation());
  EXPECT_FALSE(CycleAccess::prepared(center).has_value());

  DistributionSettingsDraft draft;
  draft.expectedRevision = rig.run(rig.settings->values(cff::theUser())).revision;
  draft.finalRoundingText = "向上去整";
  draft.orvane20RebateText = "A盘";
  draft.orvaneDiskRebateText = "A盘";
  draft.methodText = "随机摇摆";
  draft.preparationText = "新期准备";
  draft.oddsCheckText = "不进行核对";
  draft.presetOddsText = "默认赔率";
  (void)rig.run(rig.settings->save(cff::theUser(), draft));
  rig.run(center.scheduler()->start());
  const int before = rig.reads[cff::accountA()];
  CycleAccess::scheduleSealPrepare(center, "100");
  rig.run(center.waitForSealPreparationForValidation());
  EXPECT_EQ(rig.reads[cff::accountA()], before);
  EXPECT_TRUE(rig.logsWith("封盘准备：").empty());
}

// ---- Draw handling

TEST(V3DistributionCycleTest, ANewDrawClosesTheFrozenPeriodOnceAndSchedulesItsFollowUpsOnce) {
  CycleRig rig;
  auto& center = rig.make();
  CycleAccess::setFrozen(center, "100");
  const auto draw = cycleDraw(100, rig.clock.now());
  // The draw task and the market clock hand the same draw at once.
  auto first = test::spawn(rig.io.get_executor(), center.handleDrawForValidation(draw));
  auto second = test::spawn(rig.io.get_executor(), center.handleDrawForValidation(draw));
  rig.io.restart();
  rig.clock.runUntilIdle();
  EXPECT_TRUE(first->done && second->done);
  EXPECT_FALSE(CycleAccess::frozen(center).has_value());
  EXPECT_EQ(CycleAccess::lastPeriod(center), std::optional<std::int64_t>(100));
  EXPECT_EQ(rig.idlePermissionAsked, 1);

  // An older draw changes nothing; a frozen period greater than the draw stays.
  CycleAccess::setFrozen(center, "102");
  rig.run(center.handleDrawForValidation(cycleDraw(99, rig.clock.now())));
  rig.run(center.handleDrawForValidation(cycleDraw(101, rig.clock.now())));
  EXPECT_EQ(rig.idlePermissionAsked, 2);
  EXPECT_EQ(CycleAccess::frozen(center), std::optional(cff::period("102")));
  rig.run(center.handleDrawForValidation(cycleDraw(102, rig.clock.now())));
  EXPECT_FALSE(CycleAccess::frozen(center).has_value());
}

TEST(V3DistributionCycleTest, HandedPeriodsAreTrimmedToTheGreatest256) {
  CycleRig rig;
  auto& center = rig.make();
  auto& handed = CycleAccess::handed(center);
  for (int i = 1; i <= 300; ++i) handed.insert(std::to_string(i));
  rig.run(center.handleDrawForValidation(cycleDraw(400, rig.clock.now())));
  ASSERT_EQ(handed.size(), 256u);
  EXPECT_FALSE(handed.contains("44"));
  EXPECT_TRUE(handed.contains("45"));
  EXPECT_TRUE(handed.contains("300"));
}

TEST(V3DistributionCycleTest, TheClosingRefreshRetriesAndCountsAnAccountStillSubmitting) {
  CycleRig rig;
  auto& center = rig.make();
  rig.online(kCycleA);
  rig.online(kCycleB);
  rig.seal.marketPhase = "平台停盘";
  CycleAccess::markSubmitting(center, cff::accountA());
  rig.run(center.handleDrawForValidation(cycleDraw(500, rig.clock.now())));
  rig.advance(10);
  EXPECT_EQ(rig.closingReads[cff::accountB()], 1);
  EXPECT_TRUE(rig.logsWith("停盘末期").empty());
  rig.advance(10);
  rig.run(center.waitForClosingRefreshForValidation());
  EXPECT_EQ(rig.closingReads[cff::accountA()], 0);
  EXPECT_EQ(rig.logsWith("停盘末期 500 开奖后额度收尾：未完成 1 个账号").size(), 1u);
}

TEST(V3DistributionCycleTest, AClosingRefreshSkippedInTheNormalPhaseIsArmedAgainOnceTheMarketCloses) {
  CycleRig rig;
  auto& center = rig.make();
  const auto draw = cycleDraw(600, rig.clock.now().plus(-30));  // handled long after the draw: no wait
  rig.run(center.handleDrawForValidation(draw));
  rig.run(center.waitForClosingRefreshForValidation());
  EXPECT_TRUE(rig.logsWith("停盘末期").empty());

  rig.seal.marketPhase = "软件停盘";
  rig.run(center.handleDrawForValidation(draw));
  rig.run(center.waitForClosingRefreshForValidation());
  EXPECT_EQ(rig.logsWith("停盘末期 600 开奖后额度收尾：未完成 0 个账号").size(), 1u);
  // Run once: the same draw is not refreshed twice.
  rig.run(center.handleDrawForValidation(draw));
  rig.run(center.waitForClosingRefreshForValidation());
  EXPECT_EQ(rig.logsWith("停盘末期 600").size(), 1u);
}

// ---- Market clock and prewarm

TEST(V3DistributionCycleTest, TheSoftwareStopPrewarmsInTheMarketsWarmUpOnceAndTheOfficialStopDoesNot) {
  CycleRig rig;
  auto& center = rig.make();
  rig.online(kCycleA);
  rig.online(kCycleB);
  rig.run(rig.hub->setUserEnabled(cff::accountB(), false));
  rig.marketPeriod = "3300001";
  rig.seal.marketPhase = "平台预热";

  // Distribution stopped: no prewarm yet.
  rig.run(center.checkMarketClock());
  EXPECT_FALSE(CycleAccess::prewarmStarted(center));
  rig.run(center.scheduler()->start());
  const int a = rig.reads[cff::accountA()], b = rig.reads[cff::accountB()];
  rig.run(center.checkMarketClock());
  rig.run(center.waitForPrewarmForValidation());
  rig.run(center.checkMarketClock());
  rig.run(center.waitForPrewarmForValidation());
  EXPECT_EQ(rig.reads[cff::accountA()], a + 1);
  EXPECT_EQ(rig.reads[cff::accountB()], b);
  EXPECT_EQ(rig.logsWith("账户预热完成 period=3300001 accounts=1").size(), 1u);

  // Leaving the window resets it; with the official stop mode the official phase decides.
  rig.seal.marketPhase = "正常";
  rig.run(center.checkMarketClock());
  EXPECT_FALSE(CycleAccess::prewarmStarted(center));
  rig.run(rig.settings->saveRunConfiguration(cff::theUser(), "1000", "官方停盘"));
  rig.seal.marketPhase = "平台预热";
  rig.run(center.checkMarketClock());
  EXPECT_FALSE(CycleAccess::prewarmStarted(center));
  EXPECT_TRUE(rig.run(CycleAccess::shouldPauseAt(rig.center, rig.clock.now())) == false);
}

TEST(V3DistributionCycleTest, OutsideTheNormalPhaseTheSealPreparationIsDroppedAndNoDrawIsHandedDuringACycle) {
  CycleRig rig;
  auto& center = rig.make();
  rig.run(center.scheduler()->start());
  rig.seal.scheduledOpenAt = rig.clock.now().plus(600);
  CycleAccess::setPrepared(center, "101");
  CycleAccess::scheduleSealPrepare(center, "100");
  rig.seal.marketPhase = "平台停盘";
  rig.run(center.checkMarketClock());
  EXPECT_FALSE(CycleAccess::prepared(center).has_value());
  EXPECT_FALSE(CycleAccess::sealPrepareRunning(center));

  rig.current.latestRecord = cycleDraw(700, rig.clock.now());
  CycleAccess::setCycleInProgress(center, true);
  rig.run(center.checkMarketClock());
  EXPECT_FALSE(CycleAccess::lastPeriod(center).has_value());
  CycleAccess::setCycleInProgress(center, false);
  rig.run(center.checkMarketClock());
  EXPECT_EQ(CycleAccess::lastPeriod(center), std::optional<std::int64_t>(700));
}

// ---- Start, stop and the run tasks

TEST(V3DistributionCycleTest, StartTwiceLeavesOneDrawTaskAndOneMarketTaskStepping1point3sApart) {
  CycleRig rig;
  auto& center = rig.make();
  rig.run(center.start());
  rig.run(center.start());
  EXPECT_TRUE(CycleAccess::drawTaskRunning(center));
  EXPECT_TRUE(CycleAccess::marketTaskRunning(center));
  rig.marketPeriodAsked.clear();
  rig.advance(10);
  EXPECT_EQ(rig.marketPeriodAsked.size(), 10u);

  // Each step lasting 300 ms puts the steps about 1.3 s apart.
  rig.sealDelay = std::chrono::duration_cast<kit::Clock::Duration>(300ms);
  rig.advance(2);
  rig.marketPeriodAsked.clear();
  rig.advance(13);
  ASSERT_GE(rig.marketPeriodAsked.size(), 9u);
  for (std::size_t i = 1; i < rig.marketPeriodAsked.size(); ++i) {
    EXPECT_NEAR(kit::toSeconds(rig.marketPeriodAsked[i] - rig.marketPeriodAsked[i - 1]), 1.3, 1e-6);
  }
}

TEST(V3DistributionCycleTest, TheDrawTaskHandsOnlySnapshotsWithADraw) {
  CycleRig rig;
  auto& center = rig.make();
  rig.run(center.start());
  rig.draws->publish(V3HistoryRuntimeSnapshot{});
  rig.clock.runUntilIdle();
  EXPECT_FALSE(CycleAccess::lastPeriod(center).has_value());
  V3HistoryRuntimeSnapshot withDraw;
  withDraw.latestRecord = cycleDraw(800, rig.clock.now());
  rig.draws->publish(withDraw);
  rig.clock.runUntilIdle();
  EXPECT_EQ(CycleAccess::lastPeriod(center), std::optional<std::int64_t>(800));
}

TEST(V3DistributionCycleTest, TheRunControlsStopReachesTheHubAndClosesThePromptsWhileTheTasksRun) {
  CycleRig rig;
  auto& center = rig.make();
  rig.row(cff::accountA(), "甲", "1");
  rig.row(cff::accountB(), "乙", "1");
  rig.run(center.start());
  rig.run(center.scheduler()->start());
  EXPECT_EQ(rig.runStates.back(), distribution::DistributionRuntimeState::running);
  CycleAccess::setPrepared(center, "101");
  rig.run(center.scheduler()->stop());
  EXPECT_EQ(rig.runStates.back(), distribution::DistributionRuntimeState::stopped);
  EXPECT_FALSE(CycleAccess::prepared(center).has_value());
  ASSERT_FALSE(rig.promptCancels.empty());
  EXPECT_EQ(rig.promptCancels.back(), (std::set<kit::Uuid>{cff::accountA().rawValue(), cff::accountB().rawValue()}));
  EXPECT_TRUE(CycleAccess::drawTaskRunning(center));
  EXPECT_TRUE(CycleAccess::marketTaskRunning(center));

  // stop(): every task ends, the ledger closes; a second stop is harmless.
  rig.run(center.stop());
  rig.clock.runUntilIdle();
  EXPECT_FALSE(CycleAccess::drawTaskRunning(center));
  EXPECT_FALSE(CycleAccess::marketTaskRunning(center));
  rig.run(center.stop());
}

// ---- Remote plan reception
//
// A plan let through reaches the distribution's gates, which ask for the seal information: with no
// scheduled draw the plan stops at the seal gate.

TEST(V3DistributionCycleTest, ReceptionDropsPlansAtItsGates) {
  CycleRig rig;
  auto& center = rig.make();
  center.useAssignedPlans();
  const auto distributed = [&] { return rig.logsWith("期已过封盘判定时间").size(); };
  rig.run(center.scheduler()->start());
  const strategy::DrawFact draw{cff::period("100"), rig.clock.now(), {1, 2, 3}};
  EXPECT_FALSE(rig.run(center.receiveRemotePlan(cyclePlan("101", 1), draw, "计划", false, std::nullopt)));
  EXPECT_TRUE(CycleAccess::lockFree(center));
  // No period on sale, then another period on sale.
  EXPECT_FALSE(rig.run(center.receiveRemotePlan(cyclePlan("101", 1), draw, "计划", false, cff::accountA())));
  rig.marketPeriod = "102";
  EXPECT_FALSE(rig.run(center.receiveRemotePlan(cyclePlan("101", 1), draw, "计划", false, cff::accountA())));
  EXPECT_EQ(distributed(), 0u);
  rig.marketPeriod = "101";
  EXPECT_FALSE(rig.run(center.receiveRemotePlan(cyclePlan("101", 1), draw, "计划", false, cff::accountA())));
  EXPECT_EQ(distributed(), 1u);
  EXPECT_TRUE(CycleAccess::lockFree(center));
}

TEST(V3DistributionCycleTest, QueuedPlansPassInArrivalOrderAndAreDroppedAfterAStop) {
  for (const bool stopWhileQueued : {false, true}) {
    CycleRig rig;
    auto& center = rig.make();
    center.useAssignedPlans();
    rig.marketPeriod = "101";
    rig.sealDelay = std::chrono::duration_cast<kit::Clock::Duration>(5s);  // two reads: 10 s per plan
    rig.run(center.scheduler()->start());
    const strategy::DrawFact draw{cff::period("100"), rig.clock.now(), {1, 2, 3}};
    std::vector<std::shared_ptr<test::Outcome<std::optional<distribution::DistributionCycleID>>>> outcomes;
    for (int n = 1; n <= 4; ++n) {
      outcomes.push_back(test::spawn(rig.io.get_executor(),
                                     center.receiveRemotePlan(cyclePlan("101", static_cast<std::uint8_t>(n)), draw,
                                                              "计划" + std::to_string(n), false, cff::accountA())));
      rig.io.restart();
      rig.clock.runUntilIdle();
    }
    EXPECT_EQ(rig.sealAskedBy, std::vector<std::string>{"计划1"});
    if (stopWhileQueued) rig.run(center.scheduler()->stop());
    rig.advance(60);
    for (const auto& outcome : outcomes) EXPECT_TRUE(outcome->done);
    auto order = rig.sealAskedBy;
    order.erase(std::unique(order.begin(), order.end()), order.end());
    EXPECT_EQ(order, stopWhileQueued ? std::vector<std::string>{"计划1"}
                                     : (std::vector<std::string>{"计划1", "计划2", "计划3", "计划4"}))
        << stopWhileQueued;
    EXPECT_TRUE(CycleAccess::lockFree(center));
  }
}

TEST(V3DistributionCycleTest, WithoutTheAssignedModeAPlanArrivingDuringACycleYieldsNothing) {
  CycleRig rig;
  auto& center = rig.make();
  rig.marketPeriod = "101";
  rig.sealDelay = std::chrono::duration_cast<kit::Clock::Duration>(5s);
  rig.run(center.scheduler()->start());
  const strategy::DrawFact draw{cff::period("100"), rig.clock.now(), {1, 2, 3}};
  auto first = test::spawn(rig.io.get_executor(), center.receiveRemotePlan(cyclePlan("101", 1), draw, "计划", false, std::nullopt));
  rig.io.restart();
  rig.clock.runUntilIdle();
  EXPECT_FALSE(rig.run(center.receiveRemotePlan(cyclePlan("101", 2), draw, "计划", false, std::nullopt)));
  rig.advance(10);
  EXPECT_TRUE(first->done);
  EXPECT_EQ(rig.logsWith("期已过封盘判定时间").size(), 1u);
}

}  // namespace
}  // namespace orv::executor
