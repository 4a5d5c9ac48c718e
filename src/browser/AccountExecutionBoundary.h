#pragma once

// The two judgements of the execution boundary of a controlled write: whether a boundary message
// comes from the account's own page, and whether a write may be armed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "browser/TrustedWebOrigin.h"
#include "foundation/AccountInstanceID.h"
#include "kit/Asio.h"

namespace orv::browser {

namespace AccountExecutionBoundaryIdentityPolicy {

// True only for a message from the main frame, on the trusted origin (scheme, host and port), naming
// the expected account instance (exact text) and the expected generation; anything absent refuses.
bool accepts(bool isMainFrame, const std::optional<TrustedWebOrigin>& messageOrigin,
             const TrustedWebOrigin& trustedOrigin, const std::optional<std::string>& messageAccountID,
             const foundation::AccountInstanceID& expectedAccountID,
             std::optional<std::uint64_t> messageGeneration, std::uint64_t expectedGeneration);

}  // namespace AccountExecutionBoundaryIdentityPolicy

namespace AccountControlledWriteApprovalGate {

// Awaits `persistArmed`: true once it has returned, false when it threw (the error is dropped, so a
// write whose arming was not kept is never approved).
asio::awaitable<bool> approve(std::function<asio::awaitable<void>()> persistArmed);

}  // namespace AccountControlledWriteApprovalGate

}  // namespace orv::browser
