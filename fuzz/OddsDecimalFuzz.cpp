// Feeds arbitrary text to the odds and rebate number reader, with and without a percent sign: what it
// reads is a non-negative exact decimal whose text is plain ASCII digits, and the validations built on
// it either pass or throw the settings error (never a crash or undefined behaviour).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "strategy/V3OddsDefaults.h"

using orv::strategy::V3EditableSettingsError;
using orv::strategy::V3OddsDefaults;

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const bool percent : {false, true}) {
    const auto value = V3OddsDefaults::decimal(input, percent);
    if (!value) continue;
    check(!value->isNaN() && !value->isNegative());
    const std::string text = value->toString();
    for (const char c : text) check((c >= '0' && c <= '9') || c == '.');
    // Its own text reads back to the same number.
    const auto back = V3OddsDefaults::decimal(text, percent);
    check(back && *back == *value);
  }
  auto odds = V3OddsDefaults::main("orvane20");
  odds["大"] = std::string(input);
  try {
    V3OddsDefaults::validateOdds("orvane20", "main", odds);
  } catch (const V3EditableSettingsError&) {
  }
  auto rebates = V3OddsDefaults::rebates("orvane_disk");
  rebates["两面"][2] = std::string(input);
  try {
    V3OddsDefaults::validateRebates("orvane_disk", rebates);
  } catch (const V3EditableSettingsError&) {
  }
  return 0;
}
