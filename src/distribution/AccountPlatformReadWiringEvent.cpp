#include "distribution/AccountPlatformReadWiringEvent.h"

#include <array>
#include <utility>

#include "kit/Text.h"

namespace orv::distribution {

std::string_view toString(AccountPlatformReadWiringFailure failure) noexcept {
  switch (failure) {
    case AccountPlatformReadWiringFailure::userScopeMismatch: return "user_scope_mismatch";
    case AccountPlatformReadWiringFailure::sessionSuperseded: return "session_superseded";
    case AccountPlatformReadWiringFailure::snapshotRejected: return "snapshot_rejected";
    case AccountPlatformReadWiringFailure::sessionUnavailable: return "session_unavailable";
    case AccountPlatformReadWiringFailure::refreshRejected: return "refresh_rejected";
    case AccountPlatformReadWiringFailure::startupHasActiveSession: return "startup_has_active_session";
    case AccountPlatformReadWiringFailure::schedulerScopeMismatch: return "scheduler_scope_mismatch";
    case AccountPlatformReadWiringFailure::schedulerNotCollecting: return "scheduler_not_collecting";
    case AccountPlatformReadWiringFailure::schedulerPeriodMismatch: return "scheduler_period_mismatch";
  }
  return "user_scope_mismatch";
}

std::optional<AccountPlatformReadWiringFailure> parseAccountPlatformReadWiringFailure(std::string_view text) noexcept {
  using enum AccountPlatformReadWiringFailure;
  constexpr std::array all{userScopeMismatch,       sessionSuperseded,      snapshotRejected,
                           sessionUnavailable,      refreshRejected,        startupHasActiveSession,
                           schedulerScopeMismatch,  schedulerNotCollecting, schedulerPeriodMismatch};
  for (const auto failure : all) {
    if (toString(failure) == text) return failure;
  }
  return std::nullopt;
}

AccountPlatformReadWiringError::AccountPlatformReadWiringError(AccountPlatformReadWiringFailure failure)
    : kit::Error(std::string(toString(failure))), failure_(failure) {}

std::string_view toString(AccountPlatformReadWiringEventCode code) noexcept {
  switch (code) {
    case AccountPlatformReadWiringEventCode::sessionBound: return "session_bound";
    case AccountPlatformReadWiringEventCode::initialReadStarted: return "initial_read_started";
    case AccountPlatformReadWiringEventCode::initialReadCompleted: return "initial_read_completed";
    case AccountPlatformReadWiringEventCode::executionReadCompleted: return "execution_read_completed";
    case AccountPlatformReadWiringEventCode::sessionInvalidated: return "session_invalidated";
    case AccountPlatformReadWiringEventCode::startupRestored: return "startup_restored";
    case AccountPlatformReadWiringEventCode::operationRejected: return "operation_rejected";
  }
  return "session_bound";
}

std::optional<AccountPlatformReadWiringEventCode> parseAccountPlatformReadWiringEventCode(
    std::string_view text) noexcept {
  using enum AccountPlatformReadWiringEventCode;
  constexpr std::array all{sessionBound,       initialReadStarted, initialReadCompleted, executionReadCompleted,
                           sessionInvalidated, startupRestored,    operationRejected};
  for (const auto code : all) {
    if (toString(code) == text) return code;
  }
  return std::nullopt;
}

AccountPlatformReadWiringEvent AccountPlatformReadWiringEvent::make(
    AccountPlatformReadWiringEventCode code, foundation::UserID userID, std::optional<foundation::AccountID> accountID,
    std::optional<std::uint64_t> generation, std::optional<foundation::SessionInstanceID> sessionInstanceID,
    std::optional<kit::Uuid> authorizationAttemptID, std::optional<std::string_view> reasonCode) {
  std::optional<std::string> reason;
  if (reasonCode) reason = kit::text::graphemePrefix(*reasonCode, 64);
  return AccountPlatformReadWiringEvent{code,       userID, accountID, generation, sessionInstanceID,
                                        authorizationAttemptID, std::move(reason)};
}

asio::awaitable<void> DiscardingAccountPlatformReadWiringEventRecorder::record(AccountPlatformReadWiringEvent) {
  co_return;
}

}  // namespace orv::distribution
