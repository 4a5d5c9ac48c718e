// Feeds arbitrary bytes to the log text filters. Nothing fails; a scrubbed value is valid UTF-8 without
// line breaks or control characters and scrubs to itself; and the user information of an address never
// reaches the output: the input is split at its first two NUL bytes into a prefix, user information and
// the rest, and "<prefix> https://CANARY<user information>@<rest>" is filtered (the prefix and the rest
// hold no "CANARY" and no "%", so only the address's own user information could bring it back).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assistant/RedactedLogText.h"
#include "kit/Text.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string withoutCanary(std::string text) {
  std::erase(text, '%');
  for (std::size_t at = text.find("CANARY"); at != std::string::npos; at = text.find("CANARY")) text[at] = 'c';
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::assistant;
  namespace text = orv::kit::text;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  (void)RedactedLogText::sanitize(input);
  (void)RedactedLogText::removingURLs(input);
  const std::string scrubbed = ExecutorLogFields::scrub(input);
  check(text::isValidUtf8(scrubbed));
  for (const char32_t c : text::codePoints(scrubbed)) check(!text::isControl(c) && c != U'\u2028' && c != U'\u2029');
  check(ExecutorLogFields::scrub(scrubbed) == scrubbed);

  const std::size_t first = input.find('\0');
  if (first == std::string_view::npos) return 0;
  const std::size_t second = input.find('\0', first + 1);
  if (second == std::string_view::npos) return 0;
  std::string userInfo = "CANARY";
  for (const char c : input.substr(first + 1, second - first - 1)) {
    if (text::isAsciiLetterOrDigit(static_cast<unsigned char>(c)) || std::string_view("-._~:!$&()*+,;=").find(c) != std::string_view::npos) {
      userInfo.push_back(c);
    }
  }
  const std::string address = withoutCanary(std::string(input.substr(0, first))) + " https://" + userInfo + "@" +
                              withoutCanary(std::string(input.substr(second + 1)));
  for (const std::string& output : {RedactedLogText::sanitize(address), RedactedLogText::removingURLs(address),
                                    ExecutorLogFields::scrub(address)}) {
    check(output.find("CANARY") == std::string::npos);
  }
  return 0;
}
