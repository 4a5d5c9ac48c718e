#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/Uuid.h"

namespace orv::foundation {

// States of the start-up period verification.
struct Orvane28StartupVerificationReading {  // that account has claimed the reading and not yet reported
  kit::Uuid accountID;
  friend bool operator==(const Orvane28StartupVerificationReading&, const Orvane28StartupVerificationReading&) = default;
};
struct Orvane28StartupVerificationVerified {  // the reading matched; `period` is the observed one
  std::string period;
  kit::Uuid accountID;
  friend bool operator==(const Orvane28StartupVerificationVerified&,
                         const Orvane28StartupVerificationVerified&) = default;
};
struct Orvane28StartupVerificationMismatch {  // the reading did not match; `predicted` "" when there was none
  std::string predicted;
  std::string observed;
  kit::Uuid accountID;
  friend bool operator==(const Orvane28StartupVerificationMismatch&,
                         const Orvane28StartupVerificationMismatch&) = default;
};
struct Orvane28StartupVerificationWaiting {  // nobody holds the reading and no result exists
  friend bool operator==(const Orvane28StartupVerificationWaiting&, const Orvane28StartupVerificationWaiting&) = default;
};

using Orvane28StartupPeriodVerificationState =
    std::variant<Orvane28StartupVerificationReading, Orvane28StartupVerificationVerified,
                 Orvane28StartupVerificationMismatch, Orvane28StartupVerificationWaiting>;

// Answers to the account that reports.
struct Orvane28StartupVerificationResultMismatch {  // the report ended the verification with a mismatch
  std::string predicted;
  std::string observed;
  friend bool operator==(const Orvane28StartupVerificationResultMismatch&,
                         const Orvane28StartupVerificationResultMismatch&) = default;
};
struct Orvane28StartupVerificationResultNotClaimed {  // the reporter does not hold the reading; nothing changed
  friend bool operator==(const Orvane28StartupVerificationResultNotClaimed&,
                         const Orvane28StartupVerificationResultNotClaimed&) = default;
};
struct Orvane28StartupVerificationResultRetryWithNextAccount {  // released; another account may claim
  friend bool operator==(const Orvane28StartupVerificationResultRetryWithNextAccount&,
                         const Orvane28StartupVerificationResultRetryWithNextAccount&) = default;
};
struct Orvane28StartupVerificationResultVerified {  // the report ended the verification with a match
  friend bool operator==(const Orvane28StartupVerificationResultVerified&,
                         const Orvane28StartupVerificationResultVerified&) = default;
};

using Orvane28StartupPeriodVerificationResult =
    std::variant<Orvane28StartupVerificationResultMismatch, Orvane28StartupVerificationResultNotClaimed,
                 Orvane28StartupVerificationResultRetryWithNextAccount, Orvane28StartupVerificationResultVerified>;

// Coordinates the one confirmation, after start-up, of the predicted current period against the
// period an account reads on the betting platform: one account at a time claims the reading; a
// failed reading releases it for the next account; the first completed reading decides for good;
// after a mismatch period-dependent work is withheld. An actor; it starts no tasks and writes nothing.
//
// A claim lasts at most `claimTimeout` on the given clock (kDefaultClaimTimeout, 60 s: far longer
// than one reading of a page, and well inside one draw cadence). A claim whose account has not
// reported by then is released, as if its reading had failed, so that an account that hangs cannot
// keep the others out; its late report is answered with notClaimed.
class Orvane28StartupPeriodVerificationGate : public kit::Actor {
 public:
  static constexpr kit::Clock::Duration kDefaultClaimTimeout = std::chrono::seconds(60);

  Orvane28StartupPeriodVerificationGate(asio::any_io_executor executor, const kit::Clock& clock,
                                        kit::Clock::Duration claimTimeout = kDefaultClaimTimeout);

  // True when this account now holds the reading (only from the waiting state).
  asio::awaitable<bool> claim(kit::Uuid accountID);
  // retryWithNextAccount when the account held the reading, else notClaimed.
  asio::awaitable<Orvane28StartupPeriodVerificationResult> readingFailed(kit::Uuid accountID);
  // verified when the prediction is present, not empty and equal to the observed text; mismatch
  // otherwise; notClaimed when the account does not hold the reading.
  asio::awaitable<Orvane28StartupPeriodVerificationResult> finish(kit::Uuid accountID, std::string observedPeriod,
                                                                 std::optional<std::string> predictedPeriod);
  // False only after a recorded mismatch.
  asio::awaitable<bool> permitsPeriodDependentWork();
  asio::awaitable<Orvane28StartupPeriodVerificationState> state();

 private:
  asio::awaitable<bool> doClaim(kit::Uuid accountID);
  asio::awaitable<Orvane28StartupPeriodVerificationResult> doReadingFailed(kit::Uuid accountID);
  asio::awaitable<Orvane28StartupPeriodVerificationResult> doFinish(kit::Uuid accountID, std::string observedPeriod,
                                                                   std::optional<std::string> predictedPeriod);
  asio::awaitable<Orvane28StartupPeriodVerificationState> doState();
  // Releases a claim whose time is up. Every operation calls it first.
  void releaseOverdueClaim();
  bool holdsReading(const kit::Uuid& accountID) const;

  const kit::Clock& clock_;
  kit::Clock::Duration claimTimeout_;
  Orvane28StartupPeriodVerificationState state_ = Orvane28StartupVerificationWaiting{};  // on the strand
  kit::Clock::TimePoint claimDeadline_{};
};

}  // namespace orv::foundation
