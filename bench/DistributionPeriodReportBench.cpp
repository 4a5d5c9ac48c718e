// The period report of 100 accounts over 30 cells, each account with a command in every cell:
// target under 20 ms for one writePeriod.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "executor/DistributionPeriodReport.h"

namespace {

using namespace orv;
using foundation::DecimalAmount;

DecimalAmount benchAmount(std::string_view text) { return DecimalAmount(kit::Decimal::fromText(text)); }

distribution::DistributionCommandDraft benchCommand(const kit::Uuid& account) {
  const std::string digest(32, 'b');
  return distribution::DistributionCommandDraft{distribution::DistributionCommandID(kit::Uuid::random()),
                                                *foundation::PeriodID::make("3312345"),
                                                foundation::StrategyID(kit::Uuid::random()),
                                                foundation::StrategyInstanceID(kit::Uuid::random()),
                                                *distribution::DistributionPlanIdentity::make(digest),
                                                *distribution::DistributionReplaySeedDigest::make(digest),
                                                "big",
                                                foundation::AccountID(account),
                                                1,
                                                foundation::SessionInstanceID(kit::Uuid::random()),
                                                *foundation::ProductID::make("orvane20"),
                                                *foundation::PlayID::make("big"),
                                                benchAmount("100"),
                                                benchAmount("100"),
                                                benchAmount("1"),
                                                benchAmount("1"),
                                                1,
                                                distribution::DistributionInputAmountMode::actual,
                                                benchAmount("1.01"),
                                                benchAmount("2"),
                                                distribution::DistributionVirtualRoundingRule::roundUp,
                                                "A",
                                                benchAmount("1.98"),
                                                benchAmount("0.019")};
}

void BM_DistributionPeriodReportWrite(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("orv-report-bench-" + kit::Uuid::random().upperString());
  executor::V3DistributionReportWriter writer(folder);
  std::vector<executor::V3DistributionReportWriter::AccountLine> accounts;
  for (int i = 0; i < 100; ++i) accounts.push_back({kit::Uuid::random(), "账号" + std::to_string(i), "1", true, "在线"});
  distribution::DistributionAllocatorOutput output{*foundation::PeriodID::make("3312345"),
                                                   foundation::StrategyID(kit::Uuid::random()),
                                                   foundation::StrategyInstanceID(kit::Uuid::random()),
                                                   std::nullopt,
                                                   std::nullopt,
                                                   {}};
  for (int c = 0; c < 30; ++c) {
    distribution::DistributionAllocatedCell cell{"c" + std::to_string(c), *foundation::PlayID::make("sum.13"),
                                                 benchAmount("100"), benchAmount("100"), {}, {}, {}};
    for (const auto& account : accounts) {
      cell.weights.push_back({foundation::AccountID(account.id), 1, benchAmount("1")});
      cell.commands.push_back(benchCommand(account.id));
    }
    output.outcomes.push_back(std::move(cell));
  }
  const auto period = *foundation::PeriodID::make("3312345");
  const bool write = state.range(0) != 0;
  for (auto _ : state) {
    if (write) {
      writer.writePeriod(period, period, output, "S", accounts, "N");
    } else {
      benchmark::DoNotOptimize(writer.periodText(period, period, output, "S", accounts, "N"));
    }
  }
  std::filesystem::remove_all(folder);
}
// Argument 1 writes the file (the target); 0 builds the text alone.
BENCHMARK(BM_DistributionPeriodReportWrite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
