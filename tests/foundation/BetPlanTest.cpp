#include "foundation/BetPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AccountFixtures.h"
#include "VocabularyFixtures.h"
#include "foundation/OverviewAllocation.h"

namespace orv::foundation {
namespace {

using namespace fixtures;
using kit::json::ErrorCode;

const AccountInstanceID kID1 = instance("account-000001");
const AccountInstanceID kID2 = instance("account-000002");
const AccountInstanceID kID3 = instance("account-000003");

OverviewAllocation allocation() {
  return OverviewAllocation{"甲",
                            kID1,
                            "3301",
                            LotteryProduct::orvane20,
                            Gameplay::main,
                            "大",
                            decimal("12.50"),
                            std::nullopt,
                            std::nullopt,
                            "1.98",
                            3};
}

// The JSON of `value` with `change` applied to its object.
template <class T>
std::string changedJson(const T& value, const std::function<void(kit::json::Value&)>& change) {
  kit::json::Value json = kit::json::encode(value);
  change(json);
  return kit::json::write(json);
}

TEST(OverviewAllocationTest, JsonKeepsExactDigitsAndWritesOptionalKeysOnlyWhenPresent) {
  const OverviewAllocation bare = allocation();
  const kit::json::Value json = kit::json::encode(bare);
  EXPECT_EQ(json.size(), 9u);
  EXPECT_EQ(json.find("odds"), nullptr);
  EXPECT_EQ(json.at("realAmount").numberText(), "12.50");
  EXPECT_EQ(json.at("lotteryProduct").asString(), "orvane20");
  EXPECT_EQ(kit::json::decode<OverviewAllocation>(json), bare);

  OverviewAllocation full = bare;
  full.suggestedVirtualAmount = 125;
  full.odds = decimal("1.980");
  full.lotteryProduct = LotteryProduct::orvaneDisk;
  full.gameplay = Gameplay::single;
  EXPECT_EQ(kit::json::decodeText<OverviewAllocation>(kit::json::encodeText(full)), full);

  OverviewAllocation sameValue = bare;
  sameValue.realAmount = decimal("12.5");
  EXPECT_EQ(sameValue, bare);
  sameValue.odds = decimal("1.98");
  EXPECT_NE(sameValue, bare);
}

TEST(OverviewAllocationTest, DecodingRefusesMissingKeysAndBadValues) {
  struct Row {
    const char* name;
    std::function<void(kit::json::Value&)> change;
    std::optional<ErrorCode> failure;
  };
  const std::vector<Row> rows = {
      {"no oddsText", [](auto& j) { j.erase("oddsText"); }, ErrorCode::keyNotFound},
      {"no version", [](auto& j) { j.erase("version"); }, ErrorCode::keyNotFound},
      {"fractional version", [](auto& j) { j.set("version", kit::json::Value::number("1.5")); },
       ErrorCode::dataCorrupted},
      {"product in other case", [](auto& j) { j.set("lotteryProduct", "Orvane20"); },
       ErrorCode::dataCorrupted},
      {"unknown gameplay", [](auto& j) { j.set("gameplay", "side"); }, ErrorCode::dataCorrupted},
      {"short instance", [](auto& j) { j.set("accountInstanceID", "short"); }, ErrorCode::dataCorrupted},
      {"amount as text", [](auto& j) { j.set("realAmount", "12.5"); }, ErrorCode::typeMismatch},
      {"null odds and an unknown key",
       [](auto& j) {
         j.set("odds", nullptr);
         j.set("extra", 1);
       },
       std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(jsonDecodeFailure<OverviewAllocation>(changedJson(allocation(), row.change)), row.failure)
        << row.name;
  }
}

TEST(DistributionBatchGuardTest, IdentifierConstructionNamesTheAccounts) {
  const auto guard = DistributionBatchGuard::fromInstances(
      "batch-1", "3301", {{kID1, "A"}, {kID2, "B"}}, {kID1, kID3}, {kID2}, {{kID1, {{"k", decimal("10")}}}},
      {{"k", decimal("10")}}, false, {"k"});
  EXPECT_EQ(guard.expectedAccounts, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(guard.expectedAccountInstances,
            (std::map<std::string, AccountInstanceID>{{"A", kID1}, {"B", kID2}}));
  // kID3 is carried by no entry: it stays among the identifiers and has no name.
  EXPECT_EQ(guard.readyAccountInstanceIDs, (std::vector<AccountInstanceID>{kID1, kID3}));
  EXPECT_EQ(guard.readyAccounts, (std::vector<std::string>{"A"}));
  EXPECT_EQ(guard.missingAccounts, (std::vector<std::string>{"B"}));
  EXPECT_EQ(guard.accountRealByItem,
            (std::map<std::string, ItemRealAmounts>{{"A", {{"k", decimal("10")}}}, {"B", {}}}));
  EXPECT_EQ(guard.batchID, "batch-1");
  EXPECT_FALSE(guard.complete);
  EXPECT_EQ(guard.incompleteItems, (std::vector<std::string>{"k"}));

  // One instance under two names: both names map to it, and it is named by the first.
  const auto shared = DistributionBatchGuard::fromInstances("batch-1", "3301", {{kID1, "A"}, {kID1, "B"}},
                                                            {kID1}, {}, {}, {}, true, {});
  EXPECT_EQ(shared.expectedAccounts, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(shared.readyAccounts, (std::vector<std::string>{"A"}));
  EXPECT_EQ(shared.expectedAccountInstances,
            (std::map<std::string, AccountInstanceID>{{"A", kID1}, {"B", kID1}}));
  EXPECT_EQ(shared.accountRealByItem, (std::map<std::string, ItemRealAmounts>{{"A", {}}, {"B", {}}}));
}

TEST(DistributionBatchGuardTest, NameConstructionDropsNamesWithoutAnInstance) {
  const auto guard = DistributionBatchGuard::fromNames(
      "batch-1", "3301", {"A", "C", "A"}, {{"A", kID1}}, {"A", "C"}, {"C"},
      {{"A", {{"k", decimal("5")}}}, {"C", {{"k", decimal("1")}}}}, {{"k", decimal("6")}}, false, {});
  EXPECT_EQ(guard.expectedAccountEntries, (std::vector<AccountBatchExpectation>{{kID1, "A"}, {kID1, "A"}}));
  EXPECT_EQ(guard.expectedAccounts, (std::vector<std::string>{"A", "C", "A"}));
  EXPECT_EQ(guard.readyAccountInstanceIDs, (std::vector<AccountInstanceID>{kID1}));
  EXPECT_TRUE(guard.missingAccountInstanceIDs.empty());
  EXPECT_EQ(guard.accountRealByInstance,
            (std::map<AccountInstanceID, ItemRealAmounts>{{kID1, {{"k", decimal("5.0")}}}}));
  EXPECT_EQ(guard.missingAccounts, (std::vector<std::string>{"C"}));
}

DistributionBatchGuard sampleGuard() {
  return DistributionBatchGuard::fromInstances(
      "batch-1", "3301", {{kID1, "A"}, {kID2, "B"}}, {kID1, kID2}, {},
      {{kID1, {{"orvane20|main|大", decimal("10.50")}}}, {kID2, {{"orvane20|main|大", decimal("4")}}}},
      {{"orvane20|main|大", decimal("14.50")}}, true, {});
}

TEST(DistributionBatchGuardTest, JsonHasTheFourteenKeysAndTheAlternatingInstanceArray) {
  const DistributionBatchGuard guard = sampleGuard();
  const kit::json::Value json = kit::json::encode(guard);
  EXPECT_EQ(json.size(), 14u);
  const kit::json::Value& byInstance = json.at("accountRealByInstance");
  ASSERT_EQ(byInstance.size(), 4u);
  EXPECT_EQ(byInstance.at(0).asString(), kID1.rawValue());
  EXPECT_EQ(byInstance.at(1).at("orvane20|main|大").numberText(), "10.50");
  EXPECT_EQ(kit::json::decodeText<DistributionBatchGuard>(kit::json::write(json)), guard);

  const auto empty = DistributionBatchGuard::fromInstances("b", "1", {}, {}, {}, {}, {}, false, {});
  EXPECT_EQ(kit::json::encode(empty).at("accountRealByInstance"), kit::json::Value::array());

  DistributionBatchGuard reordered = guard;
  std::swap(reordered.readyAccountInstanceIDs[0], reordered.readyAccountInstanceIDs[1]);
  EXPECT_NE(reordered, guard);
}

TEST(DistributionBatchGuardTest, DecodingChecksTypesAndIdentifiersOnly) {
  const auto id = [](const AccountInstanceID& i) { return kit::json::Value(i.rawValue()); };
  struct Row {
    const char* name;
    std::function<void(kit::json::Value&)> change;
    std::optional<ErrorCode> failure;
  };
  const std::vector<Row> rows = {
      {"odd instance array", [&](auto& j) { j.find("accountRealByInstance")->asArray().pop_back(); },
       ErrorCode::dataCorrupted},
      {"bad instance as a key", [&](auto& j) { j.find("accountRealByInstance")->asArray()[0] = "x"; },
       ErrorCode::dataCorrupted},
      {"bad instance as a map value",
       [&](auto& j) { j.find("expectedAccountInstances")->set("A", "bad id"); }, ErrorCode::dataCorrupted},
      {"bad instance in a list", [&](auto& j) { j.find("missingAccountInstanceIDs")->push("bad id"); },
       ErrorCode::dataCorrupted},
      {"amount as text", [&](auto& j) { j.find("totalRealByItem")->set("k", "1"); }, ErrorCode::typeMismatch},
      {"nested amount as text",
       [&](auto& j) { j.find("accountRealByItem")->find("A")->set("orvane20|main|大", "1"); },
       ErrorCode::typeMismatch},
      {"no complete", [&](auto& j) { j.erase("complete"); }, ErrorCode::keyNotFound},
      {"inconsistent groups", [&](auto& j) { j.set("readyAccounts", kit::json::Value::array()); },
       std::nullopt},
      {"instance listed twice",
       [&](auto& j) {
         j.find("accountRealByInstance")->push(id(kID1));
         j.find("accountRealByInstance")->push(kit::json::Value::object());
       },
       std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(jsonDecodeFailure<DistributionBatchGuard>(changedJson(sampleGuard(), row.change)), row.failure)
        << row.name;
  }
  // An instance listed twice keeps its last amounts.
  const auto twice =
      kit::json::decodeText<DistributionBatchGuard>(changedJson(sampleGuard(), rows.back().change));
  EXPECT_TRUE(twice.accountRealByInstance.at(kID1).empty());
  EXPECT_EQ(jsonDecodeError<DistributionBatchGuard>(changedJson(sampleGuard(), rows[1].change))->detail(),
            "账号实例标识无效");
}

BetPlanItem planItem(std::string key, std::string_view real = "10",
                     std::optional<std::string_view> odds = "1.9") {
  return BetPlanItem(std::move(key), decimal(real), 100, "5",
                     odds ? std::optional(decimal(*odds)) : std::nullopt, odds ? std::string(*odds) : "", 0);
}

BetPlan plan() {
  return BetPlan{"central:batch-1:account-000001:3301:orvane20:main",
                 PlanSource::overview,
                 "batch-1",
                 "甲",
                 kID1,
                 "3301",
                 LotteryProduct::orvane20,
                 Gameplay::main,
                 3,
                 decimal("20"),
                 200,
                 {planItem("大"), planItem("小")},
                 sampleGuard()};
}

TEST(BetPlanTest, ItemReadsMissingValuesAsDefaultsAndNeverANegativeSplit) {
  EXPECT_EQ(BetPlanItem("大", decimal("1"), 1, "5", std::nullopt, "", -3).splitSequence(), 0);
  const auto item = kit::json::decodeText<BetPlanItem>(
      R"({"itemKey":"大","realAmount":12.50,"virtualAmount":125,"actualShare":"5","splitSequence":-3})");
  EXPECT_EQ(item.splitSequence(), 0);
  EXPECT_EQ(item.odds(), std::nullopt);
  EXPECT_EQ(item.oddsText(), "");
  EXPECT_EQ(
      kit::json::encodeText(item),
      R"({"itemKey":"大","realAmount":12.50,"virtualAmount":125,"actualShare":"5","oddsText":"","splitSequence":0})");
  EXPECT_EQ(
      kit::json::decodeText<BetPlanItem>(
          R"({"itemKey":"大","realAmount":1,"virtualAmount":1,"actualShare":"5","splitSequence":null,"odds":null,"oddsText":null})"),
      BetPlanItem("大", decimal("1"), 1, "5", std::nullopt, "", 0));
  EXPECT_EQ(jsonDecodeFailure<BetPlanItem>(
                R"({"itemKey":"大","realAmount":1,"virtualAmount":12.5,"actualShare":"5"})"),
            ErrorCode::dataCorrupted);
  EXPECT_EQ(jsonDecodeFailure<BetPlanItem>(R"({"itemKey":"大","realAmount":1,"virtualAmount":1})"),
            ErrorCode::keyNotFound);

  const auto withOdds = [](std::optional<kit::Decimal> odds) {
    return BetPlanItem("大", decimal("10"), 100, "5", odds, "1.9", 0);
  };
  EXPECT_EQ(withOdds(decimal("1.90")), withOdds(decimal("1.9")));
  EXPECT_NE(withOdds(decimal("1.9")), withOdds(std::nullopt));
}

TEST(BetPlanTest, PlanIsStoredAndReadAsGiven) {
  const BetPlan original = plan();
  const std::string text = kit::json::encodeText(original);
  EXPECT_EQ(kit::json::decodeText<BetPlan>(text), original);
  EXPECT_EQ(text.substr(0, 60), R"({"id":"central:batch-1:account-000001:3301:orvane20:main","s)");

  // Totals are kept as stored, not recomputed.
  const auto wrongTotal = kit::json::decodeText<BetPlan>(
      changedJson(original, [](auto& j) { j.set("realTotal", kit::json::Value::number("99")); }));
  EXPECT_EQ(wrongTotal.realTotal, decimal("99"));

  BetPlan unguarded = original;
  unguarded.batchGuard.reset();
  EXPECT_EQ(kit::json::encode(unguarded).find("batchGuard"), nullptr);
  EXPECT_EQ(
      kit::json::decodeText<BetPlan>(changedJson(original, [](auto& j) { j.set("batchGuard", nullptr); })),
      unguarded);

  BetPlan reordered = original;
  std::swap(reordered.items[0], reordered.items[1]);
  EXPECT_NE(reordered, original);

  // Copies share one guard; plans compare their guards by value, whoever holds them.
  ASSERT_TRUE(original.batchGuard);
  const BetPlan copy = original;
  EXPECT_EQ(&*copy.batchGuard, &*original.batchGuard);
  BetPlan rebuilt = original;
  rebuilt.batchGuard = DistributionBatchGuard(*original.batchGuard);
  EXPECT_NE(&*rebuilt.batchGuard, &*original.batchGuard);
  EXPECT_EQ(rebuilt, original);
  DistributionBatchGuard other = *original.batchGuard;
  other.complete = !other.complete;
  rebuilt.batchGuard = other;
  EXPECT_NE(rebuilt, original);
  EXPECT_EQ(original.batchGuard->batchID, copy.batchGuard.value().batchID);
  EXPECT_THROW(unguarded.batchGuard.value(), std::bad_optional_access);
}

TEST(BetPlanTest, DecodingRefusesWhatTheRecordCannotHold) {
  struct Row {
    const char* name;
    std::function<void(kit::json::Value&)> change;
    std::optional<ErrorCode> failure;
  };
  const std::vector<Row> rows = {
      {"source Overview", [](auto& j) { j.set("source", "Overview"); }, ErrorCode::dataCorrupted},
      {"source account", [](auto& j) { j.set("source", "account"); }, std::nullopt},
      {"no items", [](auto& j) { j.erase("items"); }, ErrorCode::keyNotFound},
      {"virtual total too large",
       [](auto& j) { j.set("virtualTotal", kit::json::Value::number("9223372036854775808")); },
       ErrorCode::dataCorrupted},
      {"bad guard", [](auto& j) { j.find("batchGuard")->erase("period"); }, ErrorCode::keyNotFound},
      {"bad instance", [](auto& j) { j.set("accountInstanceID", "短"); }, ErrorCode::dataCorrupted},
      {"item without key", [](auto& j) { j.find("items")->asArray()[1].erase("itemKey"); },
       ErrorCode::keyNotFound},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(jsonDecodeFailure<BetPlan>(changedJson(plan(), row.change)), row.failure) << row.name;
  }
  EXPECT_EQ(parseRawValue<PlanSource>("overview"), PlanSource::overview);
  EXPECT_EQ(parseRawValue<PlanSource>("Account"), std::nullopt);
}

}  // namespace
}  // namespace orv::foundation
