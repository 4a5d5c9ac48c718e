#include "strategy/V3FactoryOddsStandard.h"

#include <array>
#include <string_view>

namespace orv::strategy {

namespace {

// One odds value for both products.
struct FactoryOddsPair {
  std::string_view orvane20;
  std::string_view orvaneDisk;
};

// The sums 0 to 13; sum k and sum 27 − k pay alike.
constexpr std::array<std::string_view, 14> kFactorySumOdds{
    "950",   "326",   "162.7", "97.8",  "65.11", "46.85", "35.23",
    "27.33", "21.83", "17.91", "15.62", "14.23", "13.43", "13.11",
};

struct FactoryFixedItem {
  std::string_view key;
  FactoryOddsPair odds;
};

constexpr std::array<FactoryFixedItem, 14> kFactoryMainFixed{{
    {"大", {"2.051", "1.9834"}},
    {"小", {"2.051", "1.9834"}},
    {"单", {"2.051", "1.9834"}},
    {"双", {"2.051", "1.9834"}},
    {"大单", {"4.29", "4.29"}},
    {"小双", {"4.29", "4.29"}},
    {"大双", {"4.722", "3.684"}},
    {"小单", {"4.722", "3.684"}},
    {"极大", {"17.655", "17.655"}},
    {"极小", {"17.655", "17.655"}},
    {"红波", {"2.975", "2.975"}},
    {"绿波", {"2.975", "2.975"}},
    {"蓝波", {"2.975", "2.975"}},
    {"豹子", {"99.17", "99.17"}},
}};

constexpr std::string_view kFactoryBallNumberOdds = "9.917";
constexpr std::string_view kFactoryEvenMoneyOdds = "1.9834";
constexpr std::array<std::string_view, 4> kFactoryBallSides{"大", "小", "单", "双"};
constexpr FactoryOddsPair kFactoryTieOdds{"8.9976", "8.9964"};

V3OddsProductBoards factoryOddsBoardsOf(bool orvane20) {
  const auto pick = [orvane20](const FactoryOddsPair& odds) {
    return std::string(orvane20 ? odds.orvane20 : odds.orvaneDisk);
  };
  V3OddsBoard main;
  for (int sum = 0; sum <= 27; ++sum) {
    main.emplace("sum_" + std::to_string(sum),
                 std::string(kFactorySumOdds[static_cast<std::size_t>(sum <= 13 ? sum : 27 - sum)]));
  }
  for (const FactoryFixedItem& item : kFactoryMainFixed) main.emplace(std::string(item.key), pick(item.odds));

  V3OddsBoard single;
  for (int ball = 1; ball <= 3; ++ball) {
    const std::string prefix = "ball" + std::to_string(ball) + "_";
    for (int digit = 0; digit <= 9; ++digit)
      single.emplace(prefix + std::to_string(digit), std::string(kFactoryBallNumberOdds));
    for (const std::string_view side : kFactoryBallSides)
      single.emplace(prefix + std::string(side), std::string(kFactoryEvenMoneyOdds));
  }
  single.emplace("龙", std::string(kFactoryEvenMoneyOdds));
  single.emplace("虎", std::string(kFactoryEvenMoneyOdds));
  single.emplace("和", pick(kFactoryTieOdds));

  return V3OddsProductBoards{{"main", std::move(main)}, {"single", std::move(single)}};
}

const V3OddsTable& factoryOddsTable() {
  static const V3OddsTable instance{{"orvane20", factoryOddsBoardsOf(true)},
                                    {"orvane_disk", factoryOddsBoardsOf(false)}};
  return instance;
}

}  // namespace

V3OddsTable V3FactoryOddsStandard::values() { return factoryOddsTable(); }

}  // namespace orv::strategy
