#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "executor/ExecutorTestSupport.h"
#include "executor/Orvane28ProductRulesText.h"
#include "executor/V3EditableSettings.h"
#include "kit/Json.h"
#include "strategy/V3EditableSettingsError.h"
#include "strategy/V3OddsDefaults.h"

namespace orv::executor {
namespace {

using strategy::V3EditableSettingsError;
using test::executor::failureOf;
namespace json = kit::json;

std::size_t settingsLineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n') + 1; }

std::size_t settingsOccurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

void expectSettingsUnavailable(const V3EditableSettingsError& error) {
  EXPECT_EQ(error.kind(), V3EditableSettingsError::Kind::unavailable);
  EXPECT_EQ(error.message(), "当前用户的设置不可用，请重新登录。");
}

TEST(V3EditableSettingsPorts, disconnectedPortsFailEveryCall) {
  const auto& odds = V3OddsSettingsConnection::disconnected();
  EXPECT_EQ(&odds, &V3OddsSettingsConnection::disconnected());
  EXPECT_FALSE(odds.isConnected);
  expectSettingsUnavailable(failureOf<V3EditableSettingsError>(odds.snapshot()));
  expectSettingsUnavailable(failureOf<V3EditableSettingsError>(odds.saveOdds("orvane20", "main", {})));
  expectSettingsUnavailable(failureOf<V3EditableSettingsError>(odds.saveRebates("orvane20", {})));
  const auto& sleep = V3SleepSettingsConnection::disconnected();
  EXPECT_FALSE(sleep.isConnected);
  expectSettingsUnavailable(failureOf<V3EditableSettingsError>(sleep.snapshot()));
  expectSettingsUnavailable(failureOf<V3EditableSettingsError>(sleep.setEnabled(true)));
  EXPECT_TRUE(V3SleepSettingsConnection{}.isConnected);
  EXPECT_TRUE(V3OddsSettingsConnection{}.isConnected);
}

TEST(V3EditableSettingsPorts, defaultsAreTheFactoryValues) {
  const auto defaults = V3OddsSettingsSnapshot::defaults();
  ASSERT_EQ(defaults.odds.size(), 2u);
  for (const std::string product : {"orvane20", "orvane_disk"}) {
    const auto& boards = defaults.odds.at(product);
    EXPECT_EQ(boards.at("main"), strategy::V3OddsDefaults::main(product));
    EXPECT_EQ(boards.at("single"), strategy::V3OddsDefaults::single(product));
    EXPECT_EQ(boards.size(), 2u);
    EXPECT_EQ(defaults.rebates.at(product).size(), 26u);
  }
  EXPECT_EQ(defaults.odds.at("orvane20").at("main").at("hot_two_face"), "1.6");
  EXPECT_FALSE(defaults.odds.at("orvane_disk").at("main").contains("hot_two_face"));
}

TEST(V3EditableSettingsPorts, snapshotJsonRoundTripAndRequiredKeys) {
  auto snapshot = V3OddsSettingsSnapshot::defaults();
  snapshot.odds["orvane20"]["main"]["sum_13"] = "13.11";
  const std::string text = json::encodeText(snapshot);
  EXPECT_EQ(json::decodeText<V3OddsSettingsSnapshot>(text), snapshot);
  EXPECT_EQ(json::decodeText<V3OddsSettingsSnapshot>(R"({"odds":{},"rebates":{},"version":3})"),
            V3OddsSettingsSnapshot{});
  for (const std::string_view bad :
       {R"({"odds":{}})", R"({"rebates":{}})", R"({"odds":{"orvane20":{"main":{"sum_13":13.11}}},"rebates":{}})",
        R"({"odds":{},"rebates":{"orvane20":{"大小":"0.1%"}}})", R"([])"}) {
    EXPECT_THROW(json::decodeText<V3OddsSettingsSnapshot>(bad), json::Error) << bad;
  }
}

TEST(V3EditableSettingsRules, textsOfTheTwoProducts) {
  const std::string& twenty = Orvane28ProductRulesText::orvane20();
  const std::string& disk = Orvane28ProductRulesText::orvaneDisk();
  EXPECT_EQ(settingsLineCount(twenty), 31u);
  EXPECT_EQ(settingsLineCount(disk), 30u);
  EXPECT_NE(twenty.back(), '\n');
  EXPECT_NE(disk.back(), '\n');
  EXPECT_EQ(settingsOccurrences(twenty, "1.6"), 1u);
  EXPECT_EQ(settingsOccurrences(disk, "1.6"), 0u);
  EXPECT_EQ(twenty.rfind("奥凡2.0 规则说明\n\n1. 两面盘\n", 0), 0u);
  EXPECT_EQ(disk.rfind("奥凡网盘 规则说明\n\n1. 两面盘\n", 0), 0u);
  EXPECT_EQ(settingsOccurrences(twenty, "退回本金"), 2u);
  EXPECT_EQ(settingsOccurrences(disk, "退回本金"), 0u);
  EXPECT_EQ(&Orvane28ProductRulesText::text("orvane_disk"), &disk);
  for (const std::string_view key : {"orvane20", "ORVANE_DISK", "", "orvane_disk "}) {
    EXPECT_EQ(&Orvane28ProductRulesText::text(key), &twenty) << key;
  }
}

}  // namespace
}  // namespace orv::executor
