#include "assistant/ExecutionLifecycle.h"

#include <algorithm>

#include "foundation/CoreBettingError.h"
#include "kit/Decimal.h"
#include "kit/Text.h"

namespace orv::assistant {

using foundation::CoreBettingError;

namespace {

using Status = ExecutionStatus;

// The five hold fields at once.
void hold(ExecutionRecord& r, bool paused, std::optional<RecoveryKind> kind, bool uncertain, bool autoRecoverable) {
  r.accountPaused = paused;
  r.recoveryKind = kind;
  r.uncertainSend = uncertain;
  r.autoRecoverable = autoRecoverable;
  r.autoRetrySend = false;
}

bool isNotSent(const ExecutionRecord& r) { return r.sendEvidence == SendEvidence::definitelyNotSent; }

bool statusIn(const ExecutionRecord& r, std::initializer_list<Status> statuses) {
  return std::find(statuses.begin(), statuses.end(), r.status) != statuses.end();
}

void requireRetry(bool allowed) {
  if (!allowed) throw CoreBettingError(CoreBettingError::RetryNotAllowed{});
}

void markUncertain(ExecutionRecord& r) {
  hold(r, false, std::nullopt, true, false);
  const std::string base = r.error.empty() ? std::string(ExecutionLifecycle::kUncertainReceiptBase) : r.error;
  r.verificationError = base.find(ExecutionLifecycle::kNoAutomaticResendMarker) != std::string::npos
                            ? base
                            : base + std::string(ExecutionLifecycle::kUncertainSuffix);
}

void clearRecovery(ExecutionRecord& r) {
  hold(r, false, std::nullopt, false, false);
  r.verificationError.clear();
}

void requireHeld(const ExecutionRecord& r) {
  if (!r.accountPaused) {
    throw CoreBettingError(
        CoreBettingError::ExecutionRecordSemantic{std::string(ExecutionLifecycle::kOnlyHeldMayBeDeleted)});
  }
}

// Status and hold fields of a deletion; whether it is outright (definitely not sent).
bool applyDeletion(ExecutionRecord& r, kit::Instant at) {
  r.status = Status::manualDeleted;
  hold(r, false, std::nullopt, false, false);
  if (isNotSent(r)) {
    r.deleted = true;
    r.deletedAt = at;
    return true;
  }
  r.deleted = false;
  return false;
}

bool hasNonBlank(const std::vector<std::string>& texts) {
  return std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return !kit::text::isBlank(t); });
}

}  // namespace

std::string dismissalMethod(AutomaticTakeoverDismissalReason reason) {
  return std::string(toString(reason)) + "_preserve_sent_audit";
}

InterventionLogEvent interventionEvent(AutomaticTakeoverDismissalReason reason) {
  return reason == AutomaticTakeoverDismissalReason::sealPassedPlatformMissing
             ? InterventionLogEvent::autoVoidedAfterSeal
             : InterventionLogEvent::autoReleasedPeriodDrawn;
}

ExecutionRecord ExecutionLifecycle::preparing(const FrozenSubmissionRequest& request) {
  return ExecutionRecord{.idempotencyKey = request.idempotencyKey(),
                         .authorityBatchID = request.authorityBatchID(),
                         .plan = request.plan(),
                         .status = Status::preparing,
                         .sendEvidence = SendEvidence::definitelyNotSent,
                         .accountPaused = true,
                         .recoveryKind = RecoveryKind::submissionPreparing,
                         .uncertainSend = false,
                         .autoRecoverable = true,
                         .autoRetrySend = false,
                         .oddNos = {},
                         .submittedAt = std::nullopt,
                         .responsePeriod = "",
                         .message = "",
                         .error = "",
                         .verificationError = "",
                         .verificationAttempts = 0,
                         .itemMatches = {},
                         .verificationProof = std::nullopt,
                         .deleted = false,
                         .deletedAt = std::nullopt,
                         .takeoverDismissedAt = std::nullopt,
                         .takeoverDismissalMethod = std::nullopt,
                         .postBetOdds = std::nullopt,
                         .platformRecords = std::nullopt,
                         .manualRetryLabels = std::nullopt};
}

ExecutionRecord ExecutionLifecycle::beginSubmission(ExecutionRecord r) {
  r.status = Status::submitting;
  hold(r, false, std::nullopt, false, false);
  r.error.clear();
  r.verificationError.clear();
  return r;
}

ExecutionRecord ExecutionLifecycle::retryPreparing(ExecutionRecord r) {
  requireRetry(isNotSent(r) && statusIn(r, {Status::blockedBeforeSend, Status::failed, Status::manualRetryReleased,
                                          Status::loginRecoveryRetryReleased}));
  r.status = Status::preparing;
  hold(r, true, RecoveryKind::submissionPreparing, false, true);
  r.oddNos.clear();
  r.submittedAt.reset();
  r.responsePeriod.clear();
  r.message.clear();
  r.error.clear();
  r.verificationError.clear();
  r.verificationAttempts = 0;
  r.itemMatches.clear();
  return r;
}

ExecutionRecord ExecutionLifecycle::requestManualRetry(ExecutionRecord r) {
  requireRetry(isNotSent(r) && statusIn(r, {Status::blockedBeforeSend, Status::failed}));
  r.status = Status::manualRetryPending;
  hold(r, true, RecoveryKind::manualRetryPending, r.uncertainSend, false);
  return r;
}

ExecutionRecord ExecutionLifecycle::releaseManualRetry(ExecutionRecord r) {
  requireRetry(isNotSent(r) && r.status == Status::manualRetryPending);
  r.status = Status::manualRetryReleased;
  hold(r, false, std::nullopt, r.uncertainSend, false);
  r.manualRetryLabels.reset();
  return r;
}

ExecutionRecord ExecutionLifecycle::releaseManualRetry(ExecutionRecord r, const std::vector<std::string>& labels) {
  std::vector<std::string> normalized = normalizeLabels(labels);
  requireRetry(!normalized.empty());
  const std::set<std::string> retryable = retryableManualRetryLabels(r);
  requireRetry(std::all_of(normalized.begin(), normalized.end(),
                           [&](const std::string& label) { return retryable.contains(label); }));
  requireRetry(std::any_of(normalized.begin(), normalized.end(), [&](const std::string& label) {
    return std::any_of(r.plan.items.begin(), r.plan.items.end(),
                       [&](const foundation::BetPlanItem& item) { return item.itemKey() == label; });
  }));
  r = releaseManualRetry(std::move(r));
  r.manualRetryLabels = std::move(normalized);
  return r;
}

ExecutionRecord ExecutionLifecycle::releaseLoginRecoveryRetry(ExecutionRecord r) {
  requireRetry(isNotSent(r) && statusIn(r, {Status::blockedBeforeSend, Status::failed}));
  r.status = Status::loginRecoveryRetryReleased;
  hold(r, true, RecoveryKind::loginRecovery, r.uncertainSend, false);
  return r;
}

std::set<std::string> ExecutionLifecycle::retryableManualRetryLabels(const ExecutionRecord& r) {
  std::set<std::string> labels;
  if (r.itemMatches.empty()) {
    for (const auto& item : r.plan.items) labels.insert(item.itemKey());
  } else {
    for (const auto& match : r.itemMatches) {
      if (match.status != ExecutionItemMatchStatus::matched) labels.insert(match.itemKey);
    }
  }
  return labels;
}

foundation::BetPlan ExecutionLifecycle::planLimitedToManualRetryLabels(const foundation::BetPlan& plan,
                                                                       const std::optional<ExecutionRecord>& existing) {
  if (!existing || existing->status != Status::manualRetryReleased || !isNotSent(*existing)) return plan;
  const std::vector<std::string> labels = existing->normalizedManualRetryLabels();
  if (labels.empty()) return plan;
  foundation::BetPlan limited = plan;
  limited.items.clear();
  kit::Decimal realTotal;
  std::int64_t virtualTotal = 0;
  for (const auto& item : plan.items) {
    if (std::find(labels.begin(), labels.end(), item.itemKey()) == labels.end()) continue;
    // Sums beyond what the plan's totals can hold are refused, as the plan builder refuses them.
    const auto real = kit::Decimal::tryAdd(realTotal, item.realAmount());
    if (!real) throw CoreBettingError(CoreBettingError::InvalidRealAmount{plan.account, item.itemKey()});
    if (__builtin_add_overflow(virtualTotal, item.virtualAmount(), &virtualTotal)) {
      throw CoreBettingError(CoreBettingError::VirtualAmountOverflow{plan.account, item.itemKey()});
    }
    realTotal = *real;
    limited.items.push_back(item);
  }
  requireRetry(!limited.items.empty());
  limited.realTotal = realTotal;
  limited.virtualTotal = virtualTotal;
  return limited;
}

std::vector<std::string> ExecutionLifecycle::normalizeLabels(const std::vector<std::string>& labels) {
  std::vector<std::string> kept;
  for (const auto& label : labels) {
    std::string trimmed = kit::text::trim(label);
    if (trimmed.empty() || std::find(kept.begin(), kept.end(), trimmed) != kept.end()) continue;
    kept.push_back(std::move(trimmed));
  }
  return kept;
}

ManualDeleteOutcome ExecutionLifecycle::markManualDeleted(ExecutionRecord r, kit::Instant deletedAt) {
  requireHeld(r);
  if (applyDeletion(r, deletedAt)) return ManualDeleteOutcome::physicallyRemoved(std::move(r));
  r.takeoverDismissedAt = deletedAt;
  r.takeoverDismissalMethod = std::string(kSoftDeleteMethod);
  return ManualDeleteOutcome::softDeletedPreservingSentAudit(std::move(r));
}

ManualDeleteOutcome ExecutionLifecycle::dismissTakeoverAutomatically(ExecutionRecord r,
                                                                     AutomaticTakeoverDismissalReason reason,
                                                                     kit::Instant dismissedAt) {
  requireHeld(r);
  const bool removed = applyDeletion(r, dismissedAt);
  r.takeoverDismissedAt = dismissedAt;
  r.takeoverDismissalMethod = dismissalMethod(reason);
  return removed ? ManualDeleteOutcome::physicallyRemoved(std::move(r))
                 : ManualDeleteOutcome::softDeletedPreservingSentAudit(std::move(r));
}

ExecutionRecord ExecutionLifecycle::recoverAtStartup(ExecutionRecord r) {
  switch (r.status) {
    case Status::preparing:
      r.status = Status::blockedBeforeSend;
      hold(r, true, RecoveryKind::startupRecovery, false, true);
      r.error = std::string(kStartupPreparingError);
      break;
    case Status::submitting:
      r.status = Status::unknown;
      r.sendEvidence = merged(r.sendEvidence, SendEvidence::unknown);
      hold(r, true, RecoveryKind::startupUncertainSend, true, true);
      r.error = std::string(kStartupSubmittingError);
      r.verificationError = std::string(kStartupVerificationNote);
      break;
    case Status::submittedUnverified:
      hold(r, true, RecoveryKind::startupRecovery, r.uncertainSend, true);
      break;
    case Status::failed:
      if (isNotSent(r)) break;
      [[fallthrough]];
    case Status::unknown:
      hold(r, true, RecoveryKind::startupUncertainSend, true, true);
      break;
    default:
      break;
  }
  return r;
}

ExecutionRecord ExecutionLifecycle::apply(const SubmissionReceipt& receipt, ExecutionRecord r) {
  using Disposition = SubmissionReceiptDisposition;
  r.manualRetryLabels.reset();
  const SendEvidence evidence = merged(receipt.sendEvidence, r.sendEvidence);
  r.sendEvidence = evidence;
  r.oddNos = receipt.oddNos;
  r.submittedAt = receipt.submittedAt;
  r.responsePeriod = receipt.responsePeriod;
  r.message = receipt.message;
  r.error = receipt.error;
  // A receipt that leaves the execution `unknown` cannot prove that nothing left: its evidence is at
  // least `unknown`, as after a transport failure, even when the transport claimed otherwise.
  const auto uncertain = [&](Status status) {
    r.status = status;
    if (status == Status::unknown) r.sendEvidence = merged(r.sendEvidence, SendEvidence::unknown);
    markUncertain(r);
  };
  const auto notSentAfterAll = [&] {
    r.status = Status::blockedBeforeSend;
    clearRecovery(r);
  };
  switch (receipt.disposition) {
    case Disposition::accepted:
      if (evidence == SendEvidence::sent && receipt.responsePeriod == r.plan.period && hasNonBlank(receipt.oddNos)) {
        r.status = Status::submittedUnverified;
        hold(r, false, std::nullopt, false, false);
      } else {
        if (receipt.error.empty()) r.error = std::string(kAcceptedWithoutProofError);
        uncertain(Status::unknown);
      }
      break;
    case Disposition::rejected:
      if (evidence == SendEvidence::sent) {
        uncertain(Status::failed);
      } else if (evidence == SendEvidence::unknown) {
        uncertain(Status::unknown);
      } else {
        notSentAfterAll();
      }
      break;
    case Disposition::blockedBeforeSend:
      if (evidence == SendEvidence::definitelyNotSent) {
        notSentAfterAll();
      } else {
        uncertain(Status::unknown);
      }
      break;
    case Disposition::unknown:
      uncertain(Status::unknown);
      break;
  }
  return r;
}

ExecutionRecord ExecutionLifecycle::apply(const VerificationOutcome& verification, std::int64_t attempts,
                                          ExecutionRecord r) {
  r.verificationAttempts = attempts;
  if (const auto* verified = std::get_if<VerificationOutcome::Verified>(&verification.value)) {
    r.status = Status::verified;
    r.sendEvidence = SendEvidence::sent;
    if (!verified->oddNos.empty()) r.oddNos = verified->oddNos;
    r.itemMatches = verified->itemMatches;
    hold(r, false, std::nullopt, false, false);
    r.verificationError.clear();
    r.error.clear();
    return r;
  }
  const auto& pending = std::get<VerificationOutcome::Pending>(verification.value);
  const bool keepsStatus = r.status == Status::unknown || (r.status == Status::failed && r.uncertainSend);
  if (!keepsStatus) r.status = Status::submittedUnverified;
  r.itemMatches = pending.itemMatches;
  r.autoRetrySend = false;
  r.verificationError = pending.reason;
  return r;
}

ExecutionRecord ExecutionLifecycle::pauseAfterVerificationExhausted(ExecutionRecord r) {
  if (r.status == Status::verified || r.deleted) return r;
  r.accountPaused = true;
  if (r.status == Status::unknown || r.uncertainSend) {
    r.recoveryKind = RecoveryKind::uncertainSend;
    r.autoRecoverable = true;
  }
  r.autoRetrySend = false;
  return r;
}

ExecutionRecord ExecutionLifecycle::failedDuringTransport(ExecutionRecord r, std::string error) {
  r.status = Status::unknown;
  r.sendEvidence = merged(r.sendEvidence, SendEvidence::unknown);
  r.error = std::move(error);
  markUncertain(r);
  return r;
}

}  // namespace orv::assistant
