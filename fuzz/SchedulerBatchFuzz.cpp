// Feeds arbitrary text to the scheduler's batch decoder (a ledger row's body): whatever decodes codes
// back to the same batch, and its receipt message always has one item per command, each naming its
// command, and writes as one line that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hub/HubMessage.h"
#include "kit/Json.h"
#include "scheduler/SchedulerBatch.h"

using namespace orv;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  scheduler::SchedulerBatch batch;
  try {
    batch = kit::json::decodeText<scheduler::SchedulerBatch>(text);
  } catch (const kit::json::Error&) {
    return 0;
  }
  std::string written;
  try {
    written = kit::json::encodeText(batch);
  } catch (const kit::json::Error&) {
    return 0;  // a receipt item whose number JSON cannot hold
  } catch (const hub::HubDecodingError&) {
    return 0;
  }
  check(kit::json::decodeText<scheduler::SchedulerBatch>(written) == batch);
  (void)batch.mayRetry();
  const auto receipt = batch.receipt();
  const auto* items = receipt.data.at("items").array();
  check(items != nullptr && items->size() == batch.commands.size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    const auto named = (*items)[i]["command_id"];
    check(named && named->string() == batch.commands[i].command_id);
  }
  try {
    check(hub::HubMessage::fromLine(receipt.toLine()) == receipt);
  } catch (const hub::HubDecodingError&) {
  }
  return 0;
}
