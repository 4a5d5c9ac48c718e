#include "scheduler/SchedulerPreferences.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "SchedulerTestSupport.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerGroupTokens.h"
#include "strategy/StrategyPlayCatalog.h"
#include "support/MemorySecretItemStore.h"

namespace orv::scheduler {
namespace {

using PrefsKind = SchedulerError::Kind;

std::optional<PrefsKind> prefsErrorOf(auto&& call) {
  try {
    call();
    return std::nullopt;
  } catch (const SchedulerError& error) {
    return error.kind();
  }
}

TEST(SchedulerAssignment, AMoveTakesEffectFromTheNextPeriod) {
  SchedulerAssignment a = SchedulerAssignment::to("A");
  EXPECT_EQ(a.effectiveGroup("100"), "A");
  a.move("B", false, "100");
  EXPECT_EQ(a.effectiveGroup("100"), "A");
  EXPECT_EQ(a.effectiveGroup("101"), "B");
  a.move("C", false, "100");
  EXPECT_EQ(a.effectiveGroup("100"), "A");
  EXPECT_EQ(a.effectiveGroup("101"), "C");
  EXPECT_EQ(a.effectiveGroup("99"), "C");
  // Back to A within the same period: A holds for 100 and from then on.
  a.move("A", false, "100");
  EXPECT_EQ(a.effectiveGroup("100"), "A");
  EXPECT_EQ(a.effectiveGroup("101"), "A");
  // A move in a later period starts from the group in force then.
  a.move("B", false, "101");
  EXPECT_EQ(a, (SchedulerAssignment{"B", "A", "101"}));
}

TEST(SchedulerAssignment, SameGroupChangesNothingAndNoPeriodTakesEffectAtOnce) {
  SchedulerAssignment a = SchedulerAssignment::to("A");
  a.move("B", false, "100");
  const SchedulerAssignment pending = a;
  a.move("B", false, "100");
  EXPECT_EQ(a, pending);
  a.move("B", false, "105");
  EXPECT_EQ(a, pending);
  a.move("C", false, std::nullopt);
  EXPECT_EQ(a, SchedulerAssignment::to("C"));
  EXPECT_EQ(a.effectiveGroup("100"), "C");

  // An enabled account cannot move, not even to its own group.
  EXPECT_EQ(prefsErrorOf([&] { a.move("C", true, "100"); }), PrefsKind::accountMustBeDisabled);
  EXPECT_EQ(prefsErrorOf([&] { a.move("D", true, std::nullopt); }), PrefsKind::accountMustBeDisabled);
  EXPECT_EQ(a, SchedulerAssignment::to("C"));

  // A pending change without a previous group keeps `group` in its period.
  const SchedulerAssignment odd{"X", std::nullopt, "7"};
  EXPECT_EQ(odd.effectiveGroup("7"), "X");
}

TEST(SchedulerPresets, OddsLookupGoesThroughTheCatalogsBoardAndCanonicalKey) {
  SchedulerPresets presets;
  presets.odds["orvane20"]["main"] = {{"sum_5", "13.5"}, {"05", "9"}, {"sum_28", "9"}};
  presets.odds["orvane20"]["single"] = {{"龙", "1.98"}};
  EXPECT_EQ(presets.presetOdds("orvane20", "5"), "13.5");
  EXPECT_EQ(presets.presetOdds("orvane20", "sum_5"), "13.5");
  EXPECT_EQ(presets.presetOdds("orvane20", "05"), std::nullopt);  // not a sum key, and no play
  EXPECT_EQ(presets.presetOdds("orvane20", "28"), std::nullopt);
  EXPECT_EQ(presets.presetOdds("orvane20", "龙"), "1.98");
  EXPECT_EQ(presets.presetOdds("orvane20", "sum_6"), std::nullopt);
  EXPECT_EQ(presets.presetOdds("orvane_disk", "5"), std::nullopt);
}

TEST(SchedulerPresets, ValidationRefusesBadOddsAndRebateTexts) {
  const auto withOdds = [](std::string text) {
    SchedulerPresets p;
    p.odds["orvane20"]["main"]["sum_5"] = std::move(text);
    return p;
  };
  const auto withRebate = [](std::string text) {
    SchedulerPresets p;
    p.rebates["orvane20"]["大小"] = {"0.62%", std::move(text)};
    return p;
  };
  for (const char* good : {"1.95", "13"}) EXPECT_NO_THROW(withOdds(good).validate()) << good;
  for (const char* bad : {"0", "0.00", "1.9%", "", "abc", "-1"}) {
    EXPECT_EQ(prefsErrorOf([&] { withOdds(bad).validate(); }), PrefsKind::invalidCommand) << bad;
  }
  for (const char* good : {"0%", "0", "%1.02", "1.0%2", "250%"}) EXPECT_NO_THROW(withRebate(good).validate()) << good;
  for (const char* bad : {"", "%", "1.0a%", "x"}) {
    EXPECT_EQ(prefsErrorOf([&] { withRebate(bad).validate(); }), PrefsKind::invalidCommand) << bad;
  }
}

TEST(SchedulerPresets, FactoryGivesEveryCatalogPlayOddsAndARebateRow) {
  const SchedulerPresets factory = SchedulerPresets::factory();
  EXPECT_NO_THROW(factory.validate());
  for (const char* product : {"orvane20", "orvane_disk"}) {
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
      EXPECT_TRUE(factory.presetOdds(product, entry.oddsKey)) << product << " " << entry.oddsKey;
      const auto rows = factory.rebates.at(product);
      const auto row = rows.find(entry.rebateRow);
      ASSERT_NE(row, rows.end()) << product << " " << entry.rebateRow;
      EXPECT_EQ(row->second.size(), 4u);
    }
  }
  // Its JSON form reads back whole.
  EXPECT_EQ(kit::json::decodeText<SchedulerPresets>(kit::json::encodeText(factory)), factory);
}

TEST(SchedulerPreferences, JsonRequiresItsKeysAndNeverCarriesATokenOut) {
  SchedulerPreferences p;
  p.groups.push_back(SchedulerGroup{.id = "U", .host = "hub.example", .token = "secret-token"});
  p.assignments["E621E1F8-C36C-495A-93FC-0C247A3E6E5F"] = SchedulerAssignment{"B", "A", "100"};
  p.assignments["11111111-2222-4333-8444-555555555555"] = SchedulerAssignment::to("U");
  p.manuallyLoggedOut = {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"};
  p.cursors["U"] = 42;
  EXPECT_EQ(p.groups[0].port, 28290);
  EXPECT_EQ(p.groups[0].node, "调度器");

  const std::string text = kit::json::encodeText(p);
  EXPECT_EQ(text.find("secret-token"), std::string::npos);
  EXPECT_EQ(text.find("presets"), std::string::npos);
  EXPECT_EQ(text.find("previousGroup\":\"A"), text.find("previousGroup"));  // present member written
  const auto json = kit::json::parse(text);
  EXPECT_FALSE(json.at("assignments").at("11111111-2222-4333-8444-555555555555").find("previousGroup"));
  SchedulerPreferences read = kit::json::decodeText<SchedulerPreferences>(text);
  EXPECT_EQ(read.groups[0].token, "");
  read.groups[0].token = "secret-token";
  EXPECT_EQ(read, p);
  EXPECT_EQ(read.presets, std::nullopt);

  for (const char* key : {"groups", "assignments", "manuallyLoggedOut", "cursors"}) {
    auto without = json;
    without.erase(key);
    EXPECT_THROW(kit::json::decode<SchedulerPreferences>(without), kit::json::Error) << key;
  }
  auto groupWithoutPort = json;
  groupWithoutPort.find("groups")->asArray()[0].erase("port");
  EXPECT_THROW(kit::json::decode<SchedulerPreferences>(groupWithoutPort), kit::json::Error);

  p.presets = SchedulerPresets::factory();
  EXPECT_EQ(kit::json::decodeText<SchedulerPreferences>(kit::json::encodeText(p)).presets, p.presets);
  EXPECT_EQ(kit::json::decodeText<SchedulerPreferences>(kit::json::encodeText(SchedulerPreferences())),
            SchedulerPreferences());
}

TEST(SchedulerGroupTokens, TokensRestInTheSecretStoreByUserAndGroup) {
  boost::asio::io_context io;
  auto items = std::make_shared<test::MemorySecretItemStore>();
  SchedulerGroupTokens tokens(items, io.get_executor());
  const foundation::UserID alice(*kit::Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001"));
  const foundation::UserID bob(*kit::Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002"));

  testing::runToEnd(io, tokens.store(alice, "U", "alice-u"));
  testing::runToEnd(io, tokens.store(bob, "U", "bob-u"));
  testing::runToEnd(io, tokens.store(alice, "U", "alice-u2"));
  EXPECT_EQ(testing::runToEnd(io, tokens.token(alice, "U")), "alice-u2");
  EXPECT_EQ(testing::runToEnd(io, tokens.token(bob, "U")), "bob-u");
  EXPECT_EQ(testing::runToEnd(io, tokens.token(alice, "V")), "");
  EXPECT_EQ(SchedulerGroupTokens::account(alice, "U"), "AAAAAAAA-0000-4000-8000-000000000001/U");

  // A document of an older file that still carried a token: the token moves into the store.
  SchedulerPreferences read;
  read.groups = {SchedulerGroup{.id = "U", .host = "h", .token = ""}, SchedulerGroup{.id = "V", .host = "h", .token = "v-old"}};
  EXPECT_TRUE(SchedulerGroupTokens::carriedTokens(read));
  const auto attached = testing::runToEnd(io, tokens.attach(alice, read));
  EXPECT_EQ(attached.groups[0].token, "alice-u2");
  EXPECT_EQ(attached.groups[1].token, "v-old");
  EXPECT_EQ(testing::runToEnd(io, tokens.token(alice, "V")), "v-old");

  testing::runToEnd(io, tokens.store(alice, "V", ""));
  EXPECT_EQ(testing::runToEnd(io, tokens.token(alice, "V")), "");

  items->setUnavailable(true);
  EXPECT_THROW(testing::runToEnd(io, tokens.token(alice, "U")), kit::SecretItemError);
}

}  // namespace
}  // namespace orv::scheduler
