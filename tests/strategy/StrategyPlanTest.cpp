#include "strategy/StrategyPlan.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/VocabularyFixtures.h"
#include "kit/Json.h"
#include "DecodeRefusal.h"

namespace orv::strategy {
namespace {

using namespace foundation::fixtures;
namespace json = kit::json;

constexpr std::string_view kStrategy = "11111111-1111-1111-1111-111111111111";
constexpr std::string_view kInstance = "22222222-2222-2222-2222-222222222222";

StrategyPlanEntry entry(std::string_view key, std::string_view playID, std::string_view stake,
                        std::map<std::string, std::string> evidence = {}) {
  return StrategyPlanEntry{std::string(key), product("orvane20"), play(playID), amount(stake), std::move(evidence)};
}

StrategyPlan plan(std::vector<StrategyPlanEntry> entries) {
  return StrategyPlan{foundation::StrategyID(uuid(0x11)), foundation::StrategyInstanceID(uuid(0x22)),
                      period("3301234"), std::move(entries)};
}

// A plan document with one entry whose members are given as raw JSON text.
std::string planText(std::string_view period, std::string_view entryMembers) {
  return R"({"strategyID":{"rawValue":")" + std::string(kStrategy) + R"("},"strategyInstanceID":{"rawValue":")" +
         std::string(kInstance) + R"("},"targetPeriod":)" + std::string(period) + R"(,"entries":[{)" +
         std::string(entryMembers) + "}]}";
}

constexpr std::string_view kGoodEntry =
    R"("stableKey":"sum_13","productID":"orvane20","playID":"sum.13","amount":{"value":10.50},"evidence":{})";

TEST(StrategyPlan, writesEveryKeyInFieldOrderWithExactAmountsAndReadsBackEqual) {
  const StrategyPlan original = plan({
      entry("sum_13", "sum.13", "10.50", {{"odds", "9.95"}, {"rebate", "0.001"}}),
      entry("大", "big", "0.0000000000000000000000000000000000001"),
      entry("ball1_7", "ball1.number.7", "12345678901234567890123456789012345678"),
  });
  const std::string text = json::encodeText(original);
  EXPECT_EQ(text.substr(0, text.find("\"entries\"")),
            R"({"strategyID":{"rawValue":")" + std::string(kStrategy) + R"("},"strategyInstanceID":{"rawValue":")" +
                std::string(kInstance) + R"("},"targetPeriod":"3301234",)");
  EXPECT_NE(text.find(R"({"stableKey":"sum_13","productID":"orvane20","playID":"sum.13","amount":{"value":10.50},)"
                      R"("evidence":{"odds":"9.95","rebate":"0.001"}})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"({"value":0.0000000000000000000000000000000000001})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"value":12345678901234567890123456789012345678})"), std::string::npos) << text;

  const auto decoded = json::decodeText<StrategyPlan>(text);
  EXPECT_EQ(decoded, original);
  EXPECT_EQ(decoded.entries[0].amount.value().toString(), "10.50");
  EXPECT_EQ(json::encodeText(decoded), text);
}

TEST(StrategyPlan, emptyPlanWritesAnEmptyArray) {
  const StrategyPlan empty = plan({});
  const std::string text = json::encodeText(empty);
  EXPECT_NE(text.find(R"("entries":[])"), std::string::npos);
  EXPECT_EQ(json::decodeText<StrategyPlan>(text), empty);
}

TEST(StrategyPlan, equalityIsNumericOnAmountsAndOrderedOnEntries) {
  const auto a = entry("sum_13", "sum.13", "10");
  const auto b = entry("大", "big", "5");
  EXPECT_EQ(entry("sum_13", "sum.13", "10"), entry("sum_13", "sum.13", "10.00"));
  EXPECT_EQ(plan({a, b}), plan({a, b}));
  EXPECT_NE(plan({a, b}), plan({b, a}));
  EXPECT_NE(plan({a}), plan({a, a}));
  EXPECT_NE(entry("sum_13", "sum.13", "10"), entry("Sum_13", "sum.13", "10"));
  EXPECT_NE(entry("sum_13", "sum.13", "10"), entry("sum_13", "sum.13", "10", {{"odds", "9.95"}}));
}

TEST(StrategyPlan, readsPeriodsTrimmedAndIgnoresUnknownKeys) {
  const auto decoded = json::decodeText<StrategyPlan>(
      planText(R"(" 3301234\n")", std::string(kGoodEntry) + R"(,"note":"extra")"));
  EXPECT_EQ(decoded.targetPeriod.rawValue(), "3301234");
  ASSERT_EQ(decoded.entries.size(), 1u);
  EXPECT_EQ(decoded.entries[0], entry("sum_13", "sum.13", "10.5"));
}

TEST(StrategyPlan, refusesAWholeDocumentForAnyBadMember) {
  const std::string goodPeriod = R"("3301234")";
  const auto withEntry = [&](std::string_view members) { return planText(goodPeriod, members); };
  const testing::DecodeRefusal cases[] = {
      {withEntry(R"("stableKey":"k","productID":"p","playID":"sum.1","amount":{"value":1})"),
       json::ErrorCode::keyNotFound, "entries[0].evidence"},
      {withEntry(R"("stableKey":"k","productID":"p","playID":"sum.1","amount":{"value":1},"evidence":{"odds":9.9})"),
       json::ErrorCode::typeMismatch, "entries[0].evidence.odds"},
      {withEntry(R"("stableKey":"k","productID":"p","playID":"sum.1","amount":{"value":1},"evidence":null)"),
       json::ErrorCode::valueNotFound, "entries[0].evidence"},
      {withEntry(R"("stableKey":"k","productID":"p","playID":"sum.1","amount":{"value":"1"},"evidence":{})"),
       json::ErrorCode::typeMismatch, "entries[0].amount.value"},
      {withEntry(R"("stableKey":"k","productID":"p","playID":"sum.1","amount":1,"evidence":{})"),
       json::ErrorCode::typeMismatch, "entries[0].amount"},
      {withEntry(R"("stableKey":"k","productID":"p","playID":"sum.1","amount":{"value":123456789012345678901234567890123456789},"evidence":{})"),
       json::ErrorCode::dataCorrupted, "entries[0].amount.value"},
      {withEntry(R"("stableKey":"k","productID":"p","playID":"  ","amount":{"value":1},"evidence":{})"),
       json::ErrorCode::dataCorrupted, "entries[0].playID"},
      {withEntry(R"("stableKey":null,"productID":"p","playID":"sum.1","amount":{"value":1},"evidence":{})"),
       json::ErrorCode::valueNotFound, "entries[0].stableKey"},
      {planText(R"("   ")", kGoodEntry), json::ErrorCode::dataCorrupted, "targetPeriod"},
      {planText("3301234", kGoodEntry), json::ErrorCode::typeMismatch, "targetPeriod"},
      {R"({"strategyID":{"rawValue":")" + std::string(kStrategy) +
           R"("},"strategyInstanceID":{"rawValue":"not-a-uuid"},"targetPeriod":"1","entries":[]})",
       json::ErrorCode::dataCorrupted, "strategyInstanceID.rawValue"},
      {R"({"strategyID":{"rawValue":")" + std::string(kStrategy) + R"("},"strategyInstanceID":{"rawValue":")" +
           std::string(kInstance) + R"("},"targetPeriod":"1"})",
       json::ErrorCode::keyNotFound, "entries"},
  };
  for (const auto& c : cases) testing::expectRefused<StrategyPlan>(c);
}

}  // namespace
}  // namespace orv::strategy
