#include <benchmark/benchmark.h>

#include <functional>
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

template <class Format>
void format(benchmark::State& state, Format f) {
  std::vector<Decimal> values;
  for (const auto& t : kTexts) values.push_back(*Decimal::parse(t));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(values[i++ % values.size()]));
  }
}
BENCHMARK_CAPTURE(format, ToText, [](const Decimal& d) { return d.toText(); });
BENCHMARK_CAPTURE(format, ToString, [](const Decimal& d) { return d.toString(); });

template <class Op>
void binary(benchmark::State& state, const char* a, const char* b, Op op) {
  const Decimal x = *Decimal::parse(a);
  const Decimal y = *Decimal::parse(b);
  for (auto _ : state) {
    benchmark::DoNotOptimize(op(x, y));
  }
}

// Stake × odds: the common shape, both coefficients within 64 bits.
BENCHMARK_CAPTURE(binary, Multiply, "10.50", "1.985", std::multiplies<>());
// Wide coefficients take the 256-bit path.
BENCHMARK_CAPTURE(binary, MultiplyWide, "12345678901234567890.12345", "0.00000000000000000010000",
                  std::multiplies<>());
BENCHMARK_CAPTURE(binary, Add, "1234.50", "0.125", std::plus<>());
BENCHMARK_CAPTURE(binary, Divide, "100", "3", std::divides<>());

}  // namespace

BENCHMARK_MAIN();
