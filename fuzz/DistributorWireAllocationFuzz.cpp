// Reads the bytes as a JSON object {"plan": {…}, "report": {…}} and allocates that plan data and
// that quota report data under envelopes, a request and options that pass every check of source,
// window and cycle (other members of the input are ignored; a missing one keeps the valid data of
// the distributor tests). The wire allocation may refuse with its own error only; what it accepts
// must give a "commands" message of string members that writes out, the same when run again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "../tests/distributor/WireAllocationFixtures.h"
#include "distributor/DistributorWireError.h"
#include "kit/Decimal.h"

using namespace orv;
using namespace orv::distributor;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wire_fixtures::WireScenario scenario;
  try {
    const kit::json::Value input =
        kit::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!input.isObject()) return 0;
    if (const auto* plan = input.find("plan")) scenario.planData = *plan;
    if (const auto* report = input.find("report")) scenario.reportData = *report;
    // Data that is not an object cannot be an envelope's data.
    if (!scenario.planData.isObject() || !scenario.reportData.isObject()) return 0;
    scenario.plan();
    scenario.report();
  } catch (const kit::Error&) {
    return 0;  // not JSON, or a value the hub's messages cannot hold
  }

  try {
    const DistributorAllocationResult result = scenario.allocate();
    check(result.message.type == "commands" && result.message.period == scenario.period);
    const auto* commands = result.message.data.at("commands").array();
    check(commands != nullptr);
    std::size_t drafts = 0;
    for (const auto& outcome : result.output.outcomes) {
      if (const auto* cell = std::get_if<distribution::DistributionAllocatedCell>(&outcome)) {
        drafts += cell->commands.size();
      }
    }
    check(commands->size() == drafts);
    for (const hub::JSONValue& command : *commands) {
      check(command.object() != nullptr && command.object()->size() == 11);
      for (const auto& [key, value] : *command.object()) check(value.kind() == hub::JSONValue::Kind::string);
      for (const char* amount : {"allocated_real", "final_virtual", "odds", "rebate"}) {
        check(kit::Decimal::parse(*command.object()->at(amount).string()).has_value());
      }
    }
    check(!result.message.toLine().empty());
    check(scenario.allocate().message == result.message);
  } catch (const DistributorWireError&) {
    // A refusal of the pair: the expected answer to most inputs.
  } catch (...) {
    std::abort();
  }
  return 0;
}
