#pragma once

#include <cstdint>
#include <functional>

#include "foundation/Hashing.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Error.h"
#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::foundation {

// One live web session of an account: whose account, which generation of its sessions and which
// logged-in instance. Results of a replaced session are recognised by inequality and thrown away.
// Aggregate initialisation is the unchecked construction (generation 0 included); `make` checks.
struct AccountSessionIdentity {
  UserID userID;
  AccountID accountID;
  std::uint64_t generation = 0;  // 1 or more in a valid identity
  SessionInstanceID sessionInstanceID;

  // Throws AccountSessionIdentityValidationError (invalidGeneration) for generation 0.
  static AccountSessionIdentity make(UserID userID, AccountID accountID, std::uint64_t generation,
                                     SessionInstanceID sessionInstanceID);

  bool isStructurallyValid() const noexcept { return generation != 0; }

  friend bool operator==(const AccountSessionIdentity&, const AccountSessionIdentity&) = default;
};

// {"userID", "accountID", "generation", "sessionInstanceID"}, all required; reading refuses
// generation 0 once the four members are read.
kit::json::Value toJson(const AccountSessionIdentity& identity);
AccountSessionIdentity fromJson(const kit::json::Value& json, kit::json::Tag<AccountSessionIdentity>);

enum class AccountSessionIdentityValidationFailure { invalidGeneration };

// The checked construction's refusal; code() is "invalidGeneration", with no message.
class AccountSessionIdentityValidationError : public kit::Error {
 public:
  explicit AccountSessionIdentityValidationError(AccountSessionIdentityValidationFailure failure);
  AccountSessionIdentityValidationFailure failure() const noexcept { return failure_; }

 private:
  AccountSessionIdentityValidationFailure failure_;
};

// A login produced a new session identity.
struct AccountLoginSucceededEvent {
  AccountSessionIdentity identity;
  kit::Instant occurredAt;

  friend bool operator==(const AccountLoginSucceededEvent&, const AccountLoginSucceededEvent&) = default;
};

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::AccountSessionIdentity> {
  std::size_t operator()(const orv::foundation::AccountSessionIdentity& identity) const noexcept {
    return orv::foundation::combinedHash(identity.userID, identity.accountID, identity.generation,
                                         identity.sessionInstanceID);
  }
};
