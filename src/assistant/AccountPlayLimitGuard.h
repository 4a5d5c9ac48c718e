#pragma once

// Bet lines of one account and product against the platform's play-limit table (个人资讯): the play
// each item belongs to, the single and period limits read from the page, and the first line that
// breaks one of them with its Chinese message.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CaseError.h"
#include "foundation/LotteryProduct.h"
#include "kit/Decimal.h"

namespace orv::assistant {

// One row of the platform's limit table, as the page shows it ('10,000').
struct AccountPlayLimitRow {
  std::string play;
  std::string singleLimit;
  std::string periodLimit;
  friend bool operator==(const AccountPlayLimitRow&, const AccountPlayLimitRow&) = default;
};

namespace play_limit_case {
struct ProductUnavailable {
  static constexpr std::string_view kCode = "productUnavailable";
  foundation::LotteryProduct product;
  friend bool operator==(const ProductUnavailable&, const ProductUnavailable&) = default;
};
struct PlayUnavailable {
  static constexpr std::string_view kCode = "playUnavailable";
  std::string play;
  std::string itemKey;
  friend bool operator==(const PlayUnavailable&, const PlayUnavailable&) = default;
};
struct LimitUnreadable {
  static constexpr std::string_view kCode = "limitUnreadable";
  std::string play;
  friend bool operator==(const LimitUnreadable&, const LimitUnreadable&) = default;
};
struct SingleLimitExceeded {
  static constexpr std::string_view kCode = "singleLimitExceeded";
  std::string play;
  std::string itemKey;
  std::int64_t amount = 0;
  kit::Decimal limit;
  kit::Decimal over;
  friend bool operator==(const SingleLimitExceeded&, const SingleLimitExceeded&) = default;
};
struct PeriodLimitExceeded {
  static constexpr std::string_view kCode = "periodLimitExceeded";
  std::string play;
  kit::Decimal accumulated;
  kit::Decimal limit;
  kit::Decimal over;
  friend bool operator==(const PeriodLimitExceeded&, const PeriodLimitExceeded&) = default;
};
}  // namespace play_limit_case

class AccountPlayLimitError
    : public foundation::CaseError<play_limit_case::ProductUnavailable, play_limit_case::PlayUnavailable,
                                   play_limit_case::LimitUnreadable, play_limit_case::SingleLimitExceeded,
                                   play_limit_case::PeriodLimitExceeded> {
 public:
  using CaseError::CaseError;
  std::string userMessage() const;
};

struct AccountPlayLimitGuard {
  struct Limit {
    kit::Decimal single;
    kit::Decimal period;
    friend bool operator==(const Limit&, const Limit&) = default;
  };
  struct Line {
    std::string itemKey;
    foundation::Gameplay gameplay = foundation::Gameplay::main;
    std::int64_t virtualAmount = 0;
    friend bool operator==(const Line&, const Line&) = default;
  };

  // The platform's play name of an item ('大' → '大小', '和值3' → '和值3,24', 'Q2单' on the single-ball
  // board → '两面'), or nothing.
  static std::optional<std::string> playName(std::string_view itemKey, foundation::Gameplay gameplay);
  // The plays with exactly one row whose two limits read as positive numbers.
  static std::map<std::string, Limit> limitsByPlay(const std::vector<AccountPlayLimitRow>& rows);
  // Throws AccountPlayLimitError at the first line that fails. `alreadyOccupied` holds what the period
  // already carries, under "<play>|<item key without blanks>".
  static void validate(const std::vector<Line>& lines, foundation::LotteryProduct product,
                       const std::optional<std::vector<AccountPlayLimitRow>>& rows,
                       const std::map<std::string, kit::Decimal>& alreadyOccupied);
  // The item key with every white-space and line-break character removed: the occupancy key's item part.
  static std::string blankFreeKey(std::string_view itemKey);
};

}  // namespace orv::assistant
