#pragma once

#include <cstdint>
#include <string>

#include "config/V3ConfiguredAccountLifecycle.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Json.h"

namespace orv::config {

// One local user: a person who signs in to the scheduler on this computer.
struct V3LocalUserRecord {
  foundation::UserID userID;
  std::string displayName;  // trimmed, 1 to 80 characters
  std::uint64_t revision = 1;
  V3ConfiguredAccountLifecycle lifecycle = V3ConfiguredAccountLifecycle::active;

  // The record with its name trimmed; throws invalidValue for a name that is empty after trimming,
  // longer than 80 characters or not UTF-8, and for revision 0.
  static V3LocalUserRecord make(V3LocalUserRecord fields);

  friend bool operator==(const V3LocalUserRecord&, const V3LocalUserRecord&) = default;
};

// All four keys. Reading takes an absent or null "lifecycle" as active and runs make(), so a stored
// record that breaks a rule fails with invalidValue.
kit::json::Value toJson(const V3LocalUserRecord& record);
V3LocalUserRecord fromJson(const kit::json::Value& value, kit::json::Tag<V3LocalUserRecord>);

}  // namespace orv::config
