#pragma once

#include <functional>

#include "kit/Decimal.h"
#include "kit/Error.h"
#include "kit/Json.h"

namespace orv::foundation {

enum class DecimalAmountFailure { notANumber };

// Refusal to wrap the not-a-number decimal; code() is "notANumber", with no message.
class DecimalAmountError : public kit::Error {
 public:
  explicit DecimalAmountError(DecimalAmountFailure failure);
  DecimalAmountFailure failure() const noexcept { return failure_; }

 private:
  DecimalAmountFailure failure_;
};

// The exact amount in which money, quotas, limits, odds and rebates travel: a decimal that is never
// not-a-number. It has no arithmetic, order or formatting of its own: compute on value() and wrap
// the result again. Equality and hashing are numeric (1.5 == 1.50, 100 == 1E2).
// JSON form {"value": <number with the decimal's exact digits>}.
class DecimalAmount {
 public:
  // Keeps the decimal unchanged (no normalisation); throws DecimalAmountError for not-a-number.
  explicit DecimalAmount(const kit::Decimal& value);

  static const DecimalAmount& zero();

  const kit::Decimal& value() const noexcept { return value_; }

  friend bool operator==(const DecimalAmount& a, const DecimalAmount& b) { return a.value_ == b.value_; }

 private:
  kit::Decimal value_;
};

// {"value": 12.5}; reading takes the number's digits exactly and ignores other members.
kit::json::Value toJson(const DecimalAmount& amount);
DecimalAmount fromJson(const kit::json::Value& json, kit::json::Tag<DecimalAmount>);

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::DecimalAmount> {
  std::size_t operator()(const orv::foundation::DecimalAmount& amount) const noexcept {
    return std::hash<orv::kit::Decimal>{}(amount.value());
  }
};
