#pragma once

// The vocabulary of the preset odds and rebates (products, boards, item keys, rebate plays), their
// factory values and the rules by which hand-entered odds and rebates are accepted. Odds and rebates
// are texts ("2.051", "0.62%"); they are read as exact decimals only to validate them. Everything
// here is constant or pure and safe from any thread; every call returns a fresh copy.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Decimal.h"
#include "strategy/V3EditableSettingsError.h"
#include "strategy/V3FactoryOddsStandard.h"

namespace orv::strategy {

class V3OddsDefaults {
 public:
  V3OddsDefaults() = delete;

  static constexpr std::string_view orvane20 = "orvane20";
  static constexpr std::string_view orvaneDisk = "orvane_disk";
  static constexpr std::string_view mainBoard = "main";
  static constexpr std::string_view singleBoard = "single";
  static constexpr std::string_view hotTwoFaceKey = "hot_two_face";
  static constexpr std::string_view hotTwoFaceDefault = "1.6";

  // ["orvane_disk", "orvane20"].
  static std::vector<std::string> products();
  // The 26 rebate plays in their fixed order ("大小", "单双", …, "三字定位").
  static std::vector<std::string> rebatePlays();

  // The factory "main" board of the product, with "hot_two_face" at "1.6" for "orvane20" alone
  // (43 items for "orvane20", 42 for "orvane_disk", none for any other text).
  static V3OddsBoard main(std::string_view product);
  // The factory "single" board of the product (45 items; none for a product not listed).
  static V3OddsBoard single(std::string_view product);
  // The default rebates: every rebate play, whatever the product text.
  static V3Rebates rebates(std::string_view product);

  // The number reader of both validations: blanks and line breaks trimmed; with `percent`, one
  // trailing "%" dropped and blanks trimmed again; then ASCII digits with an optional point and
  // digits, read exactly. No sign, exponent, separator or locale; absent for anything else,
  // including more digits than an exact decimal holds.
  static std::optional<kit::Decimal> decimal(std::string_view text, bool percent = false);

  // Throw V3EditableSettingsError for the first failing rule; change nothing.
  static void validateOdds(std::string_view product, std::string_view board, const V3OddsBoard& values);
  static void validateRebates(std::string_view product, const V3Rebates& values);
};

}  // namespace orv::strategy
