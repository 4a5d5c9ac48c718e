#pragma once

// The pieces of the account facts hub that need no hub: the account tag of its log lines, the facts
// contract it checks facts against, its log, the read port that binds one session to the caller's
// reader, and the retry schedule of its supervisors.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/AccountPlatformFacts.h"
#include "foundation/AccountPlatformFactsContract.h"
#include "foundation/AccountPlatformReadPort.h"
#include "foundation/AccountSessionIdentity.h"
#include "kit/Asio.h"

namespace orv::executor {

// Reads an account's full platform facts from its page; may run on any thread.
using V3AccountFactsReader = std::function<asio::awaitable<foundation::AccountPlatformFacts>()>;

// The last six characters of the account's UUID in upper case.
std::string v3FactsAccountTag(const foundation::AccountID& accountID);

// "orvane20" and "orvane_disk", each expecting every play of the strategy play catalog.
foundation::AccountPlatformFactsContract v3FactsContract();

// Writes "[v3-facts] " + message + "\n" to standard error in one write, whatever the log level, and
// hands "facts " + message to the process-wide sink when one is set. Any thread.
void v3FactsLog(std::string_view message);
// Replaces the process-wide sink (the runtime assembly sets it once per installation).
void setV3FactsLogSink(std::function<void(std::string)> sink);

// A read port for one session: a request of another session fails with identityMismatch without
// calling the reader; the reader's error passes through; cancel does nothing.
std::shared_ptr<foundation::AccountPlatformReadPort> v3SessionAccountReadPort(foundation::AccountSessionIdentity identity,
                                                                              V3AccountFactsReader reader);

// How long one make-up round waits for its read.
inline constexpr std::chrono::seconds kV3FactsRetryReadTimeout{45};
// min(60, 10 × 2^min(max(n, 1) − 1, 6)) seconds after the n-th failed round.
std::chrono::seconds v3FactsRetryDelay(std::int64_t afterFailure);
// When set, every round waits exactly this long instead. Unset at start; nothing in the application
// sets it.
void setV3FactsRetryDelayForValidation(std::optional<std::chrono::nanoseconds> delay);
std::optional<std::chrono::nanoseconds> v3FactsRetryDelayForValidation();
// The delay of the round after `afterFailure` failed rounds, honouring the validation setting.
std::chrono::nanoseconds v3FactsRoundDelay(std::int64_t afterFailure);

}  // namespace orv::executor
