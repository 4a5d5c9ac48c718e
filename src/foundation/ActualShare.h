#pragma once

#include <string>
#include <string_view>

#include "kit/Decimal.h"

namespace orv::foundation {

// An account's actual share (成数): a plain decimal from 0.5 to 10 as stored ("5", "0.5", ".5", "10.0"),
// and its ratio, the share divided by 10.
struct ActualShare {
  static constexpr std::string_view kMinimum = "0.5";
  static constexpr std::string_view kMaximum = "10";

  std::string persistedText;  // the trimmed text as stored
  kit::Decimal ratio;         // share / 10, exact

  // Trims the text of white space and newlines, then throws CoreBettingError: missingActualShare
  // (carrying the account name) when nothing is left, invalidActualShare (name and trimmed text) when
  // it is not digits with an optional fraction (or a point and digits; no sign, no exponent) or lies
  // outside 0.5...10.
  static ActualShare make(std::string_view persistedText, std::string_view accountName);

  friend bool operator==(const ActualShare&, const ActualShare&) = default;
};

}  // namespace orv::foundation
