#pragma once

// The factory odds of the two products: product → board → item key → odds text.

#include <map>
#include <string>
#include <vector>

namespace orv::strategy {

// Item key → odds text ("sum_13" → "13.11").
using V3OddsBoard = std::map<std::string, std::string>;
// Board key ("main", "single") → board.
using V3OddsProductBoards = std::map<std::string, V3OddsBoard>;
// Product key ("orvane20", "orvane_disk") → boards.
using V3OddsTable = std::map<std::string, V3OddsProductBoards>;
// Rebate play → four percentage texts for the markets A, B, C and D.
using V3Rebates = std::map<std::string, std::vector<std::string>>;

class V3FactoryOddsStandard {
 public:
  V3FactoryOddsStandard() = delete;

  // Both products with their "main" (42 items, without "hot_two_face") and "single" (45 items)
  // boards. A fresh copy on every call.
  static V3OddsTable values();
};

}  // namespace orv::strategy
