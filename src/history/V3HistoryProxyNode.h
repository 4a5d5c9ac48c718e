#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Uuid.h"

namespace orv::history {

// The protocol of a proxy node used for draw collection.
enum class V3HistoryProxyKind { httpConnect, socks5 };

std::string_view toString(V3HistoryProxyKind kind);
// Exactly "httpConnect" or "socks5"; no value for any other text, letter case included.
std::optional<V3HistoryProxyKind> proxyKindFromString(std::string_view text);

// One proxy node of the user's catalogue as the history runtime sees it. Stored as given, unchecked.
struct V3HistoryProxyEndpoint {
  kit::Uuid id;
  std::string displayName;
  V3HistoryProxyKind kind = V3HistoryProxyKind::httpConnect;
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> credentialReference;
  bool isHistoryDedicated = false;

  friend bool operator==(const V3HistoryProxyEndpoint&, const V3HistoryProxyEndpoint&) = default;
};

// The user name and password of one node. Lives only in memory: it has no encoded form, no stream
// operator, and nothing of the runtime logs or shows it.
struct V3HistoryProxyCredential {
  std::string username;
  std::string password;

  friend bool operator==(const V3HistoryProxyCredential&, const V3HistoryProxyCredential&) = default;
};

}  // namespace orv::history
