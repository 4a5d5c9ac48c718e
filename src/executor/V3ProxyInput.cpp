#include "executor/V3ProxyInput.h"

#include "kit/Text.h"

namespace orv::executor {

std::optional<std::uint16_t> proxyPortFromText(std::string_view text) {
  const std::string trimmed = kit::text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : trimmed) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

config::V3ProxyKind proxyKindFromText(std::string_view text) {
  return kit::text::asciiUpper(text) == "SOCKS5" ? config::V3ProxyKind::socks5 : config::V3ProxyKind::httpConnect;
}

std::string_view proxyKindText(config::V3ProxyKind kind) {
  return kind == config::V3ProxyKind::socks5 ? "SOCKS5" : "HTTP";
}

std::string normalisedProxyName(std::string_view text) { return kit::text::trim(text); }

std::string normalisedProxyHost(std::string_view text) { return kit::text::toLower(kit::text::trim(text)); }

bool sameProxyName(std::string_view a, std::string_view b) {
  return kit::text::equalsIgnoringCase(kit::text::trim(a), kit::text::trim(b));
}

}  // namespace orv::executor
