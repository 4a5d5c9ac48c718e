// Feeds arbitrary bytes to the run-log export as one log line. Parsing never fails in any other way
// than giving no entry; an entry renders without failing, as exactly one line of valid UTF-8 holding no
// control character, and filtering its fields again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assistant/RedactedLogText.h"
#include "assistant/RunLogExport.h"
#include "kit/Text.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::assistant;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto entry = RunLogExport::parse(line, "platform");
  if (!entry) return 0;
  check(ExecutorLogFields(entry->fields).storage() == entry->fields);
  const std::string document = RunLogExport::render({*entry}, entry->at, entry->at);
  check(orv::kit::text::isValidUtf8(document));
  std::size_t lines = 0;
  for (const char c : document) lines += c == '\n';
  check(lines == 6);  // four heading lines, the empty line, the entry
  const std::string rendered = entry->line();
  for (const char32_t c : orv::kit::text::codePoints(rendered)) check(!orv::kit::text::isControl(c));
  return 0;
}
