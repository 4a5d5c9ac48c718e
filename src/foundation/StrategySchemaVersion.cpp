#include "foundation/StrategySchemaVersion.h"

namespace orv::foundation {

kit::json::Value toJson(const StrategySchemaVersion& version) { return kit::json::Value(version.rawValue()); }

StrategySchemaVersion fromJson(const kit::json::Value& json, kit::json::Tag<StrategySchemaVersion>) {
  const auto version = StrategySchemaVersion::make(json.asUint64());
  if (!version) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "schema version 0");
  return *version;
}

}  // namespace orv::foundation
