#include "foundation/AccountFactsValidationFailure.h"

#include <string>

namespace orv::foundation {

namespace {

using enum AccountFactsValidationFailure;

constexpr AccountFactsValidationFailure kAll[] = {
    invalidPlatformContract, invalidExecutionRequirements, emptyMemberAccount,  emptyCreditType,
    invalidFinancialValue,   missingProduct,               unexpectedProduct,   productIdentifierMismatch,
    missingTotalPeriodLimit, duplicatePlay,                missingPlay,         unexpectedPlay,
    invalidIdentity,         identityMismatch,             periodMismatch,      requestMismatch,
    requestKindMismatch,     requestNotSucceeded,          requestTimelineMismatch, observedBeforeRequest,
    observedInFuture,        expiredBeforeCompletion,      leaseExpiryMismatch, leaseExpired,
};

}  // namespace

std::string_view toString(AccountFactsValidationFailure failure) {
  switch (failure) {
    case invalidPlatformContract: return "invalid_platform_contract";
    case invalidExecutionRequirements: return "invalid_execution_requirements";
    case emptyMemberAccount: return "empty_member_account";
    case emptyCreditType: return "empty_credit_type";
    case invalidFinancialValue: return "invalid_financial_value";
    case missingProduct: return "missing_product";
    case unexpectedProduct: return "unexpected_product";
    case productIdentifierMismatch: return "product_identifier_mismatch";
    case missingTotalPeriodLimit: return "missing_total_period_limit";
    case duplicatePlay: return "duplicate_play";
    case missingPlay: return "missing_play";
    case unexpectedPlay: return "unexpected_play";
    case invalidIdentity: return "invalid_identity";
    case identityMismatch: return "identity_mismatch";
    case periodMismatch: return "period_mismatch";
    case requestMismatch: return "request_mismatch";
    case requestKindMismatch: return "request_kind_mismatch";
    case requestNotSucceeded: return "request_not_succeeded";
    case requestTimelineMismatch: return "request_timeline_mismatch";
    case observedBeforeRequest: return "observed_before_request";
    case observedInFuture: return "observed_in_future";
    case expiredBeforeCompletion: return "expired_before_completion";
    case leaseExpiryMismatch: return "lease_expiry_mismatch";
    case leaseExpired: return "lease_expired";
  }
  return {};
}

std::optional<AccountFactsValidationFailure> parseAccountFactsValidationFailure(std::string_view text) {
  for (const AccountFactsValidationFailure failure : kAll) {
    if (toString(failure) == text) return failure;
  }
  return std::nullopt;
}

AccountFactsValidationError::AccountFactsValidationError(AccountFactsValidationFailure failure)
    : kit::Error(std::string(toString(failure))), failure_(failure) {}

}  // namespace orv::foundation
