// The allocator. Goal: allocate() of an 87-cell plan (87 plays) over 50 accounts, random weighting,
// fallback allowed on half the plays, under 5 ms. Reported: the same at 200 accounts, and the seeded
// weighting (the hashing of every cell's context) apart from the rest.
#include <benchmark/benchmark.h>

#include "distribution/AllocatorFixtures.h"
#include "distribution/DistributionAllocator.h"
#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionPlanCanonicalizer.h"

namespace {

using namespace orv;
using namespace orv::distribution;
using namespace orv::distribution::allocator_fixtures;

std::vector<std::string> eightySevenPlays() {
  std::vector<std::string> plays{"leopard"};
  for (int sum = 0; sum <= 27; ++sum) {
    plays.push_back("sum." + std::to_string(sum));
    plays.push_back("number." + std::to_string(sum));
  }
  for (int ball = 1; ball <= 3; ++ball) {
    for (int digit = 0; digit <= 9; ++digit) {
      plays.push_back("ball" + std::to_string(ball) + ".number." + std::to_string(digit));
    }
  }
  return plays;
}

// Accounts whose primary product takes about 60 of each cell's 100 and whose fallback takes the rest
// where the play allows it.
DistributionAllocatorRequest benchRequest(std::size_t accounts) {
  const auto plays = eightySevenPlays();
  std::vector<AccountDistributionSnapshot> snapshots;
  std::vector<AccountID> ids;
  for (std::size_t i = 0; i < accounts; ++i) {
    std::vector<PlaySpec> primary;
    std::vector<PlaySpec> fallback;
    const std::string primaryLimit = std::to_string(120 / accounts + 1);
    for (const auto& p : plays) {
      primary.push_back(PlaySpec{p, primaryLimit, primaryLimit, std::string("9.8"), std::string("0.5")});
      fallback.push_back(PlaySpec{p, "500", "500", std::string("9.7"), std::string("0.5")});
    }
    snapshots.push_back(allocatorSnapshot(
        sessionNumber(i + 1), platformFacts("100000", {productFacts(kPrimary, "50000", primary),
                                                       productFacts(kFallback, "50000", fallback)})));
    ids.push_back(snapshots.back().identity.accountID);
  }
  auto settings = settingsFor(ids, {}, DistributionWeightingMethod::random);
  std::vector<strategy::StrategyPlanEntry> entries;
  for (std::size_t i = 0; i < plays.size(); ++i) {
    settings.routingByPlay.emplace(play(plays[i]), routing(i % 2 == 0));
    entries.push_back(entry("cell-" + std::to_string(i), plays[i], "100.5"));
  }
  return requestOf(planOf(std::move(entries)), std::move(snapshots), std::move(settings), "bench-seed");
}

void BM_AllocateEightySevenCells(benchmark::State& state) {
  const auto request = benchRequest(static_cast<std::size_t>(state.range(0)));
  std::size_t allocated = 0;
  for (auto _ : state) {
    const auto output = DistributionAllocator::allocate(request);
    allocated = 0;
    for (const auto& outcome : output.outcomes) allocated += std::holds_alternative<DistributionAllocatedCell>(outcome);
    benchmark::DoNotOptimize(output);
  }
  state.counters["allocated_cells"] = static_cast<double>(allocated);
}
BENCHMARK(BM_AllocateEightySevenCells)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// The weighting of all 87 cells alone, as allocate() does it: the request's shared texts once, then the
// joined context of every cell and the resumed hashes.
void BM_WeightingOfEightySevenCells(benchmark::State& state) {
  const auto request = benchRequest(static_cast<std::size_t>(state.range(0)));
  const auto prepared = DistributionAllocator::prepareAccounts(request);
  const auto planIdentity = *DistributionPlanCanonicalizer::identity(request.plan);
  const auto seed = *DistributionPlanCanonicalizer::seedDigest(request.replaySeed);
  for (auto _ : state) {
    const auto shared = DistributionAllocator::weightingContext(request, prepared.accounts);
    for (const auto& e : request.plan.entries) {
      benchmark::DoNotOptimize(DistributionAllocator::makeWeighting(request, shared, e.stableKey, planIdentity, seed,
                                                                    e.playID, prepared.accounts));
    }
  }
}
BENCHMARK(BM_WeightingOfEightySevenCells)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// Account preparation alone: the facts validation of every account, once per request.
void BM_PrepareAccounts(benchmark::State& state) {
  const auto request = benchRequest(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DistributionAllocator::prepareAccounts(request));
}
BENCHMARK(BM_PrepareAccounts)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
