#pragma once

#include <string_view>

#include "kit/Error.h"

namespace orv::foundation {

// Why a facts read through an account's page failed.
enum class AccountPlatformReadFailure {
  timeout,
  cancelled,
  sessionChanged,
  identityMismatch,
  unavailable,
};

// "timeout", "cancelled", "session_changed", "identity_mismatch", "unavailable".
std::string_view reasonCode(AccountPlatformReadFailure failure);

// The error a read port throws; code() is the failure's reason code.
class AccountPlatformReadError : public kit::Error {
 public:
  explicit AccountPlatformReadError(AccountPlatformReadFailure failure);
  AccountPlatformReadFailure failure() const noexcept { return failure_; }

 private:
  AccountPlatformReadFailure failure_;
};

}  // namespace orv::foundation
