#pragma once

#include <optional>
#include <span>
#include <string>

#include "distribution/DistributionInputAmountMode.h"
#include "distribution/LedgerDecimalText.h"
#include "kit/Decimal.h"
#include "kit/Error.h"

namespace orv::distribution {

// The one failure of distribution arithmetic: a result that is not exact (or a division by zero).
// code() is "calculation", with no message.
class DistributionDecimalMathError : public kit::Error {
 public:
  DistributionDecimalMathError() : kit::Error("calculation") {}
};

// Exact arithmetic on decimals and the canonical text of every amount, share, odds and rebate that
// distribution computes or stores. No value ever passes through a binary floating-point number.
namespace DistributionDecimalMath {

enum class Rounding {
  plain,  // to the nearest whole number, halves away from zero
  down,   // toward negative infinity
  up,     // toward positive infinity
};

inline const kit::Decimal ten{10};
inline const kit::Decimal hundred{100};

// Exact or DistributionDecimalMathError.
kit::Decimal add(const kit::Decimal& a, const kit::Decimal& b);
kit::Decimal subtract(const kit::Decimal& a, const kit::Decimal& b);
kit::Decimal multiply(const kit::Decimal& a, const kit::Decimal& b);
// Refuses a zero divisor; otherwise rounded to 38 significant digits (half away from zero), which is
// no failure.
kit::Decimal divide(const kit::Decimal& a, const kit::Decimal& b);
// Starts from zero and adds in order; the first failing addition fails the sum.
kit::Decimal sum(std::span<const kit::Decimal> values);

// Rounded to a whole number; never fails (a value that cannot be rounded is returned unchanged).
kit::Decimal rounded(const kit::Decimal& value, Rounding mode);
inline kit::Decimal floor(const kit::Decimal& value) { return rounded(value, Rounding::down); }
inline kit::Decimal ceil(const kit::Decimal& value) { return rounded(value, Rounding::up); }

// truncate down, half_up plain, round_up up, actual unchanged (fraction kept).
kit::Decimal normalizedInput(const kit::Decimal& value, DistributionInputAmountMode mode);
// truncate down, half_up plain, round_up up: always whole.
kit::Decimal roundedVirtual(const kit::Decimal& value, DistributionVirtualRoundingRule rule);

// Plain notation without trailing fraction zeros and without exponent: 1.50 → "1.5", 2.000 → "2",
// 100 → "100", 0.000 → "0", -3.20 → "-3.2". Part of stored data and digests.
std::string canonicalText(const kit::Decimal& value);
// The canonical text as ledger text; none for negative values and not-a-number.
std::optional<LedgerDecimalText> ledgerText(const kit::Decimal& value);

}  // namespace DistributionDecimalMath

}  // namespace orv::distribution
