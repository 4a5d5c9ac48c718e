// The authoritative distribution of one period for 50 accounts × 30 items, a tenth of them split by
// the single limit: the batch guard, the plan builder, the batch gate, locking the batch and the check
// before submission. Goal: each under 5 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "assistant/AuthoritativeDistribution.h"
#include "kit/Instant.h"

namespace {

using namespace orv;
using foundation::AccountConfiguration;
using foundation::OverviewAllocation;

constexpr int kAccounts = 50;
constexpr int kItems = 30;
constexpr std::string_view kPeriod = "3300123";

struct Period {
  std::vector<AccountConfiguration> accounts;
  std::vector<OverviewAllocation> allocations;
  assistant::DistributionSingleLimits limits;
  foundation::DistributionBatchGuard guard;
  std::vector<foundation::BetPlan> plans;
  foundation::AuthoritativeBatch batch{foundation::LockedBatchHandle(""), kit::Instant{}, {}, {}};
};

const Period& period() {
  static const Period p = [] {
    Period p;
    std::map<assistant::DistributionSingleLimits::Key, std::int64_t> limits;
    for (int a = 0; a < kAccounts; ++a) {
      char name[16];
      char id[32];
      std::snprintf(name, sizeof name, "账号%02d", a);
      std::snprintf(id, sizeof id, "account-%06d", a);
      const auto instance = foundation::AccountInstanceID::validating(id);
      p.accounts.push_back(AccountConfiguration{.name = name,
                                                .instanceID = instance,
                                                .actualShare = "5",
                                                .archived = false,
                                                .distributionDisabled = false,
                                                .distributionDisabledSource = std::nullopt,
                                                .connection = foundation::AccountConnectionConfiguration::unconfigured()});
      for (int i = 0; i < kItems; ++i) {
        const std::string item = "项目" + std::to_string(i);
        // Real 10.25 + i is 20.5 + 2i virtual at share 5; every tenth item is cut in two or three.
        p.allocations.push_back(OverviewAllocation{.account = name,
                                                   .accountInstanceID = instance,
                                                   .period = std::string(kPeriod),
                                                   .lotteryProduct = foundation::LotteryProduct::orvane20,
                                                   .gameplay = foundation::Gameplay::main,
                                                   .itemKey = item,
                                                   .realAmount = kit::Decimal::fromText("10.25") + kit::Decimal(i),
                                                   .suggestedVirtualAmount = std::nullopt,
                                                   .odds = std::nullopt,
                                                   .oddsText = "",
                                                   .version = 1});
        if ((a * kItems + i) % 10 == 0) {
          limits.emplace(assistant::DistributionSingleLimits::Key(instance, foundation::LotteryProduct::orvane20,
                                                                  foundation::Gameplay::main, item),
                         10 + i / 2);
        }
      }
    }
    p.limits = assistant::DistributionSingleLimits(std::move(limits));
    p.guard = assistant::DistributionBatchGuardBuilder::build(p.allocations, p.accounts, kPeriod, "batch-1");
    p.plans = assistant::DistributionPlanBuilder::build(p.allocations, p.accounts, p.guard, p.limits,
                                                        foundation::ActualShare::RoundingUnit::ceilPlusOne);
    p.batch = assistant::AuthoritativeBatchPreparer::prepare(p.plans, p.accounts, {}, kit::Instant{});
    return p;
  }();
  return p;
}

void BM_BatchGuard(benchmark::State& state) {
  const Period& p = period();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        assistant::DistributionBatchGuardBuilder::build(p.allocations, p.accounts, kPeriod, "batch-1"));
  }
}
BENCHMARK(BM_BatchGuard)->Unit(benchmark::kMillisecond);

void BM_PlanBuilder(benchmark::State& state) {
  const Period& p = period();
  for (auto _ : state) {
    benchmark::DoNotOptimize(assistant::DistributionPlanBuilder::build(
        p.allocations, p.accounts, p.guard, p.limits, foundation::ActualShare::RoundingUnit::ceilPlusOne));
  }
  state.counters["plans"] = static_cast<double>(p.plans.size());
}
BENCHMARK(BM_PlanBuilder)->Unit(benchmark::kMillisecond);

void BM_BatchGate(benchmark::State& state) {
  const Period& p = period();
  for (auto _ : state) assistant::DistributionBatchGate::validate(p.plans, p.guard);
}
BENCHMARK(BM_BatchGate)->Unit(benchmark::kMillisecond);

void BM_Prepare(benchmark::State& state) {
  const Period& p = period();
  for (auto _ : state) {
    benchmark::DoNotOptimize(assistant::AuthoritativeBatchPreparer::prepare(p.plans, p.accounts, {}, kit::Instant{}));
  }
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond);

void BM_ValidateForSubmission(benchmark::State& state) {
  const Period& p = period();
  for (auto _ : state) {
    benchmark::DoNotOptimize(assistant::AuthoritativeBatchPreparer::validateForSubmission(p.batch, p.accounts));
  }
}
BENCHMARK(BM_ValidateForSubmission)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
