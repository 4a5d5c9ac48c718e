#include "history/V3FeedCertificatePins.h"

#include "kit/Base64.h"
#include "kit/TlsPeerVerifier.h"

#ifndef ORV_FEED_STANDBY_HOST
#define ORV_FEED_STANDBY_HOST ""
#endif
#ifndef ORV_FEED_STANDBY_CERTIFICATE
#define ORV_FEED_STANDBY_CERTIFICATE ""
#endif

namespace orv::history {

std::string_view V3FeedCertificatePins::builtInHost() { return ORV_FEED_STANDBY_HOST; }

const std::optional<std::vector<std::uint8_t>>& V3FeedCertificatePins::standbyCertificate() {
  static const std::optional<std::vector<std::uint8_t>> standby = []() -> std::optional<std::vector<std::uint8_t>> {
    const std::string_view text = ORV_FEED_STANDBY_CERTIFICATE;
    if (text.empty()) return std::nullopt;
    auto der = kit::base64::decode(text);
    if (!der || der->empty()) return std::nullopt;
    return der;
  }();
  return standby;
}

bool V3FeedCertificatePins::acceptsPin(std::span<const std::uint8_t> pinned, std::string_view host,
                                       std::span<const std::uint8_t> presented) {
  if (!pinned.empty() && kit::tls::sameCertificate(pinned, presented)) return true;
  if (builtInHost().empty() || host != builtInHost()) return false;
  const auto& standby = standbyCertificate();
  return standby && kit::tls::sameCertificate(*standby, presented);
}

std::vector<std::vector<std::uint8_t>> V3FeedCertificatePins::acceptedPins(std::span<const std::uint8_t> pinned,
                                                                         std::string_view host) {
  std::vector<std::vector<std::uint8_t>> pins;
  if (!pinned.empty()) pins.emplace_back(pinned.begin(), pinned.end());
  if (!builtInHost().empty() && host == builtInHost() && standbyCertificate()) pins.push_back(*standbyCertificate());
  return pins;
}

}  // namespace orv::history
