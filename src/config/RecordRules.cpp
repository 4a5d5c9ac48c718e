#include "config/RecordRules.h"

#include "config/V3LocalConfigurationError.h"
#include "kit/Text.h"

namespace orv::config::detail {

void requireUtf8(std::string_view text) {
  if (!kit::text::isValidUtf8(text)) throw V3LocalConfigurationException(V3LocalConfigurationError::invalidValue);
}

std::string checkedName(std::string_view text, std::size_t maximum) {
  requireUtf8(text);
  std::string trimmed = kit::text::trim(text);
  if (trimmed.empty() || kit::text::graphemeCount(trimmed) > maximum) {
    throw V3LocalConfigurationException(V3LocalConfigurationError::invalidValue);
  }
  return trimmed;
}

kit::json::Value uuidToJson(const kit::Uuid& uuid) { return kit::json::Value(uuid.upperString()); }

kit::Uuid uuidFromJson(const kit::json::Value& value) {
  const auto uuid = kit::Uuid::parse(value.asString());
  if (!uuid) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "not a UUID");
  return *uuid;
}

kit::Uuid requiredUuid(const kit::json::ObjectReader& reader, std::string_view key) {
  const auto member = reader.required<kit::json::Value>(key);
  try {
    return uuidFromJson(member);
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  }
}

std::optional<kit::Uuid> optionalUuid(const kit::json::ObjectReader& reader, std::string_view key) {
  const kit::json::Value* member = reader.find(key);
  if (member == nullptr || member->isNull()) return std::nullopt;
  try {
    return uuidFromJson(*member);
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  }
}

}  // namespace orv::config::detail
