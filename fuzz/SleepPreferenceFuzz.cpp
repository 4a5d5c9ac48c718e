// The sleep prevention preference reader on arbitrary bytes: it never crashes or throws, and what it
// reads writes back into a document that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "executor/V3SleepActivity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::executor;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto preference = decodeSleepPreference(bytes);
  if (!preference) return 0;
  const auto again = decodeSleepPreference(encodeSleepPreference(preference->userID, preference->isEnabled));
  if (!again || again->userID != preference->userID || again->isEnabled != preference->isEnabled ||
      again->schema != kSleepPreventionSchema) {
    std::abort();
  }
  return 0;
}
