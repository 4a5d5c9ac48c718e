#include "assistant/CustomPlanBalanceBudget.h"

#include <gtest/gtest.h>

#include "ExecutionFixtures.h"

namespace orv::assistant {
namespace {

using fixtures::dec;
using Line = CustomPlanBalanceBudget::PlanLine;
using BlockReason = CustomPlanBudgetBlockReason;

Line budgetLine(std::int64_t total, std::vector<std::int64_t> amounts = {1},
                std::vector<std::optional<kit::Decimal>> odds = {kit::Decimal(2)}) {
  return Line{total, std::move(amounts), std::move(odds)};
}

const kit::Instant kSeal = kit::Instant::fromSince2001(1000);

TEST(CustomPlanBalanceBudgetTest, ReasonsInTheirOrder) {
  const CustomPlanBudgetLock open{"P", std::nullopt, std::nullopt, ""};
  const auto evaluate = [&](std::vector<Line> lines, std::optional<kit::Decimal> balance, bool sealed = false,
                            bool ready = true, const CustomPlanBudgetLock& lock = {"P", std::nullopt, std::nullopt, ""}) {
    return CustomPlanBalanceBudget::evaluate("A", "P", lines, balance, sealed, ready, lock);
  };
  auto decision = evaluate({}, dec("5"), true, false);
  EXPECT_EQ(decision.reason, BlockReason::noPlanContent);
  EXPECT_EQ(decision.progressText, "当期无计划");
  EXPECT_FALSE(decision.alertMessage);
  decision = evaluate({budgetLine(10, {1}, {std::nullopt})}, dec("7"), true, false);
  EXPECT_EQ(decision.reason, BlockReason::sealedBalanceSnapshotPending);
  EXPECT_EQ(decision.requiredVirtual, 0);
  EXPECT_EQ(decision.availableBalance, dec("7"));
  EXPECT_EQ(decision.lock, open);

  decision = evaluate({budgetLine(-5), budgetLine(10)}, dec("10"));
  EXPECT_TRUE(decision.allowed);
  EXPECT_EQ(decision.requiredVirtual, 10);

  decision = evaluate({budgetLine(10, {}, {})}, dec("100"));
  EXPECT_EQ(decision.reason, BlockReason::presetOddsUnavailable);
  EXPECT_EQ(decision.progressText, "预设赔率不可用");
  EXPECT_EQ(decision.alertMessage, "账号 A 暂不提交：本期计划存在未配置的预设赔率。");
  EXPECT_EQ(evaluate({budgetLine(10, {1}, {dec("0")})}, dec("100")).reason, BlockReason::presetOddsUnavailable);
  decision = evaluate({budgetLine(10, {0})}, dec("100"));
  EXPECT_EQ(decision.reason, BlockReason::virtualAmountUnavailable);
  EXPECT_EQ(decision.progressText, "成数无效");
  EXPECT_EQ(decision.alertMessage, "账号 A 暂不提交：账号实际成数无效，无法换算本期虚货金额。");
  EXPECT_EQ(evaluate({budgetLine(10)}, std::nullopt).reason, BlockReason::balanceUnavailable);

  EXPECT_TRUE(evaluate({budgetLine(500)}, dec("500")).allowed);
  decision = evaluate({budgetLine(500)}, dec("499.99"));
  EXPECT_EQ(decision.reason, BlockReason::balanceInsufficient);
  EXPECT_EQ(decision.alertMessage, "账号 A 暂不提交：本期需要虚货 500，当前可用额度 499.99。");
  EXPECT_EQ(decision.lock.balanceAlertSignature, "P|499.99|500|false|false");
  EXPECT_EQ(decision.progressText, "额度不足");

  // A need beyond the 64-bit range is refused, never wrapped into a small one.
  decision = evaluate({budgetLine(INT64_MAX), budgetLine(INT64_MAX)}, dec("1e30"));
  EXPECT_FALSE(decision.allowed);
  EXPECT_EQ(decision.reason, BlockReason::virtualAmountUnavailable);
}

TEST(CustomPlanBalanceBudgetTest, AlertsOncePerSituation) {
  CustomPlanBudgetLock lock{"P", std::nullopt, std::nullopt, ""};
  const auto once = [&](const char* balance, std::int64_t need) {
    auto decision = CustomPlanBalanceBudget::evaluate("A", "P", {budgetLine(need)}, dec(balance), false, true, lock);
    lock = decision.lock;
    return decision.alertMessage.has_value();
  };
  EXPECT_TRUE(once("10", 20));
  EXPECT_FALSE(once("10", 20));
  EXPECT_TRUE(once("11", 20));
  EXPECT_TRUE(once("11", 21));
  EXPECT_FALSE(once("30", 21));  // allowed: the memory is cleared
  EXPECT_TRUE(lock.balanceAlertSignature.empty());
  EXPECT_TRUE(once("11", 21));
}

TEST(CustomPlanBalanceBudgetTest, SealLockCapturesOncePerPeriodAndOnlyABalance) {
  const CustomPlanBudgetLock start{"P", std::nullopt, std::nullopt, "sig"};
  EXPECT_EQ(CustomPlanBalanceBudget::applySealLock(start, "P", false, false, dec("5"), kSeal), start);
  // reusePrepared captures nothing but a new period still resets.
  EXPECT_EQ(CustomPlanBalanceBudget::applySealLock(start, "Q", true, true, dec("5"), kSeal),
            (CustomPlanBudgetLock{"Q", std::nullopt, std::nullopt, ""}));
  // No balance read: the lock stays open; the first read balance is captured.
  auto lock = CustomPlanBalanceBudget::applySealLock(start, "P", true, false, std::nullopt, kSeal);
  EXPECT_FALSE(lock.lockedAt);
  lock = CustomPlanBalanceBudget::applySealLock(lock, "P", true, false, dec("300"), kSeal);
  EXPECT_EQ(lock.lockedBalance, dec("300"));
  EXPECT_EQ(lock.lockedAt, kSeal);
  // Later sealed calls keep the capture.
  lock = CustomPlanBalanceBudget::applySealLock(lock, "P", true, false, dec("50"), kSeal.plus(5));
  EXPECT_EQ(lock.lockedBalance, dec("300"));
  EXPECT_EQ(lock.lockedAt, kSeal);
  // The captured balance decides within its period, whatever is observed.
  auto decision = CustomPlanBalanceBudget::evaluate("A", "P", {budgetLine(200)}, dec("50"), true, true, lock);
  EXPECT_TRUE(decision.allowed);
  EXPECT_EQ(decision.availableBalance, dec("300"));
  // A taken lock without a balance (stored before) reports balanceUnavailable; another period's lock is ignored.
  const CustomPlanBudgetLock empty{"P", std::nullopt, kSeal, ""};
  EXPECT_EQ(CustomPlanBalanceBudget::evaluate("A", "P", {budgetLine(1)}, dec("50"), false, true, empty).reason,
            BlockReason::balanceUnavailable);
  EXPECT_TRUE(CustomPlanBalanceBudget::evaluate("A", "Q", {budgetLine(1)}, dec("50"), false, true, empty).allowed);
}

}  // namespace
}  // namespace orv::assistant
