// Feeds arbitrary bytes to the reading of a configuration snapshot. A document either decodes or
// fails with a JSON error or a configuration error (a user or proxy record that breaks its rules);
// a decoded snapshot must encode, decode again to an equal snapshot, and encode to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationSnapshot.h"
#include "kit/Json.h"

namespace {

namespace json = orv::kit::json;
using orv::config::V3LocalConfigurationSnapshot;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<V3LocalConfigurationSnapshot> decoded;
  try {
    decoded = json::decodeText<V3LocalConfigurationSnapshot>(text);
  } catch (const json::Error&) {
    return 0;
  } catch (const orv::config::V3LocalConfigurationException& e) {
    check(e.error() == orv::config::V3LocalConfigurationError::invalidValue);
    return 0;
  }
  const std::string written = json::encodeText(*decoded);
  const auto again = json::decodeText<V3LocalConfigurationSnapshot>(written);
  check(again == *decoded);
  check(json::encodeText(again) == written);
  return 0;
}
