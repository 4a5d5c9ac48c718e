#pragma once

// The game rules that settle one bet against one draw: win, lose, refund (a tie), or unknown (not a
// play of the table, or a ball the play needs is absent). Products "orvane20" and "orvane_disk" differ
// only at the sums 13 and 14.

#include <array>
#include <optional>
#include <string_view>

#include "kit/Decimal.h"

namespace orv::strategy {

struct Orvane28SettlementRules {
  Orvane28SettlementRules() = delete;

  static constexpr std::array<std::string_view, 2> products{"orvane20", "orvane_disk"};
  // The key of a plan's special two-face odds, paid by 大 小 单 双 at the sums 13 and 14 of "orvane20".
  static constexpr std::string_view hotTwoFaceKey = "hot_two_face";

  struct Outcome {
    enum class Kind { win, lose, refund, unknown };
    Kind kind = Kind::unknown;
    std::optional<kit::Decimal> oddsOverride;  // only for a win

    static Outcome win(std::optional<kit::Decimal> override = std::nullopt) { return {Kind::win, override}; }
    static Outcome lose() { return {Kind::lose, std::nullopt}; }
    static Outcome refund() { return {Kind::refund, std::nullopt}; }
    static Outcome unknown() { return {Kind::unknown, std::nullopt}; }

    friend bool operator==(const Outcome&, const Outcome&) = default;
  };

  // The odds key is trimmed of spaces and tabs only (a line break stays and makes the key unknown).
  // Sum keys: "n" or "sum_n" with an optional sign, 0 ≤ n ≤ 27. Fixed plays 大 小 单 双 极大 极小 大单 大双
  // 小单 小双 红波 绿波 蓝波 豹子 龙 虎 和; single-ball keys "ballN_d" (d 0-9) and "ballN_大/小/单/双".
  static Outcome outcome(std::string_view product, std::string_view oddsKey, int total, std::optional<int> ball1,
                         std::optional<int> ball2, std::optional<int> ball3,
                         const std::optional<kit::Decimal>& hotTwoFaceOdds);
};

}  // namespace orv::strategy
