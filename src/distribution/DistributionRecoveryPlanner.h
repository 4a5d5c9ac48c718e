#pragma once

#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "distribution/DistributionRuntimeSnapshot.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Error.h"

// Restarting distribution after an interruption: how far each submission action got, and the plan that
// restarts stopped with the accounts whose actions need a person.
namespace orv::distribution {

enum class RecoveredSubmissionState { definitelyNotSent, crossedBoundaryWithoutResponse, persistedReceipt };
// "definitelyNotSent", "crossedBoundaryWithoutResponse", "persistedReceipt".
std::string_view toString(RecoveredSubmissionState state) noexcept;
// Exactly one of the three words (case-sensitive); anything else gives no value.
std::optional<RecoveredSubmissionState> recoveredSubmissionState(std::string_view text) noexcept;

struct RecoveredDistributionFact {
  foundation::ActionID actionID;
  foundation::AccountID accountID;
  foundation::PeriodID targetPeriod;
  RecoveredSubmissionState state = RecoveredSubmissionState::definitelyNotSent;

  friend bool operator==(const RecoveredDistributionFact&, const RecoveredDistributionFact&) = default;
};

struct DistributionRecoveryPlan {
  DistributionRecoveryPlan(std::vector<RecoveredDistributionFact> restoredFacts,
                           std::unordered_set<foundation::AccountID> accountsRequiringManualAssistance)
      : restoredFacts(std::move(restoredFacts)),
        accountsRequiringManualAssistance(std::move(accountsRequiringManualAssistance)) {}

  DistributionRuntimeState runtimeState = DistributionRuntimeState::stopped;
  std::vector<RecoveredDistributionFact> restoredFacts;
  std::unordered_set<foundation::AccountID> accountsRequiringManualAssistance;

  friend bool operator==(const DistributionRecoveryPlan&, const DistributionRecoveryPlan&) = default;
};

// Two facts of one action disagree.
class DistributionRecoveryError : public kit::Error {
 public:
  static DistributionRecoveryError conflictingActionFacts(foundation::ActionID actionID) {
    return DistributionRecoveryError(actionID);
  }
  const foundation::ActionID& actionID() const noexcept { return actionID_; }
  friend bool operator==(const DistributionRecoveryError& a, const DistributionRecoveryError& b) noexcept {
    return a.actionID_ == b.actionID_;
  }

 private:
  explicit DistributionRecoveryError(foundation::ActionID actionID);
  foundation::ActionID actionID_;
};

namespace DistributionRecoveryPlanner {

// One fact per action, ordered by action; throws DistributionRecoveryError at the first action whose
// facts differ. Pure.
DistributionRecoveryPlan plan(const std::vector<RecoveredDistributionFact>& restoring);

}  // namespace DistributionRecoveryPlanner

}  // namespace orv::distribution
