#include "foundation/AccountPlatformReadFailure.h"

#include <string>

namespace orv::foundation {

std::string_view reasonCode(AccountPlatformReadFailure failure) {
  switch (failure) {
    case AccountPlatformReadFailure::timeout: return "timeout";
    case AccountPlatformReadFailure::cancelled: return "cancelled";
    case AccountPlatformReadFailure::sessionChanged: return "session_changed";
    case AccountPlatformReadFailure::identityMismatch: return "identity_mismatch";
    case AccountPlatformReadFailure::unavailable: return "unavailable";
  }
  return {};
}

AccountPlatformReadError::AccountPlatformReadError(AccountPlatformReadFailure failure)
    : kit::Error(std::string(reasonCode(failure))), failure_(failure) {}

}  // namespace orv::foundation
