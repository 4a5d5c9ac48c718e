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

ActualShare ActualShare::make(std::string_view persistedText, std::string_view accountName) {
  std::string trimmed = kit::text::trim(persistedText);
  if (trimmed.empty()) throw CoreBettingError(CoreBettingError::MissingActualShare{std::string(accountName)});
  const auto invalid = [&] {
    return CoreBettingError(CoreBettingError::InvalidActualShare{std::string(accountName), trimmed});
  };
  if (!isPlainDecimal(trimmed)) throw invalid();
  // Too many digits for an exact decimal is refused as well, never rounded.
  const auto share = kit::Decimal::parse(trimmed);
  if (!share || *share < kit::Decimal::fromText(kMinimum) || *share > kit::Decimal::fromText(kMaximum)) {
    throw invalid();
  }
  const auto ratio = kit::Decimal::tryDivide(*share, kit::Decimal(10));
  if (!ratio) throw invalid();
  return ActualShare{std::move(trimmed), *ratio};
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
