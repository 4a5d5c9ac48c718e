#pragma once

#include "distribution/AccountDistributionSnapshot.h"
#include "kit/Instant.h"

namespace orv::distribution {

// The one rule that decides whether an account takes part in the period being collected.
namespace AccountDistributionEligibilityPolicy {

// In this order: not online → excludedLoggedOut; not enabled → excludedByUser; paused (whatever its
// period) → excludedForManualAssistance; frozen boundary → eligibleFromNextPeriod; no lease, or a
// lease the facts validator refuses at `now` → missingExecutionFacts; else eligibleCurrentPeriod.
// Pure: reads nothing but its arguments.
AccountParticipationDecision decide(const AccountDistributionSnapshot& snapshot,
                                    const DistributionFreezeBoundary& boundary, kit::Instant now);

}  // namespace AccountDistributionEligibilityPolicy

}  // namespace orv::distribution
