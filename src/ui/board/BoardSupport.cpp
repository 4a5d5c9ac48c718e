#include "ui/board/BoardSupport.h"

namespace orv::ui {

using kit::Decimal;
using kit::RoundingMode;

kit::json::Value toJson(const AccountPlanItem& item) {
  return kit::json::ObjectWriter()
      .field("itemKey", item.itemKey)
      .field("displayName", item.displayName)
      .field("odds", item.odds)
      .field("realAmount", item.realAmount)
      .field("virtualAmount", item.virtualAmount)
      .take();
}

void fromJson(const kit::json::Value& value, AccountPlanItem& item) {
  const kit::json::ObjectReader r(value);
  item.itemKey = r.required<std::string>("itemKey");
  item.displayName = r.required<std::string>("displayName");
  item.odds = r.required<std::string>("odds");
  item.realAmount = r.required<std::string>("realAmount");
  item.virtualAmount = r.required<std::string>("virtualAmount");
}

std::optional<AccountPlanAmountMode> accountPlanAmountMode(std::string_view raw) {
  if (raw == "payout") return AccountPlanAmountMode::payout;
  if (raw == "preset") return AccountPlanAmountMode::preset;
  return std::nullopt;
}

std::string_view rawValue(AccountPlanAmountMode mode) {
  return mode == AccountPlanAmountMode::payout ? "payout" : "preset";
}

std::optional<V2BoardProduct> v2BoardProduct(std::string_view raw) {
  if (raw == "orvane20") return V2BoardProduct::orvane20;
  if (raw == "orvaneDisk") return V2BoardProduct::orvaneDisk;
  return std::nullopt;
}

std::string_view rawValue(V2BoardProduct product) {
  return product == V2BoardProduct::orvane20 ? "orvane20" : "orvaneDisk";
}

namespace AccountPlanAmountMath {

std::string trimmed(std::string_view text) {
  const char* blanks = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

std::optional<Decimal> parseAmount(std::string_view raw) {
  const std::string text = trimmed(raw);
  int digits = 0;
  int points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;
  // "5." and ".5" are amounts a user may type; the decimal parser wants a digit on each side.
  std::string plain = text;
  if (plain.front() == '.') plain.insert(plain.begin(), '0');
  if (plain.back() == '.') plain.pop_back();
  return Decimal::parse(plain);
}

std::string canonical(const Decimal& value) { return value.normalized().toString(); }

std::string cleanAmountInput(std::string_view text) {
  std::string out;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      out += c;
    } else if (c == '.' && !point) {
      out += c;
      point = true;
    }
  }
  return out;
}

std::string virtualAmount(const Decimal& real, const Decimal& share, std::string_view roundingMode) {
  if (real.isNaN() || share.isNaN() || !(real > Decimal(0))) return {};
  if (share < Decimal::fromText("0.5") || share > Decimal(10)) return {};
  auto tenth = Decimal::tryDivide(share, Decimal(10));
  if (!tenth) return {};
  auto quotient = Decimal::tryDivide(real, *tenth);
  if (!quotient) return {};
  RoundingMode mode = RoundingMode::halfAwayFromZero;
  if (roundingMode == "truncate" || roundingMode == "祛除小数") mode = RoundingMode::towardZero;
  if (roundingMode == "ceilPlusOne" || roundingMode == "向上去整") mode = RoundingMode::towardPositiveInfinity;
  auto rounded = quotient->tryRounded(0, mode);
  return rounded ? canonical(*rounded) : std::string();
}

std::string realAmount(std::string_view input, std::string_view odds, AccountPlanAmountMode mode) {
  auto amount = parseAmount(input);
  if (!amount || !(*amount > Decimal(0))) return {};
  if (mode == AccountPlanAmountMode::preset) return canonical(*amount);
  std::string plainOdds;
  for (char c : odds) {
    if (c != ',') plainOdds += c;
  }
  auto divisor = parseAmount(plainOdds);
  if (!divisor || !(*divisor > Decimal(0))) return {};
  auto quotient = Decimal::tryDivide(*amount, *divisor);
  if (!quotient) return {};
  auto rounded = quotient->tryRounded(2, RoundingMode::halfAwayFromZero);
  return rounded ? canonical(*rounded) : std::string();
}

}  // namespace AccountPlanAmountMath

}  // namespace orv::ui
