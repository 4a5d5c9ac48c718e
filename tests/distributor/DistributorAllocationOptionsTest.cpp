#include "distributor/DistributorAllocationOptions.h"

#include <gtest/gtest.h>

namespace orv::distributor {
namespace {

TEST(DistributorAllocationOptions, StartsAtTheDefaultsAroundTheGivenValues) {
  const DistributorExecutionValues values{{"orvane20", {{"sum.13", {"13.11", "0.78"}}}}};
  const DistributorAllocationOptions options(values);
  EXPECT_EQ(options.inputAmountMode, distribution::DistributionInputAmountMode::actual);
  EXPECT_EQ(options.rounding, distribution::DistributionVirtualRoundingRule::roundUp);
  EXPECT_EQ(options.weighting, distribution::DistributionWeightingMethod::random);
  EXPECT_FALSE(options.allowsFallback);
  EXPECT_EQ(options.market, "A");
  EXPECT_EQ(options.executionValues, values);
}

TEST(DistributorAllocationOptions, ExecutionValueCodesBothKeysAndRequiresThem) {
  const DistributorExecutionValue value{"1.95", "1.5"};
  EXPECT_EQ(kit::json::encodeText(value), R"({"odds":"1.95","rebate":"1.5"})");
  EXPECT_EQ(kit::json::decodeText<DistributorExecutionValue>(R"({"rebate":"1.5","odds":"1.95","x":1})"),
            value);
  EXPECT_THROW(kit::json::decodeText<DistributorExecutionValue>(R"({"odds":"1.95"})"), kit::json::Error);
  EXPECT_THROW(kit::json::decodeText<DistributorExecutionValue>(R"({"odds":1.95,"rebate":"1"})"),
               kit::json::Error);
}

}  // namespace
}  // namespace orv::distributor
