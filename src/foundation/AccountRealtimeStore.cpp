#include "foundation/AccountRealtimeStore.h"

#include <cmath>

namespace orv::foundation {

namespace {

using StoreError = AccountRealtimeStoreError;

// Whether `route` belongs to an older session or configuration than `active`.
bool isOlder(const AccountFeatureRoute& route, const AccountFeatureRoute& active) {
  return route.browserGeneration < active.browserGeneration ||
         route.configurationRevision < active.configurationRevision;
}

double checkedMaximumAge(double maximumAge) {
  if (!std::isfinite(maximumAge) || maximumAge <= 0) throw StoreError(StoreError::InvalidMaximumAge{});
  return maximumAge;
}

}  // namespace

void AccountRealtimeSequenceKind::throwZero() { throw StoreError(StoreError::InvalidSequence{0}); }

AccountRealtimeObservation AccountRealtimeObservation::make(AccountFeatureRoute route,
                                                            AccountRealtimeSequence sequence,
                                                            RedactedAccountRuntimeSnapshot snapshot) {
  if (snapshot.accountInstanceID != route.accountInstanceID ||
      snapshot.observedConfigurationRevision != route.configurationRevision) {
    throw StoreError(StoreError::SnapshotRouteMismatch{});
  }
  if (!std::isfinite(snapshot.observedAt.secondsSince1970)) throw StoreError(StoreError::InvalidObservedAt{});
  return AccountRealtimeObservation(std::move(route), sequence, std::move(snapshot));
}

AccountRealtimeStore::AccountRealtimeStore(asio::any_io_executor executor, const kit::Clock& clock)
    : AccountRealtimeStore(std::move(executor), kDefaultMaximumAge, kDefaultMaximumFutureSkew, clock) {}

AccountRealtimeStore::AccountRealtimeStore(asio::any_io_executor executor, double maximumAge,
                                           double maximumFutureSkew, const kit::Clock& clock)
    : Actor(std::move(executor)),
      maximumAge_(checkedMaximumAge(maximumAge)),
      maximumFutureSkew_(maximumFutureSkew),
      clock_(clock) {
  if (!std::isfinite(maximumFutureSkew) || maximumFutureSkew < 0)
    throw StoreError(StoreError::InvalidFutureSkew{});
}

asio::awaitable<void> AccountRealtimeStore::carryForwardRevision(AccountInstanceID accountInstanceID,
                                                                 AccountFeatureRoute route) {
  return onStrand(doCarryForwardRevision(std::move(accountInstanceID), std::move(route)));
}

asio::awaitable<void> AccountRealtimeStore::activate(AccountFeatureRoute route) {
  return onStrand(doActivate(std::move(route)));
}

asio::awaitable<RedactedAccountRuntimeSnapshot> AccountRealtimeStore::ingest(
    AccountRealtimeObservation observation) {
  // A hop onto the strand needs a default-constructible result; doIngest never returns an empty one.
  co_return *co_await onStrand(doIngest(std::move(observation)));
}

asio::awaitable<std::optional<RedactedAccountRuntimeSnapshot>> AccountRealtimeStore::snapshot(
    AccountFeatureRoute route) {
  return onStrand(doSnapshot(std::move(route)));
}

asio::awaitable<std::vector<RedactedAccountRuntimeSnapshot>> AccountRealtimeStore::snapshots() {
  return onStrand(doSnapshots());
}

asio::awaitable<std::size_t> AccountRealtimeStore::activeRouteCount() {
  return onStrand(doActiveRouteCount());
}

asio::awaitable<void> AccountRealtimeStore::invalidate(AccountInstanceID accountInstanceID,
                                                       std::optional<AccountFeatureRoute> expectedRoute) {
  return onStrand(doInvalidate(std::move(accountInstanceID), std::move(expectedRoute)));
}

asio::awaitable<void> AccountRealtimeStore::doCarryForwardRevision(AccountInstanceID accountInstanceID,
                                                                   AccountFeatureRoute route) {
  if (route.accountInstanceID != accountInstanceID) co_return;
  const auto found = entries_.find(accountInstanceID);
  if (found == entries_.end()) co_return;
  Entry& entry = found->second;
  if (entry.route == route || entry.route.browserGeneration != route.browserGeneration) co_return;
  if (route.configurationRevision < entry.route.configurationRevision) co_return;
  if (entry.snapshot) entry.snapshot = entry.snapshot->carryingForwardRevision(route.configurationRevision);
  entry.route = std::move(route);
}

asio::awaitable<void> AccountRealtimeStore::doActivate(AccountFeatureRoute route) {
  const auto found = entries_.find(route.accountInstanceID);
  if (found != entries_.end()) {
    if (found->second.route == route || isOlder(route, found->second.route)) co_return;
    found->second = Entry{std::move(route), std::nullopt, std::nullopt};
    co_return;
  }
  AccountInstanceID key = route.accountInstanceID;
  entries_.emplace(std::move(key), Entry{std::move(route), std::nullopt, std::nullopt});
}

asio::awaitable<std::optional<RedactedAccountRuntimeSnapshot>> AccountRealtimeStore::doIngest(
    AccountRealtimeObservation observation) {
  const auto found = entries_.find(observation.route().accountInstanceID);
  if (found == entries_.end() || found->second.route != observation.route()) {
    throw StoreError(StoreError::RouteNotActive{observation.route()});
  }
  Entry& entry = found->second;
  if (entry.sequence && observation.sequence() <= *entry.sequence) {
    throw StoreError(StoreError::SequenceRejected{*entry.sequence, observation.sequence()});
  }
  const double now = clock_.now().secondsSince1970;
  if (!std::isfinite(now)) throw StoreError(StoreError::InvalidClock{});
  const double age = now - observation.snapshot().observedAt.secondsSince1970;
  if (age > maximumAge_) throw StoreError(StoreError::ObservationExpired{});
  if (age < -maximumFutureSkew_) throw StoreError(StoreError::ObservationFromFuture{});
  entry.sequence = observation.sequence();
  entry.snapshot = observation.snapshot();
  co_return observation.snapshot();
}

asio::awaitable<std::optional<RedactedAccountRuntimeSnapshot>> AccountRealtimeStore::doSnapshot(
    AccountFeatureRoute route) {
  const auto found = entries_.find(route.accountInstanceID);
  if (found == entries_.end() || found->second.route != route) co_return std::nullopt;
  co_return found->second.snapshot;
}

asio::awaitable<std::vector<RedactedAccountRuntimeSnapshot>> AccountRealtimeStore::doSnapshots() {
  std::vector<RedactedAccountRuntimeSnapshot> all;
  all.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) {
    if (entry.snapshot) all.push_back(*entry.snapshot);
  }
  co_return all;
}

asio::awaitable<std::size_t> AccountRealtimeStore::doActiveRouteCount() { co_return entries_.size(); }

asio::awaitable<void> AccountRealtimeStore::doInvalidate(AccountInstanceID accountInstanceID,
                                                         std::optional<AccountFeatureRoute> expectedRoute) {
  const auto found = entries_.find(accountInstanceID);
  if (found == entries_.end()) co_return;
  if (expectedRoute && *expectedRoute != found->second.route) co_return;
  entries_.erase(found);
}

}  // namespace orv::foundation
