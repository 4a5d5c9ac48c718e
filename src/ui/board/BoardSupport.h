#pragma once
// What the betting boards share beyond their views: the plan line a board hands in and out
// (AccountPlanItem), the two small vocabularies of the boards, and the exact decimal arithmetic of
// their amounts. Pure: no GTK, any thread.
#include <optional>
#include <string>
#include <string_view>

#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::ui {

// One play item of a plan on a board; every field is text ("" for none).
struct AccountPlanItem {
  std::string itemKey;
  std::string displayName;
  std::string odds;
  std::string realAmount;
  std::string virtualAmount;
  friend bool operator==(const AccountPlanItem&, const AccountPlanItem&) = default;
};
// {"itemKey", "displayName", "odds", "realAmount", "virtualAmount"}: all five required strings.
kit::json::Value toJson(const AccountPlanItem& item);
void fromJson(const kit::json::Value& value, AccountPlanItem& item);

// One play item with its actual amount only.
struct HomepagePlanActualItem {
  std::string itemKey;
  std::string displayName;
  std::string odds;
  std::string actualAmount;
  friend bool operator==(const HomepagePlanActualItem&, const HomepagePlanActualItem&) = default;
};

// How a typed amount becomes a real amount: the wanted payout ("payout") or the stake itself ("preset").
enum class AccountPlanAmountMode { payout, preset };
std::optional<AccountPlanAmountMode> accountPlanAmountMode(std::string_view raw);
std::string_view rawValue(AccountPlanAmountMode mode);

// The two products the boards were drawn for ("orvane20", "orvaneDisk").
enum class V2BoardProduct { orvane20, orvaneDisk };
std::optional<V2BoardProduct> v2BoardProduct(std::string_view raw);
std::string_view rawValue(V2BoardProduct product);

namespace AccountPlanAmountMath {
// Digits and "." only, the first "." kept and later ones dropped ("1a2.3.4" → "12.34"); may be empty.
std::string cleanAmountInput(std::string_view text);
// real ÷ (share ÷ 10) as a whole number: down for "truncate"/"祛除小数", up for "ceilPlusOne"/"向上去整",
// else to the nearest (halves away from zero). "" when real ≤ 0 or share lies outside 0.5…10.
std::string virtualAmount(const kit::Decimal& real, const kit::Decimal& share, std::string_view roundingMode);
// The trimmed input as a number > 0: itself (preset) or ÷ odds (commas dropped) to 2 places (payout);
// "" otherwise.
std::string realAmount(std::string_view input, std::string_view odds, AccountPlanAmountMode mode);

// A board's amount or odds text as a number: trimmed, ASCII digits with at most one "." (and at least
// one digit); none otherwise (exponents, signs and blanks inside are no amount).
std::optional<kit::Decimal> parseAmount(std::string_view text);
// The canonical text of a value: no exponent, no trailing zeros ("25", "102.04").
std::string canonical(const kit::Decimal& value);
// Blanks and line breaks trimmed from both ends.
std::string trimmed(std::string_view text);
}  // namespace AccountPlanAmountMath

}  // namespace orv::ui
