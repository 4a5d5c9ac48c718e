// Feeds arbitrary bytes to the reader of the secrets file vault's document. A document either decodes
// or fails with the JSON decoder's error; nothing else escapes and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/V3LocalFileSecretVault.h"
#include "kit/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    orv::config::V3LocalFileSecretVault::decodeDocumentForTesting(
        std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const orv::kit::json::Error&) {
  }
  return 0;
}
