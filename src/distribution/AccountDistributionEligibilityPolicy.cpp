#include "distribution/AccountDistributionEligibilityPolicy.h"

#include "foundation/AccountFactsValidator.h"

namespace orv::distribution::AccountDistributionEligibilityPolicy {

AccountParticipationDecision decide(const AccountDistributionSnapshot& snapshot,
                                    const DistributionFreezeBoundary& boundary, kit::Instant now) {
  if (snapshot.connection != AccountConnectionState::online) return AccountParticipationDecision::excludedLoggedOut();
  if (snapshot.userParticipation != UserParticipationState::enabled) {
    return AccountParticipationDecision::excludedByUser();
  }
  if (snapshot.manualAssistance) return AccountParticipationDecision::excludedForManualAssistance();
  if (boundary.state == DistributionFreezeState::frozen) return AccountParticipationDecision::eligibleFromNextPeriod();
  if (!snapshot.executionFacts) return AccountParticipationDecision::missingExecutionFacts(boundary.targetPeriod);
  const auto failure = foundation::AccountFactsValidator::validateExecutionLease(
      *snapshot.executionFacts, snapshot.identity, boundary.targetPeriod, snapshot.executionRequest,
      snapshot.platformFactsContract, now);
  if (failure) return AccountParticipationDecision::missingExecutionFacts(boundary.targetPeriod);
  return AccountParticipationDecision::eligibleCurrentPeriod(boundary.targetPeriod);
}

}  // namespace orv::distribution::AccountDistributionEligibilityPolicy
