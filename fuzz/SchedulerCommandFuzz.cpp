// Feeds arbitrary text to the scheduler's command decoder: whatever decodes validates and turns into a
// submission item without crashing, and codes back to the same record. Every input is also read with
// the decimal-text rule: a number there is plain ASCII digits and its plain text reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/Json.h"
#include "scheduler/SchedulerCommand.h"
#include "scheduler/SchedulerDecimalText.h"
#include "scheduler/SchedulerError.h"

using namespace orv;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkDecimal(std::string_view text) {
  const auto value = scheduler::decimal(text);
  if (!value) return;
  check(!text.empty());
  for (const char c : text) check((c >= '0' && c <= '9') || c == '.');
  const auto again = scheduler::decimal(scheduler::plain(*value));
  check(again && *again == *value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkDecimal(text);
  scheduler::SchedulerCommand command;
  try {
    command = kit::json::decodeText<scheduler::SchedulerCommand>(text);
  } catch (const kit::json::Error&) {
    return 0;
  }
  check(kit::json::decode<scheduler::SchedulerCommand>(toJson(command)) == command);
  for (const auto* field : {&command.allocated_real, &command.final_virtual, &command.odds, &command.rebate}) {
    checkDecimal(*field);
  }
  try {
    command.validate();
    const auto item = command.submissionItem();
    check(item.itemID == command.command_id);
  } catch (const scheduler::SchedulerError& error) {
    check(error.kind() == scheduler::SchedulerError::Kind::invalidCommand);
  }
  return 0;
}
