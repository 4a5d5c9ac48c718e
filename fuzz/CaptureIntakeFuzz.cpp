// Feeds arbitrary bytes to the account browser's capture intake as the relay would post them. Nothing
// throws; every observation that passes carries bounded public values, sorted unique target keys and
// complete contracts, and never the "takeTicket" endpoint.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "kit/Text.h"
#include "kit/Json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orv::browser::HumanVerifiedCaptureBrowser;
  static const auto origin = *orv::browser::TrustedWebOrigin::fromUrl("https://site.test");
  static const auto account = orv::foundation::AccountInstanceID::validating("acct-000000000001");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Both the raw bytes as the handler's JSON, and the bytes as the message text of a well-formed post.
  orv::kit::json::Value post = orv::kit::json::Value::object();
  post.set("href", orv::kit::json::Value("https://site.test/bet"));
  std::string asText(bytes);
  if (!orv::kit::text::isValidUtf8(asText)) asText.clear();
  post.set("message", orv::kit::json::Value(asText));
  for (const std::string& input : {std::string(bytes), orv::kit::json::write(post)}) {
    const auto observation =
        HumanVerifiedCaptureBrowser::readRelayedCaptureMessage(input, origin, account, 3, orv::kit::Instant{0});
    if (!observation) continue;
    check(observation->endpoint != "takeTicket");
    check(std::is_sorted(observation->targetKeys.begin(), observation->targetKeys.end()));
    check(std::adjacent_find(observation->targetKeys.begin(), observation->targetKeys.end()) ==
          observation->targetKeys.end());
    for (const auto& [key, value] : observation->publicValues) {
      check(!value.empty() && orv::kit::text::graphemeCount(value) <= 160);
    }
    if (observation->submissionContract) check(observation->submissionContract->isComplete());
    if (observation->informationContract) check(observation->accountInformation.has_value());
  }
  return 0;
}
