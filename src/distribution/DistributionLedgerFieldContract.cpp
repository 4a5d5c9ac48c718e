#include "distribution/DistributionLedgerFieldContract.h"

#include "distribution/DistributionDecimalMath.h"
#include "distribution/DistributionLedgerError.h"

namespace orv::distribution::DistributionLedgerFieldContract {

std::string_view maximum(DistributionLedgerDecimalKind kind) noexcept {
  switch (kind) {
    case DistributionLedgerDecimalKind::moneyPositive:
    case DistributionLedgerDecimalKind::moneyNonnegative:
      return "1000000000000";
    case DistributionLedgerDecimalKind::share:
      return "10";
    case DistributionLedgerDecimalKind::odds:
      return "1000000";
    case DistributionLedgerDecimalKind::rebate:
      return "100";
  }
  return "0";
}

bool allowsZero(DistributionLedgerDecimalKind kind) noexcept {
  return kind == DistributionLedgerDecimalKind::moneyNonnegative || kind == DistributionLedgerDecimalKind::rebate;
}

std::string validate(const LedgerDecimalText& value, std::string_view field, DistributionLedgerDecimalKind kind) {
  return LedgerDecimalText::validated(value, field, maximum(kind), allowsZero(kind));
}

bool accepts(const kit::Decimal& amount, DistributionLedgerDecimalKind kind) {
  const auto text = DistributionDecimalMath::ledgerText(amount);
  if (!text) return false;
  try {
    validate(*text, "candidate", kind);
    return true;
  } catch (const DistributionLedgerError&) {
    return false;
  }
}

ValidatedFrozenCommandDecimals validateCommandDecimals(const FrozenDistributionCommand& command) {
  using K = DistributionLedgerDecimalKind;
  ValidatedFrozenCommandDecimals out;
  out.originalReal = validate(command.originalReal, "original_real", K::moneyPositive);
  out.targetReal = validate(command.targetReal, "target_real", K::moneyPositive);
  out.allocatedReal = validate(command.allocatedReal, "allocated_real", K::moneyPositive);
  out.shareRatio = validate(command.shareRatio, "share_ratio", K::share);
  out.virtualBeforeRounding = validate(command.virtualBeforeRounding, "virtual_before_rounding", K::moneyPositive);
  out.finalVirtual = validate(command.finalVirtual, "final_virtual", K::moneyPositive);
  out.frozenOdds = validate(command.frozenOdds, "frozen_odds", K::odds);
  out.rebate = validate(command.rebate, "rebate", K::rebate);
  return out;
}

}  // namespace orv::distribution::DistributionLedgerFieldContract
