#pragma once

// The store of execution records that the submission workflow writes through. It takes new records
// only as PersistedExecutionCreation and changes only as PersistedExecutionTransition, so that
// everything stored has passed the transition contract. The application supplies it; nothing in
// this library implements it.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assistant/ExecutionRecord.h"
#include "assistant/ExecutionTransitionContract.h"
#include "foundation/AccountInstanceID.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"

namespace orv::assistant {

class ExecutionRecordRepository {
 public:
  virtual ~ExecutionRecordRepository() = default;

  // Stores the new record; returns it as stored.
  virtual asio::awaitable<ExecutionRecord> create(PersistedExecutionCreation creation) = 0;
  // Replaces the stored record only while it still equals `expected`; returns the record as stored.
  // Throws when it no longer does or the store fails (nothing is written then).
  virtual asio::awaitable<ExecutionRecord> compareAndSwap(PersistedExecutionTransition transition) = 0;
  virtual asio::awaitable<std::optional<ExecutionRecord>> record(std::string idempotencyKey) = 0;
  // Every stored record, in the store's own order.
  virtual asio::awaitable<std::vector<ExecutionRecord>> allRecords() = 0;
  // The account's records that keep its submissions paused, leaving out the given keys.
  virtual asio::awaitable<std::vector<ExecutionRecord>> pausedRecords(
      foundation::AccountInstanceID accountInstanceID, std::set<std::string> excludingIdempotencyKeys) = 0;
  // The account's lease for `lifetime` seconds, or nothing while another owner holds it.
  virtual asio::awaitable<std::optional<AccountSubmissionLease>> acquireSubmissionLease(
      foundation::AccountInstanceID accountInstanceID, kit::Uuid ownerID, double lifetime) = 0;
  // The lease renewed, or nothing when it is lost.
  virtual asio::awaitable<std::optional<AccountSubmissionLease>> renewSubmissionLease(AccountSubmissionLease lease,
                                                                                      double lifetime) = 0;
  virtual asio::awaitable<void> releaseSubmissionLease(AccountSubmissionLease lease) = 0;
};

}  // namespace orv::assistant
