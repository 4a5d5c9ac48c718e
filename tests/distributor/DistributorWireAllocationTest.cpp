#include "distributor/DistributorWireAllocation.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "WireAllocationFixtures.h"
#include "distribution/DistributionStableIdentity.h"
#include "distributor/DistributorWireError.h"
#include "distributor/DistributorWireSteps.h"
#include "kit/Decimal.h"
#include "kit/Text.h"
#include "support/TempDir.h"

extern char** environ;

namespace orv::distributor {
namespace {

using kit::json::Value;
using wire_fixtures::at;
using wire_fixtures::WireScenario;

using WireChange = std::function<void(WireScenario&)>;

struct WireRefusalCase {
  const char* name;
  WireChange change;
  std::optional<DistributorWireError> refusal;  // none: accepted
};

void expectWireOutcome(const WireRefusalCase& c) {
  SCOPED_TRACE(c.name);
  WireScenario scenario;
  c.change(scenario);
  try {
    const DistributorAllocationResult result = scenario.allocate();
    EXPECT_FALSE(c.refusal) << "accepted";
    EXPECT_EQ(result.message.type, "commands");
  } catch (const DistributorWireError& error) {
    ASSERT_TRUE(c.refusal) << "refused: " << error.errorDescription();
    EXPECT_EQ(error, *c.refusal) << error.errorDescription();
  }
}

const std::optional<DistributorWireError> kAccepted = std::nullopt;
const DistributorWireError kWrongSource = DistributorWireError::wrongSource();
const DistributorWireError kExpired = DistributorWireError::expired();
DistributorWireError invalid(const char* detail) { return DistributorWireError::invalid(detail); }

Value& wireItem(WireScenario& s, std::size_t i) { return at(at(s.planData, "items"), i); }
Value& wireAccount(WireScenario& s, std::size_t i) { return at(at(s.reportData, "accounts"), i); }
Value& wirePlay(WireScenario& s, std::size_t account, const char* product, const char* play) {
  return at(at(at(at(wireAccount(s, account), "products"), product), "plays"), play);
}

TEST(DistributorWireAllocationReadingTest, RefusesMessagesFromAnotherSourcePeriodOrRequest) {
  const std::vector<WireRefusalCase> cases{
      {"as given", [](WireScenario&) {}, kAccepted},
      {"plan of another type", [](WireScenario& s) { s.planEnvelope.type = "plans"; }, kWrongSource},
      {"plan without group", [](WireScenario& s) { s.planEnvelope.group.reset(); }, kWrongSource},
      {"plan of another group", [](WireScenario& s) { s.planEnvelope.group = "g-2"; }, kWrongSource},
      {"plan without role", [](WireScenario& s) { s.planEnvelope.role.reset(); }, kWrongSource},
      {"plan from the hub", [](WireScenario& s) { s.planEnvelope.role = "hub"; }, kWrongSource},
      {"plan without node", [](WireScenario& s) { s.planEnvelope.node.reset(); }, kWrongSource},
      {"plan from another strategy node", [](WireScenario& s) { s.planEnvelope.node = "strategy-2"; },
       kWrongSource},
      {"report of another type", [](WireScenario& s) { s.reportEnvelope.type = "quota"; }, kWrongSource},
      {"report without group", [](WireScenario& s) { s.reportEnvelope.group.reset(); }, kWrongSource},
      {"report from a strategy", [](WireScenario& s) { s.reportEnvelope.role = "strategy"; }, kWrongSource},
      {"report from another scheduler", [](WireScenario& s) { s.reportEnvelope.node = "scheduler-2"; },
       kWrongSource},
      {"plan period with a blank", [](WireScenario& s) { s.planEnvelope.period = " 3300002"; }, kWrongSource},
      {"plan without period", [](WireScenario& s) { s.planEnvelope.period.reset(); }, kWrongSource},
      {"report period is the target", [](WireScenario& s) { s.reportEnvelope.period = "3300002"; },
       kWrongSource},
      {"request for another target",
       [](WireScenario& s) {
         s.request = DistributorQuotaRequest("req-1", "3300001", "3300001", "new_period", kit::Instant{1000});
       },
       kWrongSource},
      {"no request_id", [](WireScenario& s) { s.reportData.erase("request_id"); }, kWrongSource},
      {"another request_id", [](WireScenario& s) { s.reportData.set("request_id", "req-2"); }, kWrongSource},
      {"request_id in an array",
       [](WireScenario& s) {
         auto array = Value::array();
         array.push("req-1");
         s.reportData.set("request_id", std::move(array));
       },
       kWrongSource},
      {"request_id null", [](WireScenario& s) { s.reportData.set("request_id", nullptr); }, kWrongSource},
      {"request_id as a number matching the digits",
       [](WireScenario& s) {
         s.request =
             DistributorQuotaRequest("12345", "3300001", "3300002", "seal_prepare", kit::Instant{1000});
         s.reportData.set("request_id", 12345);
       },
       kAccepted},
      {"no target_period", [](WireScenario& s) { s.reportData.erase("target_period"); }, kWrongSource},
      {"another target_period", [](WireScenario& s) { s.reportData.set("target_period", "3300003"); },
       kWrongSource},
      {"target_period as a number", [](WireScenario& s) { s.reportData.set("target_period", 3300002); },
       kAccepted},
      // The source is checked before anything is read.
      {"wrong source and a bad field",
       [](WireScenario& s) {
         s.planEnvelope.node = "x";
         s.planData.erase("plan_id");
       },
       kWrongSource},
  };
  for (const auto& c : cases) expectWireOutcome(c);
}

TEST(DistributorWireAllocationReadingTest, AcceptsAReportOnlyWithinTheRequestsWindow) {
  // The request was made at 1000 s with a deadline of 5000 ms.
  const auto times = [](double received, double evaluated) {
    return [=](WireScenario& s) {
      s.receivedAt = kit::Instant{received};
      s.evaluatedAt = kit::Instant{evaluated};
    };
  };
  const std::vector<WireRefusalCase> cases{
      {"received before the request", times(999.999, 1000), kExpired},
      {"received at the request", times(1000, 1000), kAccepted},
      {"received at the deadline", times(1005, 1005), kAccepted},
      {"received a millisecond late", times(1005.001, 1005.001), kExpired},
      {"evaluated 300 s after", times(1002, 1302), kAccepted},
      {"evaluated 301 s after", times(1002, 1303), kExpired},
      {"evaluated before the receipt", times(1002, 1001.999), kExpired},
      {"a deadline of 1 ms",
       [](WireScenario& s) {
         s.request =
             DistributorQuotaRequest("req-1", "3300001", "3300002", "seal_prepare", kit::Instant{1000}, 1);
         s.receivedAt = kit::Instant{1000.002};
       },
       kExpired},
      {"a late report with an empty cycle",
       [](WireScenario& s) {
         s.receivedAt = kit::Instant{2000};
         s.cycleID.clear();
       },
       kExpired},
  };
  for (const auto& c : cases) expectWireOutcome(c);
}

TEST(DistributorWireAllocationReadingTest, NeedsACycleAMarketLetterAndAPeriodOfDigits) {
  const std::vector<WireRefusalCase> cases{
      {"empty cycle", [](WireScenario& s) { s.cycleID.clear(); }, invalid("period/cycle")},
      {"market E", [](WireScenario& s) { s.options.market = "E"; }, invalid("period/cycle")},
      {"market a", [](WireScenario& s) { s.options.market = "a"; }, invalid("period/cycle")},
      {"market D", [](WireScenario& s) { s.options.market = "D"; }, kAccepted},
      {"a nineteen-digit period",
       [](WireScenario& s) {
         const std::string source(18, '9');
         const std::string target = "1" + std::string(18, '0');
         s.request = DistributorQuotaRequest("req-1", source, target, "seal_prepare", kit::Instant{1000});
         s.period = target;
         s.planEnvelope.period = target;
         s.reportEnvelope.period = source;
         s.reportData.set("target_period", target);
       },
       invalid("period/cycle")},
  };
  for (const auto& c : cases) expectWireOutcome(c);
}

TEST(DistributorWireAllocationReadingTest, ReadsThePlanUnderStrictTextAndDecimalRules) {
  const auto amount = [](Value value) {
    return [value](WireScenario& s) { wireItem(s, 0).set("amount", value); };
  };
  const std::vector<WireRefusalCase> cases{
      {"no plan_id", [](WireScenario& s) { s.planData.erase("plan_id"); }, invalid("plan_id")},
      {"blank plan_id", [](WireScenario& s) { s.planData.set("plan_id", " \t\u3000\n"); },
       invalid("plan_id")},
      {"plan_id as a number", [](WireScenario& s) { s.planData.set("plan_id", 5); }, invalid("plan_id")},
      {"strategy_id null", [](WireScenario& s) { s.planData.set("strategy_id", nullptr); },
       invalid("strategy_id")},
      {"no product", [](WireScenario& s) { s.planData.erase("product"); }, invalid("product")},
      {"product with a blank", [](WireScenario& s) { s.planData.set("product", " orvane20"); },
       invalid("items/product")},
      {"product in capitals", [](WireScenario& s) { s.planData.set("product", "Orvane20"); },
       invalid("items/product")},
      {"product orvane_disk", [](WireScenario& s) { s.planData.set("product", "orvane_disk"); }, kAccepted},
      {"no items", [](WireScenario& s) { s.planData.erase("items"); }, invalid("items/product")},
      {"empty items", [](WireScenario& s) { s.planData.set("items", Value::array()); },
       invalid("items/product")},
      {"items as an object", [](WireScenario& s) { s.planData.set("items", Value::object()); },
       invalid("items/product")},
      {"an item that is a string", [](WireScenario& s) { wireItem(s, 0) = Value("sum_13"); },
       invalid("item_key")},
      {"blank item_key", [](WireScenario& s) { wireItem(s, 0).set("item_key", "  "); }, invalid("item_key")},
      {"the same item_key twice",
       [](WireScenario& s) {
         at(s.planData, "items").push(wire_fixtures::itemJson("sum_13", "sum.13", "5"));
       },
       invalid("duplicate item/play")},
      {"a bare sum number beside its key",
       [](WireScenario& s) { at(s.planData, "items").push(wire_fixtures::itemJson("13", "sum.13", "5")); },
       kAccepted},
      {"play_id of another play", [](WireScenario& s) { wireItem(s, 0).set("play_id", "sum.14"); },
       invalid("duplicate item/play")},
      {"item_key the catalog lacks", [](WireScenario& s) { wireItem(s, 0).set("item_key", "sum_28"); },
       invalid("duplicate item/play")},
      {"no play_id", [](WireScenario& s) { wireItem(s, 0).erase("play_id"); }, invalid("play_id")},
      {"play_id with blanks around it", [](WireScenario& s) { wireItem(s, 0).set("play_id", " sum.13 "); },
       kAccepted},
      {"amount 0", amount("0"), invalid("amount")},
      {"amount 0.00", amount("0.00"), invalid("amount")},
      {"amount -1", amount("-1"), invalid("amount")},
      {"amount +1", amount("+1"), invalid("amount")},
      {"amount 1e2", amount("1e2"), invalid("amount")},
      {"amount 1,000", amount("1,000"), invalid("amount")},
      {"amount .5", amount(".5"), invalid("amount")},
      {"amount 5.", amount("5."), invalid("amount")},
      {"amount with a trailing line feed", amount("5\n"), invalid("amount")},
      {"amount in full-width digits", amount("５"), invalid("amount")},
      {"amount of 39 digits", amount(std::string(39, '9')), invalid("amount")},
      {"amount as a JSON number", amount(Value(100)), invalid("amount")},
      {"amount 0.01", amount("0.01"), kAccepted},
      {"amount 100.00", amount("100.00"), kAccepted},
      // The first field in reading order decides.
      {"no plan_id and a bad amount",
       [](WireScenario& s) {
         s.planData.erase("plan_id");
         wireItem(s, 0).set("amount", "x");
       },
       invalid("plan_id")},
  };
  for (const auto& c : cases) expectWireOutcome(c);
}

TEST(DistributorWireAllocationReadingTest, ReadsTheReportAccountByAccount) {
  const auto account = [](std::size_t i, const char* key, Value value) {
    return [=](WireScenario& s) { wireAccount(s, i).set(key, value); };
  };
  const auto drop = [](std::size_t i, const char* key) {
    return [=](WireScenario& s) { wireAccount(s, i).erase(key); };
  };
  const auto play = [](const char* key, Value value) {
    return [=](WireScenario& s) { wirePlay(s, 0, "orvane20", "sum.13").set(key, value); };
  };
  const auto execution = [](std::string odds, std::string rebate) {
    return [=](WireScenario& s) { s.options.executionValues["orvane_disk"]["big"] = {odds, rebate}; };
  };
  const std::string lowerA = kit::text::asciiLower(wire_fixtures::kAccountA);
  const std::vector<WireRefusalCase> cases{
      {"no accounts", [](WireScenario& s) { s.reportData.erase("accounts"); }, invalid("accounts")},
      {"accounts as an object", [](WireScenario& s) { s.reportData.set("accounts", Value::object()); },
       invalid("accounts")},
      {"no account at all", [](WireScenario& s) { s.reportData.set("accounts", Value::array()); }, kAccepted},
      {"an account that is a number", [](WireScenario& s) { wireAccount(s, 0) = Value(1); },
       invalid("account_id")},
      {"blank account_id", account(0, "account_id", ""), invalid("account_id")},
      {"account_id as a number", account(0, "account_id", 7), invalid("account_id")},
      {"account_id with a blank", account(0, "account_id", std::string(" ") + wire_fixtures::kAccountA),
       invalid("duplicate account_id")},
      {"account_id not a UUID", account(0, "account_id", "account-1"), invalid("duplicate account_id")},
      {"the same account in lower case", account(1, "account_id", lowerA), invalid("duplicate account_id")},
      {"an offline account repeating one", account(2, "account_id", wire_fixtures::kAccountA),
       invalid("duplicate account_id")},
      {"online as a string", account(0, "online", "true"), invalid("online/enabled")},
      {"no enabled", drop(0, "enabled"), invalid("online/enabled")},
      {"disabled account without a share",
       [](WireScenario& s) {
         wireAccount(s, 0).set("enabled", false);
         wireAccount(s, 0).erase("share");
         wireAccount(s, 0).set("products", 5);
       },
       kAccepted},
      {"offline account without a share or products",
       [](WireScenario& s) {
         wireAccount(s, 2).erase("share");
         wireAccount(s, 2).erase("products");
       },
       kAccepted},
      {"no share", drop(0, "share"), invalid("share")},
      {"share 0", account(0, "share", "0"), invalid("share")},
      {"share 0.49", account(0, "share", "0.49"), invalid("share")},
      {"share 0.5", account(0, "share", "0.5"), kAccepted},
      {"share 10.01", account(0, "share", "10.01"), invalid("share")},
      {"share as a number", account(0, "share", 5), invalid("share")},
      {"no market", drop(0, "market"), invalid("market")},
      {"market a", account(0, "market", "a"), invalid("market/products")},
      {"market D", account(0, "market", "D"), kAccepted},
      {"no products", drop(0, "products"), invalid("market/products")},
      {"empty products", account(0, "products", Value::object()), invalid("market/products")},
      {"another product",
       [](WireScenario& s) {
         auto products = Value::object();
         products.set("orvane21", at(at(wireAccount(s, 0), "products"), "orvane20"));
         wireAccount(s, 0).set("products", std::move(products));
       },
       invalid("products/plays")},
      {"a product that is a string",
       [](WireScenario& s) { at(wireAccount(s, 0), "products").set("orvane20", "x"); },
       invalid("products/plays")},
      {"empty plays",
       [](WireScenario& s) {
         at(at(wireAccount(s, 0), "products"), "orvane20").set("plays", Value::object());
       },
       invalid("products/plays")},
      {"a blank play key",
       [](WireScenario& s) {
         at(at(at(wireAccount(s, 0), "products"), "orvane20"), "plays")
             .set(" \u3000", wire_fixtures::playJson());
       },
       invalid("play")},
      {"single_limit 0", play("single_limit", "0"), kAccepted},
      {"no single_limit", [](WireScenario& s) { wirePlay(s, 0, "orvane20", "sum.13").erase("single_limit"); },
       invalid("single_limit")},
      {"period_limit -1", play("period_limit", "-1"), invalid("period_limit")},
      {"no total_period_limit",
       [](WireScenario& s) { at(at(wireAccount(s, 0), "products"), "orvane20").erase("total_period_limit"); },
       invalid("total_period_limit")},
      {"no name", drop(0, "name"), invalid("name")},
      {"platform_quota 1e5", account(0, "platform_quota", "1e5"), invalid("platform_quota")},
      {"platform_quota 0", account(0, "platform_quota", "0"), kAccepted},
      {"configured odds 0", execution("0", "0"), invalid("odds")},
      {"configured odds not a number", execution("abc", "0"), invalid("odds")},
      {"configured rebate with a percent sign", execution("1.95", "5%"), invalid("rebate")},
      {"configured rebate empty", execution("1.95", ""), invalid("rebate")},
      {"a play without execution values",
       [](WireScenario& s) { s.options.executionValues["orvane_disk"].erase("big"); }, kAccepted},
  };
  for (const auto& c : cases) expectWireOutcome(c);
}

// The accounts as read and turned into the allocator's request.
distribution::DistributionAllocatorRequest wireAllocatorRequest(const WireScenario& s) {
  return wire_steps::allocatorRequest(
      wire_steps::read(s.plan(), s.report(), s.group, s.period, s.strategyNode, s.schedulerNode, s.cycleID,
                       s.request, s.receivedAt, s.evaluatedAt, s.options),
      s.group, s.schedulerNode, s.cycleID, s.request, s.receivedAt, s.evaluatedAt, s.options);
}

kit::Uuid wireUuid(const std::string& text) { return distribution::DistributionStableIdentity::uuid(text); }

TEST(DistributorWireAllocationBuildingTest, BuildsTheAllocatorRequestFromTheReadValues) {
  WireScenario scenario;
  scenario.options.market = "C";
  scenario.options.allowsFallback = true;
  scenario.options.rounding = distribution::DistributionVirtualRoundingRule::truncate;
  // Account B reports orvane20 only, on market B, and a play without configured values.
  at(wireAccount(scenario, 1), "products").erase("orvane_disk");
  wireAccount(scenario, 1).set("market", "B");
  at(at(at(wireAccount(scenario, 1), "products"), "orvane20"), "plays")
      .set("dragon", wire_fixtures::playJson());
  const auto request = wireAllocatorRequest(scenario);

  EXPECT_EQ(request.replaySeed, "g-1|cycle-1");
  EXPECT_EQ(request.evaluatedAt, scenario.evaluatedAt);
  EXPECT_EQ(request.plan.strategyID.rawValue(), wireUuid("strategy-A"));
  EXPECT_EQ(request.plan.strategyInstanceID.rawValue(), wireUuid("g-1|plan-1"));
  EXPECT_EQ(request.plan.targetPeriod.rawValue(), "3300002");
  ASSERT_EQ(request.plan.entries.size(), 2u);
  EXPECT_EQ(request.plan.entries[1].stableKey, "大");
  EXPECT_EQ(request.plan.entries[1].playID.rawValue(), "big");
  EXPECT_EQ(request.plan.entries[1].productID.rawValue(), "orvane20");
  EXPECT_EQ(request.plan.entries[1].amount.value(), kit::Decimal(50));
  EXPECT_TRUE(request.plan.entries[1].evidence.empty());

  // The offline account is left out; the others keep the report's order.
  ASSERT_EQ(request.accounts.size(), 2u);
  const auto& a = request.accounts[0];
  const auto& b = request.accounts[1];
  const std::string upperA = wire_fixtures::kAccountA;
  EXPECT_EQ(a.identity.userID.rawValue(), wireUuid("split-distributor|g-1"));
  EXPECT_EQ(b.identity.userID, a.identity.userID);
  EXPECT_EQ(a.identity.accountID.rawValue(), *kit::Uuid::parse(upperA));
  EXPECT_EQ(a.identity.generation, 1u);
  EXPECT_EQ(a.identity.sessionInstanceID.rawValue(), wireUuid("g-1|scheduler-1|" + upperA));
  EXPECT_EQ(a.connection, distribution::AccountConnectionState::online);
  EXPECT_EQ(a.userParticipation, distribution::UserParticipationState::enabled);
  EXPECT_FALSE(a.manualAssistance || a.initialDisplayRequest || a.displayProjection);
  EXPECT_EQ(a.updatedAt, distribution::kDistantPast);
  ASSERT_TRUE(a.executionRequest && a.executionFacts);
  EXPECT_EQ(a.executionRequest->request.requestID.rawValue(), wireUuid("cycle-1|" + upperA));
  EXPECT_TRUE(a.executionRequest->phase.isSucceeded());
  EXPECT_EQ(a.executionRequest->request.startedAt, kit::Instant{1000});
  EXPECT_EQ(a.executionRequest->completedAt, scenario.receivedAt);
  const auto& lease = *a.executionFacts;
  EXPECT_EQ(lease.requestID, a.executionRequest->request.requestID);
  EXPECT_EQ(lease.validUntil, scenario.receivedAt.plus(300));
  EXPECT_EQ(lease.requirements.freshness.ttl, 300);
  EXPECT_EQ(lease.requirements.freshness.maximumClockSkew, 0);
  EXPECT_EQ(lease.facts.memberAccount, "alpha");
  EXPECT_EQ(lease.facts.creditType, "hub-report");
  EXPECT_EQ(lease.facts.observedAt, scenario.receivedAt);
  EXPECT_EQ(lease.facts.marketCode, "A");
  EXPECT_TRUE(lease.facts.unsettledAmount.value().isZero());
  EXPECT_FALSE(lease.facts.todayProfit);
  ASSERT_EQ(lease.facts.products.size(), 2u);
  // Plays in ascending order of their keys' bytes, with the configured odds and rebate.
  const auto& primary = lease.facts.products.begin()->second;
  EXPECT_EQ(primary.productID.rawValue(), "orvane20");
  ASSERT_EQ(primary.plays.size(), 2u);
  EXPECT_EQ(primary.plays[0].playID.rawValue(), "big");
  EXPECT_EQ(primary.plays[0].odds->value(), kit::Decimal::fromText("1.95"));
  EXPECT_EQ(primary.plays[1].playID.rawValue(), "sum.13");
  EXPECT_EQ(primary.plays[1].rebate->value(), kit::Decimal::fromText("0.5"));
  EXPECT_EQ(primary.totalPeriodLimit->value(), kit::Decimal(1000000));

  // The account with one product: facts and contract for that product and its reported plays only.
  const auto& bFacts = b.executionFacts->facts;
  ASSERT_EQ(bFacts.products.size(), 1u);
  const auto& bPlays = bFacts.products.begin()->second.plays;
  ASSERT_EQ(bPlays.size(), 3u);
  EXPECT_EQ(bPlays[1].playID.rawValue(), "dragon");
  EXPECT_FALSE(bPlays[1].odds || bPlays[1].rebate);
  EXPECT_EQ(bFacts.marketCode, "B");
  const std::set<foundation::PlayID> bExpected{*foundation::PlayID::make("big"),
                                               *foundation::PlayID::make("dragon"),
                                               *foundation::PlayID::make("sum.13")};
  EXPECT_EQ(b.platformFactsContract.expectedPlaysByProduct,
            (std::map<foundation::ProductID, std::set<foundation::PlayID>>{
                {*foundation::ProductID::make("orvane20"), bExpected}}));
  EXPECT_EQ(b.executionFacts->requirements.playsByProduct, b.platformFactsContract.expectedPlaysByProduct);

  // Settings: the options' modes, each account's share, the options' market on both products.
  const auto& settings = request.settings;
  EXPECT_EQ(settings.primaryProductID.rawValue(), "orvane20");
  EXPECT_EQ(settings.fallbackProductID.rawValue(), "orvane_disk");
  EXPECT_EQ(settings.weighting, distribution::DistributionWeightingMethod::random);
  EXPECT_EQ(settings.inputAmountMode, distribution::DistributionInputAmountMode::actual);
  ASSERT_EQ(settings.accounts.size(), 2u);
  const auto& bSettings = settings.accounts.at(b.identity.accountID);
  EXPECT_EQ(bSettings.actualShare.value(), kit::Decimal(5));
  EXPECT_EQ(bSettings.finalVirtualRounding, distribution::DistributionVirtualRoundingRule::truncate);
  EXPECT_FALSE(bSettings.minimumActualQuota);
  ASSERT_EQ(settings.routingByPlay.size(), 2u);
  for (const auto& [play, routing] : settings.routingByPlay) {
    EXPECT_TRUE(routing.fallbackProductRequested);
    for (const auto& [product, market] : routing.marketByProduct)
      EXPECT_EQ(market, "C") << product.rawValue();
    EXPECT_EQ(routing.marketByProduct.size(), 2u);
  }
}

TEST(DistributorWireAllocationBuildingTest, IdentitiesFollowOnlyTheirTexts) {
  const WireScenario first;
  WireScenario otherCycle;
  otherCycle.cycleID = "cycle-2";
  const auto one = wireAllocatorRequest(first);
  const auto two = wireAllocatorRequest(otherCycle);
  // A new cycle changes the seed and every facts request, nothing else.
  EXPECT_EQ(two.replaySeed, "g-1|cycle-2");
  EXPECT_EQ(two.plan, one.plan);
  ASSERT_EQ(two.accounts.size(), one.accounts.size());
  for (std::size_t i = 0; i < one.accounts.size(); ++i) {
    EXPECT_EQ(two.accounts[i].identity, one.accounts[i].identity);
    EXPECT_NE(two.accounts[i].executionRequest->request.requestID,
              one.accounts[i].executionRequest->request.requestID);
    EXPECT_EQ(two.accounts[i].executionFacts->requestID, two.accounts[i].executionRequest->request.requestID);
  }
  EXPECT_EQ(wireAllocatorRequest(first), one);

  // The same account reported to another group: another user and session, the same account.
  WireScenario otherGroup;
  otherGroup.group = "g-2";
  otherGroup.planEnvelope.group = "g-2";
  otherGroup.reportEnvelope.group = "g-2";
  const auto three = wireAllocatorRequest(otherGroup);
  EXPECT_EQ(three.accounts[0].identity.accountID, one.accounts[0].identity.accountID);
  EXPECT_NE(three.accounts[0].identity.sessionInstanceID, one.accounts[0].identity.sessionInstanceID);
  EXPECT_NE(three.accounts[0].identity.userID, one.accounts[0].identity.userID);
  EXPECT_NE(three.plan.strategyInstanceID, one.plan.strategyInstanceID);
  EXPECT_EQ(three.plan.strategyID, one.plan.strategyID);

  // Two entries of one play share one routing.
  WireScenario samePlay;
  at(samePlay.planData, "items").push(wire_fixtures::itemJson("13", "sum.13", "5"));
  EXPECT_EQ(wireAllocatorRequest(samePlay).settings.routingByPlay.size(), 2u);
  EXPECT_EQ(wireAllocatorRequest(samePlay).plan.entries.size(), 3u);
}

// Everything of one allocation that must not depend on the process: the identities of the request
// and the whole commands message.
std::string wireIdentityText() {
  const WireScenario scenario;
  const auto request = wireAllocatorRequest(scenario);
  std::ostringstream out;
  out << request.plan.strategyID.rawValue().upperString() << ' '
      << request.plan.strategyInstanceID.rawValue().upperString() << '\n';
  for (const auto& account : request.accounts) {
    out << account.identity.userID.rawValue().upperString() << ' '
        << account.identity.sessionInstanceID.rawValue().upperString() << ' '
        << account.executionRequest->request.requestID.rawValue().upperString() << '\n';
  }
  out << scenario.allocate().message.toLine() << '\n';
  return out.str();
}

// Runs itself again in a second process, which writes its identity text to the file it is given.
TEST(DistributorWireAllocationBuildingTest, IdentitiesAreTheSameInAnotherProcess) {
  if (const char* path = std::getenv("ORV_WIRE_IDENTITY_FILE")) {
    std::ofstream(path) << wireIdentityText();
    return;
  }
  test::TempDir dir;
  const std::string file = (dir.path() / "identities.txt").string();
  const std::string variable = "ORV_WIRE_IDENTITY_FILE=" + file;
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  ASSERT_GT(length, 0);
  self.resize(static_cast<std::size_t>(length));
  std::string filter =
      "--gtest_filter=DistributorWireAllocationBuildingTest.IdentitiesAreTheSameInAnotherProcess";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(file);
  std::stringstream written;
  written << in.rdbuf();
  const std::string mine = wireIdentityText();
  EXPECT_EQ(written.str(), mine);
  EXPECT_NE(mine.find("\"commands\":[{"), std::string::npos);
}

TEST(DistributorWireAllocationBuildingTest, SplitsTwoItemsOverTheOnlineAccountsIntoCommandsOfDecimalTexts) {
  const WireScenario scenario;
  const DistributorAllocationResult result = scenario.allocate();
  const hub::HubMessage& message = result.message;
  EXPECT_EQ(message.v, 1);
  EXPECT_EQ(message.type, "commands");
  EXPECT_EQ(message.period, "3300002");
  EXPECT_FALSE(message.group || message.role || message.node || message.id || message.ts);
  EXPECT_EQ(message.data.at("cycle_id"), hub::JSONValue("cycle-1"));
  EXPECT_EQ(message.data.at("plan_id"), hub::JSONValue("plan-1"));
  ASSERT_EQ(result.output.outcomes.size(), 2u);
  for (const auto& outcome : result.output.outcomes) {
    ASSERT_TRUE(std::holds_alternative<distribution::DistributionAllocatedCell>(outcome));
  }

  const auto* commands = message.data.at("commands").array();
  ASSERT_NE(commands, nullptr);
  ASSERT_FALSE(commands->empty());
  const std::set<std::string> online{wire_fixtures::kAccountA, wire_fixtures::kAccountB};
  const std::set<std::string> keys{"command_id", "node",     "account_id",     "product",
                                   "play_id",    "item_key", "allocated_real", "final_virtual",
                                   "market",     "odds",     "rebate"};
  std::map<std::string, kit::Decimal> realByItem;
  std::set<std::string> commandIDs;
  for (const hub::JSONValue& command : *commands) {
    const auto* members = command.object();
    ASSERT_NE(members, nullptr);
    std::set<std::string> present;
    for (const auto& [key, value] : *members) {
      present.insert(key);
      EXPECT_EQ(value.kind(), hub::JSONValue::Kind::string) << key;
    }
    EXPECT_EQ(present, keys);
    const auto text = [&](const char* key) { return *members->at(key).string(); };
    EXPECT_TRUE(online.contains(text("account_id"))) << text("account_id");
    EXPECT_EQ(text("node"), "scheduler-1");
    EXPECT_EQ(text("product"), "orvane20");
    EXPECT_EQ(text("market"), "A");
    EXPECT_EQ(kit::Uuid::parse(text("command_id"))->upperString(), text("command_id"));
    EXPECT_TRUE(commandIDs.insert(text("command_id")).second);
    if (text("item_key") == "大") {
      EXPECT_EQ(text("play_id"), "big");
      EXPECT_EQ(text("odds"), "1.95");
      EXPECT_EQ(text("rebate"), "0");
    } else {
      EXPECT_EQ(text("item_key"), "sum_13");
      EXPECT_EQ(text("play_id"), "sum.13");
      EXPECT_EQ(text("odds"), "9.8");
      EXPECT_EQ(text("rebate"), "0.5");
    }
    for (const char* amount : {"allocated_real", "final_virtual"}) {
      const auto parsed = kit::Decimal::parse(text(amount));
      ASSERT_TRUE(parsed) << text(amount);
      EXPECT_EQ(parsed->normalized().toString(), text(amount));
    }
    auto [it, fresh] = realByItem.try_emplace(text("item_key"), kit::Decimal(0));
    it->second = it->second + *kit::Decimal::parse(text("allocated_real"));
  }
  // Every plan amount is placed whole.
  EXPECT_EQ(realByItem.at("sum_13"), kit::Decimal(100));
  EXPECT_EQ(realByItem.at("大"), kit::Decimal(50));
  EXPECT_NE(message.toLine().find("\"allocated_real\":\""), std::string::npos);
}

TEST(DistributorWireAllocationBuildingTest, CellsThatFailLeaveAnEmptyCommandsArray) {
  const std::vector<std::pair<const char*, WireChange>> cases{
      {"every account offline",
       [](WireScenario& s) {
         wireAccount(s, 0).set("online", false);
         wireAccount(s, 1).set("enabled", false);
       }},
      {"no account reported", [](WireScenario& s) { s.reportData.set("accounts", Value::array()); }},
      {"no odds configured", [](WireScenario& s) { s.options.executionValues.clear(); }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    WireScenario scenario;
    change(scenario);
    const DistributorAllocationResult result = scenario.allocate();
    EXPECT_EQ(result.message.type, "commands");
    EXPECT_EQ(result.message.data.at("cycle_id"), hub::JSONValue("cycle-1"));
    EXPECT_EQ(result.message.data.at("plan_id"), hub::JSONValue("plan-1"));
    EXPECT_EQ(result.message.data.at("commands"), hub::JSONValue(hub::JSONValue::Array{}));
    ASSERT_EQ(result.output.outcomes.size(), 2u);
    for (const auto& outcome : result.output.outcomes) {
      const auto* failure = std::get_if<distribution::DistributionAllocationFailure>(&outcome);
      ASSERT_NE(failure, nullptr);
    }
  }
}

TEST(DistributorWireAllocationBuildingTest, PlainDecimalTextDropsTrailingZerosAndExponents) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"1.50", "1.5"},
      {"100", "100"},
      {"1E2", "100"},
      {"0.000", "0"},
      {"0.0125", "0.0125"},
      {"1.95", "1.95"},
      {"12345678901234567890.5", "12345678901234567890.5"}};
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(DistributorWireAllocation::plain(foundation::DecimalAmount(kit::Decimal::fromText(given))),
              expected)
        << given;
  }
}

}  // namespace
}  // namespace orv::distributor
