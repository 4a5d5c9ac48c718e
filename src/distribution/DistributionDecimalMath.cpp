#include "distribution/DistributionDecimalMath.h"

namespace orv::distribution::DistributionDecimalMath {

namespace {

kit::Decimal exact(std::optional<kit::Decimal> result) {
  if (!result) throw DistributionDecimalMathError();
  return *result;
}

}  // namespace

kit::Decimal add(const kit::Decimal& a, const kit::Decimal& b) { return exact(kit::Decimal::tryAdd(a, b)); }

kit::Decimal subtract(const kit::Decimal& a, const kit::Decimal& b) {
  return exact(kit::Decimal::trySubtract(a, b));
}

kit::Decimal multiply(const kit::Decimal& a, const kit::Decimal& b) {
  return exact(kit::Decimal::tryMultiply(a, b));
}

kit::Decimal divide(const kit::Decimal& a, const kit::Decimal& b) {
  if (b.isNaN() || b.isZero()) throw DistributionDecimalMathError();
  return exact(kit::Decimal::tryDivide(a, b));
}

kit::Decimal sum(std::span<const kit::Decimal> values) {
  kit::Decimal total;
  for (const auto& value : values) total = add(total, value);
  return total;
}

kit::Decimal rounded(const kit::Decimal& value, Rounding mode) {
  kit::RoundingMode kitMode = kit::RoundingMode::halfAwayFromZero;
  if (mode == Rounding::down) kitMode = kit::RoundingMode::towardNegativeInfinity;
  if (mode == Rounding::up) kitMode = kit::RoundingMode::towardPositiveInfinity;
  return value.tryRounded(0, kitMode).value_or(value);
}

kit::Decimal normalizedInput(const kit::Decimal& value, DistributionInputAmountMode mode) {
  switch (mode) {
    case DistributionInputAmountMode::truncate:
      return rounded(value, Rounding::down);
    case DistributionInputAmountMode::halfUp:
      return rounded(value, Rounding::plain);
    case DistributionInputAmountMode::roundUp:
      return rounded(value, Rounding::up);
    case DistributionInputAmountMode::actual:
      return value;
  }
  return value;
}

kit::Decimal roundedVirtual(const kit::Decimal& value, DistributionVirtualRoundingRule rule) {
  switch (rule) {
    case DistributionVirtualRoundingRule::truncate:
      return rounded(value, Rounding::down);
    case DistributionVirtualRoundingRule::halfUp:
      return rounded(value, Rounding::plain);
    case DistributionVirtualRoundingRule::roundUp:
      return rounded(value, Rounding::up);
  }
  return rounded(value, Rounding::plain);
}

std::string canonicalText(const kit::Decimal& value) { return value.normalized().toString(); }

std::optional<LedgerDecimalText> ledgerText(const kit::Decimal& value) {
  return LedgerDecimalText::make(canonicalText(value));
}

}  // namespace orv::distribution::DistributionDecimalMath
