#pragma once

// The unsettled-orders page of an account, and its member home page, as absolute addresses on the
// account's trusted origin, made from a captured request path.

#include <string>
#include <string_view>

namespace orv::platform {

namespace V3PlatformVerificationPage {

inline constexpr std::size_t maximumPathBytes = 512;

// The path (beginning with one "/", without "?", "#", "@" or "..", at most 512 bytes) resolved
// against `origin`; the result must lie on the origin's trusted https origin. Throws
// V3AccountManualOperationException missingVerificationPage on every refusal.
std::string target(std::string_view path, std::string_view origin);

}  // namespace V3PlatformVerificationPage

}  // namespace orv::platform
