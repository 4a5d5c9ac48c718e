#pragma once

#include <optional>

#include "foundation/AccountFactsRequest.h"
#include "foundation/AccountFactsValidationFailure.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/AccountPlatformFactsContract.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/TextIdentifier.h"
#include "kit/Instant.h"

namespace orv::foundation {

// Judges an account's facts before they are shown or relied on. Each judgement returns nothing for
// valid input or the first defect its fixed order of checks meets; none of them throws. Products
// are visited in ascending identifier order, plays in list order.
namespace AccountFactsValidator {

// Are the facts complete and sane against the contract?
std::optional<AccountFactsValidationFailure> validateDisplayFacts(const AccountPlatformFacts& facts,
                                                                  const AccountPlatformFactsContract& contract);

// As above, then: were they observed within the read that fetched them, and still fresh when it
// completed?
std::optional<AccountFactsValidationFailure> validateDisplayFacts(const AccountPlatformFacts& facts,
                                                                  const AccountPlatformFactsContract& contract,
                                                                  kit::Instant requestStartedAt,
                                                                  kit::Instant completedAt,
                                                                  const AccountExecutionFreshnessPolicy& freshness);

// May the lease be used now, by that session, for that period, given the account's current request?
std::optional<AccountFactsValidationFailure> validateExecutionLease(
    const AccountExecutionFactsLease& lease, const AccountSessionIdentity& expectedIdentity,
    const PeriodID& targetPeriod, const std::optional<AccountFactsRequestState>& currentRequest,
    const AccountPlatformFactsContract& platformContract, kit::Instant now);

}  // namespace AccountFactsValidator

}  // namespace orv::foundation
