#include "distribution/DistributionPlanCanonicalizer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AllocatorFixtures.h"
#include "distribution/DistributionControlledPlayCatalog.h"
#include "distribution/DistributionDecimalMath.h"
#include "distribution/DistributionStableIdentity.h"
#include "kit/Text.h"

namespace orv::distribution {
namespace {

using namespace allocator_fixtures;
namespace PC = DistributionPlanCanonicalizer;
using Policy = DistributionControlledPlayCatalog::FallbackPolicy;

strategy::StrategyPlan samplePlan() {
  return planOf({entry("A1", "sum.13", "100", {{"hub_odds", "9.8"}, {"note", "x"}}), entry("B2", "big", "-3.50"),
                 entry("C\u00e9", "sum.0", "0")});
}

TEST(DistributionPlanCanonicalizerTest, IdentityIgnoresOrderAndUnicodeFormButNotContent) {
  const auto plan = samplePlan();
  const auto identity = PC::identity(plan);
  ASSERT_TRUE(identity);
  EXPECT_TRUE(identity->matches(plan));

  auto reordered = plan;
  std::ranges::reverse(reordered.entries);
  EXPECT_EQ(PC::identity(reordered), identity);
  auto decomposed = plan;
  decomposed.entries[2].stableKey = "Ce\u0301";
  EXPECT_EQ(PC::identity(decomposed), identity);

  auto changed = plan;
  changed.entries[0].amount = amount("100.5");
  EXPECT_NE(PC::identity(changed), identity);
  EXPECT_FALSE(identity->matches(changed));
  changed = plan;
  changed.entries[0].evidence["note"] = "y";
  EXPECT_NE(PC::identity(changed), identity);
  changed = plan;
  changed.targetPeriod = period("3300002");
  EXPECT_NE(PC::identity(changed), identity);

  // The plan text: tag, lower-case UUID texts, period, rows sorted by key.
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& e : plan.entries) {
    std::vector<std::string> evidence;
    for (const auto& [k, v] : e.evidence) evidence.push_back(DistributionStableIdentity::joined({k, v}));
    std::ranges::sort(evidence);
    std::string ev;
    for (const auto& t : evidence) ev += t;
    const std::string key = kit::text::toNfc(e.stableKey);
    rows.emplace_back(key, DistributionStableIdentity::joined({key, e.productID.rawValue(), e.playID.rawValue(),
                                                               DistributionDecimalMath::canonicalText(e.amount.value()),
                                                               ev}));
  }
  std::ranges::sort(rows);
  std::string rowText;
  for (const auto& r : rows) rowText += r.second;
  const std::string text = DistributionStableIdentity::joined({"v3-plan-v1", strategyOne().rawValue().lowerString(),
                                                               instanceOne().rawValue().lowerString(), kPeriod, rowText});
  EXPECT_EQ(identity->rawValue(), DistributionStableIdentity::digest(text));
}

TEST(DistributionPlanCanonicalizerTest, UnusableEntriesLeaveThePlanWithoutIdentity) {
  EXPECT_FALSE(PC::identity(planOf({})));
  const std::vector<strategy::StrategyPlanEntry> bad{
      entry("A1 ", "sum.13", "1"), entry("", "sum.13", "1"), entry(std::string(129, 'k'), "sum.13", "1"),
      entry("A1", std::string(129, 'p'), "1"), entry("A1", "sum.13", "1", {}, std::string(65, 'q'))};
  for (const auto& e : bad) EXPECT_FALSE(PC::identity(planOf({e}))) << e.stableKey;
  EXPECT_TRUE(PC::identity(planOf({entry(std::string(128, 'k'), std::string(128, 'p'), "1", {}, std::string(64, 'q'))})));
  EXPECT_FALSE(PC::identity(planOf({entry("\u00c9", "sum.13", "1"), entry("E\u0301", "sum.13", "2")})));
  EXPECT_EQ(PC::canonicalRequired("Ce\u0301", 2), std::optional<std::string>("C\u00e9"));
  EXPECT_FALSE(PC::canonicalRequired("abc", 2));
}

TEST(DistributionPlanCanonicalizerTest, SeedDigestsTakeTheSeedUntrimmedUpTo512Bytes) {
  const auto abc = PC::seedDigest("abc");
  ASSERT_TRUE(abc);
  EXPECT_EQ(abc->rawValue(), DistributionStableIdentity::digest(DistributionStableIdentity::joined({"v3-seed-v1", "abc"})));
  EXPECT_NE(PC::seedDigest(" abc"), abc);
  EXPECT_EQ(PC::seedDigest("e\u0301"), PC::seedDigest("\u00e9"));
  for (const std::string& none : {std::string(), std::string("  \n\t"), std::string("\u2028")}) {
    EXPECT_FALSE(PC::seedDigest(none));
  }
  std::string chinese;
  for (int i = 0; i < 170; ++i) chinese += "中";
  EXPECT_TRUE(PC::seedDigest(chinese + "ab"));   // 512 bytes
  EXPECT_FALSE(PC::seedDigest(chinese + "中"));  // 513 bytes
}

TEST(DistributionPlanCanonicalizerTest, PlayCatalogPolicies) {
  const std::vector<std::pair<std::string, std::optional<Policy>>> table{
      {"big", Policy::forbidden},          {"BIG", Policy::forbidden},
      {"Big", Policy::forbidden},          {"Ball2.Odd", Policy::forbidden},
      {"大", Policy::forbidden},           {"蓝波", Policy::forbidden},
      {"豹子", Policy::callerControlled},  {"leopard", Policy::callerControlled},
      {"sum.27", Policy::callerControlled}, {"number.0", Policy::callerControlled},
      {"sum.28", std::nullopt},            {"sum.05", std::nullopt},
      {"number.-1", std::nullopt},         {"ball3.number.9", Policy::callerControlled},
      {"ball4.number.1", std::nullopt},    {"ball1.number.10", std::nullopt},
      {" big", std::nullopt},              {"big ", std::nullopt},
      {"extreme.big", Policy::callerControlled}, {"extreme_big", Policy::callerControlled},
      {"extremebig", std::nullopt},
  };
  for (const auto& [word, policy] : table) {
    EXPECT_EQ(DistributionControlledPlayCatalog::policy(word, DistributionPlayCatalogVersion::v1), policy) << word;
  }
}

TEST(DistributionPlanCanonicalizerTest, TheResumedHashEqualsTheHashOfTheWholeText) {
  namespace SI = DistributionStableIdentity;
  const std::string context(5000, 'c');
  SI::FnvState state;
  state.updatePart(context);
  SI::FnvState copy = state;
  EXPECT_EQ(copy.updatePart("weight").updatePart("acct").finish(), SI::hash(SI::joined({context, "weight", "acct"})));
  EXPECT_EQ(state.updatePart("").finish(), SI::hash(SI::joined({context, ""})));
  EXPECT_EQ(SI::FnvState(SI::uuidSalt1).update("abc").finish(), SI::hash("abc", SI::uuidSalt1));
}

TEST(DistributionPlanCanonicalizerTest, WordsAndFrozenCommands) {
  EXPECT_EQ(allCases<DistributionInputAmountMode>().size(), 4u);
  EXPECT_EQ(allCases<DistributionWeightingMethod>(),
            (std::vector{DistributionWeightingMethod::random, DistributionWeightingMethod::equal}));
  EXPECT_EQ(foundation::parseRawValue<DistributionInputAmountMode>("half_up"), DistributionInputAmountMode::halfUp);
  for (const char* bad : {"HALF_UP", " half_up", "halfUp"}) {
    EXPECT_FALSE(foundation::parseRawValue<DistributionInputAmountMode>(bad)) << bad;
  }
  EXPECT_EQ(foundation::toJson(DistributionPlayCatalogVersion::v1), kit::json::Value("v1"));
  EXPECT_EQ(parseDistributionAllocationFailureReason("combined_capacity_insufficient"),
            DistributionAllocationFailureReason::combinedCapacityInsufficient);
  EXPECT_EQ(toString(DistributionAccountExclusionReason::belowMinimumQuota), "below_minimum_quota");
  EXPECT_FALSE(parseDistributionAccountExclusionReason("Logged_out"));

  // The failure key keeps 128 user-perceived characters.
  std::string composed;
  for (int i = 0; i < 200; ++i) composed += "e\u0301";
  const DistributionAllocationFailure failure(composed, play("big"), DistributionAllocationFailureReason::zeroTarget, {});
  EXPECT_EQ(kit::text::graphemeCount(failure.cellStableKey), 128u);
  EXPECT_EQ(failure.cellStableKey.size(), 128u * 3);
  EXPECT_EQ(DistributionAllocationFailure(std::string(128, 'k'), play("big"),
                                          DistributionAllocationFailureReason::zeroTarget, {})
                .cellStableKey.size(),
            128u);
}

}  // namespace
}  // namespace orv::distribution
