// Freezing a global distribution batch within play limits: 50 accounts × 30 items, swing split with
// capacities (goal: under 5 ms a batch).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "assistant/GlobalDistributionAllocator.h"

namespace {

using orv::assistant::DistributionPlayLimit;
using orv::assistant::GlobalDistributionAllocator;
using orv::assistant::GlobalDistributionBatchItem;
using orv::assistant::GlobalDistributionConfiguration;
using orv::assistant::GlobalDistributionConfigurationSnapshot;
using orv::assistant::GlobalDistributionMode;
using orv::assistant::GlobalDistributionParticipant;
using orv::kit::Decimal;

void BM_FreezeBatchWithPlayLimits(benchmark::State& state) {
  std::vector<GlobalDistributionParticipant> participants;
  std::vector<GlobalDistributionBatchItem> items;
  std::vector<DistributionPlayLimit> limits;
  for (int item = 0; item < 30; ++item) items.push_back({"main|item" + std::to_string(item), Decimal(100 + item)});
  const char* shares[] = {"5", "7.5", "10", "3"};
  for (int account = 0; account < 50; ++account) {
    const auto id = *orv::foundation::AccountInstanceID::make("bench-account-" + std::to_string(1000 + account));
    participants.push_back({id, "account" + std::to_string(account), Decimal(5000 + 37 * account), shares[account % 4],
                            orv::kit::Instant::fromSince2001(0), account,
                            orv::assistant::ActualBalanceSource::accountPanel});
    for (const auto& item : items) {
      limits.emplace_back(id, item.itemKey, "两面", Decimal(1000), Decimal(200 + account), Decimal(account % 7));
    }
  }
  const GlobalDistributionConfigurationSnapshot configuration(
      1, GlobalDistributionConfiguration(GlobalDistributionMode::swing, Decimal(150)));
  for (auto _ : state) {
    auto batch = GlobalDistributionAllocator::freezeBatchWithPlayLimits(
        "bench", "20261218", 1, items, participants, configuration, limits,
        orv::foundation::ActualShare::RoundingUnit::ceilPlusOne);
    benchmark::DoNotOptimize(batch);
  }
}
BENCHMARK(BM_FreezeBatchWithPlayLimits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
