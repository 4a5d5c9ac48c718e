#pragma once

#include <functional>

#include "foundation/AccountSessionIdentity.h"
#include "foundation/AccountSubmissionCommand.h"
#include "kit/Asio.h"
#include "kit/Instant.h"

namespace orv::foundation {

// Submits commands for one account session. What every implementation keeps:
// - `submit` never throws: every ending, cancellation included, is one of the three result cases,
//   and a DefinitelyNotSent or OutcomeUnknown result carries the command's identity;
// - the boundary callback runs at most once, with the instant of sending, immediately before the
//   command can reach the platform, and the command is sent only if the callback completes without
//   throwing (callers record there, durably, that the command may now have left);
// - DefinitelyNotSent only while the boundary has not been crossed; afterwards Response when the
//   platform answered readably, else OutcomeUnknown.
struct AccountPlatformWritePort {
  // May throw; a throw means the command must not be sent.
  using BoundaryCallback = std::function<asio::awaitable<void>(kit::Instant sentAt)>;

  static constexpr std::string_view kUnavailableReason = "write_port_unavailable";

  // The session the port writes through.
  AccountSessionIdentity identity;
  std::function<asio::awaitable<AccountPlatformWriteResult>(AccountSubmissionCommand,
                                                                   BoundaryCallback)>
      submit;

  // The port for a session without platform access: never calls the boundary callback and answers
  // every command DefinitelyNotSent with "write_port_unavailable".
  static AccountPlatformWritePort disconnected(AccountSessionIdentity identity);
};

}  // namespace orv::foundation
