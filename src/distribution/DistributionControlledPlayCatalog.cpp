#include "distribution/DistributionControlledPlayCatalog.h"

#include <string>
#include <unordered_set>

#include "distribution/DistributionPlanCanonicalizer.h"
#include "kit/Text.h"

namespace orv::distribution::DistributionControlledPlayCatalog {

namespace {

using WordSet = std::unordered_set<std::string>;

// Plays whose cells are never split across the two products.
const WordSet& forbiddenV1() {
  static const WordSet words = [] {
    WordSet set{
        // size
        "big", "small", "size", "big_small", "大", "小", "大小",
        // parity
        "odd", "even", "parity", "odd_even", "single", "double", "单", "双", "单双",
        // combinations
        "combination", "combo", "big_odd", "big_even", "small_odd", "small_even", "bigodd", "bigeven", "smallodd",
        "smalleven", "大单", "大双", "小单", "小双", "大小单双", "组合",
        // colour waves
        "color", "wave", "color_wave", "red_wave", "green_wave", "blue_wave", "redwave", "greenwave", "bluewave",
        "色波", "波色", "红波", "绿波", "蓝波"};
    // two-sided plays of a single ball
    for (const char* ball : {"ball1", "ball2", "ball3"}) {
      for (const char* side : {"big", "small", "odd", "even"}) set.insert(std::string(ball) + "." + side);
    }
    return set;
  }();
  return words;
}

// Plays for which the caller's routing decides.
const WordSet& callerControlledV1() {
  static const WordSet words = [] {
    WordSet set{"leopard",     "豹子",          "special_three", "特码包三", "extreme_big", "extreme_small",
                "extreme.big", "extreme.small", "极大",          "极小",     "dragon",      "tiger",
                "tie",         "龙",            "虎",            "和"};
    for (int ball = 1; ball <= 3; ++ball) {
      for (int digit = 0; digit <= 9; ++digit) {
        set.insert("ball" + std::to_string(ball) + ".number." + std::to_string(digit));
      }
    }
    for (int sum = 0; sum <= 27; ++sum) {
      set.insert("number." + std::to_string(sum));
      set.insert("sum." + std::to_string(sum));
    }
    return set;
  }();
  return words;
}

}  // namespace

std::optional<FallbackPolicy> policy(std::string_view playID, DistributionPlayCatalogVersion version) {
  if (version != DistributionPlayCatalogVersion::v1) return std::nullopt;
  const std::string key = kit::text::toLower(DistributionPlanCanonicalizer::canonical(playID));
  if (forbiddenV1().contains(key)) return FallbackPolicy::forbidden;
  if (callerControlledV1().contains(key)) return FallbackPolicy::callerControlled;
  return std::nullopt;
}

}  // namespace orv::distribution::DistributionControlledPlayCatalog
