#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/V3ConfiguredAccountLifecycle.h"
#include "config/V3SecretReference.h"
#include "config/RawValueCoding.h"
#include "foundation/RawValueEnum.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::config {

enum class V3ProxyKind { httpConnect, socks5 };

}  // namespace orv::config

template <>
struct orv::foundation::RawValues<orv::config::V3ProxyKind> {
  using E = orv::config::V3ProxyKind;
  static constexpr RawValueTable<E, 2> table{{{{E::httpConnect, "httpConnect"}, {E::socks5, "socks5"}}},
                                             "V3ProxyKind"};
};

namespace orv::config {

// One proxy node of a local user: an HTTP CONNECT or SOCKS5 endpoint for account sessions, or one
// reserved for collecting the public draw history.
struct V3LocalProxyRecord {
  foundation::UserID userID;
  kit::Uuid proxyID;
  std::string displayName;  // trimmed, 1 to 80 characters
  V3ProxyKind kind = V3ProxyKind::httpConnect;
  std::string host;         // trimmed, lower case, a host name or dotted IPv4 address
  std::uint16_t port = 0;   // 1 to 65535
  std::optional<V3SecretReference> credentialReference{};  // of kind proxyCredentials
  std::uint64_t revision = 1;
  V3ConfiguredAccountLifecycle lifecycle = V3ConfiguredAccountLifecycle::active;
  std::optional<std::string> checkedText{};  // the last saved connectivity check, unchanged
  bool historyDedicated = false;

  // The record with its name trimmed and its host trimmed and lowered; throws invalidValue, at the
  // first broken rule, for an empty or over-long name, an empty host, a host over 253 characters,
  // containing "@" or otherwise not a plain host name or IPv4 address (a blank, ":" or "/" would end
  // up inside the proxy URI), port 0, revision 0 and a credential reference of the platform kind.
  // Texts that are not UTF-8 are refused too.
  static V3LocalProxyRecord make(V3LocalProxyRecord fields);

  friend bool operator==(const V3LocalProxyRecord&, const V3LocalProxyRecord&) = default;
};

// The records whose historyDedicated is false (true), in their order.
std::vector<V3LocalProxyRecord> excludingHistoryDedicated(const std::vector<V3LocalProxyRecord>& proxies);
std::vector<V3LocalProxyRecord> onlyHistoryDedicated(const std::vector<V3LocalProxyRecord>& proxies);

// Keys in the order "userID", "proxyID", "displayName", "kind", "host", "port", "credentialReference",
// "revision", "lifecycle", "historyDedicated", "checkedText"; the reference and the check text only
// when present. Reading fills a missing lifecycle (active) and history flag (false), then runs make().
kit::json::Value toJson(const V3LocalProxyRecord& record);
V3LocalProxyRecord fromJson(const kit::json::Value& value, kit::json::Tag<V3LocalProxyRecord>);

}  // namespace orv::config
