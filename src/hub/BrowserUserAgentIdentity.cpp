#include "hub/BrowserUserAgentIdentity.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "hub/HubSettings.h"
#include "kit/Text.h"

namespace orv::hub::BrowserUserAgentIdentity {

namespace {

// ASCII digits only: a User-Agent header carries nothing else in a version.
bool isDigitsOnly(std::string_view piece) {
  return !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> splitAtDots(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    pieces.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return pieces;
    start = dot + 1;
  }
}

std::optional<OperatingSystemVersion> parseVersion(std::string_view text) {
  const auto pieces = splitAtDots(text);
  if (pieces.size() > 3) return std::nullopt;
  std::int64_t numbers[3] = {0, 0, 0};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!isDigitsOnly(pieces[i])) return std::nullopt;
    auto [end, error] = std::from_chars(pieces[i].data(), pieces[i].data() + pieces[i].size(), numbers[i]);
    if (error != std::errc() || end != pieces[i].data() + pieces[i].size()) return std::nullopt;
  }
  return OperatingSystemVersion{numbers[0], numbers[1], numbers[2]};
}

}  // namespace

std::optional<std::string> normalizedSafariVersionToken(const std::optional<std::string>& shortVersion) {
  if (!shortVersion) return std::nullopt;
  const std::string trimmed = kit::text::trim(*shortVersion);
  if (trimmed.empty()) return std::nullopt;
  const auto pieces = splitAtDots(trimmed);
  if (!isDigitsOnly(pieces[0])) return std::nullopt;
  if (pieces.size() > 1 && isDigitsOnly(pieces[1])) return std::string(pieces[0]) + "." + std::string(pieces[1]);
  return std::string(pieces[0]) + ".0";
}

std::optional<std::string> systemSafariVersionToken(const std::filesystem::path&) { return std::nullopt; }

OperatingSystemVersion runningSystemVersion() {
  if (auto setting = hubSettings()->string(systemVersionSettingKey)) {
    if (auto version = parseVersion(kit::text::trim(*setting))) return *version;
  }
  return *parseVersion(defaultSystemVersion);
}

std::string operatingSystemVersionToken(const OperatingSystemVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor);
}

std::string applicationName(std::string_view safariVersionToken, std::string_view webKitToken) {
  return "Version/" + std::string(safariVersionToken) + " Safari/" + std::string(webKitToken);
}

std::string applicationNameForUserAgent() {
  auto version = systemSafariVersionToken();
  return applicationName(version ? *version : operatingSystemVersionToken(runningSystemVersion()));
}

std::string fullUserAgent() { return std::string(frozenBaseUserAgent) + " " + applicationNameForUserAgent(); }

}  // namespace orv::hub::BrowserUserAgentIdentity
