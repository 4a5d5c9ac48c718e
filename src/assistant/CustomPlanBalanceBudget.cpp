#include "assistant/CustomPlanBalanceBudget.h"

namespace orv::assistant {

namespace {

using BudgetReason = CustomPlanBudgetBlockReason;

std::string budgetAmountText(const kit::Decimal& value) { return value.normalized().toString(); }

std::string budgetAlertDetail(BudgetReason reason, std::int64_t required, const std::optional<kit::Decimal>& balance) {
  switch (reason) {
    case BudgetReason::noPlanContent:
      return "当期无计划。";
    case BudgetReason::presetOddsUnavailable:
      return "本期计划存在未配置的预设赔率。";
    case BudgetReason::balanceUnavailable:
      return "尚未取得账号可用额度。";
    case BudgetReason::balanceInsufficient:
      return "本期需要虚货 " + std::to_string(required) + "，当前可用额度 " +
             (balance ? budgetAmountText(*balance) : std::string("null")) + "。";
    case BudgetReason::virtualAmountUnavailable:
      return "账号实际成数无效，无法换算本期虚货金额。";
    case BudgetReason::sealedBalanceSnapshotPending:
      break;
  }
  return "封盘读取双额度。";
}

}  // namespace

std::string_view reasonLabel(CustomPlanBudgetBlockReason reason) {
  switch (reason) {
    case BudgetReason::noPlanContent:
      return "当期无计划";
    case BudgetReason::presetOddsUnavailable:
      return "预设赔率不可用";
    case BudgetReason::balanceUnavailable:
      return "额度不可用";
    case BudgetReason::balanceInsufficient:
      return "额度不足";
    case BudgetReason::virtualAmountUnavailable:
      return "成数无效";
    case BudgetReason::sealedBalanceSnapshotPending:
      break;
  }
  return "封盘读取双额度";
}

bool CustomPlanBalanceBudget::PlanLine::hasInvalidVirtual() const {
  if (itemVirtualAmounts.empty()) return true;
  for (const auto amount : itemVirtualAmounts) {
    if (amount <= 0) return true;
  }
  return false;
}

bool CustomPlanBalanceBudget::PlanLine::hasInvalidPresetOdds() const {
  if (itemOdds.empty()) return true;
  for (const auto& odds : itemOdds) {
    if (!odds || !(*odds > kit::Decimal())) return true;
  }
  return false;
}

CustomPlanBudgetLock CustomPlanBalanceBudget::applySealLock(const CustomPlanBudgetLock& lock, std::string_view period,
                                                            bool sealed, bool reusePrepared,
                                                            const std::optional<kit::Decimal>& observedBalance,
                                                            kit::Instant now) {
  CustomPlanBudgetLock next = lock;
  if (next.period != period) next = CustomPlanBudgetLock{std::string(period), std::nullopt, std::nullopt, ""};
  // The balance of the seal is captured once per period, and only when one was read: a later read
  // never replaces it, and a missing read leaves the lock open for the next call.
  if (sealed && !reusePrepared && !next.lockedAt && observedBalance) {
    next.lockedBalance = observedBalance;
    next.lockedAt = now;
  }
  return next;
}

CustomPlanBudgetDecision CustomPlanBalanceBudget::evaluate(std::string_view accountName, std::string_view period,
                                                           const std::vector<PlanLine>& plans,
                                                           const std::optional<kit::Decimal>& observedBalance,
                                                           bool sealed, bool balanceSnapshotReady,
                                                           const CustomPlanBudgetLock& lock) {
  if (plans.empty()) {
    return {false, BudgetReason::noPlanContent, 0, observedBalance, std::nullopt, lock, std::string(reasonLabel(BudgetReason::noPlanContent))};
  }
  if (sealed && !balanceSnapshotReady) {
    return {false, BudgetReason::sealedBalanceSnapshotPending, 0, observedBalance, std::nullopt, lock,
            std::string(reasonLabel(BudgetReason::sealedBalanceSnapshotPending))};
  }
  std::int64_t required = 0;
  bool virtualFlag = false;
  bool oddsFlag = false;
  for (const auto& line : plans) {
    // A need beyond the 64-bit range is no amount to compare: the plan's virtual amounts are unusable.
    if (line.virtualTotal > 0 && __builtin_add_overflow(required, line.virtualTotal, &required)) {
      required = INT64_MAX;
      virtualFlag = true;
    }
    virtualFlag = virtualFlag || line.hasInvalidVirtual();
    oddsFlag = oddsFlag || line.hasInvalidPresetOdds();
  }
  const std::optional<kit::Decimal> balance =
      lock.period == period && lock.lockedAt ? lock.lockedBalance : observedBalance;
  const bool blocked = virtualFlag || oddsFlag || !balance || *balance < kit::Decimal(required);
  if (!blocked) {
    CustomPlanBudgetLock next = lock;
    next.balanceAlertSignature.clear();
    return {true, std::nullopt, required, balance, std::nullopt, std::move(next), std::nullopt};
  }
  const BudgetReason reason = oddsFlag      ? BudgetReason::presetOddsUnavailable
                        : virtualFlag ? BudgetReason::virtualAmountUnavailable
                        : !balance    ? BudgetReason::balanceUnavailable
                                      : BudgetReason::balanceInsufficient;
  const std::string signature = std::string(period) + "|" + (balance ? budgetAmountText(*balance) : "null") + "|" +
                                std::to_string(required) + "|" + (virtualFlag ? "true" : "false") + "|" +
                                (oddsFlag ? "true" : "false");
  CustomPlanBudgetLock next = lock;
  std::optional<std::string> alert;
  if (lock.balanceAlertSignature != signature) {
    next.balanceAlertSignature = signature;
    alert = "账号 " + std::string(accountName) + " 暂不提交：" + budgetAlertDetail(reason, required, balance);
  }
  return {false, reason, required, balance, std::move(alert), std::move(next), std::string(reasonLabel(reason))};
}

}  // namespace orv::assistant
