// Feeds arbitrary bytes to the reading of a stored strategy plan decision. Reading either gives a
// decision or fails with a JSON or the domain's error; a decision that was read writes out to a
// document that reads back to an equal decision, with the same bytes, and its identifier is the one
// derived again from its content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assistant/StrategyPlanDomain.h"
#include "kit/Json.h"

namespace {

namespace json = orv::kit::json;
namespace assistant = orv::assistant;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto decision = json::decode<assistant::ImmutableStrategyPlanDecision>(json::parse(text));
    const std::string written = json::encodeText(decision);
    const auto reread = json::decode<assistant::ImmutableStrategyPlanDecision>(json::parse(written));
    check(reread == decision);
    check(json::encodeText(reread) == written);
    check(assistant::strategyDecisionID(reread.strategyInstanceID, reread.scope, reread.strategyGeneration,
                                        reread.strategyRevision, reread.historyProof, reread.targetPeriod,
                                        reread.allocations) == decision.decisionID);
  } catch (const json::Error&) {
  } catch (const assistant::StrategyInstanceDomainError&) {
  }
  return 0;
}
