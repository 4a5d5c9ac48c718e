#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Orvane28SharedFactsEventLog.h"
#include "foundation/PeriodNumber.h"
#include "foundation/RawValueEnum.h"
#include "foundation/Orvane28SharedFactsStore.h"
#include "kit/Actor.h"
#include "kit/Instant.h"
#include "kit/Uuid.h"

namespace orv::foundation {

// Decides which report of a draw becomes the official draw of its period: the first well-formed
// report from an available account, for a period not won yet, is published into the shared facts
// store; later reports of that period, or of an older one, lose. Every offer, whatever its outcome,
// hands one Orvane28DrawRaceEvent to the optional sink. An actor, re-entrant while it waits on the
// store and the sink: a period is reserved before its publication starts, so a concurrent report of
// the same or an older period loses at once.
//
// Reported periods must be 1 to 18 ASCII digits without a leading zero (blanks around them are
// trimmed) and compare as numbers.
class Orvane28DrawRaceGate : public kit::Actor {
 public:
  enum class OfferOutcome {
    accepted,                    // published as the official draw of its period
    rejectedAccountUnavailable,  // the reporting account is not among the available ones
    rejectedNoAccountAvailable,  // no account is available at all
    rejectedMalformed,           // the period or the result text cannot be used
    rejectedPeriodAlreadyWon,    // the period or a later one is won or being published, or the store declined
    rejectedPersistenceFailure,  // the store failed while saving the result
  };

  Orvane28DrawRaceGate(asio::any_io_executor executor, std::shared_ptr<Orvane28SharedFactsStore> facts,
                       Orvane28DrawRaceEventSink eventSink = {});

  // Replaces the available accounts (duplicates collapse; an empty list leaves none).
  asio::awaitable<void> updateAvailableAccounts(std::vector<kit::Uuid> accountIDs);

  // One report of one draw: the period and the balls as reported ("3,7,0"), the scheduled open time
  // of its slot as the reporter knows it, when it arrived, and from which account. Never fails;
  // returns after the sink has taken the event.
  asio::awaitable<OfferOutcome> offer(std::optional<std::string> period, std::optional<std::string> resultText,
                                      kit::Instant openedAt, kit::Instant receivedAt, kit::Uuid from);

  // The three balls of a result text: three comma-separated pieces, each ASCII digits (blanks around
  // them and leading zeros allowed) with a value from 0 to 9.
  static std::optional<std::vector<std::int64_t>> parseBalls(std::string_view resultText);

  // The event of one offer: the account's suffix, the digits of the period (at most 24), the
  // outcome's word and the latency in whole milliseconds (0 when negative or not a number).
  static Orvane28DrawRaceEvent eventOf(OfferOutcome outcome, const std::optional<std::string>& period,
                                       kit::Instant openedAt, kit::Instant receivedAt, const kit::Uuid& accountID);

 private:
  asio::awaitable<void> doUpdateAvailableAccounts(std::vector<kit::Uuid> accountIDs);
  asio::awaitable<OfferOutcome> doOffer(std::optional<std::string> period, std::optional<std::string> resultText,
                                        kit::Instant openedAt, kit::Instant receivedAt, kit::Uuid from);
  asio::awaitable<OfferOutcome> decide(std::optional<std::string> period, std::optional<std::string> resultText,
                                       kit::Instant openedAt, kit::Instant receivedAt, kit::Uuid from);

  std::shared_ptr<Orvane28SharedFactsStore> facts_;
  Orvane28DrawRaceEventSink eventSink_;
  // Whether a report of `period` comes too late: that period or a newer one is won or being published.
  bool periodReached(const PeriodNumber& period) const;

  // Touched only on the strand.
  std::set<kit::Uuid> availableAccountIDs_;
  // The winning period is the newest of these: the newest accepted, and those being published. A
  // publication that fails or is declined gives only its own reservation back.
  std::optional<PeriodNumber> acceptedPeriod_;
  std::multiset<PeriodNumber> publishing_;
};

template <>
struct RawValues<Orvane28DrawRaceGate::OfferOutcome> {
  using E = Orvane28DrawRaceGate::OfferOutcome;
  static constexpr RawValueTable<E, 6> table{{{{E::accepted, "accepted"},
                                               {E::rejectedAccountUnavailable, "rejectedAccountUnavailable"},
                                               {E::rejectedNoAccountAvailable, "rejectedNoAccountAvailable"},
                                               {E::rejectedMalformed, "rejectedMalformed"},
                                               {E::rejectedPeriodAlreadyWon, "rejectedPeriodAlreadyWon"},
                                               {E::rejectedPersistenceFailure, "rejectedPersistenceFailure"}}},
                                             "Orvane28DrawRaceGate::OfferOutcome"};
};

// The last 6 characters of the account's UUID in upper-case canonical text: how draw races name accounts.
std::string drawAccountSuffix(const kit::Uuid& accountID);

}  // namespace orv::foundation
