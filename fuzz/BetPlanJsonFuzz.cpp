// Feeds arbitrary bytes to the JSON reading of a bet plan. Reading either gives a plan or fails with
// a JSON error; a plan that was read writes out to a text that reads back to an equal plan and
// writes out again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/BetPlan.h"
#include "kit/Json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = orv::kit::json;
  using orv::foundation::BetPlan;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<BetPlan> plan;
  try {
    plan = json::decodeText<BetPlan>(text);
  } catch (const json::Error&) {
    return 0;
  }
  const std::string written = json::encodeText(*plan);
  const BetPlan reread = json::decodeText<BetPlan>(written);
  check(reread == *plan);
  check(json::encodeText(reread) == written);
  return 0;
}
