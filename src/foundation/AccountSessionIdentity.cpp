#include "foundation/AccountSessionIdentity.h"

namespace orv::foundation {

AccountSessionIdentity AccountSessionIdentity::make(UserID userID, AccountID accountID, std::uint64_t generation,
                                                    SessionInstanceID sessionInstanceID) {
  if (generation == 0) {
    throw AccountSessionIdentityValidationError(AccountSessionIdentityValidationFailure::invalidGeneration);
  }
  return AccountSessionIdentity{userID, accountID, generation, sessionInstanceID};
}

kit::json::Value toJson(const AccountSessionIdentity& identity) {
  return kit::json::ObjectWriter()
      .field("userID", identity.userID)
      .field("accountID", identity.accountID)
      .field("generation", identity.generation)
      .field("sessionInstanceID", identity.sessionInstanceID)
      .take();
}

AccountSessionIdentity fromJson(const kit::json::Value& json, kit::json::Tag<AccountSessionIdentity>) {
  const kit::json::ObjectReader reader(json);
  AccountSessionIdentity identity{reader.required<UserID>("userID"), reader.required<AccountID>("accountID"),
                                  reader.required<std::uint64_t>("generation"),
                                  reader.required<SessionInstanceID>("sessionInstanceID")};
  if (identity.generation == 0) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "generation",
                           "Account session generation must be greater than zero");
  }
  return identity;
}

AccountSessionIdentityValidationError::AccountSessionIdentityValidationError(
    AccountSessionIdentityValidationFailure failure)
    : kit::Error("invalidGeneration"), failure_(failure) {}

}  // namespace orv::foundation
