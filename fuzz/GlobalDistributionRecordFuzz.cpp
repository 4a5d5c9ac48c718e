// Feeds arbitrary bytes to the JSON reading of the global distribution's records: the configuration
// (with its clamped swing percent) and its snapshot, participants, allocations, results, batch items
// and frozen batches, and the participation roster with its members. Reading either gives a value or
// fails with a JSON error; a value that was read writes out to a document that reads back to an equal
// value and the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assistant/GlobalDistributionRecords.h"
#include "assistant/GlobalParticipationRoster.h"
#include "kit/DiagnosticLog.h"
#include "kit/Json.h"

namespace {

namespace json = orv::kit::json;
namespace assistant = orv::assistant;

void check(bool condition) {
  if (!condition) std::abort();
}

template <class T>
void roundTrip(const json::Value& document) {
  try {
    const T value = json::decode<T>(document);
    const std::string written = json::encodeText(value);
    const T reread = json::decode<T>(json::parse(written));
    check(reread == value);
    check(json::encodeText(reread) == written);
  } catch (const json::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::kit::DiagnosticLogSwitch::setCurrent(orv::kit::DiagnosticLogLevel::off);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Value document;
  try {
    document = json::parse(text);
  } catch (const json::Error&) {
    return 0;
  }
  roundTrip<assistant::GlobalDistributionConfiguration>(document);
  roundTrip<assistant::GlobalDistributionConfigurationSnapshot>(document);
  roundTrip<assistant::GlobalDistributionParticipant>(document);
  roundTrip<assistant::GlobalDistributionAllocation>(document);
  roundTrip<assistant::GlobalDistributionResult>(document);
  roundTrip<assistant::GlobalDistributionBatchItem>(document);
  roundTrip<assistant::FrozenGlobalDistributionItem>(document);
  roundTrip<assistant::FrozenGlobalDistributionBatch>(document);
  roundTrip<assistant::GlobalParticipationRoster>(document);
  roundTrip<assistant::GlobalParticipationRoster::Member>(document);
  return 0;
}
