#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/UuidIdentifier.h"
#include "kit/Actor.h"
#include "kit/Error.h"
#include "kit/Uuid.h"

namespace orv::distribution {

// Why a read-wiring operation failed.
enum class AccountPlatformReadWiringFailure {
  userScopeMismatch,
  sessionSuperseded,
  snapshotRejected,
  sessionUnavailable,
  refreshRejected,
  startupHasActiveSession,
  schedulerScopeMismatch,
  schedulerNotCollecting,
  schedulerPeriodMismatch,
};
// "user_scope_mismatch", "session_superseded", "snapshot_rejected", "session_unavailable",
// "refresh_rejected", "startup_has_active_session", "scheduler_scope_mismatch",
// "scheduler_not_collecting", "scheduler_period_mismatch".
std::string_view toString(AccountPlatformReadWiringFailure failure) noexcept;
std::optional<AccountPlatformReadWiringFailure> parseAccountPlatformReadWiringFailure(std::string_view text) noexcept;

// The read wiring's error (also the scheduler authority's refusals); code() is the stored word, with
// no message.
class AccountPlatformReadWiringError : public kit::Error {
 public:
  explicit AccountPlatformReadWiringError(AccountPlatformReadWiringFailure failure);
  AccountPlatformReadWiringFailure failure() const noexcept { return failure_; }

 private:
  AccountPlatformReadWiringFailure failure_;
};

// What a read-wiring event records.
enum class AccountPlatformReadWiringEventCode {
  sessionBound,
  initialReadStarted,
  initialReadCompleted,
  executionReadCompleted,
  sessionInvalidated,
  startupRestored,
  operationRejected,
};
// "session_bound", "initial_read_started", "initial_read_completed", "execution_read_completed",
// "session_invalidated", "startup_restored", "operation_rejected".
std::string_view toString(AccountPlatformReadWiringEventCode code) noexcept;
std::optional<AccountPlatformReadWiringEventCode> parseAccountPlatformReadWiringEventCode(
    std::string_view text) noexcept;

// One step of the read wiring.
struct AccountPlatformReadWiringEvent {
  AccountPlatformReadWiringEventCode code = AccountPlatformReadWiringEventCode::sessionBound;
  foundation::UserID userID;
  std::optional<foundation::AccountID> accountID;
  std::optional<std::uint64_t> generation;
  std::optional<foundation::SessionInstanceID> sessionInstanceID;
  std::optional<kit::Uuid> authorizationAttemptID;
  std::optional<std::string> reasonCode;  // at most 64 user-perceived characters

  // Keeps the first 64 user-perceived characters of the reason.
  static AccountPlatformReadWiringEvent make(AccountPlatformReadWiringEventCode code, foundation::UserID userID,
                                             std::optional<foundation::AccountID> accountID,
                                             std::optional<std::uint64_t> generation,
                                             std::optional<foundation::SessionInstanceID> sessionInstanceID,
                                             std::optional<kit::Uuid> authorizationAttemptID,
                                             std::optional<std::string_view> reasonCode);

  friend bool operator==(const AccountPlatformReadWiringEvent&, const AccountPlatformReadWiringEvent&) = default;
};

// Anything that takes the read wiring's events.
class AccountPlatformReadWiringEventRecording {
 public:
  virtual ~AccountPlatformReadWiringEventRecording() = default;
  // Never fails.
  virtual asio::awaitable<void> record(AccountPlatformReadWiringEvent event) = 0;
};

// Drops every event: the recorder to pass when nobody reads the wiring's events.
class DiscardingAccountPlatformReadWiringEventRecorder final : public kit::Actor,
                                                                public AccountPlatformReadWiringEventRecording {
 public:
  using Actor::Actor;
  asio::awaitable<void> record(AccountPlatformReadWiringEvent event) override;
};

}  // namespace orv::distribution
