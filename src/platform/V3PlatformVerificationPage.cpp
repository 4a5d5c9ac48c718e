#include "platform/V3PlatformVerificationPage.h"

#include "browser/TrustedWebOrigin.h"
#include "kit/Url.h"
#include "platform/V3AccountBrowserRuntime.h"

namespace orv::platform::V3PlatformVerificationPage {
namespace {

[[noreturn]] void missingPage() {
  throw V3AccountManualOperationException(V3AccountManualOperationError::missingVerificationPage);
}

}  // namespace

std::string target(std::string_view path, std::string_view origin) {
  if (!path.starts_with('/') || path.starts_with("//")) missingPage();
  for (std::string_view forbidden : {"?", "#", "@", ".."}) {
    if (path.find(forbidden) != std::string_view::npos) missingPage();
  }
  if (path.size() > maximumPathBytes) missingPage();
  const auto base = kit::Url::parse(origin);
  if (!base) missingPage();
  const auto candidate = base->resolve(path);
  if (!candidate) missingPage();
  const auto text = candidate->toString();
  const auto trusted = browser::TrustedWebOrigin::fromUrl(origin);
  const auto reached = browser::TrustedWebOrigin::fromUrl(text);
  if (!trusted || !reached || !(*trusted == *reached)) missingPage();
  return text;
}

}  // namespace orv::platform::V3PlatformVerificationPage
