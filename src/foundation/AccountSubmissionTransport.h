#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/AccountActionIdentity.h"
#include "foundation/AccountSubmissionCommand.h"
#include "foundation/UuidIdentifier.h"

namespace orv::foundation {

// The records that pass between the strict write adapter and its lifecycle port and transport. They
// live in memory only: none has a JSON form.

// The lifecycle's permission to submit one action. It checks nothing itself: whether it may be used
// is decided by the transport request and the adapter. A revision of 0 means bound to none.
struct AccountSubmissionLifecycleToken {
  AccountActionIdentity identity;
  std::optional<ActionID> originalAttemptID;  // the attempt this one repeats; absent for a first attempt
  std::uint64_t lifecycleRevision = 0;
  std::uint64_t proxyBindingRevision = 0;

  friend bool operator==(const AccountSubmissionLifecycleToken&,
                         const AccountSubmissionLifecycleToken&) = default;
};

// One submission as the transport receives it: a command together with the token that lets it be
// sent. It exists only when the token is bound exactly to the command.
class AccountPlatformSubmissionTransportRequest {
 public:
  // No value unless the pair is exactly bound (see isExactlyBound).
  static std::optional<AccountPlatformSubmissionTransportRequest> make(
      AccountSubmissionCommand command, AccountSubmissionLifecycleToken authorization);

  const AccountSubmissionCommand& command() const noexcept { return command_; }
  const AccountSubmissionLifecycleToken& authorization() const noexcept { return authorization_; }

  // The token names the command's whole action identity and the same original attempt (both absent or
  // both the same), and both of its revisions are above 0.
  bool isExactlyBound() const noexcept { return isExactlyBound(command_, authorization_); }
  static bool isExactlyBound(const AccountSubmissionCommand& command,
                             const AccountSubmissionLifecycleToken& authorization) noexcept;

  friend bool operator==(const AccountPlatformSubmissionTransportRequest&,
                         const AccountPlatformSubmissionTransportRequest&) = default;

 private:
  AccountPlatformSubmissionTransportRequest(AccountSubmissionCommand command,
                                            AccountSubmissionLifecycleToken authorization)
      : command_(std::move(command)), authorization_(std::move(authorization)) {}

  AccountSubmissionCommand command_;
  AccountSubmissionLifecycleToken authorization_;
};

// The platform's answer to one submission, untouched: the HTTP status and the body's bytes.
struct AccountPlatformRawResponse {
  std::int64_t statusCode = 0;
  std::string body;

  friend bool operator==(const AccountPlatformRawResponse&, const AccountPlatformRawResponse&) = default;
};

}  // namespace orv::foundation
