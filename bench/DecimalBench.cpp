#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kit/Decimal.h"

namespace {

using orv::kit::Decimal;

const std::vector<std::string> kTexts = {
    "0",     "1.50",  "-0.0125", "12345.678", "1985.25",
    "0.001", "99.99", "1E2",     "-3",        "12345678901234567890.123456789012345678"};

void BM_DecimalParse(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Decimal::parse(kTexts[i++ % kTexts.size()]));
  }
}
BENCHMARK(BM_DecimalParse);

void BM_DecimalFormat(benchmark::State& state) {
  std::vector<Decimal> values;
  for (const auto& t : kTexts) values.push_back(*Decimal::parse(t));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(values[i++ % values.size()].toText());
  }
}
BENCHMARK(BM_DecimalFormat);

void BM_DecimalToString(benchmark::State& state) {
  std::vector<Decimal> values;
  for (const auto& t : kTexts) values.push_back(*Decimal::parse(t));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(values[i++ % values.size()].toString());
  }
}
BENCHMARK(BM_DecimalToString);

// Stake × odds: the common shape, both coefficients within 64 bits.
void BM_DecimalMultiply(benchmark::State& state) {
  const Decimal stake = *Decimal::parse("10.50");
  const Decimal odds = *Decimal::parse("1.985");
  for (auto _ : state) {
    benchmark::DoNotOptimize(stake * odds);
  }
}
BENCHMARK(BM_DecimalMultiply);

// Wide coefficients take the 256-bit path.
void BM_DecimalMultiplyWide(benchmark::State& state) {
  const Decimal a = *Decimal::parse("12345678901234567890.12345");
  const Decimal b = *Decimal::parse("0.00000000000000000010000");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a * b);
  }
}
BENCHMARK(BM_DecimalMultiplyWide);

void BM_DecimalAdd(benchmark::State& state) {
  const Decimal a = *Decimal::parse("1234.50");
  const Decimal b = *Decimal::parse("0.125");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a + b);
  }
}
BENCHMARK(BM_DecimalAdd);

void BM_DecimalDivide(benchmark::State& state) {
  const Decimal a = *Decimal::parse("100");
  const Decimal b = *Decimal::parse("3");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a / b);
  }
}
BENCHMARK(BM_DecimalDivide);

}  // namespace

BENCHMARK_MAIN();
