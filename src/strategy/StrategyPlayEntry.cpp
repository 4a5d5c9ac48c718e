#include "strategy/StrategyPlayEntry.h"

namespace orv::strategy {

std::string_view toString(StrategyPlayEntry::Board board) noexcept {
  switch (board) {
    case StrategyPlayEntry::Board::main:
      return "main";
    case StrategyPlayEntry::Board::single:
      return "single";
  }
  return "main";
}

std::optional<StrategyPlayEntry::Board> parseStrategyPlayBoard(std::string_view text) noexcept {
  if (text == "main") return StrategyPlayEntry::Board::main;
  if (text == "single") return StrategyPlayEntry::Board::single;
  return std::nullopt;
}

}  // namespace orv::strategy
