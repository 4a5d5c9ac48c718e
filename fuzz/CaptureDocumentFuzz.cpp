// Feeds arbitrary bytes to the captured API configuration document reader. A document either reads
// or fails with a JSON error; what reads writes out and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/AccountCapturedAPIConfigurationSnapshot.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto snapshot = orv::capture::document::decode(bytes);
    std::string written;
    try {
      written = orv::capture::document::encode(snapshot);
    } catch (const orv::kit::Error&) {
      // A date outside the years that can be written.
      return 0;
    }
    check(orv::capture::document::decode(written) == snapshot);
  } catch (const orv::kit::json::Error&) {
  }
  return 0;
}
