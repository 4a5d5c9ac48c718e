#pragma once

#include <string_view>

#include "distribution/AccountDistributionSnapshot.h"
#include "foundation/AccountActionIdentity.h"
#include "kit/Error.h"

namespace orv::distribution {

// Why a manual-assistance pause could not be lifted.
enum class ManualAssistanceClearFailure {
  noActivePause,
  snapshotIdentityMismatch,
  completionIdentityMismatch,
  actionMismatch,
  periodMismatch,
  boundaryPeriodMismatch,
};

// "noActivePause", "snapshotIdentityMismatch", …
std::string_view toString(ManualAssistanceClearFailure failure) noexcept;

// The refusal to lift a pause; code() is the case's name, with no message.
class ManualAssistanceClearError : public kit::Error {
 public:
  explicit ManualAssistanceClearError(ManualAssistanceClearFailure failure);
  ManualAssistanceClearFailure failure() const noexcept { return failure_; }

  friend bool operator==(const ManualAssistanceClearError& a, const ManualAssistanceClearError& b) {
    return a.failure_ == b.failure_;
  }

 private:
  ManualAssistanceClearFailure failure_;
};

// Whether a lifted pause counts for the boundary's period or only from the next one.
enum class ManualAssistanceFreezeEffect { clearedBeforeFreeze, clearedAfterFreeze };

// A lifted pause: the snapshot without it, and when it takes effect.
struct ManualAssistanceClearance {
  AccountDistributionSnapshot snapshot;
  ManualAssistanceFreezeEffect freezeEffect = ManualAssistanceFreezeEffect::clearedBeforeFreeze;

  friend bool operator==(const ManualAssistanceClearance&, const ManualAssistanceClearance&) = default;
};

// The rule by which a pause is lifted once the person's decision about its attempt is complete.
namespace ManualAssistanceService {

// The snapshot without its pause (revisions and `updatedAt` unchanged: the caller sets them), or
// ManualAssistanceClearError for the first mismatch: no pause; the pause of another session; the
// completing action of another session, another action or another period; a boundary of another
// period. Pure.
ManualAssistanceClearance complete(const AccountDistributionSnapshot& snapshot,
                                   const foundation::AccountActionIdentity& completionIdentity,
                                   const DistributionFreezeBoundary& boundary);

}  // namespace ManualAssistanceService

}  // namespace orv::distribution
