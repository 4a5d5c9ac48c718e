#pragma once

#include <functional>

#include "foundation/AccountSessionIdentity.h"
#include "foundation/Hashing.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"

namespace orv::foundation {

// One submission attempt: within one session, bets for one draw period. Not validated.
struct AccountActionIdentity {
  ActionID actionID;
  AccountSessionIdentity session;
  PeriodID targetPeriod;

  friend bool operator==(const AccountActionIdentity&, const AccountActionIdentity&) = default;
};

// {"actionID", "session", "targetPeriod"}, all required.
kit::json::Value toJson(const AccountActionIdentity& identity);
AccountActionIdentity fromJson(const kit::json::Value& json, kit::json::Tag<AccountActionIdentity>);

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::AccountActionIdentity> {
  std::size_t operator()(const orv::foundation::AccountActionIdentity& identity) const noexcept {
    return orv::foundation::combinedHash(identity.actionID, identity.session, identity.targetPeriod);
  }
};
