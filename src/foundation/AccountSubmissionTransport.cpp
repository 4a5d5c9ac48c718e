#include "foundation/AccountSubmissionTransport.h"

#include <utility>

namespace orv::foundation {

bool AccountPlatformSubmissionTransportRequest::isExactlyBound(
    const AccountSubmissionCommand& command, const AccountSubmissionLifecycleToken& authorization) noexcept {
  return authorization.identity == command.identity &&
         authorization.originalAttemptID == command.originalAttemptID &&
         authorization.lifecycleRevision > 0 && authorization.proxyBindingRevision > 0;
}

std::optional<AccountPlatformSubmissionTransportRequest> AccountPlatformSubmissionTransportRequest::make(
    AccountSubmissionCommand command, AccountSubmissionLifecycleToken authorization) {
  if (!isExactlyBound(command, authorization)) return std::nullopt;
  return AccountPlatformSubmissionTransportRequest(std::move(command), std::move(authorization));
}

}  // namespace orv::foundation
