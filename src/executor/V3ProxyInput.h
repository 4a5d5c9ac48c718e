#pragma once

// How the proxy form's texts become a stored proxy node's fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/V3LocalProxyRecord.h"

namespace orv::executor {

// The port text trimmed, then ASCII decimal digits only, 0 to 65535; none otherwise (empty, a sign,
// a letter, a non-ASCII digit, a number above 65535). 0 passes here: the record rules refuse it.
std::optional<std::uint16_t> proxyPortFromText(std::string_view text);

// "SOCKS5" in any ASCII letter case, untrimmed, is SOCKS5; every other text is HTTP CONNECT.
config::V3ProxyKind proxyKindFromText(std::string_view text);

// "SOCKS5" or "HTTP", as the proxy pages show a kind.
std::string_view proxyKindText(config::V3ProxyKind kind);

// The name trimmed; the host trimmed and lower-cased.
std::string normalisedProxyName(std::string_view text);
std::string normalisedProxyHost(std::string_view text);

// Whether two proxy names are the same node name: trimmed, then compared without letter case.
bool sameProxyName(std::string_view a, std::string_view b);

}  // namespace orv::executor
