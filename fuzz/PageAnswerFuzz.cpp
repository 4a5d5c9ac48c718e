// Feeds arbitrary JSON to the decoding of the order page's answer. Nothing but the "no result"
// refusal is thrown, and every decoded answer keeps its bounds: order numbers "N" + digits, the
// message within 160 and the reason within 64 characters, a diagnostic within its ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/Json.h"
#include "kit/Text.h"
#include "platform/V3PlatformSubmission.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv;
  orv::kit::json::Value answer;
  try {
    answer = kit::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  try {
    const auto result = platform::V3AccountPlatformSubmitter::decodeAnswer(answer);
    for (const auto& item : result.receiptItems) {
      check(item.oddNo.size() >= 2 && item.oddNo[0] == 'N' && kit::text::isAsciiDigits(item.oddNo.substr(1)));
    }
    check(kit::text::graphemeCount(result.message) <= 160);
    check(kit::text::graphemeCount(result.reason) <= 64);
    if (result.diagnostic) {
      check(result.diagnostic->readyState >= 0 && result.diagnostic->readyState <= 4);
      check(result.diagnostic->elapsedMilliseconds >= 0 && result.diagnostic->elapsedMilliseconds <= 120000);
    }
  } catch (const platform::V3PlatformSubmissionError& error) {
    check(error.errorCase() == platform::V3PlatformSubmissionErrorCase::noResult && !answer.isObject());
  }
  return 0;
}
