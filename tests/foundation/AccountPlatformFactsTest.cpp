#include "foundation/AccountPlatformFacts.h"

#include <gtest/gtest.h>

#include <limits>

#include "VocabularyFixtures.h"
#include "foundation/AccountPlatformFactsContract.h"

namespace orv::foundation {
namespace {

using namespace fixtures;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AccountPlatformFactsTest, FreshnessPolicyRanges) {
  struct Case {
    double ttl;
    double skew;
    bool valid;
  };
  const Case cases[] = {
      {1.0, 0.0, true}, {300.0, 5.0, true}, {0.5, 1, false},  {300.5, 1, false},
      {30, -0.1, false}, {30, 5.5, false},  {kNaN, 1, false}, {30, kNaN, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((AccountExecutionFreshnessPolicy{c.ttl, c.skew}.isStructurallyValid()), c.valid)
        << c.ttl << " " << c.skew;
  }
  using Policy = AccountExecutionFreshnessPolicy;
  static_assert(Policy::permittedTTL.lowerBound == 1.0 && Policy::permittedTTL.upperBound == 300.0);
  static_assert(Policy::permittedClockSkew.lowerBound == 0.0 && Policy::permittedClockSkew.upperBound == 5.0);
}

TEST(AccountPlatformFactsTest, RequirementsAgainstContract) {
  const AccountPlatformFactsContract contract{{
      {product("orvane20"), {play("sum.13"), play("big")}},
      {product("orvane_disk"), {play("sum.13")}},
  }};
  const AccountExecutionFreshnessPolicy fresh{30, 2};
  using Plays = std::map<ProductID, std::set<PlayID>>;

  EXPECT_FALSE(AccountPlatformFactsContract{}.isStructurallyValid());
  EXPECT_FALSE((AccountPlatformFactsContract{{{product("a"), {play("x")}}, {product("b"), {}}}}.isStructurallyValid()));
  EXPECT_TRUE(contract.isStructurallyValid());

  struct Case {
    const char* name;
    AccountExecutionFactsRequirements requirements;
    AccountPlatformFactsContract against;
    bool valid;
  };
  const Case cases[] = {
      {"proper subset of one product", {Plays{{product("orvane20"), {play("big")}}}, fresh}, contract, true},
      {"every expected play", {contract.expectedPlaysByProduct, fresh}, contract, true},
      {"product the contract lacks", {Plays{{product("orvane30"), {play("big")}}}, fresh}, contract, false},
      {"play the contract does not expect", {Plays{{product("orvane_disk"), {play("big")}}}, fresh}, contract, false},
      {"required product without plays", {Plays{{product("orvane20"), {}}}, fresh}, contract, false},
      {"no product", {Plays{}, fresh}, contract, false},
      {"invalid contract", {Plays{{product("orvane20"), {play("big")}}}, fresh}, AccountPlatformFactsContract{}, false},
      {"invalid freshness", {Plays{{product("orvane20"), {play("big")}}}, {0.5, 2}}, contract, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.requirements.isValid(c.against), c.valid) << c.name;
}

TEST(AccountPlatformFactsTest, EqualityIsByContent) {
  AccountPlayFacts withOdds = playFacts("sum.13");
  AccountPlayFacts withoutOdds = withOdds;
  withoutOdds.odds.reset();
  EXPECT_NE(withOdds, withoutOdds);
  AccountPlayFacts twoPointZero = withOdds;
  twoPointZero.odds = amount("2.0");
  AccountPlayFacts twoPointZeroZero = withOdds;
  twoPointZeroZero.odds = amount("2.00");
  EXPECT_EQ(twoPointZero, twoPointZeroZero);

  EXPECT_NE(productFacts("orvane20", {"sum.13", "big"}), productFacts("orvane20", {"big", "sum.13"}));

  AccountPlatformFacts first{"m01", "credit", amount("1.5"), amount("0"), {}, kit::Instant{1000}, {}, {}};
  AccountPlatformFacts second = first;
  second.platformQuota = amount("1.50");
  putProduct(first, productFacts("orvane20", {"big"}));
  putProduct(first, productFacts("orvane_disk", {"big"}));
  putProduct(second, productFacts("orvane_disk", {"big"}));
  putProduct(second, productFacts("orvane20", {"big"}));
  EXPECT_EQ(first, second);
  second.observedAt = kit::Instant{1000.001};
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace orv::foundation
