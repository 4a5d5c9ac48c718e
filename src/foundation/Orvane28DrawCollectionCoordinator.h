#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Orvane28DrawRaceGate.h"
#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/Instant.h"
#include "kit/Uuid.h"

namespace orv::foundation {

// One source's view of the newest draw. Validated by the race gate, not here.
struct Orvane28DrawSample {
  kit::Uuid accountID;
  std::string period;         // as the source reported it
  std::string resultText;     // "3,7,0"
  kit::Instant scheduledOpenAt;
  kit::Instant receivedAt;

  friend bool operator==(const Orvane28DrawSample&, const Orvane28DrawSample&) = default;
};

// A source of draw samples: a betting account, the keno results service, any reader of draws.
class Orvane28DrawSampleProvider {
 public:
  virtual ~Orvane28DrawSampleProvider() = default;
  // The identifier the gate checks against its available accounts.
  virtual kit::Uuid accountID() const = 0;
  // The newest draw as this source sees it now, or none. May throw (counts as none). Runs
  // concurrently with the other providers and should end early when cancelled.
  virtual asio::awaitable<std::optional<Orvane28DrawSample>> fetchLatestDraw() = 0;
};

// Outcomes of one collection.
struct Orvane28DrawCollectionAccepted {
  std::string period;         // as the accepted sample gave it
  std::string accountSuffix;  // last 6 characters of the winning account's UUID (upper case)
  friend bool operator==(const Orvane28DrawCollectionAccepted&, const Orvane28DrawCollectionAccepted&) = default;
};
struct Orvane28DrawCollectionNoProvider {
  friend bool operator==(const Orvane28DrawCollectionNoProvider&, const Orvane28DrawCollectionNoProvider&) = default;
};
struct Orvane28DrawCollectionNoCompleteSample {  // no sample was accepted (every provider answered, or time ran out)
  friend bool operator==(const Orvane28DrawCollectionNoCompleteSample&,
                         const Orvane28DrawCollectionNoCompleteSample&) = default;
};

using Orvane28DrawCollectionOutcome = std::variant<Orvane28DrawCollectionAccepted, Orvane28DrawCollectionNoProvider,
                                                   Orvane28DrawCollectionNoCompleteSample>;

// Runs one collection at a time: asks every provider for its newest sample at once and offers each
// sample, as it arrives, to the race gate; the first acceptance ends the collection (the remaining
// fetches are cancelled). Callers that ask while a collection runs share its outcome. An actor.
//
// A collection lasts at most `collectionTimeout` on the given clock (kDefaultCollectionTimeout, 30 s:
// a draw result is on the public services within seconds, and a draw comes only every 210 s). When
// the time is up the fetches still running are cancelled and the outcome is given at once,
// noCompleteSample unless a sample was accepted, so that a provider that hangs, even one that ignores
// cancellation, cannot hold the collection and its waiting callers.
class Orvane28DrawCollectionCoordinator : public kit::Actor {
 public:
  static constexpr kit::Clock::Duration kDefaultCollectionTimeout = std::chrono::seconds(30);

  Orvane28DrawCollectionCoordinator(asio::any_io_executor executor, std::shared_ptr<Orvane28DrawRaceGate> raceGate,
                                    kit::Clock& clock, kit::Clock::Duration collectionTimeout = kDefaultCollectionTimeout);
  ~Orvane28DrawCollectionCoordinator() override;

  // noProvider at once for an empty list (the gate is not touched); otherwise joins the running
  // collection or starts one. Never fails.
  asio::awaitable<Orvane28DrawCollectionOutcome> collectOnce(
      std::vector<std::shared_ptr<Orvane28DrawSampleProvider>> providers);
  // Cancels the running collection's fetches and forgets it; its callers still get its outcome, and
  // the next call starts a new collection at once.
  asio::awaitable<void> cancel();

 private:
  struct Collection;

  asio::awaitable<Orvane28DrawCollectionOutcome> doCollectOnce(
      std::vector<std::shared_ptr<Orvane28DrawSampleProvider>> providers);
  asio::awaitable<void> doCancel();

  std::shared_ptr<Orvane28DrawRaceGate> raceGate_;
  kit::Clock& clock_;
  kit::Clock::Duration collectionTimeout_;
  std::shared_ptr<Collection> inFlight_;  // touched only on the strand
};

}  // namespace orv::foundation
