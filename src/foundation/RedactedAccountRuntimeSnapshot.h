#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/AccountConfigurationRevision.h"
#include "foundation/AccountInstanceID.h"
#include "kit/Decimal.h"
#include "kit/Instant.h"

namespace orv::foundation {

// The facts an account's page showed, stamped with the account instance and the configuration revision
// under which they were read. Nothing else: no credentials, cookies, page text or request data.
// Built memberwise without checks; its producers and the realtime store check it.
struct RedactedAccountRuntimeSnapshot {
  AccountInstanceID accountInstanceID;
  AccountConfigurationRevision observedConfigurationRevision;
  std::optional<std::string> memberAccount;
  std::optional<std::string> marketType;
  std::optional<kit::Decimal> balance;
  std::optional<std::string> currentPeriod;
  std::optional<kit::Decimal> unsettledAmount;
  std::optional<std::int64_t> closeCountdown;  // seconds until betting closes
  std::optional<std::int64_t> drawCountdown;   // seconds until the draw
  std::optional<kit::Decimal> todayProfit;
  kit::Instant observedAt;

  // The same facts under another configuration revision; `observedAt` and everything else unchanged.
  RedactedAccountRuntimeSnapshot carryingForwardRevision(AccountConfigurationRevision revision) const {
    RedactedAccountRuntimeSnapshot copy = *this;
    copy.observedConfigurationRevision = revision;
    return copy;
  }

  // Decimals compare numerically.
  friend bool operator==(const RedactedAccountRuntimeSnapshot&,
                         const RedactedAccountRuntimeSnapshot&) = default;
};

}  // namespace orv::foundation
