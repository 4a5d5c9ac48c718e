#include "assistant/ExecutionTransitionContract.h"

#include <array>
#include <string>
#include <string_view>

#include "foundation/CoreBettingError.h"
#include "kit/Text.h"

namespace orv::assistant {

using foundation::CoreBettingError;

namespace {

using Status = ExecutionStatus;
using Kind = RecoveryKind;

[[noreturn]] void semantic(std::string text) {
  throw CoreBettingError(CoreBettingError::ExecutionRecordSemantic{std::move(text)});
}

[[noreturn]] void invalidTransition() { throw CoreBettingError(CoreBettingError::InvalidExecutionTransition{}); }

[[noreturn]] void conflict() { throw CoreBettingError(CoreBettingError::ExecutionConflict{}); }

bool evidenceNotSent(const ExecutionRecord& r) { return r.sendEvidence == SendEvidence::definitelyNotSent; }

bool uncertainKind(const ExecutionRecord& r) { return ExecutionTransitionContract::isUncertainSendRecovery(r.recoveryKind); }

// Under automatic verification: not held, no task, not auto-recoverable, never resent. What
// markUncertain leaves after an uncertain receipt or a transport failure.
bool underAutomaticVerification(const ExecutionRecord& r) {
  return !r.accountPaused && !r.recoveryKind && !r.autoRecoverable && r.uncertainSend && !r.autoRetrySend;
}

// Held after the checks were exhausted, with an uncertain task, never resent.
bool heldUncertain(const ExecutionRecord& r) {
  return r.accountPaused && uncertainKind(r) && r.autoRecoverable && r.uncertainSend && !r.autoRetrySend;
}

void validateCrossStatusInvariants(const ExecutionRecord& r) {
  if (!evidenceNotSent(r) &&
      (r.status == Status::blockedBeforeSend || r.status == Status::preparing ||
       r.status == Status::loginRecoveryRetryReleased)) {
    semantic(std::string(toString(r.status)) + " 不得带 sent=true");
  }
  if (!r.accountPaused && r.recoveryKind) semantic("未暂停记录不得保留 recovery_kind");
  if (r.autoRecoverable && !r.accountPaused) semantic("auto_recoverable=true 必须同时 account_paused=true");
}

void validateEvidenceAndStatus(const ExecutionRecord& r) {
  switch (r.status) {
    case Status::blockedBeforeSend:
      break;
    case Status::preparing:
      if (!r.accountPaused || r.recoveryKind != Kind::submissionPreparing || !r.autoRecoverable) {
        semantic("preparing 必须是未发送、已暂停且可恢复的 submission_preparing");
      }
      break;
    case Status::submitting:
      if (!evidenceNotSent(r) || r.accountPaused || r.recoveryKind) semantic("submitting 必须是 sent=false、非暂停且无恢复类型");
      break;
    case Status::submittedUnverified:
      if (r.sendEvidence != SendEvidence::sent) invalidTransition();
      break;
    case Status::unknown:
      if (evidenceNotSent(r)) invalidTransition();
      if (!underAutomaticVerification(r) && !heldUncertain(r)) semantic("unknown 必须处于自动核验中或核验耗尽后的黄灯态");
      break;
    case Status::failed:
      if (!evidenceNotSent(r)) {
        // A rejected receipt after the request may have left is stored at once, before any check,
        // in the same unpaused shape as an uncertain `unknown`; held, it takes the exhausted shape.
        // Both forbid resending.
        const bool held = r.accountPaused && uncertainKind(r) && r.uncertainSend && !r.autoRetrySend;
        if (!underAutomaticVerification(r) && !held) {
          semantic("failed+sent=true 必须进入不确定发送且禁止重发的黄灯态");
        }
      } else if (r.uncertainSend || uncertainKind(r)) {
        semantic("failed+sent=false 不得标记为已发送不确定");
      }
      break;
    case Status::verified:
      if (r.sendEvidence != SendEvidence::sent) invalidTransition();
      if (r.accountPaused || r.recoveryKind || r.uncertainSend || r.autoRecoverable || r.autoRetrySend) {
        semantic("verified 必须是非暂停、无恢复任务且禁止重发");
      }
      break;
    case Status::manualRetryPending:
      if (!evidenceNotSent(r) || !r.accountPaused || r.recoveryKind != Kind::manualRetryPending || r.autoRetrySend) {
        semantic("manual_retry_pending 只允许从明确未发送记录进入");
      }
      break;
    case Status::manualRetryReleased:
      if (r.accountPaused || r.recoveryKind || r.autoRecoverable) semantic("manual_retry_released 不得保持暂停或恢复任务");
      break;
    case Status::loginRecoveryRetryReleased:
      if (!evidenceNotSent(r) || !r.accountPaused || r.recoveryKind != Kind::loginRecovery) {
        semantic("login_recovery_retry_released 必须是未发送的登录恢复黄灯态");
      }
      break;
    case Status::manualDeleted:
      if (r.accountPaused || r.recoveryKind) semantic("manual_deleted 不得保持恢复任务");
      break;
  }
}

void validateRecoveryKindInvariants(const ExecutionRecord& r) {
  if (r.recoveryKind) {
    switch (*r.recoveryKind) {
      case Kind::submissionPreparing:
        if ((r.status != Status::preparing && r.status != Status::blockedBeforeSend) || !evidenceNotSent(r) || !r.accountPaused) {
          semantic("submission_preparing 必须是明确未发送的准备态");
        }
        break;
      case Kind::uncertainSend:
        if ((r.status != Status::unknown && r.status != Status::failed && r.status != Status::submittedUnverified) ||
            !r.accountPaused || !r.uncertainSend || r.autoRetrySend) {
          semantic("uncertain_send 必须是禁止重发的不确定黄灯态");
        }
        break;
      case Kind::startupRecovery:
        break;
      case Kind::startupUncertainSend:
        if (!r.accountPaused || !r.uncertainSend || r.autoRetrySend) {
          semantic("startup_uncertain_send 必须是禁止重发的不确定黄灯态");
        }
        break;
      case Kind::loginRecovery:
        if ((r.status != Status::blockedBeforeSend && r.status != Status::submittedUnverified &&
             r.status != Status::loginRecoveryRetryReleased) ||
            !evidenceNotSent(r) || !r.accountPaused) {
          semantic("login_recovery 必须绑定未发送的登录恢复安全状态");
        }
        break;
      case Kind::manualRetryPending:
        if (r.status != Status::manualRetryPending) semantic("人工重试恢复类型与 status 不一致");
        break;
    }
  }
  // The unpaused uncertain shape of `unknown` (and, as decided above, of `failed` with evidence) is
  // the one exemption.
  const bool exempt = (r.status == Status::unknown || (r.status == Status::failed && !evidenceNotSent(r))) &&
                      underAutomaticVerification(r);
  if (r.uncertainSend && !exempt && (!uncertainKind(r) || !r.accountPaused || r.autoRetrySend)) {
    semantic("uncertain_send=true 与恢复类型或暂停状态冲突");
  }
}

void validateRecord(const ExecutionRecord& r) {
  validateCrossStatusInvariants(r);
  validateEvidenceAndStatus(r);
  validateRecoveryKindInvariants(r);
  if (!evidenceNotSent(r) && r.autoRetrySend) invalidTransition();
}

constexpr std::size_t index(Status status) { return static_cast<std::size_t>(status); }

const std::array<std::set<Status>, 11>& transitionTable() {
  static const std::array<std::set<Status>, 11> table = [] {
    std::array<std::set<Status>, 11> t;
    t[index(Status::blockedBeforeSend)] = {Status::blockedBeforeSend,   Status::preparing,
                                           Status::manualRetryPending,  Status::manualRetryReleased,
                                           Status::loginRecoveryRetryReleased, Status::manualDeleted};
    t[index(Status::preparing)] = {Status::preparing, Status::submitting, Status::blockedBeforeSend,
                                   Status::manualDeleted};
    t[index(Status::submitting)] = {Status::submitting, Status::blockedBeforeSend, Status::submittedUnverified,
                                    Status::unknown, Status::failed};
    t[index(Status::submittedUnverified)] = {Status::submittedUnverified, Status::verified, Status::unknown,
                                             Status::manualDeleted};
    t[index(Status::unknown)] = {Status::unknown, Status::submittedUnverified, Status::verified, Status::manualDeleted};
    t[index(Status::failed)] = {Status::failed,   Status::preparing,          Status::submittedUnverified,
                                Status::verified, Status::manualRetryPending, Status::loginRecoveryRetryReleased,
                                Status::manualDeleted};
    t[index(Status::verified)] = {Status::verified};
    t[index(Status::manualRetryPending)] = {Status::manualRetryPending, Status::manualRetryReleased, Status::verified,
                                            Status::manualDeleted};
    t[index(Status::manualRetryReleased)] = {Status::manualRetryReleased, Status::preparing, Status::submitting,
                                             Status::manualDeleted};
    t[index(Status::loginRecoveryRetryReleased)] = {Status::loginRecoveryRetryReleased, Status::preparing,
                                                    Status::submitting, Status::manualDeleted};
    t[index(Status::manualDeleted)] = {Status::manualDeleted};
    return t;
  }();
  return table;
}

}  // namespace

const std::set<ExecutionStatus>& ExecutionTransitionContract::allowedTransitions(ExecutionStatus from) {
  return transitionTable()[index(from)];
}

bool ExecutionTransitionContract::isUncertainSendRecovery(std::optional<RecoveryKind> kind) {
  return kind == Kind::uncertainSend || kind == Kind::startupUncertainSend;
}

void ExecutionTransitionContract::validateInitial(const ExecutionRecord& r) {
  const bool identifiersValid = !r.idempotencyKey.empty() && r.authorityBatchID.starts_with("auth_") &&
                                r.idempotencyKey.starts_with(r.authorityBatchID + "|") &&
                                kit::text::graphemeCount(r.plan.accountInstanceID.rawValue()) > 11;
  if (!identifiersValid) invalidTransition();
  validateRecord(r);
}

void ExecutionTransitionContract::validate(const ExecutionRecord& expected, const ExecutionRecord& next) {
  if (expected.idempotencyKey != next.idempotencyKey || expected.authorityBatchID != next.authorityBatchID ||
      expected.plan != next.plan) {
    conflict();
  }
  if (next.sendEvidence < expected.sendEvidence) {
    throw CoreBettingError(CoreBettingError::InvalidSendEvidenceTransition{});
  }
  if (expected.status == Status::verified && next.status != Status::verified) conflict();
  if (!allowedTransitions(expected.status).contains(next.status)) invalidTransition();
  if (expected.deleted && !next.deleted) invalidTransition();
  validateRecord(next);
}

PersistedExecutionCreation PersistedExecutionCreation::make(ExecutionRecord record, AccountSubmissionLease lease) {
  ExecutionTransitionContract::validateInitial(record);
  if (record.status != Status::preparing || !evidenceNotSent(record) || record.accountInstanceID() != lease.accountInstanceID) {
    conflict();
  }
  return PersistedExecutionCreation(std::move(record), std::move(lease));
}

PersistedExecutionTransition PersistedExecutionTransition::make(ExecutionRecord expected, ExecutionRecord next,
                                                                std::optional<AccountSubmissionLease> lease) {
  ExecutionTransitionContract::validate(expected, next);
  if (lease && lease->accountInstanceID != next.accountInstanceID()) conflict();
  return PersistedExecutionTransition(std::move(expected), std::move(next), std::move(lease));
}

}  // namespace orv::assistant
