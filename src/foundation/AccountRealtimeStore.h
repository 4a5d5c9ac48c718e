#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "foundation/AccountFeatureRoute.h"
#include "foundation/CaseError.h"
#include "foundation/PositiveNumber.h"
#include "foundation/RedactedAccountRuntimeSnapshot.h"
#include "kit/Actor.h"
#include "kit/Clock.h"

namespace orv::foundation {

struct AccountRealtimeSequenceKind {
  static constexpr std::string_view kZeroMessage = "invalid raw value 0 of AccountRealtimeSequence";
  // AccountRealtimeStoreError (invalidSequence carrying 0).
  [[noreturn]] static void throwZero();
};

// The sequence number of a realtime reading; above zero, increasing within one page session. JSON: a
// bare unsigned integer; 0 is dataCorrupted.
using AccountRealtimeSequence = PositiveNumber<AccountRealtimeSequenceKind>;

namespace realtime_case {
struct SequenceRejected {
  static constexpr std::string_view kCode = "sequenceRejected";
  AccountRealtimeSequence expectedAfter;  // the last accepted
  AccountRealtimeSequence received;
  friend bool operator==(const SequenceRejected&, const SequenceRejected&) = default;
};
}  // namespace realtime_case

class AccountRealtimeStoreError
    : public CaseError<error_case::Value<"invalidSequence", std::uint64_t>,
                       error_case::Value<"routeNotActive", AccountFeatureRoute>,
                       realtime_case::SequenceRejected, error_case::Plain<"invalidObservedAt">,
                       error_case::Plain<"invalidMaximumAge">, error_case::Plain<"invalidFutureSkew">,
                       error_case::Plain<"invalidClock">, error_case::Plain<"snapshotRouteMismatch">,
                       error_case::Plain<"observationExpired">, error_case::Plain<"observationFromFuture">> {
 public:
  using InvalidSequence = error_case::Value<"invalidSequence", std::uint64_t>;
  using RouteNotActive = error_case::Value<"routeNotActive", AccountFeatureRoute>;  // the observation's route
  using SequenceRejected = realtime_case::SequenceRejected;
  using InvalidObservedAt = error_case::Plain<"invalidObservedAt">;
  using InvalidMaximumAge = error_case::Plain<"invalidMaximumAge">;
  using InvalidFutureSkew = error_case::Plain<"invalidFutureSkew">;
  using InvalidClock = error_case::Plain<"invalidClock">;
  using SnapshotRouteMismatch = error_case::Plain<"snapshotRouteMismatch">;
  using ObservationExpired = error_case::Plain<"observationExpired">;
  using ObservationFromFuture = error_case::Plain<"observationFromFuture">;

  using CaseError::CaseError;
};

// One reading of an account's page: the session that produced it, its sequence and the facts.
class AccountRealtimeObservation {
 public:
  // Throws AccountRealtimeStoreError: snapshotRouteMismatch when the snapshot names another account
  // instance or configuration revision than the route (checked first), invalidObservedAt when its
  // instant is not finite.
  static AccountRealtimeObservation make(AccountFeatureRoute route, AccountRealtimeSequence sequence,
                                         RedactedAccountRuntimeSnapshot snapshot);

  const AccountFeatureRoute& route() const noexcept { return route_; }
  AccountRealtimeSequence sequence() const noexcept { return sequence_; }
  const RedactedAccountRuntimeSnapshot& snapshot() const noexcept { return snapshot_; }

  friend bool operator==(const AccountRealtimeObservation&, const AccountRealtimeObservation&) = default;

 private:
  AccountRealtimeObservation(AccountFeatureRoute route, AccountRealtimeSequence sequence,
                             RedactedAccountRuntimeSnapshot snapshot)
      : route_(std::move(route)), sequence_(sequence), snapshot_(std::move(snapshot)) {}

  AccountFeatureRoute route_;
  AccountRealtimeSequence sequence_;
  RedactedAccountRuntimeSnapshot snapshot_;
};

// For every account instance, the one page session whose readings are accepted and the latest facts
// read from it. A reading is accepted only from the active route, with a sequence above the last one,
// read no longer than `maximumAge` ago and no further than `maximumFutureSkew` ahead of the clock.
//
// Routes only move forward: a route whose browser generation or configuration revision is lower than
// the active route's never replaces it (through `activate` or `carryForwardRevision`), so a late
// message from a replaced session cannot roll the account back to older facts.
class AccountRealtimeStore : public kit::Actor {
 public:
  static constexpr double kDefaultMaximumAge = 60.0;
  static constexpr double kDefaultMaximumFutureSkew = 5.0;

  AccountRealtimeStore(asio::any_io_executor executor, const kit::Clock& clock);
  // Throws AccountRealtimeStoreError: invalidMaximumAge unless the age is finite and above 0, then
  // invalidFutureSkew unless the skew is finite and at least 0.
  AccountRealtimeStore(asio::any_io_executor executor, double maximumAge, double maximumFutureSkew,
                       const kit::Clock& clock);

  double maximumAge() const noexcept { return maximumAge_; }
  double maximumFutureSkew() const noexcept { return maximumFutureSkew_; }

  // Moves the account's entry to the route's configuration revision when it runs in the same browser
  // generation at a revision not above the route's; keeps sequence and facts (re-stamped). Anything
  // else changes nothing.
  asio::awaitable<void> carryForwardRevision(AccountInstanceID accountInstanceID, AccountFeatureRoute route);
  // Makes the route the account's active one, without readings, unless it is already active (readings
  // stay) or older than the active one (nothing changes).
  asio::awaitable<void> activate(AccountFeatureRoute route);
  // The accepted snapshot; throws AccountRealtimeStoreError (routeNotActive, sequenceRejected,
  // invalidClock, observationExpired, observationFromFuture), leaving the store unchanged.
  asio::awaitable<RedactedAccountRuntimeSnapshot> ingest(AccountRealtimeObservation observation);
  // The facts of the route while it is the active one; no age check.
  asio::awaitable<std::optional<RedactedAccountRuntimeSnapshot>> snapshot(AccountFeatureRoute route);
  // Every snapshot held, one per account instance that has one, in no particular order.
  asio::awaitable<std::vector<RedactedAccountRuntimeSnapshot>> snapshots();
  // The number of activated account instances, with or without facts.
  asio::awaitable<std::size_t> activeRouteCount();
  // Removes the account's entry, unless `expectedRoute` is given and is not the active route.
  asio::awaitable<void> invalidate(AccountInstanceID accountInstanceID,
                                   std::optional<AccountFeatureRoute> expectedRoute);

 private:
  struct Entry {
    AccountFeatureRoute route;
    std::optional<AccountRealtimeSequence> sequence;
    std::optional<RedactedAccountRuntimeSnapshot> snapshot;
  };

  asio::awaitable<void> doCarryForwardRevision(AccountInstanceID accountInstanceID,
                                               AccountFeatureRoute route);
  asio::awaitable<void> doActivate(AccountFeatureRoute route);
  asio::awaitable<std::optional<RedactedAccountRuntimeSnapshot>> doIngest(
      AccountRealtimeObservation observation);
  asio::awaitable<std::optional<RedactedAccountRuntimeSnapshot>> doSnapshot(AccountFeatureRoute route);
  asio::awaitable<std::vector<RedactedAccountRuntimeSnapshot>> doSnapshots();
  asio::awaitable<std::size_t> doActiveRouteCount();
  asio::awaitable<void> doInvalidate(AccountInstanceID accountInstanceID,
                                     std::optional<AccountFeatureRoute> expectedRoute);

  const double maximumAge_;
  const double maximumFutureSkew_;
  const kit::Clock& clock_;
  std::unordered_map<AccountInstanceID, Entry> entries_;  // touched on the strand only
};

}  // namespace orv::foundation
