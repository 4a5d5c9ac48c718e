#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>

#include "distribution/DistributionLedgerStore.h"
#include "distribution/LedgerTestSupport.h"
#include "executor/ManagementLedgerFixture.h"
#include "executor/ManagementAccountRows.h"
#include "executor/ManagementPresentation.h"
#include "executor/SubmissionHistory.h"
#include "support/ZoneFiles.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include "support/TempDir.h"

namespace orv::executor {
namespace {

using distribution::DistributionLedgerStore;
using distribution::LedgerAttemptState;
using distribution::LedgerCommandState;
using distribution::LedgerResponseKind;
namespace SI = distribution::DistributionStableIdentity;

TEST_F(ManagementLedgerFixture, submittedCycleShowsReceiptsAndManualWait) {
  submitAll();
  const auto shown = sections();
  ASSERT_EQ(shown.size(), 2u);
  // Code point order: 乙 (U+4E59) before 甲 (U+7532).
  EXPECT_EQ(shown[0].accountName, "乙号");
  EXPECT_EQ(shown[1].accountName, "甲号");
  const auto& yiSection = shown[0];
  EXPECT_EQ(yiSection.submissionStatusText, "待人工确认");
  EXPECT_EQ(yiSection.verificationStatusText, "待人工确认");
  EXPECT_TRUE(yiSection.requiresManualAssistance);
  EXPECT_TRUE(yiSection.canAbandon);
  EXPECT_EQ(yiSection.rows.at(0).submissionStatusText, "待人工处理");
  const auto& jiaSection = shown[1];
  EXPECT_EQ(jiaSection.submissionStatusText, "回执成功");
  EXPECT_EQ(jiaSection.verificationStatusText, "回执齐全 2/2");
  EXPECT_FALSE(jiaSection.requiresManualAssistance);
  EXPECT_FALSE(jiaSection.canAbandon);
  EXPECT_EQ(jiaSection.actualTotalText, "100");
  EXPECT_EQ(jiaSection.virtualTotalText, "400");
  EXPECT_EQ(jiaSection.targetPeriod.rawValue(), "3312345");
  ASSERT_EQ(jiaSection.rows.size(), 2u);
  // Descending order numbers: 1002 before 998.
  EXPECT_EQ(jiaSection.rows[0].verificationStatusText, "成功｜期号 3312345｜订单 1002｜赔率 1.97");
  EXPECT_EQ(jiaSection.rows[1].verificationStatusText, "成功｜期号 3312345｜订单 998｜赔率 1.96");
  const auto jiaIDs = commandsOf(jia.accountID);
  EXPECT_EQ(jiaSection.rows[0].id.rawValue(), jiaIDs[1].rawValue());
  EXPECT_EQ(jiaSection.rows[1].id.rawValue(), jiaIDs[0].rawValue());
  std::set<std::string> plays{jiaSection.rows[0].playAndOddsText, jiaSection.rows[1].playAndOddsText};
  EXPECT_EQ(plays, (std::set<std::string>{"大 @ 1.95", "和值13 @ 1.95"}));
  EXPECT_EQ(jiaSection.rows[0].productText, "奥凡2.0");
  EXPECT_TRUE(jiaSection.rows[0].isConfirmedComplete);
  EXPECT_EQ(jiaSection.rows[0].submissionStatusText, "已提交");
}

TEST_F(ManagementLedgerFixture, untouchedCycleAndFailingReads) {
  auto shown = sections();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].rows[0].submissionStatusText, "已冻结·待提交");
  EXPECT_EQ(shown[1].rows[0].verificationStatusText, "未收到回执｜期号 —｜订单 —｜赔率 —");
  EXPECT_EQ(shown[1].submissionStatusText, "未提交");
  EXPECT_TRUE(shown[1].canAbandon);
  EXPECT_FALSE(shown[1].requiresManualAssistance);
  // An account the provider no longer lists comes first, under the end of its identifier.
  names.erase(jia.accountID);
  shown = sections();
  EXPECT_EQ(shown[0].accountName, jia.accountID.rawValue().upperString().substr(30));
  // Unknown cycle, or a closed ledger: nothing.
  EXPECT_FALSE(run(readManagementCycleFacts(*ledger, distribution::DistributionCycleID(kit::Uuid::random()))));
  run(ledger->shutdown());
  EXPECT_FALSE(run(readManagementCycleFacts(*ledger, context.cycleID)));
}

TEST_F(ManagementLedgerFixture, statusRulesOverCommandStates) {
  auto base = *run(readManagementCycleFacts(*ledger, context.cycleID));
  // Keep only 甲号's two commands and vary their states.
  std::erase_if(base.commands, [&](const auto& c) { return c.accountID != jia.accountID; });
  const foundation::ActionID attempt(SI::uuid("management/attempt/x"));
  struct Case {
    const char* name;
    LedgerCommandState a, b;
    bool expired;
    std::optional<LedgerAttemptState> attemptState;
    const char* status;
    bool manual, abandon;
  };
  using S = LedgerCommandState;
  const Case cases[] = {
      {"submitting wins", S::submitting, S::explicitFailure, false, std::nullopt, "提交中", true, true},
      {"expired pending", S::pendingManual, S::completed, true, std::nullopt, "已封盘，处理结束", false, false},
      {"expired completed", S::completed, S::completed, true, std::nullopt, "回执成功", false, false},
      {"failure", S::explicitFailure, S::completed, false, std::nullopt, "明确失败", true, true},
      {"interrupted", S::ready, S::completed, false, LedgerAttemptState::interruptedBeforeSend, "未发出", false, true},
      {"manual confirmed", S::completed, S::completed, false, LedgerAttemptState::manualConfirmed, "人工确认成功", false,
       false},
      {"all abandoned", S::abandoned, S::abandoned, false, std::nullopt, "本期放弃", false, false},
      {"mixed", S::completed, S::abandoned, false, std::nullopt, "部分处理", false, false},
      {"ready", S::ready, S::completed, false, std::nullopt, "未提交", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto facts = base;
    facts.commands[0].state = c.a;
    facts.commands[1].state = c.b;
    facts.manualWindowExpired = c.expired;
    if (c.attemptState) {
      facts.attempts = {{attempt, std::nullopt, context.cycleID, jia.accountID, *c.attemptState, false, std::nullopt}};
      facts.attemptCommands[attempt] = {facts.commands[0].commandID, facts.commands[1].commandID};
    }
    const auto shown = managementAccountSections(facts, names);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].submissionStatusText, c.status);
    EXPECT_EQ(shown[0].requiresManualAssistance, c.manual);
    EXPECT_EQ(shown[0].canAbandon, c.abandon);
    if (c.attemptState == LedgerAttemptState::manualConfirmed) {
      EXPECT_EQ(shown[0].verificationStatusText, "人工确认成功");
      EXPECT_TRUE(shown[0].rows[0].verificationStatusText.starts_with("人工确认｜"));
    }
  }
  // Completed with one receipt missing: the account reads 回执成功 twice.
  auto facts = base;
  for (auto& command : facts.commands) command.state = S::completed;
  facts.attempts = {{attempt, std::nullopt, context.cycleID, jia.accountID, LedgerAttemptState::receiptSuccess, true,
                     LedgerResponseKind::success}};
  facts.receipts[attempt] = {{attempt, facts.commands[0].commandID, "7", test::ledger::dec("2")}};
  facts.responses[attempt] = {LedgerResponseKind::timeout, std::nullopt};
  auto shown = managementAccountSections(facts, names);
  EXPECT_EQ(shown[0].verificationStatusText, "回执成功");
  EXPECT_EQ(shown[0].rows[0].verificationStatusText, "响应超时｜期号 —｜订单 7｜赔率 2");
  EXPECT_EQ(shown[0].rows[1].verificationStatusText, "未收到回执｜期号 —｜订单 —｜赔率 —");
}


ManagementAccountNames managementNamesOf(const std::map<foundation::AccountID, std::string>* names) {
  return [names]() -> asio::awaitable<std::map<foundation::AccountID, std::string>> { co_return *names; };
}

TEST_F(ManagementLedgerFixture, restoreAndPresentTheCycleInManagement) {
  submitAll();
  // A restart: the restore finds cycle C with its recorded plan total.
  const auto restored = run(readManagementRestore(ledger, std::nullopt));
  ASSERT_FALSE(restored.error);
  ASSERT_EQ(restored.cycleID, context.cycleID);
  const auto total = run(originalPlanTotal(ledger, context.cycleID));
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, kit::Decimal(100));
  EXPECT_EQ(run(readManagementRestore(ledger, test::ledger::period("3312346"))).cycleID, std::nullopt);
  EXPECT_FALSE(run(originalPlanTotal(ledger, distribution::DistributionCycleID(kit::Uuid::random()))));

  const auto single = [&] { return false; };
  auto shown = run(managementPresentation(ledger, managementNamesOf(&names), context.cycleID,
                                          ManagementPlanTotal{context.cycleID, *total}, single));
  ASSERT_EQ(shown.accounts.size(), 2u);
  EXPECT_EQ(shown.accounts[1].submissionStatusText, "回执成功");
  EXPECT_EQ(shown.accounts[1].verificationStatusText, "回执齐全 2/2");
  EXPECT_EQ(shown.accounts[0].submissionStatusText, "待人工确认");
  EXPECT_TRUE(shown.accounts[0].requiresManualAssistance);
  ASSERT_TRUE(shown.totals);
  EXPECT_EQ(shown.totals->targetPeriod.rawValue(), "3312345");
  EXPECT_EQ(shown.totals->planAmount, std::optional(kit::Decimal(100)));
  EXPECT_EQ(shown.totals->completedActualAmount, kit::Decimal(100));
  EXPECT_EQ(shown.totals->completedVirtualAmount, kit::Decimal(400));
  // A total of another cycle is never shown; no cycle in management shows nothing.
  shown = run(managementPresentation(ledger, managementNamesOf(&names), context.cycleID,
                                     ManagementPlanTotal{distribution::DistributionCycleID(kit::Uuid::random()), *total},
                                     single));
  EXPECT_EQ(shown.totals->planAmount, std::nullopt);
  EXPECT_TRUE(run(managementPresentation(ledger, managementNamesOf(&names), std::nullopt, std::nullopt, single))
                  .accounts.empty());

  // Assigned plans: a second cycle of the period for 甲号 is merged into its section.
  const auto second = test::ledger::sampleContext("management/second", "3312345");
  run(ledger->createDraftCycle(second));
  run(ledger->freezeCycle(second, {test::ledger::sampleCommand(second, jia.accountID, 1, jia.sessionInstanceID, "K9")},
                          std::nullopt));
  shown = run(managementPresentation(ledger, managementNamesOf(&names), second.cycleID, std::nullopt, [] { return true; }));
  ASSERT_EQ(shown.accounts.size(), 2u);
  const auto& merged = shown.accounts[1];
  EXPECT_EQ(merged.accountName, "甲号");
  EXPECT_EQ(merged.rows.size(), 3u);
  EXPECT_EQ(merged.submissionStatusText, "回执成功 / 未提交");
  EXPECT_EQ(merged.verificationStatusText, "回执齐全 2/2 / 未提交");
  EXPECT_EQ(merged.actualTotalText, "150.00");
  EXPECT_TRUE(merged.canAbandon);
  EXPECT_EQ(shown.accounts[0].actualTotalText, "50.00");
  EXPECT_EQ(shown.totals->planAmount, std::optional(kit::Decimal(200)));
  EXPECT_EQ(shown.totals->completedActualAmount, kit::Decimal(100));

  // A closed ledger: the restore reports its failure, the presentation is empty.
  run(ledger->shutdown());
  EXPECT_TRUE(run(readManagementRestore(ledger, std::nullopt)).error);
  shown = run(managementPresentation(ledger, managementNamesOf(&names), context.cycleID, std::nullopt, single));
  EXPECT_TRUE(shown.accounts.empty());
  EXPECT_FALSE(shown.totals);
}


TEST_F(ManagementLedgerFixture, historyPagesArchivedPeriods) {
  submitAll();
  test::ZoneFolder zones{"Zone Etc/Test 2:00 - TST\n", test::ZoneFolder::Build::fat};
  int syncs = 0;
  auto history = SubmissionHistory::make(
      ledger, managementNamesOf(&names), [&]() -> asio::awaitable<void> { ++syncs; co_return; },
      kit::TimeZone::locate("Etc/Test", zones.path()));
  // Before any request: the empty page, nothing read.
  EXPECT_EQ(run(history->snapshot()), DistributionHistorySnapshot{});
  EXPECT_EQ(syncs, 0);
  EXPECT_EQ(history->archivedAtText(kit::Instant::fromSecondsSince1970(1797337865.0)), "12-15 14:31:05");

  // An older period, archived too, and C archived once the market moved to 3312346.
  const auto older = test::ledger::sampleContext("management/older", "3312300");
  run(ledger->createDraftCycle(older));
  run(ledger->freezeCycle(older, {test::ledger::sampleCommand(older, yi.accountID, 1, yi.sessionInstanceID, "K7")},
                          std::nullopt));
  run(ledger->archiveSubmissionHistory(test::ledger::period("3312346")));

  run(history->load(DistributionHistoryPageDirection::newest));
  auto page = run(history->snapshot());
  EXPECT_EQ(page.pageIndex, 1);
  EXPECT_FALSE(page.hasPrevious);
  EXPECT_TRUE(page.hasNext);
  ASSERT_EQ(page.entries.size(), 3u);
  EXPECT_EQ(page.entries[0].period, "3312345");
  EXPECT_EQ(page.entries[0].accountName, "乙号");
  EXPECT_EQ(page.entries[0].playAndOddsText.substr(0, std::string("奥凡2.0｜").size()), "奥凡2.0｜");
  ASSERT_EQ(page.totals.size(), 1u);
  EXPECT_EQ(page.totals[0].planAmount, std::optional(kit::Decimal(100)));
  EXPECT_EQ(page.totals[0].completedActualAmount, kit::Decimal(100));
  EXPECT_EQ(page.totals[0].completedVirtualAmount, kit::Decimal(400));
  EXPECT_EQ(page.accounts.size(), 2u);

  run(history->load(DistributionHistoryPageDirection::next));
  page = history->current();
  EXPECT_EQ(page.pageIndex, 2);
  EXPECT_TRUE(page.hasPrevious);
  EXPECT_FALSE(page.hasNext);
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_EQ(page.entries[0].period, "3312300");
  EXPECT_EQ(page.totals.at(0).planAmount, std::nullopt);  // no plan total was recorded for it
  // next on the last page changes nothing; previous returns to page 1.
  run(history->load(DistributionHistoryPageDirection::next));
  EXPECT_EQ(history->current().pageIndex, 2);
  run(history->load(DistributionHistoryPageDirection::previous));
  EXPECT_EQ(history->current().pageIndex, 1);
  EXPECT_EQ(history->current().entries.at(0).period, "3312345");

  // Clearing hides both periods.
  run(history->clear());
  page = history->current();
  EXPECT_TRUE(page.entries.empty());
  EXPECT_TRUE(page.totals.empty());
  EXPECT_FALSE(page.hasNext);
  run(history->load(DistributionHistoryPageDirection::next));
  EXPECT_EQ(history->current().pageIndex, 1);

  // A failing ledger fails a load and leaves the last page in snapshots.
  run(ledger->shutdown());
  EXPECT_THROW(run(history->load(DistributionHistoryPageDirection::newest)), std::exception);
  EXPECT_EQ(run(history->snapshot()), page);
}

TEST_F(ManagementLedgerFixture, historyBuildOvertakenByANewerRequestIsDropped) {
  submitAll();
  run(ledger->archiveSubmissionHistory(test::ledger::period("3312346")));
  boost::asio::steady_timer gate(io, std::chrono::hours(1));
  bool holdFirst = true;
  // The first build is held inside, after it read its cycles (the page of 3312345).
  ManagementAccountNames held = [&]() -> asio::awaitable<std::map<foundation::AccountID, std::string>> {
    if (std::exchange(holdFirst, false)) {
      try {
        co_await gate.async_wait(asio::use_awaitable);
      } catch (const std::exception&) {
      }
    }
    co_return names;
  };
  auto history = SubmissionHistory::make(ledger, held, []() -> asio::awaitable<void> { co_return; });
  // The gate's timer keeps the context busy: run each step until it is done.
  const auto step = [&](auto operation) {
    bool done = false;
    boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr, auto...) { done = true; });
    for (int i = 0; i < 6000 && !done; ++i) io.run_one_for(std::chrono::milliseconds(10));
    return done;
  };
  bool firstDone = false;
  io.restart();
  boost::asio::co_spawn(io, history->load(DistributionHistoryPageDirection::newest),
                        [&](std::exception_ptr) { firstDone = true; });
  for (int i = 0; i < 6000 && holdFirst; ++i) io.run_one_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(holdFirst);
  // A newer period is archived and a newer request shows it.
  const auto newer = test::ledger::sampleContext("management/newer", "3312346");
  ASSERT_TRUE(step(ledger->createDraftCycle(newer)));
  ASSERT_TRUE(step(ledger->freezeCycle(
      newer, {test::ledger::sampleCommand(newer, yi.accountID, 1, yi.sessionInstanceID, "K8")}, std::nullopt)));
  ASSERT_TRUE(step(ledger->archiveSubmissionHistory(test::ledger::period("3312347"))));
  ASSERT_TRUE(step(history->load(DistributionHistoryPageDirection::newest)));
  EXPECT_EQ(history->current().entries.at(0).period, "3312346");
  // The older build ends and its page is dropped.
  gate.cancel();
  io.restart();
  io.run();
  EXPECT_TRUE(firstDone);
  EXPECT_EQ(history->current().entries.at(0).period, "3312346");
}

TEST(ManagementMerge, namesInNumericOrderAndTwoDecimalTotals) {
  const auto section = [](const std::string& name, std::uint8_t n, std::string amount) {
    auto row = DistributionManagementRowSnapshot::make(
        foundation::ActionID(kit::Uuid::random()), foundation::AccountID(SI::uuid("merge/" + std::to_string(n))), name,
        test::ledger::period("9"), "大 @ 2", amount, "x", "s", "v", false, "奥凡2.0");
    return DistributionManagementAccountSnapshot::make(foundation::AccountID(SI::uuid("merge/" + std::to_string(n))),
                                                       name, test::ledger::period("9"), amount, "x", "s", "v", false,
                                                       false, {}, {row}, false, false);
  };
  const auto merged = mergeManagementSections(
      {section("账号10", 1, "12.5"), section("账号2", 2, "1"), section("账号1", 3, "2"), section("账号10", 1, "oops")});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].accountName, "账号1");
  EXPECT_EQ(merged[1].accountName, "账号2");
  EXPECT_EQ(merged[2].accountName, "账号10");
  EXPECT_EQ(merged[2].rows.size(), 2u);
  EXPECT_EQ(merged[2].actualTotalText, "12.50");
  EXPECT_EQ(merged[2].virtualTotalText, "0.00");
  EXPECT_EQ(merged[2].submissionStatusText, "s / s");
  EXPECT_EQ(merged[0].actualTotalText, "2.00");
}

TEST(ManagementTexts, naturalOrderAndTotals) {
  EXPECT_GT(naturalCompare("1002", "998"), 0);
  EXPECT_LT(naturalCompare("", "1"), 0);
  EXPECT_EQ(naturalCompare("A007", "A7"), 0);
  EXPECT_LT(naturalCompare("A9B", "A10A"), 0);
  EXPECT_EQ(managementTotalText({"12.50", "x", "0.00"}), "12.5");
  EXPECT_EQ(managementTotalText({"50", "50"}), "100");
  EXPECT_EQ(managementTotalText({}), "0");
}

}  // namespace
}  // namespace orv::executor
