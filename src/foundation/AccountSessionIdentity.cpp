#include "foundation/AccountSessionIdentity.h"

namespace orv::foundation {

AccountSessionIdentity AccountSessionIdentity::make(UserID userID, AccountID accountID, std::uint64_t generation,
                                                    SessionInstanceID sessionInstanceID) {
  if (generation == 0) {
    throw AccountSessionIdentityValidationError(AccountSessionIdentityValidationFailure::invalidGeneration);
  }
  return AccountSessionIdentity{userID, accountID, generation, sessionInstanceID};
}

AccountSessionIdentityValidationError::AccountSessionIdentityValidationError(
    AccountSessionIdentityValidationFailure failure)
    : kit::Error("invalidGeneration"), failure_(failure) {}

}  // namespace orv::foundation
