#include "config/V3LocalAccountRecord.h"

#include "config/RecordRules.h"
#include "config/V3LocalConfigurationError.h"

namespace orv::config {

namespace {

void requireAccountRule(bool holds) {
  if (!holds) throw V3LocalConfigurationException(V3LocalConfigurationError::invalidValue);
}

}  // namespace

V3LocalAccountRecord V3LocalAccountRecord::make(V3LocalAccountRecord fields) {
  fields.displayName = detail::checkedName(fields.displayName, 80);
  fields.platformIdentifier = detail::checkedName(fields.platformIdentifier, 64);
  requireAccountRule(fields.revision != 0);
  requireAccountRule(!fields.platformCredentialReference ||
                     fields.platformCredentialReference->kind() == V3SecretReference::Kind::platformPassword);
  requireAccountRule(fields.lifecycle == V3ConfiguredAccountLifecycle::active ||
                     (fields.userDisabled && !fields.proxyID));
  return fields;
}

kit::json::Value toJson(const V3LocalAccountRecord& record) {
  kit::json::ObjectWriter writer;
  writer.field("userID", record.userID)
      .field("accountID", record.accountID)
      .field("displayName", record.displayName)
      .field("platformIdentifier", record.platformIdentifier)
      .field("userDisabled", record.userDisabled)
      .field("lifecycle", record.lifecycle);
  if (record.proxyID) writer.field("proxyID", detail::uuidToJson(*record.proxyID));
  writer.field("platformCredentialReference", record.platformCredentialReference)
      .field("revision", record.revision)
      .field("proxyBindingCleared", record.proxyBindingCleared)
      .field("settings", record.settings);
  return writer.take();
}

V3LocalAccountRecord fromJson(const kit::json::Value& value, kit::json::Tag<V3LocalAccountRecord>) {
  const kit::json::ObjectReader reader(value);
  return V3LocalAccountRecord{
      .userID = reader.required<foundation::UserID>("userID"),
      .accountID = reader.required<foundation::AccountID>("accountID"),
      .displayName = reader.required<std::string>("displayName"),
      .platformIdentifier = reader.required<std::string>("platformIdentifier"),
      .userDisabled = reader.required<bool>("userDisabled"),
      .lifecycle = reader.required<V3ConfiguredAccountLifecycle>("lifecycle"),
      .proxyID = detail::optionalUuid(reader, "proxyID"),
      .platformCredentialReference = reader.optional<V3SecretReference>("platformCredentialReference"),
      .revision = reader.required<std::uint64_t>("revision"),
      .proxyBindingCleared = reader.optional<bool>("proxyBindingCleared"),
      .settings = reader.optional<V3LocalAccountSettings>("settings"),
  };
}

}  // namespace orv::config
