// Feeds arbitrary bytes to the two readers of outside data in the hub sign-in: the loopback listener's
// reading of a browser's redirect request, and the reading of a hub's login answer into a session.
// Nothing may crash; a code that is found must be well formed and come back through a clean request,
// and a session that decodes must write out and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hub/GoogleSignIn.h"
#include "hub/HubAccountAPI.h"
#include "hub/HubSession.h"
#include "kit/Json.h"
#include "kit/Text.h"
#include "kit/Url.h"

namespace {

using namespace orv;
using namespace orv::hub;

void check(bool condition) {
  if (!condition) std::abort();
}

void readRequest(std::string_view text) {
  const std::string_view state = "St4te-_x";
  auto code = GoogleSignIn::codeFromRequest(text, state);
  if (!code) return;
  check(!code->empty() && kit::text::isValidUtf8(*code));
  auto again = GoogleSignIn::codeFromRequest(
      "GET /callback?state=" + std::string(state) + "&code=" + kit::percentEncode(*code) + " HTTP/1.1\r\n\r\n", state);
  check(again == code);
}

void readAnswer(std::string_view text) {
  kit::json::Value answer;
  try {
    answer = kit::json::parse(text);
  } catch (const kit::json::Error&) {
    return;
  }
  HubSession session;
  try {
    session = HubAccountAPI::session(answer);  // no directory installed: announced servers go nowhere
  } catch (const kit::json::Error&) {
    return;
  }
  check(!session.status.empty());
  const auto back = kit::json::decode<HubSession>(kit::json::parse(kit::json::write(toJson(session))));
  check(back == session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  readRequest(text);
  readAnswer(text);
  return 0;
}
