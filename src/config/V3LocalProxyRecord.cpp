#include "config/V3LocalProxyRecord.h"

#include <algorithm>
#include <iterator>

#include "config/RecordRules.h"
#include "config/V3LocalConfigurationError.h"
#include "foundation/AccountProxyHost.h"
#include "kit/Text.h"

namespace orv::config {

namespace {

void requireProxyRule(bool holds) {
  if (!holds) throw V3LocalConfigurationException(V3LocalConfigurationError::invalidValue);
}

}  // namespace

V3LocalProxyRecord V3LocalProxyRecord::make(V3LocalProxyRecord fields) {
  fields.displayName = detail::checkedName(fields.displayName, 80);
  detail::requireUtf8(fields.host);
  fields.host = kit::text::toLower(kit::text::trim(fields.host));
  requireProxyRule(!fields.host.empty());
  requireProxyRule(kit::text::graphemeCount(fields.host) <= 253);
  requireProxyRule(fields.host.find('@') == std::string::npos);
  // Only a plain host reaches the proxy URI of a session.
  requireProxyRule(foundation::AccountProxyHost::make(fields.host).has_value());
  requireProxyRule(fields.port != 0);
  requireProxyRule(fields.revision != 0);
  requireProxyRule(!fields.credentialReference ||
                   fields.credentialReference->kind() == V3SecretReference::Kind::proxyCredentials);
  if (fields.checkedText) detail::requireUtf8(*fields.checkedText);
  return fields;
}

std::vector<V3LocalProxyRecord> excludingHistoryDedicated(const std::vector<V3LocalProxyRecord>& proxies) {
  std::vector<V3LocalProxyRecord> kept;
  std::copy_if(proxies.begin(), proxies.end(), std::back_inserter(kept),
               [](const V3LocalProxyRecord& proxy) { return !proxy.historyDedicated; });
  return kept;
}

std::vector<V3LocalProxyRecord> onlyHistoryDedicated(const std::vector<V3LocalProxyRecord>& proxies) {
  std::vector<V3LocalProxyRecord> kept;
  std::copy_if(proxies.begin(), proxies.end(), std::back_inserter(kept),
               [](const V3LocalProxyRecord& proxy) { return proxy.historyDedicated; });
  return kept;
}

kit::json::Value toJson(const V3LocalProxyRecord& record) {
  return kit::json::ObjectWriter()
      .field("userID", record.userID)
      .field("proxyID", detail::uuidToJson(record.proxyID))
      .field("displayName", record.displayName)
      .field("kind", record.kind)
      .field("host", record.host)
      .field("port", record.port)
      .field("credentialReference", record.credentialReference)
      .field("revision", record.revision)
      .field("lifecycle", record.lifecycle)
      .field("historyDedicated", record.historyDedicated)
      .field("checkedText", record.checkedText)
      .take();
}

V3LocalProxyRecord fromJson(const kit::json::Value& value, kit::json::Tag<V3LocalProxyRecord>) {
  const kit::json::ObjectReader reader(value);
  return V3LocalProxyRecord::make({
      .userID = reader.required<foundation::UserID>("userID"),
      .proxyID = detail::requiredUuid(reader, "proxyID"),
      .displayName = reader.required<std::string>("displayName"),
      .kind = reader.required<V3ProxyKind>("kind"),
      .host = reader.required<std::string>("host"),
      .port = reader.required<std::uint16_t>("port"),
      .credentialReference = reader.optional<V3SecretReference>("credentialReference"),
      .revision = reader.required<std::uint64_t>("revision"),
      .lifecycle = reader.optional<V3ConfiguredAccountLifecycle>("lifecycle").value_or(V3ConfiguredAccountLifecycle::active),
      .checkedText = reader.optional<std::string>("checkedText"),
      .historyDedicated = reader.optional<bool>("historyDedicated").value_or(false),
  });
}

}  // namespace orv::config
