// The distribution settings document reader on arbitrary bytes: it never crashes or throws, and what
// it reads writes back into a document that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "executor/DistributionSettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::executor;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto document = decodeDistributionSettingsDocument(bytes);
  if (!document) return 0;
  const auto again = decodeDistributionSettingsDocument(encodeDistributionSettingsDocument(document->userID, document->values));
  if (!again || again->userID != document->userID || !(again->values == document->values)) std::abort();
  return 0;
}
