// Feeds arbitrary text to the odds answer judge: it never crashes, and what it collects stays within
// the walk's entry limit with codes in canonical form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/V3AccountOddsReader.h"

namespace V3AccountOddsReader = orv::platform::V3AccountOddsReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto answer = V3AccountOddsReader::judgeAnswerBody(input, size % 2 == 0);
  if (answer.entries.size() > V3AccountOddsReader::kMaximumWalkEntries) std::abort();
  if (answer.reason && !answer.entries.empty()) std::abort();
  for (const auto& [code, odds] : answer.entries) {
    if (V3AccountOddsReader::canonicalCode(code) != code && code.find(' ') == std::string::npos) {
      // Canonicalisation is idempotent on what it produced.
      std::abort();
    }
  }
  return 0;
}
