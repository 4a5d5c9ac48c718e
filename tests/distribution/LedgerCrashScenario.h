#pragma once

// The scenario that the ledger's crash driver runs and its kill tests check: a new ledger freezes
// period "1001" (12 commands, 3 accounts), then account A's intent crosses the send boundary.
// Every identifier derives from a fixed text, so the test knows them without asking the child.

#include <array>
#include <string>

#include "LedgerTestSupport.h"

namespace orv::test::ledger::crash {

namespace SI = distribution::DistributionStableIdentity;

inline foundation::UserID user() { return foundation::UserID(SI::uuid("crash/user")); }
inline distribution::FrozenDistributionCycleContext context() { return sampleContext("crash", "1001"); }
inline foundation::AccountSessionIdentity account(char name) {
  const std::string n(1, name);
  return {user(), foundation::AccountID(SI::uuid("crash/account/" + n)), 1,
          foundation::SessionInstanceID(SI::uuid("crash/session/" + n))};
}
inline std::vector<distribution::FrozenDistributionCommand> commands(char name) {
  const auto session = account(name);
  std::vector<distribution::FrozenDistributionCommand> out;
  for (int i = 1; i <= 4; ++i) {
    out.push_back(sampleCommand(context(), session.accountID, session.generation, session.sessionInstanceID,
                                std::string(1, name) + std::to_string(i)));
  }
  return out;
}
inline foundation::ActionID attempt() { return foundation::ActionID(SI::uuid("crash/attempt/A")); }

// The send path of the outcomes scenario (the driver's fifth argument names the platform log): A is
// answered with every receipt, B times out and is retried (the retry answered with every receipt),
// C's page fails before anything is sent. Then the clock passes period 1001.
inline foundation::ActionID attemptOf(char name) {
  return foundation::ActionID(SI::uuid("crash/attempt/" + std::string(1, name)));
}
inline foundation::ActionID retryAttempt() { return foundation::ActionID(SI::uuid("crash/retry/B")); }
inline foundation::ActionID retryDecision() { return foundation::ActionID(SI::uuid("crash/retry-decision/B")); }
// Reached by the driver right after the fake platform port logged a send.
inline constexpr std::string_view platformSent = "platform_sent";

}  // namespace orv::test::ledger::crash
