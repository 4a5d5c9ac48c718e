// Feeds arbitrary bytes to the JSON reading of an execution record. Reading either gives a record or
// fails with a JSON error; a record that was read writes out to a document that reads back to an
// equal record, and the transition contract judges it without failing in any other way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/ExecutionRecord.h"
#include "assistant/ExecutionTransitionContract.h"
#include "foundation/CoreBettingError.h"
#include "kit/Json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = orv::kit::json;
  using orv::assistant::ExecutionRecord;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<ExecutionRecord> record;
  try {
    record = json::decode<ExecutionRecord>(json::parse(text));
  } catch (const json::Error&) {
    return 0;
  }
  const std::string written = json::encodeText(*record);
  const auto reread = json::decode<ExecutionRecord>(json::parse(written));
  check(reread == *record);
  check(json::encodeText(reread) == written);
  try {
    orv::assistant::ExecutionTransitionContract::validateInitial(*record);
  } catch (const orv::foundation::CoreBettingError&) {
  }
  return 0;
}
