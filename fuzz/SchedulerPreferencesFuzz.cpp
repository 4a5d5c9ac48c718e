// Feeds arbitrary text to the scheduler's preferences decoder (the ledger's settings row): whatever
// decodes codes back to the same document with every group token written as "", and presets that
// validate keep validating after the round trip. Assignments answer for any period without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/Json.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerPreferences.h"

using namespace orv;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  scheduler::SchedulerPreferences preferences;
  try {
    preferences = kit::json::decodeText<scheduler::SchedulerPreferences>(text);
  } catch (const kit::json::Error&) {
    return 0;
  }
  const std::string written = kit::json::encodeText(preferences);
  auto read = kit::json::decodeText<scheduler::SchedulerPreferences>(written);
  for (const auto& group : read.groups) check(group.token.empty());
  for (auto& group : preferences.groups) group.token.clear();
  check(read == preferences);
  for (auto [account, assignment] : preferences.assignments) {
    const std::string period = assignment.changedDuringPeriod.value_or("1");
    (void)assignment.effectiveGroup(period);
    try {
      assignment.move("G", false, period);
      check(assignment.group == "G");
    } catch (const scheduler::SchedulerError&) {
      std::abort();
    }
  }
  if (preferences.presets) {
    bool valid = true;
    try {
      preferences.presets->validate();
    } catch (const scheduler::SchedulerError&) {
      valid = false;
    }
    if (valid) read.presets->validate();
    (void)preferences.presets->presetOdds("orvane20", "5");
  }
  return 0;
}
