#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orv::history {

// Which server certificates the feed accepts: the configured pin, and for the built-in feed server
// also its built-in standby certificate. Both built-in values come with the build (empty by default:
// then only the configured pin counts). The accepted pins are the connection's only trust anchors;
// the server's leaf must still name the host and be within its dates.
class V3FeedCertificatePins {
 public:
  V3FeedCertificatePins() = delete;

  static std::string_view builtInHost();
  // The standby certificate's DER, decoded once; absent when the build has none or it does not decode.
  static const std::optional<std::vector<std::uint8_t>>& standbyCertificate();

  static bool acceptsPin(std::span<const std::uint8_t> pinned, std::string_view host,
                         std::span<const std::uint8_t> presented);
  // The pins a connection to `host` trusts.
  static std::vector<std::vector<std::uint8_t>> acceptedPins(std::span<const std::uint8_t> pinned,
                                                             std::string_view host);
};

}  // namespace orv::history
