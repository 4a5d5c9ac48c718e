#include "config/V3LocalUserRecord.h"

#include "config/RecordRules.h"
#include "config/V3LocalConfigurationError.h"

namespace orv::config {

V3LocalUserRecord V3LocalUserRecord::make(V3LocalUserRecord fields) {
  fields.displayName = detail::checkedName(fields.displayName, 80);
  if (fields.revision == 0) throw V3LocalConfigurationException(V3LocalConfigurationError::invalidValue);
  return fields;
}

kit::json::Value toJson(const V3LocalUserRecord& record) {
  return kit::json::ObjectWriter()
      .field("userID", record.userID)
      .field("displayName", record.displayName)
      .field("revision", record.revision)
      .field("lifecycle", record.lifecycle)
      .take();
}

V3LocalUserRecord fromJson(const kit::json::Value& value, kit::json::Tag<V3LocalUserRecord>) {
  const kit::json::ObjectReader reader(value);
  return V3LocalUserRecord::make({
      .userID = reader.required<foundation::UserID>("userID"),
      .displayName = reader.required<std::string>("displayName"),
      .revision = reader.required<std::uint64_t>("revision"),
      .lifecycle = reader.optional<V3ConfiguredAccountLifecycle>("lifecycle").value_or(V3ConfiguredAccountLifecycle::active),
  });
}

}  // namespace orv::config
