#pragma once

#include <optional>
#include <string_view>

#include "kit/Error.h"

namespace orv::foundation {

// The defect that the facts validator found first; its stored word is the reason code that
// rejected reads record.
enum class AccountFactsValidationFailure {
  invalidPlatformContract,
  invalidExecutionRequirements,
  emptyMemberAccount,
  emptyCreditType,
  invalidFinancialValue,
  missingProduct,
  unexpectedProduct,
  productIdentifierMismatch,
  missingTotalPeriodLimit,
  duplicatePlay,
  missingPlay,
  unexpectedPlay,
  invalidIdentity,
  identityMismatch,
  periodMismatch,
  requestMismatch,
  requestKindMismatch,
  requestNotSucceeded,
  requestTimelineMismatch,
  observedBeforeRequest,
  observedInFuture,
  expiredBeforeCompletion,
  leaseExpiryMismatch,
  leaseExpired,
};

// "invalid_platform_contract", "empty_member_account", …
std::string_view toString(AccountFactsValidationFailure failure);
// The failure whose stored word is exactly `text` (case-sensitive).
std::optional<AccountFactsValidationFailure> parseAccountFactsValidationFailure(std::string_view text);

// A facts validation failure thrown by a caller that treats it as an error; code() is the stored word.
class AccountFactsValidationError : public kit::Error {
 public:
  explicit AccountFactsValidationError(AccountFactsValidationFailure failure);
  AccountFactsValidationFailure failure() const noexcept { return failure_; }

 private:
  AccountFactsValidationFailure failure_;
};

}  // namespace orv::foundation
