#pragma once

// The scenario that the scheduler's crash driver runs and its kill tests check: user U's scheduler
// prepares a three-cell plan of period 3301 over accounts A and B, freezes it and sends each account's
// share through a fake port that logs every send. Identifiers derive from fixed texts.

#include <string>

#include "distribution/DistributionStableIdentity.h"
#include "distribution/LedgerProjectionTasks.h"
#include "foundation/UuidIdentifier.h"

namespace orv::test::scheduler_crash {

namespace SI = distribution::DistributionStableIdentity;

inline foundation::UserID user() { return foundation::UserID(SI::uuid("scheduler-crash/user")); }
inline foundation::AccountID account(char name) {
  return foundation::AccountID(SI::uuid("scheduler-crash/account/" + std::string(1, name)));
}
inline distribution::DistributionCycleID cycle() {
  return distribution::DistributionCycleID(SI::uuid("scheduler-crash/cycle"));
}
inline foundation::ActionID attempt(char name) {
  return foundation::ActionID(SI::uuid("scheduler-crash/attempt/" + std::string(1, name)));
}
// A person's retry of B's attempt, and the new attempt it sends.
inline foundation::ActionID retryDecision() { return foundation::ActionID(SI::uuid("scheduler-crash/retry-decision/B")); }
inline foundation::ActionID retryAttempt() { return foundation::ActionID(SI::uuid("scheduler-crash/retry/B")); }
inline constexpr const char* kPeriod = "3301";
// Reached by the fake port right after it logged a send, before it answers.
inline constexpr const char* kPlatformSent = "platform_sent";

}  // namespace orv::test::scheduler_crash
