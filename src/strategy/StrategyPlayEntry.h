#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/TextIdentifier.h"

namespace orv::strategy {

// One play of the game as the play catalog knows it.
struct StrategyPlayEntry {
  // The betting board that shows and prices a play.
  enum class Board {
    main,    // sums, two-sided plays, colour waves and 豹子
    single,  // the single-ball plays, with 龙, 虎 and 和
  };

  std::string oddsKey;         // key in odds and preset tables and in hub plan items ("sum_13")
  foundation::PlayID playID;   // identifier in plans ("sum.13")
  std::string displayName;     // the name shown to users ("和值13")
  std::string rebateRow;       // the rebate table row that applies ("和值13,14")
  Board board = Board::main;

  friend bool operator==(const StrategyPlayEntry&, const StrategyPlayEntry&) = default;
};

// "main" or "single".
std::string_view toString(StrategyPlayEntry::Board board) noexcept;
// The board whose stored word is exactly `text` (case-sensitive, not trimmed).
std::optional<StrategyPlayEntry::Board> parseStrategyPlayBoard(std::string_view text) noexcept;

}  // namespace orv::strategy
