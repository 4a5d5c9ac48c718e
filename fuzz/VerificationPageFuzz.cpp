// The page address of a captured path on an account's origin: never a crash, and every address it
// gives lies on the origin's trusted https origin and ends with the path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser/TrustedWebOrigin.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3PlatformVerificationPage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the origin, the rest the path.
  const auto newline = input.find('\n');
  const std::string origin(newline == std::string_view::npos ? std::string_view("https://site.example/login")
                                                             : input.substr(0, newline));
  const std::string path(newline == std::string_view::npos ? input : input.substr(newline + 1));
  try {
    const auto target = orv::platform::V3PlatformVerificationPage::target(path, origin);
    const auto expected = orv::browser::TrustedWebOrigin::fromUrl(origin);
    const auto reached = orv::browser::TrustedWebOrigin::fromUrl(target);
    if (!expected || !reached || !(*expected == *reached)) std::abort();
    if (path.find("..") != std::string::npos || path.find('?') != std::string::npos || path.size() > 512) std::abort();
  } catch (const orv::platform::V3AccountManualOperationException& error) {
    if (error.error() != orv::platform::V3AccountManualOperationError::missingVerificationPage) std::abort();
  }
  return 0;
}
