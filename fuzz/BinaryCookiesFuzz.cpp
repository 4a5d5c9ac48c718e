// Feeds arbitrary bytes to the binary cookie parser: it never reads outside the data and every
// cookie it gives has a name, a domain and a path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/V3AccountSessionProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto now = orv::platform::V3AccountSessionProbe::Clock::time_point{} + std::chrono::seconds(1'800'000'000);
  for (const auto& cookie : orv::platform::V3AccountSessionProbe::parseBinaryCookies(std::span(data, size), now)) {
    if (cookie.name.empty() || cookie.domain.empty() || cookie.path.empty()) std::abort();
    if (cookie.expires && *cookie.expires <= now) std::abort();
  }
  return 0;
}
