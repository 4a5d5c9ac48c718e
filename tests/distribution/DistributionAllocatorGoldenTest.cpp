#include <gtest/gtest.h>

#include "AllocatorFixtures.h"
#include "distribution/DistributionAllocator.h"
#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionDecimalMath.h"

namespace orv::distribution {
namespace {

using namespace allocator_fixtures;

std::string goldenText(const DistributionAllocatorRequest& request, const DistributionAllocatorOutput& output) {
  auto text = [](const foundation::DecimalAmount& a) { return DistributionDecimalMath::canonicalText(a.value()); };
  std::string out = "plan " + output.planIdentity->rawValue() + "\nseed " + output.replaySeedDigest->rawValue() + "\n";
  const auto prepared = DistributionAllocator::prepareAccounts(request);
  for (std::size_t i = 0; i < output.outcomes.size(); ++i) {
    const auto& entry = request.plan.entries[i];
    if (const auto* failed = failedCell(output.outcomes[i])) {
      out += entry.stableKey + " failed " + std::string(toString(failed->reason)) + "\n";
      continue;
    }
    const auto* cell = allocatedCell(output.outcomes[i]);
    const auto weighting = DistributionAllocator::makeWeighting(request, entry.stableKey, *output.planIdentity,
                                                                *output.replaySeedDigest, entry.playID,
                                                                prepared.accounts);
    out += entry.stableKey + "\n";
    for (const auto& w : cell->weights) {
      out += "  weight " + std::to_string(w.accountID.rawValue().bytes()[15]) + " " + std::to_string(w.percent) +
             " rank " + std::to_string(weighting.ranks.at(w.accountID)) + " real " + text(w.allocatedReal) + "\n";
    }
    for (const auto& c : cell->commands) {
      out += "  command " + c.commandID.rawValue().lowerString() + " " +
             std::to_string(c.accountID.rawValue().bytes()[15]) + " " + c.productID.rawValue() + " " +
             text(c.allocatedReal) + " virtual " + text(c.virtualBeforeRounding) + "/" + text(c.finalVirtual) +
             " market " + c.market + " odds " + text(c.frozenOdds) + "\n";
    }
  }
  return out;
}

// One request checked whole: a changed salt, joined part, order or rounding changes this text.
TEST(DistributionAllocatorGoldenTest, TheGoldenRequestGivesItsFixedOutput) {
  auto facts = [](std::string quota, std::string primaryLimit, std::optional<std::string> market) {
    return platformFacts(quota,
                         {productFacts(kPrimary, "100000", {PlaySpec{"sum.13", primaryLimit, primaryLimit},
                                                            PlaySpec{"big", "1000", "1000", "1.98", "0.5"}}),
                          productFacts(kFallback, "100000", {PlaySpec{"sum.13", "1000", "1000", "9.7", "1"},
                                                             PlaySpec{"big", "1000", "1000", "1.97", "0.5"}})},
                         std::move(market));
  };
  const std::vector accounts{allocatorSnapshot(sessionNumber(1, 2, 3), facts("50000", "80", std::nullopt)),
                             allocatorSnapshot(sessionNumber(2), facts("3000", "60", std::string("2"))),
                             allocatorSnapshot(sessionNumber(3, 4), facts("800", "1000", std::nullopt))};
  auto settings = settingsFor({accountNumber(1), accountNumber(2), accountNumber(3)}, {"sum.13", "big"},
                              DistributionWeightingMethod::random, DistributionInputAmountMode::halfUp);
  settings.accounts.at(accountNumber(2)) = shareOf("3", DistributionVirtualRoundingRule::roundUp);
  settings.accounts.at(accountNumber(3)) = shareOf("7.5", DistributionVirtualRoundingRule::truncate);
  const auto request = requestOf(planOf({entry("A1", "sum.13", "100.4"), entry("B2", "sum.13", "250.5"),
                                         entry("C3", "big", "37", {{"hub_odds", "1.95"}})}),
                                 accounts, settings, "golden-seed");
  const auto output = DistributionAllocator::allocate(request);
  EXPECT_EQ(goldenText(request, output), R"(plan 8dbf01071d0ec580a1e53af20da36f19
seed 37a573d7dea4ce126e439e7b84182214
A1
  weight 1 77 rank 6014010090840266914 real 24
  weight 2 185 rank 2124730848222865947 real 18
  weight 3 48 rank 6871802338222216576 real 58
  command c8d60558-752d-53af-a4df-2a5632cf80ca 2 orvane20 18 virtual 60/60 market C odds 9.8
  command b1b905b5-8e50-5b11-a5dd-762dac97f247 1 orvane20 24 virtual 24/24 market A odds 9.8
  command 97d27ff4-ca9c-58c4-84f9-5e7b39b08f2b 3 orvane20 58 virtual 77.333333/77 market A odds 9.8
B2
  weight 1 48 rank 3568744738503549525 real 56
  weight 2 188 rank 2784556300298056087 real 0
  weight 3 158 rank 6255408115767493872 real 195
  command ae10410b-dbcb-5659-b2f0-92e37a9dcdca 1 orvane20 56 virtual 56/56 market A odds 9.8
  command 93c13184-c829-5431-91fb-47e4ca576abe 3 orvane20 195 virtual 260/260 market A odds 9.8
C3
  weight 1 14 rank 2776762620715562803 real 2
  weight 2 104 rank 7513391166070803071 real 21
  weight 3 59 rank 12775878792269528794 real 14
  command 754ef276-bcab-54cb-88a6-3394b4dd1a0d 1 orvane20 2 virtual 2/2 market A odds 1.95
  command b48f2c2b-c3dc-5e7d-8909-9152317b7650 2 orvane20 21 virtual 70/70 market C odds 1.95
  command 92124ff4-33ac-5275-b55e-b0ed14508a38 3 orvane20 14 virtual 18.666667/18 market A odds 1.95
)");
}

}  // namespace
}  // namespace orv::distribution
