#pragma once

// Rules that read execution records: whether an account takes part in distribution while one of its
// executions waits for a person, and whether a finished batch's records may be archived.
//
// Unwired: nothing in the program calls it yet; it is built and tested by itself.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/ExecutionRecord.h"
#include "assistant/ExecutionVocabulary.h"
#include "foundation/AccountConfiguration.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/RawValueEnum.h"
#include "kit/Error.h"

namespace orv::assistant {

// Whether an account is kept out of distribution, why, and from which period.
struct DistributionParticipation {
  bool disabled = false;
  std::optional<foundation::DistributionDisabledSource> source;
  std::string disabledPeriod;  // empty when none was given

  friend bool operator==(const DistributionParticipation&, const DistributionParticipation&) = default;
};

struct TakeoverDistributionPolicy {
  // Disables an enabled account from the period of its first execution (in list order) that waits for
  // a person; enables an account disabled by a takeover again only when no such execution is left and
  // `trustedExecutionSnapshot` says the list is complete and current. Anything else stays as it is.
  static DistributionParticipation reconcile(const foundation::AccountInstanceID& accountInstanceID,
                                             const DistributionParticipation& current,
                                             const std::vector<ExecutionRecord>& executions,
                                             bool trustedExecutionSnapshot);
};

// A summary of one stored execution record of a batch about to be archived.
struct ExecutionArchiveCandidate {
  std::string idempotencyKey;
  foundation::AccountInstanceID accountInstanceID;
  std::string period;
  ExecutionStatus status = ExecutionStatus::preparing;
  SendEvidence sendEvidence = SendEvidence::definitelyNotSent;
  bool requiresManualTakeover = false;
  std::int64_t revision = 0;  // the store's revision when the candidate was read

  friend bool operator==(const ExecutionArchiveCandidate&, const ExecutionArchiveCandidate&) = default;
};

// Why a batch may not be archived; the raw value is the stable code.
enum class ExecutionArchiveRejectionCode {
  batchNotClosed,
  currentOrFuturePeriod,
  mixedPeriod,
  expectedSetMismatch,
  unsafeExecutionState,
  revisionDrift,
  invalidIdentity,  // not raised by the gate; for callers
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::ExecutionArchiveRejectionCode> {
  using E = assistant::ExecutionArchiveRejectionCode;
  static constexpr RawValueTable<E, 7> table{{{{E::batchNotClosed, "batch_not_closed"},
                                               {E::currentOrFuturePeriod, "current_or_future_period"},
                                               {E::mixedPeriod, "mixed_period"},
                                               {E::expectedSetMismatch, "expected_set_mismatch"},
                                               {E::unsafeExecutionState, "unsafe_execution_state"},
                                               {E::revisionDrift, "revision_drift"},
                                               {E::invalidIdentity, "invalid_identity"}}},
                                             "ExecutionArchiveRejection"};
};
}  // namespace orv::foundation

namespace orv::assistant {

// The refusal of the archive gate; its code() is the raw value, and it has no message of its own.
class ExecutionArchiveRejection : public kit::Error {
 public:
  explicit ExecutionArchiveRejection(ExecutionArchiveRejectionCode rejection);
  ExecutionArchiveRejectionCode rejection() const noexcept { return rejection_; }

  friend bool operator==(const ExecutionArchiveRejection& a, const ExecutionArchiveRejection& b) {
    return a.rejection_ == b.rejection_;
  }

 private:
  ExecutionArchiveRejectionCode rejection_;
};

struct ExecutionArchiveEligibility {
  // Returns when the whole batch may be archived; throws the first ExecutionArchiveRejection that
  // applies otherwise.
  static void validate(const std::vector<ExecutionArchiveCandidate>& candidates,
                       const std::set<foundation::AccountInstanceID>& expectedAccounts,
                       const std::map<std::string, std::int64_t>& expectedRevisions, std::string_view period,
                       std::string_view currentAuthorityTargetPeriod, bool batchClosed);

  // Whether period `a` comes strictly before `b`: both ASCII-digit period numbers, compared by value.
  static bool numericIsBefore(std::string_view a, std::string_view b);
};

}  // namespace orv::assistant
