// Feeds arbitrary bytes to the import of a strategy definition document. The import either gives a
// validated definition or fails with the domain's error; a definition that was imported validates
// again from its own canonical bytes and digest to an equal definition, and its canonical bytes import
// to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assistant/StrategyInstanceValues.h"

namespace {

namespace assistant = orv::assistant;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const assistant::ValidatedStrategyDefinition definition = assistant::StrategyInstanceJSONImporter::importValidated(bytes);
    const auto again =
        assistant::StrategyInstanceJSONImporter::revalidate(definition.canonicalJSON(), definition.contentDigest());
    check(again == definition);
    check(assistant::StrategyInstanceJSONImporter::importValidated(definition.canonicalJSON()) == definition);
  } catch (const assistant::StrategyInstanceDomainError&) {
  }
  return 0;
}
