#pragma once

// The inputs and results of the steps that move an execution record: the frozen request a record is
// made from, the transport's receipt, the verdict of a check of the platform's open orders, and what
// deleting a held execution produced. In memory only.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/ExecutionRecord.h"
#include "assistant/ExecutionVocabulary.h"
#include "foundation/BetPlan.h"
#include "kit/Instant.h"

namespace orv::assistant {

// One account's plan frozen for submission under an authority batch.
class FrozenSubmissionRequest {
 public:
  // A negative reservation is kept as 0.
  FrozenSubmissionRequest(std::string authorityBatchID, foundation::BetPlan plan, std::string idempotencyKey,
                          std::int64_t batchReservedVirtualAmount = 0)
      : authorityBatchID_(std::move(authorityBatchID)),
        plan_(std::move(plan)),
        idempotencyKey_(std::move(idempotencyKey)),
        batchReservedVirtualAmount_(std::max<std::int64_t>(0, batchReservedVirtualAmount)) {}

  const std::string& authorityBatchID() const noexcept { return authorityBatchID_; }
  const foundation::BetPlan& plan() const noexcept { return plan_; }
  const std::string& idempotencyKey() const noexcept { return idempotencyKey_; }
  std::int64_t batchReservedVirtualAmount() const noexcept { return batchReservedVirtualAmount_; }

  friend bool operator==(const FrozenSubmissionRequest&, const FrozenSubmissionRequest&) = default;

 private:
  std::string authorityBatchID_;
  foundation::BetPlan plan_;
  std::string idempotencyKey_;
  std::int64_t batchReservedVirtualAmount_;
};

// What the transport reported for one submission.
enum class SubmissionReceiptDisposition {
  accepted,           // the platform answered that the order was accepted
  rejected,           // the platform refused the order
  blockedBeforeSend,  // stopped before the request was sent
  unknown,            // no usable answer
};

struct SubmissionReceipt {
  SubmissionReceiptDisposition disposition = SubmissionReceiptDisposition::unknown;
  SendEvidence sendEvidence = SendEvidence::unknown;
  std::vector<std::string> oddNos;
  std::optional<kit::Instant> submittedAt;
  std::string responsePeriod;
  std::string message;
  std::string error;  // may be empty

  friend bool operator==(const SubmissionReceipt&, const SubmissionReceipt&) = default;
};

// The verdict of one check of the platform's open orders.
struct VerificationOutcome {
  struct Verified {
    std::vector<std::string> oddNos;
    std::vector<ExecutionItemMatch> itemMatches;
    friend bool operator==(const Verified&, const Verified&) = default;
  };
  struct Pending {
    std::string reason;
    std::vector<ExecutionItemMatch> itemMatches;
    friend bool operator==(const Pending&, const Pending&) = default;
  };

  static VerificationOutcome verified(std::vector<std::string> oddNos, std::vector<ExecutionItemMatch> itemMatches) {
    return VerificationOutcome{Verified{std::move(oddNos), std::move(itemMatches)}};
  }
  static VerificationOutcome pending(std::string reason, std::vector<ExecutionItemMatch> itemMatches) {
    return VerificationOutcome{Pending{std::move(reason), std::move(itemMatches)}};
  }

  std::variant<Verified, Pending> value;

  friend bool operator==(const VerificationOutcome&, const VerificationOutcome&) = default;
};

// What deleting or dismissing a held execution produced.
struct ManualDeleteOutcome {
  enum class Kind {
    softDeletedPreservingSentAudit,  // may have reached the platform: kept as the audit of a possible order
    physicallyRemoved,               // definitely not sent: flagged deleted, the store may remove it
  };

  static ManualDeleteOutcome softDeletedPreservingSentAudit(ExecutionRecord record) {
    return ManualDeleteOutcome{Kind::softDeletedPreservingSentAudit, std::move(record)};
  }
  static ManualDeleteOutcome physicallyRemoved(ExecutionRecord record) {
    return ManualDeleteOutcome{Kind::physicallyRemoved, std::move(record)};
  }

  Kind kind;
  ExecutionRecord record;

  friend bool operator==(const ManualDeleteOutcome&, const ManualDeleteOutcome&) = default;
};

}  // namespace orv::assistant
