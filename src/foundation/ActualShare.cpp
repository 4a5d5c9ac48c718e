#include "foundation/ActualShare.h"

#include "foundation/CoreBettingError.h"
#include "kit/Text.h"

namespace orv::foundation {

namespace {

// Digits with an optional point and digits, or a point and digits.
bool isPlainDecimal(std::string_view text) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return kit::text::isAsciiDigits(text);
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = text.substr(point + 1);
  return (whole.empty() || kit::text::isAsciiDigits(whole)) && kit::text::isAsciiDigits(fraction);
}

}  // namespace

const kit::Decimal& ActualShareRule::minimumTenths() {
  static const kit::Decimal value = kit::Decimal::fromText(ActualShare::kMinimum);
  return value;
}

const kit::Decimal& ActualShareRule::maximumTenths() {
  static const kit::Decimal value = kit::Decimal::fromText(ActualShare::kMaximum);
  return value;
}

bool ActualShareRule::isValidTenths(const kit::Decimal& value) {
  return !value.isNaN() && !(value < minimumTenths()) && !(value > maximumTenths());
}

std::optional<kit::Decimal> ActualShareRule::tenths(std::optional<std::string_view> text) {
  const std::string trimmed = kit::text::trim(text.value_or(std::string_view()));
  if (trimmed.empty() || !isPlainDecimal(trimmed)) return std::nullopt;
  // Too many digits for an exact decimal is refused as well, never rounded.
  const auto value = kit::Decimal::parse(trimmed);
  if (!value || !isValidTenths(*value)) return std::nullopt;
  return value;
}

std::optional<kit::Decimal> ActualShareRule::ratio(std::optional<std::string_view> text) {
  const auto value = tenths(text);
  if (!value) return std::nullopt;
  return kit::Decimal::tryDivide(*value, kit::Decimal(10));
}

ActualShare ActualShare::make(std::string_view persistedText, std::string_view accountName) {
  std::string trimmed = kit::text::trim(persistedText);
  if (trimmed.empty()) throw CoreBettingError(CoreBettingError::MissingActualShare{std::string(accountName)});
  auto ratio = ActualShareRule::ratio(trimmed);
  if (!ratio) throw CoreBettingError(CoreBettingError::InvalidActualShare{std::string(accountName), trimmed});
  return ActualShare{std::move(trimmed), std::move(*ratio)};
}

kit::RoundingMode ActualShare::roundingMode(RoundingUnit unit) {
  switch (unit) {
    case RoundingUnit::truncate:
      return kit::RoundingMode::towardZero;
    case RoundingUnit::halfUp:
      return kit::RoundingMode::halfAwayFromZero;
    case RoundingUnit::ceilPlusOne:
      break;
  }
  return kit::RoundingMode::awayFromZero;
}

std::int64_t ActualShare::virtualAmount(const kit::Decimal& realAmount, std::string_view accountName,
                                        std::string_view itemKey, RoundingUnit unit) const {
  if (realAmount.isNaN() || !(realAmount > kit::Decimal())) {
    throw CoreBettingError(CoreBettingError::InvalidRealAmount{std::string(accountName), std::string(itemKey)});
  }
  const auto quotient = kit::Decimal::tryDivide(realAmount, ratio);
  const auto rounded = quotient ? quotient->tryRounded(0, roundingMode(unit)) : std::nullopt;
  const auto whole = rounded ? rounded->toInt64() : std::nullopt;
  if (!whole || *whole <= 0) {
    throw CoreBettingError(CoreBettingError::VirtualAmountOverflow{std::string(accountName), std::string(itemKey)});
  }
  return *whole;
}

}  // namespace orv::foundation
