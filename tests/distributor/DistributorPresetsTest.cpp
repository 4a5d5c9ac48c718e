#include "distributor/DistributorPresets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "strategy/StrategyPlayCatalog.h"
#include "strategy/V3OddsDefaults.h"

namespace orv::distributor {
namespace {

// Odds 1.95 for 大 and 小 of "orvane20", rebate row 大小 ["1.5%", "1.2", "0.8", "0.5"].
DistributorPresets presetsSmallTable() {
  DistributorPresets presets;
  presets.odds["orvane20"]["main"] = {{"大", "1.95"}, {"小", "letters"}, {"单", "1.9"}};
  presets.rebates["orvane20"]["大小"] = {"1.5%", "1.2", "0.8", "0.5"};
  presets.rebates["orvane20"]["单双"] = {"%", "1", "1"};
  return presets;
}

TEST(DistributorPresets, FactoryCarriesTheOddsSettingsValuesAndGivesEveryPlayAValue) {
  const DistributorPresets factory = DistributorPresets::factory();
  for (const std::string& product : strategy::V3OddsDefaults::products()) {
    EXPECT_EQ(factory.odds.at(product).at("main"), strategy::V3OddsDefaults::main(product));
    EXPECT_EQ(factory.odds.at(product).at("single"), strategy::V3OddsDefaults::single(product));
    EXPECT_EQ(factory.rebates.at(product), strategy::V3OddsDefaults::rebates(product));
  }
  const DistributorExecutionValues values = factory.executionValues({});
  ASSERT_EQ(values.size(), 2u);
  for (const auto& [product, plays] : values) {
    EXPECT_EQ(plays.size(), strategy::StrategyPlayCatalog::all().size()) << product;
  }
  EXPECT_EQ(values.at("orvane20").at("big"), (DistributorExecutionValue{"2.051", "0.78"}));
  EXPECT_EQ(values.at("orvane_disk").at("big"), (DistributorExecutionValue{"1.9834", "0.62"}));
  EXPECT_EQ(values.at("orvane20").at("sum.13"), (DistributorExecutionValue{"13.11", "0.62"}));
  EXPECT_EQ(values.at("orvane_disk").at("tie"), (DistributorExecutionValue{"8.9964", "0.62"}));
  // Keyed by play identifier, never by odds key.
  EXPECT_FALSE(values.at("orvane20").contains("大"));
  EXPECT_FALSE(values.at("orvane20").contains("sum_13"));
}

TEST(DistributorPresets, ExecutionValuesFollowTheMarketColumn) {
  struct Row {
    std::string name;
    std::map<std::string, std::string> markets;
    std::optional<std::string> bigRebate;  // absent: the play is left out
  };
  const std::vector<Row> rows{
      {"no markets", {}, "1.5"},
      {"A", {{"orvane20", "A"}}, "1.5"},
      {"B", {{"orvane20", "B"}}, "1.2"},
      {"D", {{"orvane20", "D"}}, "0.5"},
      {"lower case", {{"orvane20", "b"}}, "1.5"},
      {"other letter", {{"orvane20", "E"}}, "1.5"},
      {"two letters", {{"orvane20", "AB"}}, "1.5"},
      {"another product's market", {{"orvane_disk", "C"}}, "1.5"},
  };
  for (const Row& row : rows) {
    const DistributorExecutionValues values = presetsSmallTable().executionValues(row.markets);
    ASSERT_TRUE(values.contains("orvane20")) << row.name;
    EXPECT_EQ(values.at("orvane20").at("big"), (DistributorExecutionValue{"1.95", *row.bigRebate}))
        << row.name;
  }
  // Column D on a row of three texts leaves the play out; the other plays stay.
  const DistributorExecutionValues d = presetsSmallTable().executionValues({{"orvane20", "D"}});
  EXPECT_FALSE(d.at("orvane20").contains("odd"));
  const DistributorExecutionValues a = presetsSmallTable().executionValues({});
  EXPECT_EQ(a.at("orvane20").at("odd"), (DistributorExecutionValue{"1.9", ""}));           // "%" alone
  EXPECT_EQ(a.at("orvane20").at("small"), (DistributorExecutionValue{"letters", "1.5"}));  // unchecked
  EXPECT_FALSE(a.at("orvane20").contains("even"));                                         // no odds for 双
  EXPECT_FALSE(a.contains("orvane_disk"));  // no key, not an empty map
  EXPECT_EQ(a.at("orvane20").size(), 3u);
}

TEST(DistributorPresets, DocumentKeepsTextsAndRequiresBothKeys) {
  DistributorPresets presets = presetsSmallTable();
  presets.odds["other"]["board"]["key"] = " 01.50 ";
  const DistributorPresets back = kit::json::decodeText<DistributorPresets>(kit::json::encodeText(presets));
  EXPECT_EQ(back, presets);
  for (const char* text :
       {R"({"odds":{}})", R"({"rebates":{}})", R"({"odds":{"p":{"main":{"大":1.9}}},"rebates":{}})",
        R"({"odds":{},"rebates":{"p":{"大小":"1%"}}})", R"([])"}) {
    EXPECT_THROW(kit::json::decodeText<DistributorPresets>(text), kit::json::Error) << text;
  }
  EXPECT_EQ(kit::json::decodeText<DistributorPresets>(R"({"odds":{},"rebates":{},"extra":1})"),
            DistributorPresets{});
}

}  // namespace
}  // namespace orv::distributor
