#pragma once

#include <cstdint>
#include <string>

#include "distribution/DistributionLedgerModels.h"
#include "foundation/UuidIdentifier.h"

// The two task values that the ledger hands to the unified distribution scheduler, by which it holds
// an account for a person's decision and releases it once a manual action resolved the hold.
namespace orv::distribution {

// An account held for a person's decision: its newest active incident.
struct LedgerUnresolvedAssistanceProjectionTask {
  LedgerUnresolvedAssistanceProjectionTask(foundation::ActionID attemptID, foundation::AccountID accountID,
                                           DistributionCycleID cycleID, foundation::PeriodID targetPeriod,
                                           std::uint64_t sessionGeneration, foundation::SessionInstanceID sessionInstanceID,
                                           std::string_view reasonCode);

  foundation::ActionID attemptID;
  foundation::AccountID accountID;
  DistributionCycleID cycleID;
  foundation::PeriodID targetPeriod;
  std::uint64_t sessionGeneration = 0;
  foundation::SessionInstanceID sessionInstanceID;
  std::string reasonCode;  // at most its first 64 characters

  friend bool operator==(const LedgerUnresolvedAssistanceProjectionTask&,
                         const LedgerUnresolvedAssistanceProjectionTask&) = default;
};

// A hold that a manual action (or the expiry of a cycle) resolved.
struct LedgerManualProjectionTask {
  foundation::ActionID ledgerActionID;
  foundation::ActionID originalAttemptID;
  foundation::AccountID accountID;
  DistributionCycleID cycleID;
  foundation::PeriodID targetPeriod;
  std::uint64_t sessionGeneration = 0;
  foundation::SessionInstanceID sessionInstanceID;

  friend bool operator==(const LedgerManualProjectionTask&, const LedgerManualProjectionTask&) = default;
};

}  // namespace orv::distribution
