#pragma once

// The scenario that the center's submission crash driver runs and its kill tests check: user U's center
// freezes a cycle of period 3301 for accounts A (two commands) and B (one command) and submits it
// through a fake page that logs every request. Identifiers derive from fixed texts.

#include <string>

#include "distribution/DistributionStableIdentity.h"
#include "distribution/LedgerProjectionTasks.h"
#include "foundation/UuidIdentifier.h"

namespace orv::test::submission_crash {

namespace SI = distribution::DistributionStableIdentity;

inline foundation::UserID user() { return foundation::UserID(SI::uuid("submission-crash/user")); }
inline foundation::AccountID account(char name) {
  return foundation::AccountID(SI::uuid("submission-crash/account/" + std::string(1, name)));
}
inline distribution::DistributionCycleID cycle() {
  return distribution::DistributionCycleID(SI::uuid("submission-crash/cycle"));
}
inline constexpr const char* kPeriod = "3301";

// Points of the driver's own: the cycle is frozen and not yet handed over; the page was called (the
// send gate allowed the send); the page's boundary callback returned; the page logged the order and
// has not answered. The center's own points are "precheck_abandoned", "submission_recorded",
// "submission_report_written" and, in the driver's "distribute" run, "submit_time_wait" (the cycle is
// frozen and the distribution begins to wait for the submit time).
inline constexpr const char* kCycleFrozen = "cycle_frozen";
inline constexpr const char* kPreflightAllowed = "preflight_allowed";
inline constexpr const char* kBoundaryCrossed = "boundary_crossed";
inline constexpr const char* kPlatformSent = "platform_sent";
inline constexpr const char* kSubmitTimeWait = "submit_time_wait";

}  // namespace orv::test::submission_crash
