#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Decimal.h"

namespace orv::foundation {

// When an account is switched out of distribution automatically (source noBalance): its page shows no
// money left.
struct NoBalanceAutoDisableRule {
  // The money figures exactly as the account's page shows them (separators, spaces and all).
  struct RealtimeSnapshot {
    std::optional<std::string> balance = std::nullopt;
    std::optional<std::string> credit = std::nullopt;
    std::optional<std::string> quota = std::nullopt;
    std::optional<std::string> lotteryBalance = std::nullopt;
    std::optional<std::string> highFrequencyBalance = std::nullopt;  // 高频彩额度
    std::optional<std::string> actualBalance = std::nullopt;         // 实际额度

    friend bool operator==(const RealtimeSnapshot&, const RealtimeSnapshot&) = default;
  };

  // The first usable number among the texts, in order. A text is skipped when absent or empty; else
  // every "," goes, white space at both ends goes, and the rest must be a whole number: an optional
  // sign, then digits with an optional "." and fraction (or "." and digits). A text with anything after
  // the number ("12abc") is skipped rather than read as its leading number: a figure the page shows
  // garbled must not pass for money.
  static std::optional<kit::Decimal> numericRealtimeField(
      const std::vector<std::optional<std::string>>& fields);
  static std::optional<kit::Decimal> numericRealtimeField(std::string_view text);

  // Whole values as they are ("3.000" → "3"), others rounded to 2 places half away from zero
  // ("1.005" → "1.01"); no grouping, no exponent, no trailing fraction zeros.
  static std::string formatSimpleNumber(const kit::Decimal& value);

  // "高频彩额度为 <figure>" when the first usable of balance, credit, quota, lotteryBalance and
  // highFrequencyBalance is zero or negative; else "实际额度为 <figure>" when actualBalance is; else "".
  static std::string reason(const RealtimeSnapshot& snapshot);
};

}  // namespace orv::foundation
