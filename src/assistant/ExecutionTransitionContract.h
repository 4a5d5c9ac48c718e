#pragma once

// The rules every stored execution record and every stored change of one obey, and the only values
// in which a new record or a compare-and-swap is handed to the store: both run the rules when they
// are made, so an illegal record or change cannot be expressed.
//
// Unwired: nothing in the program calls it yet; it is built and tested by itself.

#include <cstdint>
#include <optional>
#include <set>

#include "assistant/ExecutionRecord.h"
#include "foundation/AccountInstanceID.h"
#include "kit/Instant.h"
#include "kit/Uuid.h"

namespace orv::assistant {

struct ExecutionTransitionContract {
  // Throw CoreBettingError: invalidExecutionTransition, invalidSendEvidenceTransition,
  // executionConflict or executionRecordSemantic with the broken rule in the user's words.
  static void validateInitial(const ExecutionRecord& record);
  static void validate(const ExecutionRecord& expected, const ExecutionRecord& next);

  // The statuses a stored record in `from` may change to (itself included).
  static const std::set<ExecutionStatus>& allowedTransitions(ExecutionStatus from);
  // uncertainSend and startupUncertainSend.
  static bool isUncertainSendRecovery(std::optional<RecoveryKind> kind);
};

// The hold on an account's submissions that a caller presents while it creates or moves the
// account's records. Granting, renewing and expiring leases is the store's part.
struct AccountSubmissionLease {
  foundation::AccountInstanceID accountInstanceID;
  kit::Uuid ownerID;
  std::uint64_t generation = 0;
  kit::Instant expiresAt;

  friend bool operator==(const AccountSubmissionLease&, const AccountSubmissionLease&) = default;
};

// A new record for the store: legal, in `preparing`, definitely not sent, under the account's lease.
class PersistedExecutionCreation {
 public:
  // Throws the contract's errors, or executionConflict for another status or evidence or a lease of
  // another account.
  static PersistedExecutionCreation make(ExecutionRecord record, AccountSubmissionLease submissionLease);

  const ExecutionRecord& record() const noexcept { return record_; }
  const AccountSubmissionLease& submissionLease() const noexcept { return submissionLease_; }

 private:
  PersistedExecutionCreation(ExecutionRecord record, AccountSubmissionLease lease)
      : record_(std::move(record)), submissionLease_(std::move(lease)) {}

  ExecutionRecord record_;
  AccountSubmissionLease submissionLease_;
};

// A compare-and-swap for the store: `next` replaces the stored record only while it still equals
// `expected`.
class PersistedExecutionTransition {
 public:
  // Throws the contract's errors, or executionConflict for a lease of another account.
  static PersistedExecutionTransition make(ExecutionRecord expected, ExecutionRecord next,
                                           std::optional<AccountSubmissionLease> submissionLease = std::nullopt);

  const ExecutionRecord& expected() const noexcept { return expected_; }
  const ExecutionRecord& next() const noexcept { return next_; }
  const std::optional<AccountSubmissionLease>& submissionLease() const noexcept { return submissionLease_; }
  // A change into `preparing` or `submitting` needs a live lease of the account.
  bool requiresActiveSubmissionLease() const noexcept {
    return next_.status == ExecutionStatus::preparing || next_.status == ExecutionStatus::submitting;
  }

 private:
  PersistedExecutionTransition(ExecutionRecord expected, ExecutionRecord next,
                               std::optional<AccountSubmissionLease> lease)
      : expected_(std::move(expected)), next_(std::move(next)), submissionLease_(std::move(lease)) {}

  ExecutionRecord expected_;
  ExecutionRecord next_;
  std::optional<AccountSubmissionLease> submissionLease_;
};

}  // namespace orv::assistant
