#pragma once

// The durable account of one execution: one account's bet plan for one period, frozen under an
// authority batch, followed from preparation through sending, the platform's receipt, the check of
// the platform's open orders, a hold for a person (takeover), manual retry and deletion. A plain
// value: ExecutionLifecycle computes every next record, ExecutionTransitionContract decides which may
// be stored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assistant/ExecutionVocabulary.h"
#include "assistant/PostBetOdds.h"
#include "assistant/UnsettledRecords.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/BetPlan.h"
#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::assistant {

struct ExecutionRecord {
  // Fixed when the record is made.
  std::string idempotencyKey;    // one execution per key
  std::string authorityBatchID;  // the authoritative batch the plan belongs to
  foundation::BetPlan plan;      // the account's frozen plan

  ExecutionStatus status = ExecutionStatus::preparing;
  SendEvidence sendEvidence = SendEvidence::definitelyNotSent;  // only ever merged upwards
  // The hold fields: whether and why the execution waits for a person or a recovery step.
  bool accountPaused = false;
  std::optional<RecoveryKind> recoveryKind;
  bool uncertainSend = false;    // sending cannot be proven: automatic resending is forbidden
  bool autoRecoverable = false;  // an automatic recovery step may release the hold
  bool autoRetrySend = false;    // an automatic resend is allowed; no lifecycle step sets it

  std::vector<std::string> oddNos;  // the platform's order numbers, from the receipt or the check
  std::optional<kit::Instant> submittedAt;
  std::string responsePeriod;     // the period the receipt named
  std::string message;            // the receipt's message
  std::string error;              // the failure or uncertainty explanation; empty when none
  std::string verificationError;  // why the check has not verified it, or which checks alone remain
  std::int64_t verificationAttempts = 0;
  std::vector<ExecutionItemMatch> itemMatches;  // per item, of the last check
  std::optional<PersistedUnsettledVerificationProof> verificationProof;
  bool deleted = false;  // deleted outright, definitely not sent: the store may drop it
  std::optional<kit::Instant> deletedAt;
  std::optional<kit::Instant> takeoverDismissedAt;
  std::optional<std::string> takeoverDismissalMethod;
  std::optional<PostBetOddsEvaluation> postBetOdds;
  std::optional<std::vector<UnsettledRecord>> platformRecords;
  std::optional<std::vector<std::string>> manualRetryLabels;  // absent: the retry covers the whole plan

  const foundation::AccountInstanceID& accountInstanceID() const noexcept { return plan.accountInstanceID; }
  bool sent() const noexcept { return sendEvidence == SendEvidence::sent; }
  // The execution waits for a person: paused, not deleted, not verified.
  bool requiresManualTakeover() const noexcept;
  // Another submission under this key is refused.
  bool blocksDuplicateSubmission() const noexcept;
  // No new submission of the account while this record stands.
  bool blocksNewAccountSubmission() const noexcept;
  // A dismissal method is present (an empty one counts).
  bool takeoverDismissed() const noexcept { return takeoverDismissalMethod.has_value(); }
  // ExecutionLifecycle::normalizeLabels of the labels, or of none.
  std::vector<std::string> normalizedManualRetryLabels() const;

  friend bool operator==(const ExecutionRecord&, const ExecutionRecord&) = default;
};

// One key per field, in field order; the optional fields only when present. Reading requires every
// other key non-null (no defaults), reads a missing or null optional key as absent, ignores unknown
// keys and names the key path of a failure. Instants are seconds since 2001-01-01T00:00:00Z.
kit::json::Value toJson(const ExecutionRecord& record);
ExecutionRecord fromJson(const kit::json::Value& value, kit::json::Tag<ExecutionRecord>);

}  // namespace orv::assistant
