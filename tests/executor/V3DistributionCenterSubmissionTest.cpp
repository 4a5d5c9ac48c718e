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

std::vector<std::string> linesOf(const std::string& text) {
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
  // Assigned-plans mode: one cycle per account; here both accounts share one cycle.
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
  EXPECT_NE(text.find("  → 订单号 N100"), std::string::npos) << text;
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
  const auto lines = linesOf(reportText("3301"));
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

}  // namespace
}  // namespace orv::executor
