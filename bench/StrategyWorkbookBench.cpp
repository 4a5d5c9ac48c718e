// The statistics workbook export at its largest: a year of detail statistics (366 days × 402 periods
// = 147,132 rows × 18 columns, 2.65 M cells), from the request to the renamed file. Goal: under 3 s in
// a Release build; the peak extra memory is about three times the archive (sheet text, archive, the
// write). The export runs on the blocking pool, so the main loop does not stall on it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "strategy/V3StrategyWorkbookExporter.h"

namespace {

using orv::strategy::StrategyStatisticsColumn;
using orv::strategy::StrategyStatisticsDisplayRole;
using orv::strategy::V3StrategyWorkbookExporter;

orv::strategy::StrategyStatisticsWorksheet yearOfDetails(std::vector<StrategyStatisticsColumn>& columns) {
  const std::vector<std::string> titles{"期号", "开奖时间", "号码", "总和", "和值--13", "和值--14", "极大小--极大",
                                        "极大小--极小", "流水", "派彩", "退水", "本期盈亏", "赛道账目", "轮次",
                                        "基础分", "结果", "赛道动作", "当日盈亏"};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const bool amount = (i >= 4 && i <= 12) || i == 14 || i == 17;
    columns.push_back({"c" + std::to_string(i), titles[i],
                       amount ? StrategyStatisticsDisplayRole::amount : StrategyStatisticsDisplayRole::text, 80,
                       orv::strategy::StrategyStatisticsAlignment::center, "—"});
  }
  orv::strategy::StrategyStatisticsWorksheet sheet{"逐期明细", titles, {}};
  sheet.rows.reserve(366 * 402);
  std::uint64_t period = 3300000;
  for (int day = 0; day < 366; ++day) {
    for (int p = 0; p < 402; ++p, ++period) {
      const int a = static_cast<int>(period % 10), b = static_cast<int>(period / 10 % 10), c = static_cast<int>(period / 100 % 10);
      sheet.rows.push_back({std::to_string(period), "08:30", std::to_string(a) + "+" + std::to_string(b) + "+" +
                                                                std::to_string(c) + "=" + std::to_string(a + b + c),
                            std::to_string(a + b + c), "-12.50", "25.00", "—", "10", "1,234.50", "-88.88", "3.20",
                            "-120.55", "3450.75", "3", "修改：120", p % 3 == 0 ? "命中" : "未中", "重置", "+1250.00"});
    }
  }
  return sheet;
}

void BM_StrategyWorkbookYearOfDetails(benchmark::State& state) {
  std::vector<StrategyStatisticsColumn> columns;
  const auto sheet = yearOfDetails(columns);
  const auto folder = std::filesystem::temp_directory_path() / ("orv-workbook-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto target = folder / "year.xlsx";
  for (auto _ : state) {
    V3StrategyWorkbookExporter::write(sheet, columns, 4, target);
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StrategyWorkbookYearOfDetails)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
