// Feeds arbitrary bytes to the JSON reading of the odds settings snapshot. Reading either gives a
// snapshot or fails with a JSON error; a snapshot that was read writes out to a text that reads back to
// an equal snapshot and writes out again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "executor/V3EditableSettings.h"
#include "kit/Json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = orv::kit::json;
  using orv::executor::V3OddsSettingsSnapshot;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<V3OddsSettingsSnapshot> snapshot;
  try {
    snapshot = json::decodeText<V3OddsSettingsSnapshot>(text);
  } catch (const json::Error&) {
    return 0;
  }
  const std::string written = json::encodeText(*snapshot);
  const V3OddsSettingsSnapshot reread = json::decodeText<V3OddsSettingsSnapshot>(written);
  check(reread == *snapshot);
  check(json::encodeText(reread) == written);
  return 0;
}
