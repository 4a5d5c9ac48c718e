#include "foundation/UuidIdentifier.h"

namespace orv::foundation::detail {

kit::json::Value uuidToJson(const kit::Uuid& uuid) {
  return kit::json::ObjectWriter().field("rawValue", uuid.upperString()).take();
}

kit::Uuid uuidFromJson(const kit::json::Value& json) {
  const auto text = kit::json::ObjectReader(json).required<std::string>("rawValue");
  const auto uuid = kit::Uuid::parse(text);
  if (!uuid) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "rawValue", "not a UUID");
  return *uuid;
}

}  // namespace orv::foundation::detail
