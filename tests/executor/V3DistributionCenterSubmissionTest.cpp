// The center's platform submission of a frozen cycle through the real scheduler and ledger: what
// reaches the page (time-out, rows), what the ledger keeps, the period's record and log lines, the odds
// checks before and after the write, the seal guard and the plan receipt summary.

#include <gtest/gtest.h>

#include "executor/SubmissionFixture.h"
#include "kit/DiagnosticLog.h"

namespace orv::executor {
namespace {

using namespace submission_fixture;
using distribution::LedgerAttemptState;
using distribution::LedgerCommandState;
using Decision = V3OddsCheckPrompt::Decision;
using Wiring = V3DistributionWriteWiring;

constexpr const char* kNotAllReason = "部分或全部明细未提交成功（失败、放弃或结果待确认）";

// The center's log lines of one test.
class SubmissionLog {
 public:
  SubmissionLog() {
    V3DistributionCenter::setLogSink([this](std::string_view message) { lines.emplace_back(message); });
  }
  ~SubmissionLog() { V3DistributionCenter::setLogSink(nullptr); }
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::vector<std::string> lines;
};

std::vector<std::string> submissionTextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class SubmissionTest : public SubmissionFixture {};

// ---- The whole road of one period

TEST_F(SubmissionTest, AnExactReceiptCompletesAndAnotherPeriodWaitsForAPerson) {
  SubmissionLog log;
  auto cycle = freeze("done", "3301");
  page_->answers[b_.accountID].push_back({PageAnswer::Kind::otherPeriod, "", false, true, "3300"});
  const auto summary = submit(cycle);

  // Both requests carry the time left until one second before the seal.
  ASSERT_EQ(page_->requests.size(), 2u);
  EXPECT_EQ(timeouts(), (std::vector<int>{4400, 4400}));
  const auto& a = page_->requests[0].account == a_.accountID ? page_->requests[0] : page_->requests[1];
  EXPECT_EQ(a.period, "3301");
  EXPECT_EQ(a.product, "orvane20");
  ASSERT_EQ(a.rows.size(), 2u);
  EXPECT_EQ(a.cacheBuster.rfind("s-", 0), 0u);

  EXPECT_EQ(statesOf(cycle.context.cycleID, a_.accountID),
            (std::vector<LedgerCommandState>{LedgerCommandState::completed, LedgerCommandState::completed}));
  EXPECT_EQ(statesOf(cycle.context.cycleID, b_.accountID),
            (std::vector<LedgerCommandState>{LedgerCommandState::pendingManual}));
  EXPECT_EQ(summary, (V3DistributionCenter::PlanReceiptSummary{2, 3, kNotAllReason}));
  EXPECT_EQ(Access::bookkeeping(center()), 0u);

  // The period's record holds both blocks, A's with its order numbers.
  const auto text = reportText("3301");
  EXPECT_NE(text.find("【甲】回执成功（平台回执成功，2 张订单）"), std::string::npos) << text;
  EXPECT_NE(text.find("奥凡2.0 A盘 退水 0  → 订单号 N1001  实际赔率 1.98\n  小 @ 1.98"), std::string::npos) << text;
  EXPECT_NE(text.find("奥凡2.0 A盘 退水 0  → 订单号 N1002  实际赔率 1.98\n  合计虚货 15  2 项"), std::string::npos) << text;
  EXPECT_NE(text.find("【乙】待人工确认（回执期号不匹配（返回 3300，目标 3301），待人工核对）"), std::string::npos) << text;
  EXPECT_TRUE(log.has("3301 期平台提交：甲 回执成功")) << ::testing::PrintToString(log.lines);
  EXPECT_TRUE(log.has("3301 期平台提交：乙 待人工确认")) << ::testing::PrintToString(log.lines);
}

TEST_F(SubmissionTest, TheRecordOfAnAccountIsGolden) {
  SubmissionLog log;
  auto cycle = freeze("golden", "3301", [&](const auto& context) {
    return std::vector<FrozenDistributionCommand>{command(context, a_, "大", "big", "10", "1.98"),
                                                  command(context, a_, "小", "small", "5.50", "1.98")};
  });
  h_.run(center().submitPlatform(cycle, cycle.context.cycleID, *foundation::PeriodID::make("3300")));
  const auto stamp = Wiring::timestampText(clock().now());
  (void)h_.run(center().planReceiptSummary(cycle.context.cycleID));
  const auto lines = submissionTextLines(reportText("3301"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("提交记录  目标期 3301  ", 0), 0u);
  const std::vector<std::string> expected{
      "3300 期开奖后分配，" + stamp + " 提交",
      "策略：测试计划",
      "分销设置：分销方式 随机摇摆｜金额 按实际金额分销｜虚货取整 向上去整｜准备方式 封盘准备｜赔率核对 提交后核对｜奥凡2.0 A盘｜网盘 A盘",
      "平台提交（回执直判：平台成功+期号一致+订单齐全 → 回执成功，平台明确拒绝 → 明确失败，其余 → 待人工确认）",
      "",
      "【甲】回执成功（平台回执成功，2 张订单）",
      "  大 @ 1.98  权重 100%  实货 50 → 虚货 10（股比 2.5）  奥凡2.0 A盘 退水 0  → 订单号 N1001  实际赔率 1.98",
      "  小 @ 1.98  权重 100%  实货 50 → 虚货 5.50（股比 2.5）  奥凡2.0 A盘 退水 0  → 订单号 N1002  实际赔率 1.98",
      "  合计虚货 15.5  2 项",
      ""};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);
  EXPECT_EQ(log.lines, std::vector<std::string>{"3301 期平台提交：甲 回执成功"});
}

// ---- Receipts through the whole chain

struct ReceiptCase {
  const char* name;
  PageAnswer answer;
  LedgerCommandState commands;
  const char* state;
  const char* channel;
};

class ReceiptChainTest : public SubmissionFixture, public ::testing::WithParamInterface<ReceiptCase> {};

TEST_P(ReceiptChainTest, OnlyTheExactReceiptCompletesCommands) {
  const auto& c = GetParam();
  auto cycle = freeze("receipts", "3301", [&](const auto& context) {
    return std::vector<FrozenDistributionCommand>{command(context, a_, "大", "big", "10", "1.98"),
                                                  command(context, a_, "小", "small", "5", "1.98")};
  });
  page_->answers[a_.accountID].push_back(c.answer);
  const auto summary = submit(cycle);
  EXPECT_EQ(statesOf(cycle.context.cycleID, a_.accountID), (std::vector<LedgerCommandState>{c.commands, c.commands}));
  EXPECT_EQ(summary.ok, c.commands == LedgerCommandState::completed ? 2 : 0);
  EXPECT_EQ(summary.reason, c.commands == LedgerCommandState::completed ? "" : kNotAllReason);
  const auto text = reportText("3301");
  EXPECT_NE(text.find(std::string("【甲】") + c.state + "（" + c.channel + "）"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Page, ReceiptChainTest,
    ::testing::Values(
        ReceiptCase{"exact", {PageAnswer::Kind::exact}, LedgerCommandState::completed, "回执成功", "平台回执成功，2 张订单"},
        ReceiptCase{"anotherPeriod", {PageAnswer::Kind::otherPeriod, "", false, true, "3300"},
                    LedgerCommandState::pendingManual, "待人工确认", "回执期号不匹配（返回 3300，目标 3301），待人工核对"},
        ReceiptCase{"duplicateOrderNumber", {PageAnswer::Kind::duplicateOrder}, LedgerCommandState::pendingManual,
                    "待人工确认", "回执订单不完整（返回 2，有效 1，应有 2），待人工核对"},
        ReceiptCase{"oddsZero", {PageAnswer::Kind::zeroOdds}, LedgerCommandState::pendingManual, "待人工确认",
                    "回执订单不完整（返回 2，有效 1，应有 2），待人工核对"},
        ReceiptCase{"refusal", {PageAnswer::Kind::refuse, "已封盘"}, LedgerCommandState::explicitFailure, "明确失败",
                    "平台明确拒绝：已封盘"},
        ReceiptCase{"http502", {PageAnswer::Kind::http502}, LedgerCommandState::pendingManual, "待人工确认",
                    "平台响应异常（HTTP 502），提交结果未知，待人工核对"},
        ReceiptCase{"timeoutResponseSeen", {PageAnswer::Kind::timeout, "", true}, LedgerCommandState::pendingManual,
                    "待人工确认", "请求超时，未取得完整平台响应，提交结果未知，待人工核对"},
        ReceiptCase{"notInvokedArmed", {PageAnswer::Kind::notInvoked, "", false, true}, LedgerCommandState::pendingManual,
                    "待人工确认", "提交过程异常，结果未知，待人工核对（script_failed）"},
        ReceiptCase{"notInvokedUnarmed", {PageAnswer::Kind::notInvoked, "", false, false}, LedgerCommandState::ready,
                    "未发出", "未发出：script_failed"}),
    [](const ::testing::TestParamInfo<ReceiptCase>& info) { return std::string(info.param.name); });

// ---- Write time-out and seal guard

TEST_F(SubmissionTest, TheRequestTimeOutIsTheTimeLeftBeforeTheSealLessOneSecond) {
  const struct {
    double openIn;
    int timeout;
  } cases[] = {{65.4, 4400}, {200, 20000}, {61.9995, 1000}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.openIn);
    page_->requests.clear();
    const std::string period = std::to_string(3301 + n);
    ports_->marketPeriod = period;
    auto cycle = freeze("timeout/" + std::to_string(n++), period, [&](const auto& context) { return onlyA(context); });
    ports_->seal = V3SealInfo{clock().now().plus(c.openIn), 60, "正常"};
    EXPECT_EQ(submit(cycle).ok, 2);
    EXPECT_EQ(timeouts(), std::vector<int>{c.timeout});
  }
}

TEST_F(SubmissionTest, ARetriedRequestAsksForItsTimeOutAgain) {
  auto cycle = freeze("retry", "3301", [&](const auto& context) { return onlyA(context); });
  page_->answers[a_.accountID].push_back(PageAnswer(PageAnswer::Kind::urlError));
  h_.run(center().submitPlatform(cycle, cycle.context.cycleID, *foundation::PeriodID::make("3300")));
  h_.advance(0.3);  // the port's pause before its one retry
  clock().runUntilIdle();
  EXPECT_EQ(h_.run(center().planReceiptSummary(cycle.context.cycleID)).ok, 2);
  EXPECT_EQ(timeouts(), (std::vector<int>{4400, 4100}));
}

TEST_F(SubmissionTest, AtTheSealPointNothingIsSent) {
  SubmissionLog log;
  auto cycle = freeze("seal", "3301", [&](const auto& context) { return onlyA(context); });
  ports_->seal = V3SealInfo{clock().now().plus(60), 60, "正常"};  // now == openAt − seal
  const auto summary = submit(cycle);
  EXPECT_TRUE(page_->requests.empty());
  EXPECT_EQ(statesOf(cycle.context.cycleID, a_.accountID),
            (std::vector<LedgerCommandState>{LedgerCommandState::abandoned, LedgerCommandState::abandoned}));
  EXPECT_EQ(summary, (V3DistributionCenter::PlanReceiptSummary{0, 2, kNotAllReason}));
  EXPECT_TRUE(log.has("3301 期已过封盘点，真实提交取消"));
  EXPECT_TRUE(log.has("3301 期平台提交：甲 已过封盘点，本期放弃（未发平台请求）"));
  const auto text = reportText("3301");
  EXPECT_NE(text.find("【甲】已过封盘点，本期放弃（未发平台请求）（未提交）\n  已过封盘点，本期放弃（未发平台请求）\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("奥凡2.0 A盘 退水 0  —— 未提交（人工跳过/本期放弃）"), std::string::npos) << text;
}

TEST_F(SubmissionTest, TheSendGateRefusesBeforeTheRequest) {
  const struct {
    const char* name;
    std::optional<double> openIn;
    const char* phase;
    std::optional<std::string> market;
    const char* code;
  } cases[] = {
      {"no open time", std::nullopt, "正常", "3301", "locally_sealed"},
      {"market closed", 120, "平台停盘", "3301", "market_not_open"},
      {"market on another period", 120, "正常", "3302", "period_changed"},
      {"no market period", 120, "正常", std::nullopt, "period_changed"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cycle = freeze("gate/" + std::to_string(n++), "3301", [&](const auto& context) { return onlyA(context); });
    ports_->seal = V3SealInfo{c.openIn ? std::optional(clock().now().plus(*c.openIn)) : std::nullopt, 60, c.phase};
    ports_->marketPeriod = c.market;
    const auto summary = submit(cycle);
    EXPECT_TRUE(page_->requests.empty());
    EXPECT_EQ(summary.ok, 0);
    EXPECT_EQ(statesOf(cycle.context.cycleID, a_.accountID),
              (std::vector<LedgerCommandState>{LedgerCommandState::ready, LedgerCommandState::ready}));
    EXPECT_NE(reportText("3301").find(std::string("【甲】未发出（未发出：") + c.code + "）"), std::string::npos)
        << reportText("3301");
  }
}

TEST_F(SubmissionTest, ARunWhoseCycleIsNoLongerCurrentEndsSilently) {
  SubmissionLog log;
  auto cycle = freeze("stale", "3301");
  Access::setCurrentCycle(center(), std::nullopt);
  EXPECT_EQ(submit(cycle), (V3DistributionCenter::PlanReceiptSummary{0, 3, kNotAllReason}));
  EXPECT_TRUE(page_->requests.empty());
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(std::filesystem::exists(reportDirectory() / "提交-3301.txt"));

  // In the assigned-plans mode an earlier cycle is still written.
  center().setAssignedPlansOnly(true);
  EXPECT_EQ(submit(cycle).ok, 3);
}

TEST_F(SubmissionTest, AnAccountWithoutASnapshotIsALocalFailureAndNeverWritten) {
  SubmissionLog log;
  const auto c = ff::sessionOf(foundation::AccountID(ff::filledUuid(0xD4)), 1);
  h_.run(ledger().registerAccount(c, true, false));  // known to the ledger, never logged in here
  auto cycle = freeze("nosnapshot", "3301", [&](const auto& context) {
    return std::vector<FrozenDistributionCommand>{command(context, c, "大", "big", "8", "1.98")};
  });
  EXPECT_EQ(submit(cycle), (V3DistributionCenter::PlanReceiptSummary{0, 1, kNotAllReason}));
  EXPECT_TRUE(page_->requests.empty());
  EXPECT_EQ(ports_->sealCalls, 0) << "no port, no seal reading";
  const auto name = shortAccountName(c.accountID.rawValue());
  // The scheduler names the first thing the account lacks: its attempt identity (it gets no port either).
  EXPECT_NE(reportText("3301").find("【" + name + "】本地失败：missing_attempt_identity（未提交）"), std::string::npos)
      << reportText("3301");
  EXPECT_TRUE(log.has("3301 期平台提交：" + name + " 本地失败：missing_attempt_identity"));
}

// ---- The odds check before the write

TEST_F(SubmissionTest, EqualOddsBeforeTheWriteAskNothing) {
  setOddsCheck("提交前核对");
  auto cycle = freeze("pre/equal", "3301", [&](const auto& context) { return onlyA(context); });
  ports_->odds[a_.accountID] = {{"大", "1.980"}, {"小", "2.10"}};
  EXPECT_EQ(submit(cycle).ok, 2);
  EXPECT_TRUE(ports_->prompts.empty());
  EXPECT_NE(reportText("3301").find("【甲】回执成功（平台回执成功，2 张订单）\n  提交前核对：赔率一致\n"), std::string::npos);
  EXPECT_EQ(Access::odds(center()).pre.number, 0);
}

TEST_F(SubmissionTest, ALowerOddsIsAskedAndOnlyTheTickedItemsAreWritten) {
  setOddsCheck("提交前核对");
  auto cycle = freeze("pre/lower", "3301", [&](const auto& context) { return onlyA(context); });
  ports_->odds[a_.accountID] = {{"大", "1.95"}, {"小", "1.98"}};
  ports_->decisions.push_back({Decision::continuePlan, {"orvane20|小"}, false});
  const auto summary = submit(cycle);
  ASSERT_EQ(ports_->prompts.size(), 1u);
  const auto& prompt = ports_->prompts[0];
  EXPECT_TRUE(prompt.isPre);
  EXPECT_FALSE(prompt.isUnknown);
  EXPECT_EQ(prompt.items.size(), 2u);
  EXPECT_EQ(prompt.promptNumber, 1);
  EXPECT_EQ(prompt.accountName, "甲");
  EXPECT_EQ(prompt.strategyName, "测试计划");
  EXPECT_EQ(prompt.expiresAt, ports_->seal.scheduledOpenAt->plus(-60));
  ASSERT_EQ(page_->requests.size(), 1u);
  ASSERT_EQ(page_->requests[0].rows.size(), 1u);
  EXPECT_EQ(page_->requests[0].rows[0].itemKey, "小");
  EXPECT_EQ(statesOf(cycle.context.cycleID, a_.accountID),
            (std::vector<LedgerCommandState>{LedgerCommandState::abandoned, LedgerCommandState::completed}));
  EXPECT_EQ(summary, (V3DistributionCenter::PlanReceiptSummary{1, 2, kNotAllReason}));
  const auto text = reportText("3301");
  EXPECT_NE(text.find("  提交前核对：继续提交，跳过 1 项\n"), std::string::npos) << text;
  EXPECT_NE(text.find("—— 未提交（人工跳过/本期放弃）"), std::string::npos) << text;
  EXPECT_EQ(Access::odds(center()).deviationHistory[a_.accountID].size(), 1u);
}

TEST_F(SubmissionTest, AnUnreadableProductIsAskedAsUnknownWithoutCounting) {
  setOddsCheck("提交前核对");
  SubmissionLog log;
  auto cycle = freeze("pre/unknown", "3301", [&](const auto& context) { return onlyA(context); });
  ports_->decisions.push_back({Decision::continuePlan, {"orvane20|大", "orvane20|小"}, false});
  EXPECT_EQ(submit(cycle).ok, 2);
  EXPECT_TRUE(log.has("提交前核对：甲 读赔率失败 赔率页面打不开")) << ::testing::PrintToString(log.lines);
  ASSERT_EQ(ports_->prompts.size(), 1u);
  EXPECT_TRUE(ports_->prompts[0].isUnknown);
  EXPECT_EQ(ports_->prompts[0].promptNumber, 0);
  EXPECT_NE(reportText("3301").find("  提交前核对：继续提交，跳过 0 项\n"), std::string::npos);
}

TEST_F(SubmissionTest, WithoutAnOpenTimeThePromptIsNotAskedAndThePeriodIsGivenUp) {
  setOddsCheck("提交前核对");
  auto cycle = freeze("pre/noopen", "3301", [&](const auto& context) { return onlyA(context); });
  ports_->seal.scheduledOpenAt.reset();
  ports_->odds[a_.accountID] = {{"大", "1.95"}, {"小", "1.98"}};
  const auto summary = submit(cycle);
  EXPECT_TRUE(ports_->prompts.empty());
  EXPECT_TRUE(page_->requests.empty());
  EXPECT_EQ(summary, (V3DistributionCenter::PlanReceiptSummary{0, 2, kNotAllReason}));
  EXPECT_EQ(statesOf(cycle.context.cycleID, a_.accountID),
            (std::vector<LedgerCommandState>{LedgerCommandState::abandoned, LedgerCommandState::abandoned}));
  EXPECT_NE(reportText("3301").find("【甲】提交前核对：停止本期（封盘自动）（未提交）"), std::string::npos)
      << reportText("3301");
  EXPECT_TRUE(h_.run(center().canClose()));
}

TEST_F(SubmissionTest, APromptNobodyAnswersEndsAtTheSeal) {
  setOddsCheck("提交前核对");
  auto cycle = freeze("pre/never", "3301", [&](const auto& context) { return onlyA(context); });
  ports_->odds[a_.accountID] = {{"大", "1.95"}, {"小", "1.98"}};
  h_.run(center().submitPlatform(cycle, cycle.context.cycleID, *foundation::PeriodID::make("3300")));
  EXPECT_FALSE(h_.run(center().canClose()));
  h_.advance(6);  // past the seal, openAt − 60 s
  clock().runUntilIdle();
  EXPECT_EQ(h_.run(center().planReceiptSummary(cycle.context.cycleID)).ok, 0);
  EXPECT_TRUE(page_->requests.empty());
  EXPECT_TRUE(ports_->cancelled.contains(a_.accountID.rawValue()));
  EXPECT_NE(reportText("3301").find("提交前核对：停止本期（封盘自动）"), std::string::npos);
  EXPECT_TRUE(h_.run(center().canClose()));
}

TEST_F(SubmissionTest, AnAnswerAfterTheSchedulerStoppedChangesNothing) {
  setOddsCheck("提交前核对");
  auto cycle = freeze("pre/late", "3301", [&](const auto& context) { return onlyA(context); });
  ports_->odds[a_.accountID] = {{"大", "1.95"}, {"小", "1.98"}};
  ports_->decisions.push_back({Decision::stopPeriod, {}, false});
  ports_->decisionDelay = 2;
  h_.run(center().submitPlatform(cycle, cycle.context.cycleID, *foundation::PeriodID::make("3300")));
  h_.run(center().scheduler()->stop());
  h_.advance(2);
  clock().runUntilIdle();
  (void)h_.run(center().planReceiptSummary(cycle.context.cycleID));
  EXPECT_EQ(statesOf(cycle.context.cycleID, a_.accountID),
            (std::vector<LedgerCommandState>{LedgerCommandState::ready, LedgerCommandState::ready}));
  EXPECT_TRUE(Access::odds(center()).deviationHistory.empty());
  EXPECT_FALSE(std::filesystem::exists(reportDirectory() / "提交-3301.txt"));
}

TEST_F(SubmissionTest, PausingThePlanStopsDistributionAtTheEndOfTheRun) {
  setOddsCheck("提交前核对");
  SubmissionLog log;
  auto cycle = freeze("pre/pause", "3301", [&](const auto& context) { return onlyA(context); });
  ports_->odds[a_.accountID] = {{"大", "1.95"}, {"小", "1.98"}};
  ports_->decisions.push_back({Decision::pauseStrategy, {}, false});
  EXPECT_EQ(submit(cycle).ok, 0);
  EXPECT_TRUE(page_->requests.empty());
  EXPECT_EQ(Access::progress(center()), "已停止（人工暂停本计划）");
  EXPECT_EQ(ports_->runStates, std::vector<distribution::DistributionRuntimeState>{distribution::DistributionRuntimeState::stopped});
  EXPECT_TRUE(log.has("人工选择“暂停本计划”，分销已停止"));
  EXPECT_FALSE(h_.run(center().scheduler()->isExecutionCurrent(h_.run(center().scheduler()->executionGeneration()))));
  EXPECT_NE(reportText("3301").find("  提交前核对：暂停本计划（本期放弃，分销停止）"), std::string::npos);
}

TEST_F(SubmissionTest, ConsecutiveDeviationPeriodsAreNumberedUpToThreeAndAContinueResets) {
  setOddsCheck("提交前核对");
  ports_->odds[a_.accountID] = {{"大", "1.95"}, {"小", "1.98"}};
  std::vector<int> numbers;
  const auto period = [&](int p, V3OddsCheckOutcome outcome) {
    ports_->marketPeriod = std::to_string(p);
    ports_->decisions.push_back(std::move(outcome));
    auto cycle = freeze("pre/count/" + std::to_string(p), std::to_string(p),
                        [&](const auto& context) { return onlyA(context); });
    (void)submit(cycle);
    numbers.push_back(ports_->prompts.back().promptNumber);
  };
  const V3OddsCheckOutcome stop{Decision::stopPeriod, {}, false};
  for (int p : {1001, 1002, 1003, 1004}) period(p, stop);
  period(1005, {Decision::continuePlan, {"orvane20|小"}, false});  // numbered 3, then reset
  period(1006, stop);
  period(1008, stop);  // after a gap
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 3, 3, 1, 1}));
  EXPECT_EQ(ports_->prompts[2].history.size(), 2u);
  EXPECT_EQ(ports_->prompts[2].history[0].period, "1001");
}

// ---- The odds check after the write

TEST_F(SubmissionTest, ALowerReceiptOddsIsHandedToAPromptWithoutHoldingTheRun) {
  auto cycle = freeze("post", "3301", [&](const auto& context) { return onlyA(context); });
  page_->receiptOdds = "1.90";
  EXPECT_EQ(submit(cycle).ok, 2);
  ASSERT_EQ(ports_->prompts.size(), 1u);  // never answered: the run did not wait for it
  EXPECT_FALSE(ports_->prompts[0].isPre);
  EXPECT_FALSE(ports_->prompts[0].expiresAt);
  EXPECT_EQ(ports_->prompts[0].promptNumber, 1);
  EXPECT_TRUE(Access::odds(center()).postPromptAccounts.contains(a_.accountID));
  const auto text = reportText("3301");
  EXPECT_NE(text.find("\n  提交后核对：2 项实际赔率低于预设，已交核对提示处理\n【甲】回执成功"), std::string::npos) << text;
  EXPECT_NE(text.find("实际赔率 1.9"), std::string::npos) << text;
}

TEST_F(SubmissionTest, AStillOpenPromptAfterTheWriteGetsNoSecondOneButTheLineAndCountAdvance) {
  page_->receiptOdds = "1.90";
  for (int p : {1001, 1002}) {
    ports_->marketPeriod = std::to_string(p);
    auto cycle = freeze("post/open/" + std::to_string(p), std::to_string(p), [&](const auto& context) { return onlyA(context); });
    EXPECT_EQ(submit(cycle).ok, 2);
    EXPECT_NE(reportText(std::to_string(p)).find("  提交后核对：2 项实际赔率低于预设，已交核对提示处理"), std::string::npos);
  }
  EXPECT_EQ(ports_->prompts.size(), 1u);
  EXPECT_EQ(Access::odds(center()).post.number, 2);
  EXPECT_EQ(Access::odds(center()).deviationHistory[a_.accountID].size(), 2u);
}

TEST_F(SubmissionTest, SubmitThenDisableDisablesTheAccountAfterItsWrite) {
  setOddsCheck("提交前核对");
  ports_->odds[a_.accountID] = {{"大", "1.95"}, {"小", "1.98"}};
  ports_->decisions.push_back({Decision::submitThenDisable, {"orvane20|大", "orvane20|小"}, false});
  auto cycle = freeze("pre/disable", "3301", [&](const auto& context) { return onlyA(context); });
  EXPECT_EQ(submit(cycle).ok, 2);
  EXPECT_EQ(ports_->disabled, std::vector<AccountID>{a_.accountID});
  EXPECT_NE(reportText("3301").find("  提交前核对：继续提交，跳过 0 项；本次提交处理结束，账号已停用\n"), std::string::npos)
      << reportText("3301");

  ports_->disableFails = true;
  ports_->marketPeriod = "3302";
  ports_->decisions.push_back({Decision::submitThenDisable, {"orvane20|大"}, false});
  auto second = freeze("pre/disable/2", "3302", [&](const auto& context) { return onlyA(context); });
  EXPECT_EQ(submit(second).ok, 1);
  EXPECT_NE(reportText("3302").find("  提交前核对：继续提交，跳过 1 项；账号停用失败\n"), std::string::npos)
      << reportText("3302");
}

// ---- Plan receipt summary and the period's record

TEST_F(SubmissionTest, TheSummaryWithoutACycleOrWithoutCommands) {
  Access::setProgress(center(), "等待开奖");
  EXPECT_EQ(h_.run(center().planReceiptSummary(std::nullopt)),
            (V3DistributionCenter::PlanReceiptSummary{0, 0, "计划未提交：等待开奖"}));
  const auto context = test::ledger::sampleContext("summary/empty", "3301");
  const PreparedUnifiedDistributionCycle empty{
      context,
      distribution::DistributionAllocatorOutput{context.targetPeriod, context.strategyID, context.strategyInstanceID,
                                                std::nullopt, std::nullopt, {}},
      {}};
  h_.run(center().submitPlatform(empty, empty.context.cycleID, *foundation::PeriodID::make("3300")));
  EXPECT_EQ(Access::tasks(center()), 0u);
  EXPECT_EQ(h_.run(center().planReceiptSummary(empty.context.cycleID)),
            (V3DistributionCenter::PlanReceiptSummary{0, 0, kNotAllReason}));
  EXPECT_FALSE(std::filesystem::exists(reportDirectory() / "提交-3301.txt"));
}

TEST_F(SubmissionTest, WhileTasksRunTheCenterCannotCloseAndTheAccountsAreSubmitting) {
  auto cycle = freeze("summary/running", "3301");
  page_->delay = 1;
  h_.run(center().submitPlatform(cycle, cycle.context.cycleID, *foundation::PeriodID::make("3300")));
  EXPECT_EQ(Access::tasks(center()), 2u);
  EXPECT_EQ(Access::bookkeeping(center()), 6u);
  EXPECT_FALSE(h_.run(center().canClose()));
  EXPECT_TRUE(h_.run(center().isSubmitting(a_.accountID)));
  auto summary = test::spawn(h_.io.get_executor(), center().planReceiptSummary(cycle.context.cycleID));
  clock().runUntilIdle();
  EXPECT_FALSE(summary->done);
  h_.advance(1);
  clock().runUntilIdle();
  ASSERT_TRUE(summary->done);
  EXPECT_EQ(summary->value->ok, 3);
  EXPECT_EQ(Access::bookkeeping(center()), 0u);
  EXPECT_TRUE(h_.run(center().canClose()));
  // A second summary waits for nothing and reads the ledger again.
  EXPECT_EQ(h_.run(center().planReceiptSummary(cycle.context.cycleID)).ok, 3);
}

TEST_F(SubmissionTest, TheSummaryOfOneCycleWaitsOnlyForItsOwnTasks) {
  center().setAssignedPlansOnly(true);
  auto slow = freeze("summary/slow", "3301", [&](const auto& context) { return onlyA(context); });
  auto quick = freeze("summary/quick", "3301", [&](const auto& context) {
    return std::vector<FrozenDistributionCommand>{command(context, b_, "大", "big", "8", "1.98")};
  });
  page_->delay = 1;
  h_.run(center().submitPlatform(slow, slow.context.cycleID, *foundation::PeriodID::make("3300")));
  page_->delay = 0;
  EXPECT_EQ(h_.run(center().planReceiptSummary(quick.context.cycleID)), (V3DistributionCenter::PlanReceiptSummary{0, 1, kNotAllReason}));
  h_.run(center().submitPlatform(quick, quick.context.cycleID, *foundation::PeriodID::make("3300")));
  EXPECT_EQ(h_.run(center().planReceiptSummary(quick.context.cycleID)), (V3DistributionCenter::PlanReceiptSummary{1, 1, ""}));
  EXPECT_EQ(Access::tasks(center()), 1u);  // the slow cycle's task still waits for its page
  h_.advance(1);
  clock().runUntilIdle();
  EXPECT_EQ(h_.run(center().planReceiptSummary(slow.context.cycleID)).ok, 2);
}

TEST_F(SubmissionTest, InTheAssignedPlansModeThePeriodRecordKeepsEveryAccountsCycle) {
  center().setAssignedPlansOnly(true);
  auto cycleB = freeze("assigned/B", "3301", [&](const auto& context) {
    return std::vector<FrozenDistributionCommand>{command(context, b_, "大", "big", "8", "1.98")};
  });
  auto cycleA = freeze("assigned/A", "3301", [&](const auto& context) { return onlyA(context); });
  EXPECT_EQ(submit(cycleB).ok, 1);
  EXPECT_EQ(submit(cycleA).ok, 2);
  const auto text = reportText("3301");
  const auto b = text.find("【乙】回执成功");
  const auto a = text.find("【甲】回执成功");
  ASSERT_NE(b, std::string::npos) << text;
  ASSERT_NE(a, std::string::npos) << text;
  EXPECT_LT(b, a) << "cycles in the order they were retained";
}

TEST_F(SubmissionTest, TheReportLinesOfOnlyTheEightNewestCyclesAreKept) {
  std::vector<DistributionCycleID> cycles;
  for (int n = 0; n < 9; ++n) {
    cycles.push_back(test::ledger::sampleContext("retain/" + std::to_string(n), "3301").cycleID);
    Access::retain(center(), cycles.back());
    Access::putLines(center(), cycles.back());
  }
  Access::retain(center(), cycles[3]);  // already listed: stays where it is
  const auto& order = Access::reportOrder(center());
  EXPECT_EQ(order, std::vector<DistributionCycleID>(cycles.begin() + 1, cycles.end()));
  EXPECT_FALSE(Access::hasLines(center(), cycles[0]));
  EXPECT_TRUE(Access::hasLines(center(), cycles[1]));
}

// ---- Lifetime and the manual retry

TEST_F(SubmissionTest, ReleasingTheCenterWhileARunWaitsForThePageIsSafe) {
  auto cycle = freeze("release", "3301");
  page_->delay = 1;
  auto ledgerStore = center().ledger();
  h_.run(center().submitPlatform(cycle, cycle.context.cycleID, *foundation::PeriodID::make("3300")));
  std::weak_ptr<V3DistributionCenter> weak = center_;
  center_.reset();
  h_.advance(1);
  clock().runUntilIdle();
  EXPECT_TRUE(weak.expired());
  // Whatever left is in the ledger: nothing is lost, nothing is both sent and unrecorded.
  for (const auto& attempt : h_.run(ledgerStore->attemptFacts(cycle.context.cycleID))) {
    if (attempt.sendBoundaryCrossed) EXPECT_NE(attempt.state, LedgerAttemptState::interruptedBeforeSend);
  }
  h_.run(ledgerStore->shutdown());
}

// The retry port carries the account's current session. After a new login the scheduler refuses the
// retry of the old session's held attempt before anything leaves (its pause names the old session);
// in the same session the retry reaches the page once.
TEST_F(SubmissionTest, APersonsRetryThroughTheRetryPortReachesThePageAtMostOnce) {
  const auto heldAttempt = [&](const std::string& seed) {
    auto cycle = freeze(seed, "3301", [&](const auto& context) { return onlyA(context); });
    page_->answers[a_.accountID].push_back(PageAnswer(PageAnswer::Kind::timeout));
    EXPECT_EQ(submit(cycle).ok, 0);
    const auto attempts = h_.run(ledger().attemptFacts(cycle.context.cycleID));
    EXPECT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts.at(0).state, LedgerAttemptState::pendingManual);
    return std::pair{cycle, attempts.at(0).attemptID};
  };
  const auto retry = [&](const PreparedUnifiedDistributionCycle& cycle, const foundation::ActionID& held,
                         std::uint8_t n) -> std::string {
    const auto port = h_.run(center().retryWritePort(a_.accountID, cycle.context.cycleID));
    if (!port) return "no port";
    distribution::LedgerRetryRequest request{foundation::ActionID(ff::filledUuid(n)),
                                             foundation::ActionID(ff::filledUuid(n + 1)),
                                             held,
                                             a_.accountID,
                                             cycle.context.cycleID,
                                             cycle.context.targetPeriod,
                                             h_.run(ledger().attemptCommandIDs(held)),
                                             std::nullopt};
    try {
      const auto report = h_.run(center().scheduler()->resolveManualAction(
          {distribution::UnifiedSchedulerManualCommand::RetryAll{request}}, *port));
      if (!report || !report->states.contains(a_.accountID)) return "no state";
      return std::string(foundation::toString(report->states.at(a_.accountID)));
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  };

  const auto [cycle, held] = heldAttempt("retry/same-session");
  EXPECT_EQ(retry(cycle, held, 0x71), "receipt_success");
  EXPECT_EQ(page_->requests.size(), 2u);

  const auto again = ff::sessionOf(ff::accountA(), 2);
  const auto [second, secondHeld] = heldAttempt("retry/relogin");
  h_.run(ledger().registerAccount(again, true, false));
  h_.run(h_.store->acceptLoginSucceeded({again, clock().now()}));
  ASSERT_EQ(h_.run(center().retryWritePort(a_.accountID, second.context.cycleID))->identity, again);
  EXPECT_EQ(retry(second, secondHeld, 0x73), "refused: snapshotIneligible");
  EXPECT_EQ(page_->requests.size(), 3u) << "nothing left for the refused retry";
}

}  // namespace
}  // namespace orv::executor
