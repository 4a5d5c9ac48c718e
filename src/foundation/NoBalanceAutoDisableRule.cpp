#include "foundation/NoBalanceAutoDisableRule.h"

#include <algorithm>

#include "kit/Text.h"

namespace orv::foundation {

namespace {

// Optional sign, then digits with an optional point and fraction, or a point and digits.
bool isWholeNumber(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  return (whole.empty() || kit::text::isAsciiDigits(whole)) &&
         (fraction.empty() || kit::text::isAsciiDigits(fraction));
}

std::string plainText(const kit::Decimal& value) { return value.normalized().toString(); }

}  // namespace

std::optional<kit::Decimal> NoBalanceAutoDisableRule::numericRealtimeField(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string withoutSeparators(text);
  std::erase(withoutSeparators, ',');
  std::string cleaned = kit::text::trim(withoutSeparators);
  if (!isWholeNumber(cleaned)) return std::nullopt;
  // "5." reads as 5; the decimal reader wants a digit after a point.
  if (cleaned.back() == '.') cleaned.pop_back();
  if (cleaned.front() == '+') cleaned.erase(0, 1);
  const auto value = kit::Decimal::parse(cleaned);
  if (!value || value->isNaN()) return std::nullopt;
  return value;
}

std::optional<kit::Decimal> NoBalanceAutoDisableRule::numericRealtimeField(
    const std::vector<std::optional<std::string>>& fields) {
  for (const auto& field : fields) {
    if (!field) continue;
    if (auto value = numericRealtimeField(*field)) return value;
  }
  return std::nullopt;
}

std::string NoBalanceAutoDisableRule::formatSimpleNumber(const kit::Decimal& value) {
  const auto whole = value.tryRounded(0);
  if (!whole || *whole == value) return plainText(value);
  const auto cents = value.tryRounded(2, kit::RoundingMode::halfAwayFromZero);
  return plainText(cents ? *cents : value);
}

std::string NoBalanceAutoDisableRule::reason(const RealtimeSnapshot& snapshot) {
  const auto figure = numericRealtimeField({snapshot.balance, snapshot.credit, snapshot.quota,
                                            snapshot.lotteryBalance, snapshot.highFrequencyBalance});
  if (figure && *figure <= kit::Decimal::zero()) return "高频彩额度为 " + formatSimpleNumber(*figure);
  const auto actual = numericRealtimeField(std::vector<std::optional<std::string>>{snapshot.actualBalance});
  if (actual && *actual <= kit::Decimal::zero()) return "实际额度为 " + formatSimpleNumber(*actual);
  return "";
}

}  // namespace orv::foundation
