#include "assistant/ExecutionRecord.h"

#include "assistant/ExecutionLifecycle.h"
#include "kit/InstantJson.h"

namespace orv::assistant {

namespace {

using kit::json::Since2001;

std::optional<Since2001> since2001(const std::optional<kit::Instant>& instant) {
  if (!instant) return std::nullopt;
  return Since2001{*instant};
}

std::optional<kit::Instant> instantOf(const std::optional<Since2001>& value) {
  if (!value) return std::nullopt;
  return value->instant;
}

}  // namespace

bool ExecutionRecord::requiresManualTakeover() const noexcept {
  return accountPaused && !deleted && status != ExecutionStatus::verified;
}

bool ExecutionRecord::blocksDuplicateSubmission() const noexcept {
  if (sent()) return true;
  return status != ExecutionStatus::blockedBeforeSend && status != ExecutionStatus::failed &&
         status != ExecutionStatus::manualDeleted;
}

bool ExecutionRecord::blocksNewAccountSubmission() const noexcept {
  if (deleted || status == ExecutionStatus::verified || status == ExecutionStatus::manualDeleted) return false;
  return accountPaused || sendEvidence != SendEvidence::definitelyNotSent;
}

std::vector<std::string> ExecutionRecord::normalizedManualRetryLabels() const {
  return ExecutionLifecycle::normalizeLabels(manualRetryLabels.value_or(std::vector<std::string>{}));
}

kit::json::Value toJson(const ExecutionRecord& r) {
  return kit::json::ObjectWriter()
      .field("idempotencyKey", r.idempotencyKey)
      .field("authorityBatchID", r.authorityBatchID)
      .field("plan", foundation::toJson(r.plan))
      .field("status", foundation::toJson(r.status))
      .field("sendEvidence", toJson(r.sendEvidence))
      .field("accountPaused", r.accountPaused)
      .field("recoveryKind", r.recoveryKind ? std::optional(foundation::toJson(*r.recoveryKind)) : std::nullopt)
      .field("uncertainSend", r.uncertainSend)
      .field("autoRecoverable", r.autoRecoverable)
      .field("autoRetrySend", r.autoRetrySend)
      .field("oddNos", r.oddNos)
      .field("submittedAt", since2001(r.submittedAt))
      .field("responsePeriod", r.responsePeriod)
      .field("message", r.message)
      .field("error", r.error)
      .field("verificationError", r.verificationError)
      .field("verificationAttempts", r.verificationAttempts)
      .field("itemMatches", r.itemMatches)
      .field("verificationProof", r.verificationProof)
      .field("deleted", r.deleted)
      .field("deletedAt", since2001(r.deletedAt))
      .field("takeoverDismissedAt", since2001(r.takeoverDismissedAt))
      .field("takeoverDismissalMethod", r.takeoverDismissalMethod)
      .field("postBetOdds", r.postBetOdds)
      .field("platformRecords", r.platformRecords)
      .field("manualRetryLabels", r.manualRetryLabels)
      .take();
}

ExecutionRecord fromJson(const kit::json::Value& value, kit::json::Tag<ExecutionRecord>) {
  const kit::json::ObjectReader reader(value);
  return ExecutionRecord{
      .idempotencyKey = reader.required<std::string>("idempotencyKey"),
      .authorityBatchID = reader.required<std::string>("authorityBatchID"),
      .plan = reader.required<foundation::BetPlan>("plan"),
      .status = reader.required<ExecutionStatus>("status"),
      .sendEvidence = reader.required<SendEvidence>("sendEvidence"),
      .accountPaused = reader.required<bool>("accountPaused"),
      .recoveryKind = reader.optional<RecoveryKind>("recoveryKind"),
      .uncertainSend = reader.required<bool>("uncertainSend"),
      .autoRecoverable = reader.required<bool>("autoRecoverable"),
      .autoRetrySend = reader.required<bool>("autoRetrySend"),
      .oddNos = reader.required<std::vector<std::string>>("oddNos"),
      .submittedAt = instantOf(reader.optional<Since2001>("submittedAt")),
      .responsePeriod = reader.required<std::string>("responsePeriod"),
      .message = reader.required<std::string>("message"),
      .error = reader.required<std::string>("error"),
      .verificationError = reader.required<std::string>("verificationError"),
      .verificationAttempts = reader.required<std::int64_t>("verificationAttempts"),
      .itemMatches = reader.required<std::vector<ExecutionItemMatch>>("itemMatches"),
      .verificationProof = reader.optional<PersistedUnsettledVerificationProof>("verificationProof"),
      .deleted = reader.required<bool>("deleted"),
      .deletedAt = instantOf(reader.optional<Since2001>("deletedAt")),
      .takeoverDismissedAt = instantOf(reader.optional<Since2001>("takeoverDismissedAt")),
      .takeoverDismissalMethod = reader.optional<std::string>("takeoverDismissalMethod"),
      .postBetOdds = reader.optional<PostBetOddsEvaluation>("postBetOdds"),
      .platformRecords = reader.optional<std::vector<UnsettledRecord>>("platformRecords"),
      .manualRetryLabels = reader.optional<std::vector<std::string>>("manualRetryLabels"),
  };
}

}  // namespace orv::assistant
