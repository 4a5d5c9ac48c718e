#pragma once

// The account settings form's command and the unfinished new-account form kept for recovery, with
// their JSON forms: UUIDs written upper-case and read in either case, absent optionals left out and
// null read as absent, "updatedAt" in seconds since 2001-01-01T00:00:00Z.

#include <cstdint>
#include <optional>
#include <string>

#include "config/V3LocalAccountSettings.h"
#include "config/V3SecretReference.h"
#include "kit/Instant.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::platform {

struct V3AccountFormCommand {
  kit::Uuid id;
  // Absent for an account that is not stored yet: a capture draft.
  std::optional<std::uint64_t> expectedRevision;
  std::string name;
  config::V3LocalAccountSettings settings;
  std::optional<std::string> passwordUpdate;
  std::optional<kit::Uuid> proxyID;

  friend bool operator==(const V3AccountFormCommand&, const V3AccountFormCommand&) = default;
};

kit::json::Value toJson(const V3AccountFormCommand& command);
V3AccountFormCommand fromJson(const kit::json::Value& value, kit::json::Tag<V3AccountFormCommand>);

struct V3AccountDraftRecovery {
  V3AccountFormCommand command;
  std::optional<config::V3SecretReference> passwordReference;
  kit::Instant updatedAt;

  // Built now.
  static V3AccountDraftRecovery make(V3AccountFormCommand command,
                                     std::optional<config::V3SecretReference> passwordReference,
                                     kit::Instant now);
};

kit::json::Value toJson(const V3AccountDraftRecovery& recovery);
V3AccountDraftRecovery fromJson(const kit::json::Value& value, kit::json::Tag<V3AccountDraftRecovery>);

// Seconds since 2001 as the shortest JSON number that reads back to the same double.
kit::json::Value since2001Number(kit::Instant instant);
kit::Instant instantFromSince2001Number(const kit::json::Value& value);

}  // namespace orv::platform
