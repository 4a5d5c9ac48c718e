#include "distributor/DistributorPresets.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "distributor/DistributorJsonMap.h"
#include "strategy/StrategyPlayCatalog.h"
#include "strategy/V3OddsDefaults.h"

namespace orv::distributor {

namespace {

constexpr std::array<std::string_view, 2> kPresetProductOrder{"orvane20", "orvane_disk"};
constexpr std::array<std::string_view, 4> kPresetMarketLetters{"A", "B", "C", "D"};

std::size_t presetMarketColumn(const std::map<std::string, std::string>& markets, std::string_view product) {
  const auto found = markets.find(std::string(product));
  const std::string letter = found == markets.end() ? "A" : found->second;
  for (std::size_t i = 0; i < kPresetMarketLetters.size(); ++i) {
    if (kPresetMarketLetters[i] == letter) return i;
  }
  return 0;
}

std::string presetWithoutPercentSigns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '%'), text.end());
  return text;
}

}  // namespace

DistributorPresets DistributorPresets::factory() {
  using strategy::V3OddsDefaults;
  DistributorPresets presets;
  for (const std::string& product : V3OddsDefaults::products()) {
    auto& boards = presets.odds[product];
    boards[std::string(V3OddsDefaults::mainBoard)] = V3OddsDefaults::main(product);
    boards[std::string(V3OddsDefaults::singleBoard)] = V3OddsDefaults::single(product);
    presets.rebates[product] = V3OddsDefaults::rebates(product);
  }
  return presets;
}

DistributorExecutionValues DistributorPresets::executionValues(
    const std::map<std::string, std::string>& markets) const {
  DistributorExecutionValues result;
  for (const std::string_view productView : kPresetProductOrder) {
    const std::string product(productView);
    const std::size_t column = presetMarketColumn(markets, product);
    const auto productOdds = odds.find(product);
    const auto productRebates = rebates.find(product);
    if (productOdds == odds.end() || productRebates == rebates.end()) continue;
    for (const strategy::StrategyPlayEntry& entry : strategy::StrategyPlayCatalog::all()) {
      const auto board = productOdds->second.find(std::string(strategy::toString(entry.board)));
      if (board == productOdds->second.end()) continue;
      const auto oddsText = board->second.find(entry.oddsKey);
      if (oddsText == board->second.end()) continue;
      const auto row = productRebates->second.find(entry.rebateRow);
      if (row == productRebates->second.end()) continue;
      if (column >= row->second.size()) continue;
      result[product][entry.playID.rawValue()] =
          DistributorExecutionValue{oddsText->second, presetWithoutPercentSigns(row->second[column])};
    }
  }
  return result;
}

kit::json::Value toJson(const DistributorPresets& presets) {
  return kit::json::ObjectWriter()
      .field("odds", jsonmap::encode(presets.odds))
      .field("rebates", jsonmap::encode(presets.rebates))
      .take();
}

void fromJson(const kit::json::Value& json, DistributorPresets& presets) {
  const kit::json::ObjectReader reader(json);
  DistributorPresets decoded;
  decoded.odds = jsonmap::required<DistributorPresets::Odds>(reader, "odds");
  decoded.rebates = jsonmap::required<DistributorPresets::Rebates>(reader, "rebates");
  presets = std::move(decoded);
}

}  // namespace orv::distributor
