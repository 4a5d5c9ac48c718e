#include "foundation/DecimalAmount.h"

namespace orv::foundation {

DecimalAmountError::DecimalAmountError(DecimalAmountFailure failure)
    : kit::Error("notANumber"), failure_(failure) {}

DecimalAmount::DecimalAmount(const kit::Decimal& value) : value_(value) {
  if (value_.isNaN()) throw DecimalAmountError(DecimalAmountFailure::notANumber);
}

const DecimalAmount& DecimalAmount::zero() {
  static const DecimalAmount amount{kit::Decimal(0)};
  return amount;
}

}  // namespace orv::foundation
