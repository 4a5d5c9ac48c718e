#include "executor/ExecutorRemotePlan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "distribution/DistributionStableIdentity.h"
#include "distributor/DistributorWireError.h"
#include "hub/HubMessage.h"
#include "kit/Decimal.h"

namespace orv::executor {
namespace {

using hub::JSONValue;

JSONValue planItem(JSONValue key, JSONValue play, JSONValue amount) {
  return JSONValue::object({{"item_key", std::move(key)}, {"play_id", std::move(play)}, {"amount", std::move(amount)}});
}

// A plan the hub aggregated for one account: period 101, one item on sum 5.
hub::HubMessage assignedPlan() {
  hub::HubMessage message("plan", "101");
  message.role = "hub";
  message.node = "hub";
  message.group = "g1";
  message.data = {{"source", "hub_aggregate"},
                  {"account_id", "0a0b0c0d-0000-4000-8000-000000000001"},
                  {"plan_id", "p-7"},
                  {"strategy_id", "s-1"},
                  {"product", "orvane20"},
                  {"items", JSONValue::Array{planItem("5", "sum.5", "10.50")}}};
  return message;
}

hub::HubMessage strategyPlan() {
  auto message = assignedPlan();
  message.role = "strategy";
  message.node = "other";
  message.data.erase("source");
  message.data.erase("account_id");
  return message;
}

std::string refusal(const hub::HubMessage& message, bool assigned) {
  try {
    ExecutorRemotePlan::decode(message, assigned);
    return "decoded";
  } catch (const distributor::DistributorWireError& error) {
    return error.message();
  }
}

TEST(ExecutorRemotePlanTest, AnAssignedPlanDecodesWithStableIdentifiersAndExactAmounts) {
  const auto decoded = ExecutorRemotePlan::decode(assignedPlan(), true);
  EXPECT_EQ(decoded.drawPeriod(), 100);
  EXPECT_EQ(decoded.name(), "中转站计划");
  EXPECT_EQ(decoded.plan().targetPeriod.rawValue(), "101");
  ASSERT_EQ(decoded.plan().entries.size(), 1u);
  const auto& entry = decoded.plan().entries[0];
  EXPECT_EQ(entry.stableKey, "5");
  EXPECT_EQ(entry.playID.rawValue(), "sum.5");
  EXPECT_EQ(entry.productID.rawValue(), "orvane20");
  EXPECT_EQ(entry.amount.value().toString(), "10.50");
  EXPECT_EQ(entry.evidence, (std::map<std::string, std::string>{{"hub_odds", ""}}));
  namespace identity = distribution::DistributionStableIdentity;
  EXPECT_EQ(decoded.plan().strategyID.rawValue(), identity::uuid("s-1"));
  EXPECT_EQ(decoded.plan().strategyInstanceID.rawValue(), identity::uuid("g1|p-7"));
  EXPECT_EQ(ExecutorRemotePlan::decode(assignedPlan(), true), decoded);

  auto otherGroup = assignedPlan();
  otherGroup.group = "g2";
  EXPECT_NE(ExecutorRemotePlan::decode(otherGroup, true).plan().strategyInstanceID, decoded.plan().strategyInstanceID);
}

TEST(ExecutorRemotePlanTest, FieldsReadThroughTheirTextForms) {
  auto message = assignedPlan();
  message.data["plan_id"] = 42;
  message.data["strategy_name"] = "大小轮换";
  message.data["draw_period"] = 100;
  message.data["items"] = JSONValue::Array{
      JSONValue::object({{"item_key", "5"}, {"play_id", "  sum.5 "}, {"amount", 10}, {"odds", JSONValue::number(9.85)}}),
      planItem("sum_5", "sum.5", "3")};
  const auto decoded = ExecutorRemotePlan::decode(message, true);
  EXPECT_EQ(decoded.name(), "大小轮换");
  EXPECT_EQ(decoded.plan().strategyInstanceID.rawValue(), distribution::DistributionStableIdentity::uuid("g1|42"));
  ASSERT_EQ(decoded.plan().entries.size(), 2u);
  EXPECT_EQ(decoded.plan().entries[0].amount.value().toString(), "10");
  EXPECT_EQ(decoded.plan().entries[0].evidence.at("hub_odds"), "9.85");
  EXPECT_EQ(decoded.plan().entries[1].stableKey, "sum_5");

  // A strategy machine's plan: node, source and account are not looked at, odds are not kept.
  auto direct = strategyPlan();
  direct.data["items"] = JSONValue::Array{
      JSONValue::object({{"item_key", "大"}, {"play_id", "big"}, {"amount", "1"}, {"odds", "1.98"}})};
  direct.data["product"] = "orvane_disk";
  const auto plain = ExecutorRemotePlan::decode(direct, false);
  EXPECT_TRUE(plain.plan().entries.at(0).evidence.empty());
}

TEST(ExecutorRemotePlanTest, EachBrokenFieldRefusesTheWholeMessageWithItsField) {
  const std::string plan = "消息字段无效：plan", drawPeriod = "消息字段无效：draw_period",
                    items = "消息字段无效：items";
  using Edit = std::function<void(hub::HubMessage&)>;
  const auto item = [](JSONValue amount) {
    return [amount](hub::HubMessage& m) { m.data["items"] = JSONValue::Array{planItem("5", "sum.5", amount)}; };
  };
  const std::vector<std::tuple<std::string, Edit, std::string>> cases = {
      {"no account", [](auto& m) { m.data.erase("account_id"); }, plan},
      {"account not a UUID", [](auto& m) { m.data["account_id"] = "acct-1"; }, plan},
      {"another node", [](auto& m) { m.node = "scheduler"; }, plan},
      {"another source", [](auto& m) { m.data["source"] = "strategy"; }, plan},
      {"another type", [](auto& m) { m.type = "plan_receipt"; }, plan},
      {"no group", [](auto& m) { m.group.reset(); }, plan},
      {"period zero", [](auto& m) { m.period = "0"; }, plan},
      {"negative period", [](auto& m) { m.period = "-101"; }, plan},
      {"period with a space", [](auto& m) { m.period = " 101"; }, plan},
      {"period with a letter", [](auto& m) { m.period = "10a"; }, plan},
      {"period with a plus", [](auto& m) { m.period = "+101"; }, plan},
      {"period with a leading zero", [](auto& m) { m.period = "0101"; }, plan},
      {"blank plan id", [](auto& m) { m.data["plan_id"] = ""; }, plan},
      {"no strategy id", [](auto& m) { m.data.erase("strategy_id"); }, plan},
      {"product in capitals", [](auto& m) { m.data["product"] = "ORVANE20"; }, plan},
      {"product with a space", [](auto& m) { m.data["product"] = "orvane20 "; }, plan},
      {"no items", [](auto& m) { m.data["items"] = JSONValue::Array{}; }, plan},
      {"items not an array", [](auto& m) { m.data["items"] = "5"; }, plan},
      {"draw period equal to the target", [](auto& m) { m.data["draw_period"] = "101"; }, drawPeriod},
      {"draw period two behind", [](auto& m) { m.data["draw_period"] = 99; }, drawPeriod},
      {"draw period null", [](auto& m) { m.data["draw_period"] = JSONValue::null(); }, drawPeriod},
      {"draw period not a number", [](auto& m) { m.data["draw_period"] = "一百"; }, drawPeriod},
      {"draw period a fraction", [](auto& m) { m.data["draw_period"] = JSONValue::number(100.5); }, drawPeriod},
      {"item a string", [](auto& m) { m.data["items"] = JSONValue::Array{"5"}; }, items},
      {"repeated key",
       [](auto& m) { m.data["items"] = JSONValue::Array{planItem("5", "sum.5", "1"), planItem("5", "sum.5", "2")}; },
       items},
      {"blank play", [](auto& m) { m.data["items"] = JSONValue::Array{planItem("5", "  ", "1")}; }, items},
      {"another play", [](auto& m) { m.data["items"] = JSONValue::Array{planItem("5", "sum.6", "1")}; }, items},
      {"unknown key", [](auto& m) { m.data["items"] = JSONValue::Array{planItem("sum_99", "sum.5", "1")}; }, items},
      {"amount zero", item("0"), items},
      {"amount 0.00", item("0.00"), items},
      {"amount .5", item(".5"), items},
      {"amount 5.", item("5."), items},
      {"amount +5", item("+5"), items},
      {"amount -5", item("-5"), items},
      {"amount 1e3", item("1e3"), items},
      {"amount 1,000", item("1,000"), items},
      {"amount with a space", item(" 5"), items},
      {"amount of 81 digits", item(std::string(81, '1')), items},
      {"amount as a long JSON number", item(JSONValue::number(1234567.123456789)), items},
      {"no amount", [](auto& m) { m.data["items"] = JSONValue::Array{JSONValue::object({{"item_key", "5"}, {"play_id", "sum.5"}})}; }, items},
  };
  for (const auto& [name, edit, expected] : cases) {
    auto message = assignedPlan();
    edit(message);
    EXPECT_EQ(refusal(message, true), expected) << name;
  }
  EXPECT_EQ(refusal(strategyPlan(), true), plan);
  EXPECT_EQ(refusal(assignedPlan(), false), plan);
  auto longOdds = assignedPlan();
  longOdds.data["items"] = JSONValue::Array{JSONValue::object(
      {{"item_key", "5"}, {"play_id", "sum.5"}, {"amount", "1"}, {"odds", JSONValue::number(9.123456789012345678)}})};
  EXPECT_EQ(refusal(longOdds, true), items);
  EXPECT_EQ(refusal(assignedPlan(), true), "decoded");
  auto eighty = assignedPlan();
  item(std::string(79, '0') + "1")(eighty);
  EXPECT_EQ(refusal(eighty, true), "decoded");
}

}  // namespace
}  // namespace orv::executor
