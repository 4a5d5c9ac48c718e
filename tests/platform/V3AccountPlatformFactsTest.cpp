#include <gtest/gtest.h>

#include "capture/AccountCapturedInformation.h"
#include "config/V3LocalConfigurationError.h"
#include "platform/V3AccountPlatformFacts.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::platform {
namespace {

std::optional<std::string> moneyText(std::string_view text) {
  const auto value = V3PlatformTextRules::money(text);
  return value ? std::optional(value->toString()) : std::nullopt;
}

std::optional<std::string> rebateText(std::string_view text) {
  const auto value = V3PlatformTextRules::rebate(text);
  return value ? std::optional(value->value().toString()) : std::nullopt;
}

TEST(V3AccountPlatformFactsTest, MoneyAndRebateTexts) {
  struct Case {
    const char* text;
    std::optional<std::string> money;
    std::optional<std::string> rebate;
  };
  for (const Case& c : {Case{"1,234.50", "1234.50", std::nullopt}, Case{" 88 ", "88", "88"},
                        Case{"\xE3\x80\x80" "7\t", "7", "7"}, Case{"-5", "-5", "-5"}, Case{"", std::nullopt, std::nullopt},
                        Case{"abc", std::nullopt, std::nullopt}, Case{"12abc", std::nullopt, std::nullopt},
                        Case{"12\n", std::nullopt, std::nullopt}, Case{"\xD9\xA1\xD9\xA2", std::nullopt, std::nullopt},
                        Case{"1.5%", std::nullopt, "0.015"}, Case{"1.5", "1.5", "1.5"},
                        Case{" 2 % ", std::nullopt, "0.02"}, Case{"x%", std::nullopt, std::nullopt},
                        Case{"1e3", std::nullopt, std::nullopt}, Case{"2E-2%", std::nullopt, std::nullopt},
                        Case{".", std::nullopt, std::nullopt}, Case{"+7", "7", "7"}}) {
    EXPECT_EQ(moneyText(c.text), c.money) << c.text;
    EXPECT_EQ(rebateText(c.text), c.rebate) << c.text;
  }
  try {
    V3PlatformTextRules::moneyAmount("abc");
    ADD_FAILURE();
  } catch (const config::V3LocalConfigurationException& error) {
    EXPECT_EQ(error.error(), config::V3LocalConfigurationError::invalidValue);
  }
  for (const auto& [code, letter] : std::vector<std::pair<std::string, std::string>>{
           {"0", "A"}, {"3", "D"}, {"4", "4"}, {"B", "B"}}) {
    EXPECT_EQ(V3PlatformTextRules::marketLetter(code), letter);
  }
}

TEST(V3AccountPlatformFactsTest, RealtimeReadingNeedsTodaysProfit) {
  const auto reading = V3AccountRealtimeReadingParser::parse(kit::json::parse(
      R"({"todayProfit":" -3.5 ","unsettledAmount":12,"balance":")" + std::string(65, '1') + R"(","marketCode":""})"));
  EXPECT_EQ(reading, (V3AccountRealtimeInformationReading{"-3.5", "12", std::nullopt, std::nullopt}));
  for (const char* body : {R"({"balance":"1"})", R"({"todayProfit":"  "})", R"({"todayProfit":true})", "[]"}) {
    try {
      V3AccountRealtimeReadingParser::parse(kit::json::parse(body));
      ADD_FAILURE() << body;
    } catch (const V3AccountRealtimeInformationReadError& error) {
      EXPECT_EQ(error.logCode(), "invalid_response");
    }
  }
}

capture::AccountCapturedInformation information(std::string periodLimitOfSum) {
  capture::AccountCapturedInformation info;
  info.basic = {"Orvane20", "现金", "1000", "B"};
  for (const char* product : {"orvane20", "orvane_disk"}) {
    capture::AccountCapturedInformation::Product p{product, {}};
    for (const auto& play : capture::AccountCapturedInformationValidation::expectedPlays()) {
      p.rows.push_back({play, "1.5%", "1,000", play == "和值13,14" ? periodLimitOfSum : "10"});
    }
    info.products.push_back(std::move(p));
  }
  info.products.push_back({"   ", {}});
  return info;
}

TEST(V3AccountPlatformFactsTest, FactsHoldEveryCatalogPlayPerProduct) {
  const V3AccountRealtimeInformationReading reading{"x", std::nullopt, "1,234.50", "1"};
  const auto facts = platformFacts("orvane20", reading, "1,234.50", information("2,000"), kit::Instant{});
  EXPECT_EQ(facts.memberAccount, "orvane20");
  EXPECT_EQ(facts.creditType, "现金");
  EXPECT_EQ(facts.platformQuota.value().toString(), "1234.50");
  EXPECT_TRUE(facts.unsettledAmount.value().isZero());
  EXPECT_FALSE(facts.todayProfit.has_value());
  EXPECT_EQ(facts.marketCode, "B");
  ASSERT_EQ(facts.products.size(), 2u);
  const auto catalogSize = strategy::StrategyPlayCatalog::all().size();
  for (const auto& [id, product] : facts.products) {
    ASSERT_EQ(product.plays.size(), catalogSize) << id.rawValue();
    EXPECT_EQ(product.plays.front().playID, strategy::StrategyPlayCatalog::all().front().playID);
    // Sums 13 and 14 share one row: its period limit counts once for each of them.
    std::size_t rowsOfSum = 0;
    kit::Decimal expected = kit::Decimal::zero();
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
      const bool known = std::ranges::count(capture::AccountCapturedInformationValidation::expectedPlays(), entry.rebateRow) > 0;
      if (entry.rebateRow == "和值13,14") ++rowsOfSum;
      if (known) expected = expected + (entry.rebateRow == "和值13,14" ? kit::Decimal(2000) : kit::Decimal(10));
    }
    EXPECT_EQ(rowsOfSum, 2u);
    EXPECT_EQ(product.totalPeriodLimit->value(), expected);
    EXPECT_EQ(product.plays.front().rebate->value().toString(), "0.015");
  }
  EXPECT_THROW(platformFacts("orvane20", reading, "", information("10"), kit::Instant{}),
               config::V3LocalConfigurationException);
  EXPECT_THROW(platformFacts("orvane20", reading, "1", information("abc"), kit::Instant{}),
               config::V3LocalConfigurationException);
}

}  // namespace
}  // namespace orv::platform
