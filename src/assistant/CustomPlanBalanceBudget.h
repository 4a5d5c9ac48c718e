#pragma once

// Whether an account's custom plan may go out now: the virtual amount the period needs against the
// account's balance (captured once at the seal), with one alert per distinct blocked situation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RawValueEnum.h"
#include "kit/Decimal.h"
#include "kit/Instant.h"

namespace orv::assistant {

enum class CustomPlanBudgetBlockReason {
  noPlanContent,
  presetOddsUnavailable,
  balanceUnavailable,
  balanceInsufficient,
  virtualAmountUnavailable,
  sealedBalanceSnapshotPending,
};
// 当期无计划, 预设赔率不可用, 额度不可用, 额度不足, 成数无效, 封盘读取双额度.
std::string_view reasonLabel(CustomPlanBudgetBlockReason reason);

// The caller keeps one per account and hands it to every evaluation.
struct CustomPlanBudgetLock {
  std::string period;
  std::optional<kit::Decimal> lockedBalance;  // the balance captured at the seal
  std::optional<kit::Instant> lockedAt;       // present: the lock is taken
  std::string balanceAlertSignature;          // of the last alert raised; empty when none
  friend bool operator==(const CustomPlanBudgetLock&, const CustomPlanBudgetLock&) = default;
};

struct CustomPlanBudgetDecision {
  bool allowed = false;
  std::optional<CustomPlanBudgetBlockReason> reason;
  std::int64_t requiredVirtual = 0;
  std::optional<kit::Decimal> availableBalance;
  std::optional<std::string> alertMessage;  // only when a new alert is to be raised
  CustomPlanBudgetLock lock;
  std::optional<std::string> progressText;
  friend bool operator==(const CustomPlanBudgetDecision&, const CustomPlanBudgetDecision&) = default;
};

struct CustomPlanBalanceBudget {
  struct PlanLine {
    std::int64_t virtualTotal = 0;
    std::vector<std::int64_t> itemVirtualAmounts;
    std::vector<std::optional<kit::Decimal>> itemOdds;
    bool hasInvalidVirtual() const;
    bool hasInvalidPresetOdds() const;
    friend bool operator==(const PlanLine&, const PlanLine&) = default;
  };

  // Moves the lock to the period (a new period clears capture and alert memory) and, once the period is
  // sealed and a balance was read, captures that balance once; later sealed calls keep the capture.
  static CustomPlanBudgetLock applySealLock(const CustomPlanBudgetLock& lock, std::string_view period, bool sealed,
                                            bool reusePrepared, const std::optional<kit::Decimal>& observedBalance,
                                            kit::Instant now);

  static CustomPlanBudgetDecision evaluate(std::string_view accountName, std::string_view period,
                                           const std::vector<PlanLine>& plans,
                                           const std::optional<kit::Decimal>& observedBalance, bool sealed,
                                           bool balanceSnapshotReady, const CustomPlanBudgetLock& lock);
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::CustomPlanBudgetBlockReason> {
  using E = assistant::CustomPlanBudgetBlockReason;
  static constexpr RawValueTable<E, 6> table{{{{E::noPlanContent, "noPlanContent"},
                                               {E::presetOddsUnavailable, "presetOddsUnavailable"},
                                               {E::balanceUnavailable, "balanceUnavailable"},
                                               {E::balanceInsufficient, "balanceInsufficient"},
                                               {E::virtualAmountUnavailable, "virtualAmountUnavailable"},
                                               {E::sealedBalanceSnapshotPending, "sealedBalanceSnapshotPending"}}},
                                             "CustomPlanBudgetBlockReason"};
};
}  // namespace orv::foundation
