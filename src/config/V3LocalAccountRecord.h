#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/V3ConfiguredAccountLifecycle.h"
#include "config/V3LocalAccountSettings.h"
#include "config/V3SecretReference.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::config {

// One betting-platform account of a local user. Fields may be changed in place afterwards; whoever
// does so keeps the rules of make() (the configuration store does).
struct V3LocalAccountRecord {
  foundation::UserID userID;
  foundation::AccountID accountID;
  std::string displayName;         // trimmed, 1 to 80 characters
  std::string platformIdentifier;  // trimmed, 1 to 64 characters ("orvane28" for captured accounts)
  bool userDisabled = false;
  V3ConfiguredAccountLifecycle lifecycle = V3ConfiguredAccountLifecycle::active;
  std::optional<kit::Uuid> proxyID{};  // absent: direct connection
  std::optional<V3SecretReference> platformCredentialReference{};  // of kind platformPassword
  std::uint64_t revision = 1;
  // True once the store took the proxy away (deleted, or reserved for draw history); false once a
  // proxy or a direct connection has been chosen again; absent while neither has happened.
  std::optional<bool> proxyBindingCleared{};
  std::optional<V3LocalAccountSettings> settings{};  // not checked here: the store runs validate()

  // The record with its two names trimmed; throws invalidValue, at the first broken rule, for an
  // empty or over-long name or platform identifier (80 and 64 characters; text that is not UTF-8
  // too), revision 0, a credential reference of the proxy kind, and a lifecycle other than active
  // unless the account is switched off and has no proxy.
  static V3LocalAccountRecord make(V3LocalAccountRecord fields);

  friend bool operator==(const V3LocalAccountRecord&, const V3LocalAccountRecord&) = default;
};

// Every present field; absent optionals are left out. Reading assigns the fields without any check
// beyond their types (the store checks the whole document).
kit::json::Value toJson(const V3LocalAccountRecord& record);
V3LocalAccountRecord fromJson(const kit::json::Value& value, kit::json::Tag<V3LocalAccountRecord>);

}  // namespace orv::config
