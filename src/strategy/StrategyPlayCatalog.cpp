#include "strategy/StrategyPlayCatalog.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace orv::strategy {

namespace {

using Board = StrategyPlayEntry::Board;

struct FixedPlay {
  std::string_view oddsKey;
  std::string_view playID;
  std::string_view rebateRow;
  Board board;
};

// The fixed plays; each is shown under its odds key.
constexpr std::array<FixedPlay, 17> kFixedPlays{{
    {"大", "big", "大小", Board::main},
    {"小", "small", "大小", Board::main},
    {"单", "odd", "单双", Board::main},
    {"双", "even", "单双", Board::main},
    {"极大", "extreme_big", "极值大小", Board::main},
    {"极小", "extreme_small", "极值大小", Board::main},
    {"大单", "big_odd", "大小单双", Board::main},
    {"大双", "big_even", "大小单双", Board::main},
    {"小单", "small_odd", "大小单双", Board::main},
    {"小双", "small_even", "大小单双", Board::main},
    {"红波", "red_wave", "色波", Board::main},
    {"绿波", "green_wave", "色波", Board::main},
    {"蓝波", "blue_wave", "色波", Board::main},
    {"豹子", "leopard", "豹子", Board::main},
    {"龙", "dragon", "龙虎和", Board::single},
    {"虎", "tiger", "龙虎和", Board::single},
    {"和", "tie", "龙虎和", Board::single},
}};

// The four sides of one ball: the Chinese word and the identifier's word.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kBallSides{{
    {"大", "big"},
    {"小", "small"},
    {"单", "odd"},
    {"双", "even"},
}};

constexpr int kHighestSum = 27;

foundation::PlayID playID(const std::string& text) {
  auto id = foundation::PlayID::make(text);
  // Every identifier of the table is a fixed, non-blank text.
  if (!id) throw std::logic_error("blank play identifier in the play catalog");
  return *id;
}

StrategyPlayEntry makeEntry(std::string oddsKey, const std::string& id, std::string displayName, std::string rebateRow,
                            Board board) {
  return StrategyPlayEntry{std::move(oddsKey), playID(id), std::move(displayName), std::move(rebateRow), board};
}

std::vector<StrategyPlayEntry> buildTable() {
  std::vector<StrategyPlayEntry> table;
  table.reserve(87);
  for (int n = 0; n <= kHighestSum; ++n) {
    const std::string number = std::to_string(n);
    const int low = std::min(n, kHighestSum - n);
    const int high = std::max(n, kHighestSum - n);
    table.push_back(makeEntry("sum_" + number, "sum." + number, "和值" + number,
                              "和值" + std::to_string(low) + "," + std::to_string(high), Board::main));
  }
  for (const FixedPlay& play : kFixedPlays) {
    table.push_back(makeEntry(std::string(play.oddsKey), std::string(play.playID), std::string(play.oddsKey),
                              std::string(play.rebateRow), play.board));
  }
  for (int ball = 1; ball <= 3; ++ball) {
    const std::string b = std::to_string(ball);
    for (int n = 0; n <= 9; ++n) {
      const std::string number = std::to_string(n);
      table.push_back(makeEntry("ball" + b + "_" + number, "ball" + b + ".number." + number,
                                "第" + b + "球-" + number, "1-3球号", Board::single));
    }
    for (const auto& [word, idWord] : kBallSides) {
      const std::string side(word);
      table.push_back(
          makeEntry("ball" + b + "_" + side, "ball" + b + "." + std::string(idWord), "第" + b + "球-" + side, "两面",
                    Board::single));
    }
  }
  return table;
}

struct Catalog {
  std::vector<StrategyPlayEntry> table = buildTable();
  std::unordered_map<std::string, std::size_t> byOddsKey;
  std::unordered_map<foundation::PlayID, std::size_t> byPlayID;

  Catalog() {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const bool newKey = byOddsKey.emplace(table[i].oddsKey, i).second;
      const bool newID = byPlayID.emplace(table[i].playID, i).second;
      if (!newKey || !newID) throw std::logic_error("repeated play in the play catalog");
    }
  }
};

const Catalog& catalog() {
  static const Catalog instance;
  return instance;
}

}  // namespace

std::span<const StrategyPlayEntry> StrategyPlayCatalog::all() { return catalog().table; }

std::string StrategyPlayCatalog::canonicalOddsKey(std::string_view key) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const bool plainNumber = !key.empty() && key.size() <= 2 && isDigit(key[0]) &&
                           (key.size() == 1 || (key[0] != '0' && isDigit(key[1])));
  if (plainNumber) {
    const int value = key.size() == 1 ? key[0] - '0' : (key[0] - '0') * 10 + (key[1] - '0');
    if (value <= kHighestSum) return "sum_" + std::string(key);
  }
  return std::string(key);
}

std::optional<StrategyPlayEntry> StrategyPlayCatalog::entryByOddsKey(std::string_view oddsKey) {
  const Catalog& c = catalog();
  const auto found = c.byOddsKey.find(canonicalOddsKey(oddsKey));
  if (found == c.byOddsKey.end()) return std::nullopt;
  return c.table[found->second];
}

std::optional<StrategyPlayEntry> StrategyPlayCatalog::entryByPlayID(const foundation::PlayID& playID) {
  const Catalog& c = catalog();
  const auto found = c.byPlayID.find(playID);
  if (found == c.byPlayID.end()) return std::nullopt;
  return c.table[found->second];
}

std::vector<StrategyPlayEntry> StrategyPlayCatalog::entries(StrategyPlayEntry::Board board) {
  std::vector<StrategyPlayEntry> result;
  for (const StrategyPlayEntry& entry : catalog().table) {
    if (entry.board == board) result.push_back(entry);
  }
  return result;
}

std::vector<foundation::PlayID> StrategyPlayCatalog::mainPlayIDs() {
  std::vector<foundation::PlayID> result;
  for (const StrategyPlayEntry& entry : catalog().table) {
    if (entry.board == Board::main) result.push_back(entry.playID);
  }
  return result;
}

}  // namespace orv::strategy
