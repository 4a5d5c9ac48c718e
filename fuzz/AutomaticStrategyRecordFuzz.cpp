// Feeds arbitrary bytes to the JSON reading of the automatic strategy's records: the A10 values, the
// automatic strategy record and its current plan, the execution identity, the pending execution plan,
// fixed strategy plans, run configurations, account custom plans, strategy instance values and plan
// effective versions. Reading either gives a value or fails with a JSON or a record's own error; a
// value that was read writes out to a document that reads back to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assistant/A10AutomaticStrategy.h"
#include "assistant/AutomaticStrategyRecords.h"
#include "assistant/FixedStrategyPlans.h"
#include "assistant/PlanRecords.h"
#include "assistant/RunConfiguration.h"
#include "assistant/StrategyInstanceValues.h"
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
  } catch (const assistant::StrategyInstanceDomainError&) {
  } catch (const assistant::RunConfigurationError&) {
  } catch (const assistant::AutomaticStrategyPersistenceError&) {
  } catch (const assistant::A10StrategyError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Value document;
  try {
    document = json::parse(text);
  } catch (const json::Error&) {
    return 0;
  }
  roundTrip<assistant::A10StrategyDefinition>(document);
  roundTrip<assistant::A10StrategyRuntime>(document);
  roundTrip<assistant::A10DrawFact>(document);
  roundTrip<assistant::A10Transition>(document);
  roundTrip<assistant::AutomaticExecutionIdentity>(document);
  roundTrip<assistant::AutomaticCurrentPlan>(document);
  roundTrip<assistant::AutomaticStrategyRecord>(document);
  roundTrip<assistant::AccountPendingExecutionPlan>(document);
  roundTrip<assistant::FixedStrategyPlan>(document);
  roundTrip<assistant::ResolvedRunConfiguration>(document);
  roundTrip<assistant::AccountCustomPlan>(document);
  roundTrip<assistant::StrategyInstanceScope>(document);
  roundTrip<assistant::StrategyInstanceSnapshot>(document);
  roundTrip<assistant::ImmutableStrategyPlanDecision>(document);
  roundTrip<assistant::PlanEffectiveVersion>(document);
  return 0;
}
