// Feeds arbitrary bytes to the configuration file's reader (envelope, digest, payload records) and to
// the document check. A file either reads or fails with one of the configuration's own errors; what
// reads and passes the check must encode and read back to an equal document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationFile.h"
#include "config/V3LocalConfigurationValidation.h"
#include "kit/Base64.h"
#include "kit/Crypto.h"

namespace {

using orv::config::V3LocalConfigurationException;
using orv::config::V3LocalConfigurationFile;

void readAndRoundTrip(std::string_view bytes) {
  try {
    const auto snapshot = V3LocalConfigurationFile::decodeFile(bytes);
    orv::config::validateConfiguration(snapshot);
    if (!(V3LocalConfigurationFile::decodeFile(V3LocalConfigurationFile::encodeFile(snapshot)) == snapshot)) {
      std::abort();
    }
  } catch (const V3LocalConfigurationException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readAndRoundTrip(bytes);
  // The same bytes as a payload inside a valid envelope, so that the records' decoders are reached.
  const std::string file = "{\"payload\":\"" + orv::kit::base64::encode(bytes) + "\",\"payloadSHA256\":\"" +
                           orv::kit::crypto::sha256Hex(bytes) + "\",\"schemaVersion\":1}";
  readAndRoundTrip(file);
  return 0;
}
