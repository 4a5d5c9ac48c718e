// Feeds arbitrary bytes to the capture fixture parser. Every input either parses into an observation
// whose address is an origin and a path only, or fails with one capture error; nothing else escapes.
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/AccountCaptureParser.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static boost::asio::io_context io;
  static const auto sink = std::make_shared<orv::foundation::NoopRedactedDiagnosticSink>();
  static const orv::foundation::AccountFeatureRoute route{
      *orv::foundation::AccountInstanceID::make("acct-000000000001"),
      orv::foundation::AccountConfigurationRevision::validating(1),
      orv::foundation::AccountBrowserGeneration::validating(1)};
  const orv::capture::AccountCaptureParser parser(orv::capture::AccountCaptureParser::defaultMaximumPayloadBytes, sink,
                                                  io.get_executor());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto observation = parser.parseFixture(bytes, route);
    check(observation.url.path.find('?') == std::string::npos && observation.url.path.find('#') == std::string::npos);
    check(observation.url.origin.find('@') == std::string::npos);
    check(observation.odds.size() <= orv::capture::AccountCaptureParser::maximumOddsQuotes);
  } catch (const orv::capture::AccountAPICaptureFailure&) {
  }
  io.restart();
  io.poll();
  return 0;
}
