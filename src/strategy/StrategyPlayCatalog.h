#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TextIdentifier.h"
#include "strategy/StrategyPlayEntry.h"

namespace orv::strategy {

// The fixed vocabulary of the game's plays: 28 sums, 17 fixed plays and 14 plays for each of the
// three balls, 87 in all. Built once on first use; every member may be called from any thread.
class StrategyPlayCatalog {
 public:
  StrategyPlayCatalog() = delete;

  // All plays in catalog order: sum_0 … sum_27, 大 … 和, then ball 1, 2 and 3 (numbers 0-9, then
  // 大 小 单 双).
  static std::span<const StrategyPlayEntry> all();

  // "sum_" + key when the key is the plain decimal text of 0 to 27 ("13" → "sum_13"); any other key
  // unchanged, neither trimmed nor case-folded ("013", " 5", "+5" stay as they are).
  static std::string canonicalOddsKey(std::string_view key);

  // The play whose odds key is exactly the canonical form of `oddsKey`.
  static std::optional<StrategyPlayEntry> entryByOddsKey(std::string_view oddsKey);
  // The play with exactly this identifier.
  static std::optional<StrategyPlayEntry> entryByPlayID(const foundation::PlayID& playID);

  // The plays of one board, in catalog order.
  static std::vector<StrategyPlayEntry> entries(StrategyPlayEntry::Board board);
  // The identifiers of the main board's plays in catalog order (龙, 虎, 和 are on the single board).
  static std::vector<foundation::PlayID> mainPlayIDs();

  // The board's key in the preset odds tables: its stored word.
  static std::string_view presetBoardKey(StrategyPlayEntry::Board board) noexcept { return toString(board); }
};

}  // namespace orv::strategy
