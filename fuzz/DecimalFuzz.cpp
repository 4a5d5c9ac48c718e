// Feeds arbitrary text to Decimal::parse and the operations on what parses: a parsed value formats
// back to an equal value with the same text, and arithmetic either gives a result or fails with one
// of its codes (never a crash or undefined behaviour).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/Decimal.h"

using orv::kit::Decimal;
using orv::kit::RoundingMode;

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The text up to the first '|' is one operand, the rest the other.
  const std::size_t bar = input.find('|');
  const auto a = Decimal::parse(input.substr(0, bar));
  if (!a) return 0;
  const std::string text = a->toString();
  const auto back = Decimal::parse(text);
  check(back && *back == *a && back->toString() == text && back->hash() == a->hash());
  check(a->normalized() == *a);
  if (bar == std::string_view::npos) return 0;
  const auto b = Decimal::parse(input.substr(bar + 1));
  if (!b) return 0;
  const auto sum = Decimal::tryAdd(*a, *b);
  const auto difference = Decimal::trySubtract(*a, *b);
  const auto product = Decimal::tryMultiply(*a, *b);
  const auto quotient = Decimal::tryDivide(*a, *b);
  if (sum) {
    const auto undone = Decimal::trySubtract(*sum, *b);
    check(undone && *undone == *a);
  }
  check(!difference || Decimal::tryAdd(*difference, *b) == *a);
  if (product && !b->isZero()) {
    const auto undone = Decimal::tryDivide(*product, *b);
    check(undone && *undone == *a);
  }
  check(!(quotient && b->isZero()));
  const int scale = static_cast<int>(b->coefficient() % 300) - 150;
  for (int m = 0; m <= static_cast<int>(RoundingMode::towardPositiveInfinity); ++m) {
    (void)a->tryRounded(scale, static_cast<RoundingMode>(m));
  }
  (void)a->toInt64();
  (void)a->toUint64();
  return 0;
}
