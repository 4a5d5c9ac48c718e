// Feeds arbitrary text to the distributor journal's two readers of outside text: as a cycle body (what
// decodes writes out and reads back equal) and as a scheduler "receipt" line checked against a frozen
// cycle of a real journal file (the placeholder "CYCLE" in "cycle_id" names that cycle). A receipt is
// either refused with the journal's own error or stored, and then read back whole; nothing crashes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "distributor/DistributorJournal.h"
#include "distributor/DistributorWireError.h"
#include "hub/HubMessage.h"
#include "kit/Json.h"

namespace {

using namespace orv;
using distributor::DistributorJournal;

void check(bool condition) {
  if (!condition) std::abort();
}

// A journal in a private folder (in memory where the machine has /dev/shm) with one frozen cycle of
// group "g1", period "1001": node "s1" sent "c1" and "c2" for "acc-a" and "c3" for "acc-b".
struct FuzzJournal {
  FuzzJournal() {
    const std::filesystem::path shm = "/dev/shm";
    folder = (std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
             ("orv-journal-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    journal = std::make_unique<DistributorJournal>(folder / "distributor.sqlite");
    const auto cycle = journal->accept("g1", "plan-1", "1001").value();
    cycleID = cycle.id;
    hub::JSONValue::Array commands;
    for (const auto& [command, account] : {std::pair{"c1", "acc-a"}, {"c2", "acc-a"}, {"c3", "acc-b"}}) {
      commands.push_back(
          hub::JSONValue::object({{"command_id", command}, {"node", "s1"}, {"account_id", account}}));
    }
    journal->freeze(cycle.id,
                    hub::HubMessage("commands", "1001",
                                    {{"cycle_id", cycle.id}, {"plan_id", "plan-1"}, {"commands", commands}}),
                    {});
  }
  ~FuzzJournal() {
    journal.reset();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  std::unique_ptr<DistributorJournal> journal;
  std::string cycleID;
};

FuzzJournal& fuzzJournal() {
  static FuzzJournal instance;
  return instance;
}

void cycleBody(std::string_view input) {
  distributor::DistributorCycleRecord record;
  try {
    record = distributor::decodeCycleBody(input);
  } catch (const kit::json::Error&) {
    return;
  } catch (const hub::HubDecodingError&) {
    return;
  }
  std::string text;
  try {
    text = distributor::encodeCycleBody(record);
  } catch (const kit::json::Error&) {
    return;  // a date no JSON number holds, or text that is not UTF-8 inside a message
  } catch (const hub::HubDecodingError&) {
    return;
  }
  const auto back = distributor::decodeCycleBody(text);
  check(back == record);
  check(distributor::encodeCycleBody(back) == text);
}

void receipt(std::string_view input) {
  hub::HubMessage message;
  try {
    message = hub::HubMessage::fromLine(input);
  } catch (const hub::HubDecodingError&) {
    return;
  } catch (const kit::json::Error&) {
    return;
  }
  auto& fixture = fuzzJournal();
  if (const auto found = message.data.find("cycle_id");
      found != message.data.end() && found->second.string() == std::optional<std::string>("CYCLE")) {
    found->second = fixture.cycleID;
  }
  const std::string node = message.node.value_or("s1");
  try {
    fixture.journal->appendReceipt(message, node);
  } catch (const distributor::DistributorWireError&) {
    return;
  } catch (const hub::HubDecodingError&) {
    return;  // a message that cannot be written
  }
  // Stored: the message is the cycle's, and its first copy reads back whole.
  bool seen = false;
  for (const auto& stored : fixture.journal->receipts(fixture.cycleID)) {
    if (stored.group == message.group && stored.id == message.id) seen = true;
  }
  check(seen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  cycleBody(input);
  receipt(input);
  return 0;
}
