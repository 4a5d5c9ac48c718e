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

namespace {

const kit::Decimal& maximumValue(DistributionLedgerDecimalKind kind) noexcept {
  static const kit::Decimal money{std::int64_t{1'000'000'000'000}};
  static const kit::Decimal share{10};
  static const kit::Decimal odds{1'000'000};
  static const kit::Decimal rebate{100};
  switch (kind) {
    case DistributionLedgerDecimalKind::share:
      return share;
    case DistributionLedgerDecimalKind::odds:
      return odds;
    case DistributionLedgerDecimalKind::rebate:
      return rebate;
    default:
      return money;
  }
}

}  // namespace

bool allowsZero(DistributionLedgerDecimalKind kind) noexcept {
  return kind == DistributionLedgerDecimalKind::moneyNonnegative || kind == DistributionLedgerDecimalKind::rebate;
}

std::string validate(const LedgerDecimalText& value, std::string_view field, DistributionLedgerDecimalKind kind) {
  return LedgerDecimalText::validated(value, field, maximum(kind), allowsZero(kind));
}

// The same judgement as validating the amount's canonical text, without building it: the canonical
// text of a number that is neither negative nor not-a-number is its normalized value in plain
// notation, so its fraction has -exponent digits (never a trailing zero), it is positive exactly when
// the number is, and its text is at most the maximum exactly when the number is.
bool accepts(const kit::Decimal& amount, DistributionLedgerDecimalKind kind) {
  if (amount.isNaN() || amount.isNegative()) return false;
  if (amount.isZero()) return allowsZero(kind);
  if (amount.normalized().exponent() < -24) return false;
  return amount <= maximumValue(kind);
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
