#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// How the program presents itself to web sites: as the Safari of a Mac. The base text is frozen; the
// application-name part carries a Safari version, from an installed Safari bundle where there is one,
// else from the system version that stands in for it.
namespace orv::hub::BrowserUserAgentIdentity {

inline constexpr std::string_view frozenWebKitToken = "605.1.15";
inline constexpr std::string_view frozenBaseUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
inline constexpr std::string_view systemSafariBundlePath = "/Applications/Safari.app";
// The setting that holds the system version standing in for an installed Safari, and its default
// (a current Safari: this machine's own numbers would name a browser that does not exist).
inline constexpr std::string_view systemVersionSettingKey = "browser-system-version";
inline constexpr std::string_view defaultSystemVersion = "18.0";

struct OperatingSystemVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
};

// "<major>.<minor>" of a short version text (trimmed; the pieces copied as written, ASCII digits
// only); "<major>.0" when the minor piece is missing or not digits; none when the major is not.
std::optional<std::string> normalizedSafariVersionToken(const std::optional<std::string>& shortVersion);
// The version of a Safari bundle at that path. There is no such bundle on this system: always none.
std::optional<std::string> systemSafariVersionToken(
    const std::filesystem::path& bundlePath = std::filesystem::path(systemSafariBundlePath));
// The version standing in for the running system: the setting's text ("18.0", "15.4.1"), read as
// numbers; the default when it is missing or not "<digits>[.<digits>[.<digits>]]".
OperatingSystemVersion runningSystemVersion();
std::string operatingSystemVersionToken(const OperatingSystemVersion& version = runningSystemVersion());
// "Version/<version> Safari/<webkit>".
std::string applicationName(std::string_view safariVersionToken, std::string_view webKitToken = frozenWebKitToken);
// Worked out anew on every call.
std::string applicationNameForUserAgent();
// The base text, one blank, and the application name.
std::string fullUserAgent();

}  // namespace orv::hub::BrowserUserAgentIdentity
