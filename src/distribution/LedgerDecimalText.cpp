#include "distribution/LedgerDecimalText.h"

#include "distribution/DistributionLedgerError.h"

namespace orv::distribution {

namespace {

bool allDigits(std::string_view text) noexcept {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool LedgerDecimalText::isCanonical(std::string_view text) noexcept {
  if (text.empty()) return false;
  const auto point = text.find('.');
  const std::string_view integer = text.substr(0, point);
  if (integer.empty() || !allDigits(integer)) return false;
  if (integer.size() > 1 && integer.front() == '0') return false;
  if (point == std::string_view::npos) return true;
  const std::string_view fraction = text.substr(point + 1);
  return !fraction.empty() && fraction.size() <= 24 && allDigits(fraction);
}

bool LedgerDecimalText::isPositive(std::string_view text) noexcept {
  for (const char c : text) {
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

bool LedgerDecimalText::isAtMost(std::string_view text, std::string_view maximum) noexcept {
  const auto point = text.find('.');
  const std::string_view integer = text.substr(0, point);
  if (integer.size() != maximum.size()) return integer.size() < maximum.size();
  if (integer == maximum) {
    if (point == std::string_view::npos) return true;
    return text.substr(point + 1).find_first_not_of('0') == std::string_view::npos;
  }
  return integer < maximum;
}

std::string LedgerDecimalText::validated(const LedgerDecimalText& value, std::string_view field,
                                         std::string_view maximum, bool allowsZero) {
  const std::string& text = value.rawValue();
  if (!isCanonical(text) || (!allowsZero && !isPositive(text)) || !isAtMost(text, maximum)) {
    throw DistributionLedgerError::invalidDecimal(std::string(field));
  }
  return text;
}

kit::json::Value toJson(const LedgerDecimalText& value) { return kit::json::Value(value.rawValue()); }

LedgerDecimalText fromJson(const kit::json::Value& json, kit::json::Tag<LedgerDecimalText>) {
  auto value = LedgerDecimalText::make(json.asString());
  if (!value) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "Expected canonical decimal text");
  return std::move(*value);
}

}  // namespace orv::distribution
