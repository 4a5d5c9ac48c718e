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

kit::json::Value toJson(const DecimalAmount& amount) {
  return kit::json::ObjectWriter().field("value", amount.value()).take();
}

DecimalAmount fromJson(const kit::json::Value& json, kit::json::Tag<DecimalAmount>) {
  return DecimalAmount(kit::json::ObjectReader(json).required<kit::Decimal>("value"));
}

}  // namespace orv::foundation
