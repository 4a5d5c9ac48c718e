#include "distribution/DistributionRecoveryPlanner.h"

#include <map>

namespace orv::distribution {

std::string_view toString(RecoveredSubmissionState state) noexcept {
  switch (state) {
    case RecoveredSubmissionState::definitelyNotSent:
      return "definitelyNotSent";
    case RecoveredSubmissionState::crossedBoundaryWithoutResponse:
      return "crossedBoundaryWithoutResponse";
    case RecoveredSubmissionState::persistedReceipt:
      return "persistedReceipt";
  }
  return "definitelyNotSent";
}

std::optional<RecoveredSubmissionState> recoveredSubmissionState(std::string_view text) noexcept {
  for (const auto state : {RecoveredSubmissionState::definitelyNotSent,
                           RecoveredSubmissionState::crossedBoundaryWithoutResponse,
                           RecoveredSubmissionState::persistedReceipt}) {
    if (toString(state) == text) return state;
  }
  return std::nullopt;
}

DistributionRecoveryError::DistributionRecoveryError(foundation::ActionID actionID)
    : kit::Error("conflictingActionFacts"), actionID_(actionID) {}

namespace DistributionRecoveryPlanner {

DistributionRecoveryPlan plan(const std::vector<RecoveredDistributionFact>& restoring) {
  // Keyed by the lower-case hyphenated UUID text: its order is that of the UUID's bytes.
  std::map<std::string, RecoveredDistributionFact> byAction;
  for (const auto& fact : restoring) {
    const auto [found, inserted] = byAction.try_emplace(fact.actionID.rawValue().lowerString(), fact);
    if (!inserted && !(found->second == fact)) throw DistributionRecoveryError::conflictingActionFacts(fact.actionID);
  }
  std::vector<RecoveredDistributionFact> facts;
  std::unordered_set<foundation::AccountID> accounts;
  for (const auto& [key, fact] : byAction) {
    facts.push_back(fact);
    if (fact.state == RecoveredSubmissionState::crossedBoundaryWithoutResponse) accounts.insert(fact.accountID);
  }
  return DistributionRecoveryPlan(std::move(facts), std::move(accounts));
}

}  // namespace DistributionRecoveryPlanner

}  // namespace orv::distribution
