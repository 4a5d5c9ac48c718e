// Feeds arbitrary hub lines to the scheduler's "commands" intake: whatever decodes as an envelope is
// read for node "调度器"; the commands it keeps are unique, addressed to that node, and split into parts
// of one account (lower case) and one product, each of which either becomes a frozen batch with one
// receipt item per command or is refused with the scheduler's error. Nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "hub/HubMessage.h"
#include "kit/Error.h"
#include "kit/Instant.h"
#include "kit/Json.h"
#include "scheduler/SchedulerBatch.h"
#include "scheduler/SchedulerCommandsMessage.h"
#include "scheduler/SchedulerError.h"

using namespace orv;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hub::HubMessage message;
  try {
    message = hub::HubMessage::fromLine(text);
  } catch (const kit::Error&) {
    return 0;
  }
  scheduler::SchedulerCommandsMessage content;
  try {
    content = scheduler::SchedulerCommandsMessage::parse(message, "调度器");
  } catch (const scheduler::SchedulerError&) {
    return 0;
  } catch (const kit::json::Error&) {
    return 0;
  }
  std::set<std::string> ids;
  for (const auto& command : content.commands) {
    check(command.node == "调度器");
    check(ids.insert(command.command_id).second);
  }
  std::size_t total = 0;
  for (const auto& [account, products] : scheduler::SchedulerCommandsMessage::parts(content.commands)) {
    for (const auto& [product, commands] : products) {
      total += commands.size();
      try {
        const auto batch = scheduler::SchedulerBatch::create("G", content.period, content.cycleID, content.planID,
                                                             commands, kit::Instant::fromSecondsSince1970(1.7e9));
        check(batch.state == "frozen" && !batch.crossedBoundary);
        const auto receipt = batch.receipt();
        check(receipt.data.at("items").array()->size() == commands.size());
      } catch (const scheduler::SchedulerError& e) {
        check(e.kind() == scheduler::SchedulerError::Kind::invalidCommand);
      }
    }
  }
  check(total == content.commands.size());
  return 0;
}
