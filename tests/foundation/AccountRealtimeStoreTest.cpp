#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <limits>
#include <vector>

#include "AccountFixtures.h"
#include "VocabularyFixtures.h"
#include "foundation/AccountRealtimeStore.h"
#include "kit/AsyncTestSupport.h"
#include "kit/VirtualClock.h"

namespace orv::foundation {
namespace {

using fixtures::instance;
using fixtures::route;
using fixtures::thrown;
using StoreError = AccountRealtimeStoreError;

constexpr kit::Instant kT = fixtures::kT0;

class AccountRealtimeStoreTest : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  kit::VirtualClock clock{io, kT};
  AccountRealtimeStore store{io.get_executor(), clock};

  // Runs one operation of the store to its end on the test's thread; rethrows its failure.
  template <class T>
  T run(asio::awaitable<T> operation) {
    if constexpr (std::is_void_v<T>) {
      finish(test::spawn(io.get_executor(), std::move(operation)));
    } else {
      // co_spawn wants a default-constructible result, which a snapshot is not.
      auto outcome = test::spawn(io.get_executor(), optionally(std::move(operation)));
      finish(outcome);
      return std::move(**outcome->value);
    }
  }

  template <class T>
  static asio::awaitable<std::optional<T>> optionally(asio::awaitable<T> operation) {
    co_return co_await std::move(operation);
  }

  template <class Outcome>
  void finish(const Outcome& outcome) {
    io.restart();
    io.run();
    if (!outcome->done) throw std::logic_error("the store's operation did not finish");
    if (outcome->error) std::rethrow_exception(outcome->error);
  }

  static AccountRealtimeObservation observation(const AccountFeatureRoute& r, std::uint64_t sequence,
                                                kit::Instant at = kT, std::string period = "3300123") {
    return AccountRealtimeObservation::make(
        r, AccountRealtimeSequence::validating(sequence),
        fixtures::runtimeSnapshot(r.accountInstanceID, r.configurationRevision.rawValue(), at, period));
  }

  std::optional<StoreError::Case> ingestFailure(const AccountRealtimeObservation& o) {
    const auto error = thrown<StoreError>([&] { run(store.ingest(o)); });
    return error ? std::optional(error->errorCase()) : std::nullopt;
  }

  std::optional<std::string> period(const AccountFeatureRoute& r) {
    const auto snapshot = run(store.snapshot(r));
    return snapshot ? snapshot->currentPeriod : std::nullopt;
  }
};

TEST_F(AccountRealtimeStoreTest, AcceptsOnlyTheActiveRouteWithIncreasingSequences) {
  const auto active = route(3, 1);
  EXPECT_EQ(ingestFailure(observation(active, 1)), StoreError::Case(StoreError::RouteNotActive{active}));
  run(store.activate(active));
  EXPECT_EQ(ingestFailure(observation(route(3, 2), 1)),
            StoreError::Case(StoreError::RouteNotActive{route(3, 2)}));
  EXPECT_EQ(ingestFailure(observation(route(4, 1), 1)),
            StoreError::Case(StoreError::RouteNotActive{route(4, 1)}));

  EXPECT_EQ(run(store.ingest(observation(active, 7))).currentPeriod, "3300123");
  const auto seven = AccountRealtimeSequence::validating(7);
  for (const std::uint64_t stale : {7u, 6u}) {
    EXPECT_EQ(
        ingestFailure(observation(active, stale, kT, "stale")),
        StoreError::Case(StoreError::SequenceRejected{seven, AccountRealtimeSequence::validating(stale)}));
  }
  EXPECT_FALSE(ingestFailure(observation(active, 8, kT, "3300124")));
  EXPECT_EQ(period(active), "3300124");
  EXPECT_EQ(run(store.snapshots()).size(), 1u);
}

TEST_F(AccountRealtimeStoreTest, AgeAndFutureGatesOnTheClock) {
  const auto active = route(1, 1);
  run(store.activate(active));
  struct Case {
    double offset;  // observedAt minus now, seconds
    std::optional<StoreError::Case> failure;
  };
  const std::vector<Case> cases = {
      {-60.0, std::nullopt},
      {-60.001, StoreError::ObservationExpired{}},
      {5.0, std::nullopt},
      {5.001, StoreError::ObservationFromFuture{}},
  };
  std::uint64_t sequence = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(ingestFailure(observation(active, ++sequence, kT.plus(c.offset))), c.failure) << c.offset;
  }
  // The clock moves on: a reading accepted a minute ago would now be too old.
  clock.advance(std::chrono::seconds(61));
  EXPECT_EQ(ingestFailure(observation(active, ++sequence, kT)),
            StoreError::Case(StoreError::ObservationExpired{}));

  for (const double bad :
       {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    clock.setWallTime(kit::Instant{bad});
    EXPECT_EQ(ingestFailure(observation(active, ++sequence, kT)),
              StoreError::Case(StoreError::InvalidClock{}));
  }
  // The route and sequence checks come before the clock.
  EXPECT_EQ(ingestFailure(observation(active, 1, kT)),
            StoreError::Case(StoreError::SequenceRejected{AccountRealtimeSequence::validating(3),
                                                          AccountRealtimeSequence::validating(1)}));
}

TEST_F(AccountRealtimeStoreTest, ActivationKeepsOrDropsReadingsAndNeverGoesBack) {
  const auto first = route(3, 2);
  run(store.activate(first));
  run(store.ingest(observation(first, 5)));
  run(store.activate(first));
  EXPECT_EQ(period(first), "3300123");  // the same route keeps its readings

  const auto newer = route(3, 3);
  run(store.activate(newer));
  EXPECT_EQ(period(first), std::nullopt);
  EXPECT_EQ(run(store.snapshot(newer)), std::nullopt);
  run(store.ingest(observation(newer, 1, kT, "new")));

  // A late activation from an older browser session or configuration changes nothing.
  for (const auto& older : {route(3, 2), route(2, 3), route(2, 9)}) {
    run(store.activate(older));
    EXPECT_EQ(period(newer), "new");
    EXPECT_EQ(ingestFailure(observation(older, 99)), StoreError::Case(StoreError::RouteNotActive{older}));
  }
  EXPECT_EQ(run(store.activeRouteCount()), 1u);
}

TEST_F(AccountRealtimeStoreTest, CarryForwardMovesToANewerRevisionOfTheSameSession) {
  const auto old = route(3, 1);
  run(store.activate(old));
  run(store.ingest(observation(old, 10, kT.plus(-30))));

  const auto moved = route(4, 1);
  run(store.carryForwardRevision(instance(), moved));
  const auto snapshot = run(store.snapshot(moved));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->observedConfigurationRevision, fixtures::revision(4));
  EXPECT_EQ(snapshot->observedAt, kT.plus(-30));
  EXPECT_EQ(run(store.snapshot(old)), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<StoreError::SequenceRejected>(*ingestFailure(observation(moved, 10))));
  EXPECT_FALSE(ingestFailure(observation(moved, 11)));

  // Changes nothing: another browser generation, another account, or a lower revision.
  run(store.carryForwardRevision(instance(), route(5, 2)));
  run(store.carryForwardRevision(instance("account-000002"), route(5, 1)));
  run(store.carryForwardRevision(instance(), route(3, 1)));
  EXPECT_TRUE(run(store.snapshot(moved)));

  // Without readings the route moves all the same.
  const auto other = route(1, 1, "account-000002");
  run(store.activate(other));
  run(store.carryForwardRevision(other.accountInstanceID, route(2, 1, "account-000002")));
  EXPECT_EQ(ingestFailure(observation(other, 1)), StoreError::Case(StoreError::RouteNotActive{other}));
}

TEST_F(AccountRealtimeStoreTest, InvalidateRemovesOnlyTheExpectedRoute) {
  const auto active = route(1, 1);
  run(store.activate(active));
  run(store.activate(route(1, 1, "account-000002")));
  EXPECT_EQ(run(store.activeRouteCount()), 2u);
  run(store.invalidate(instance(), route(1, 2)));
  EXPECT_EQ(run(store.activeRouteCount()), 2u);
  run(store.invalidate(instance(), active));
  EXPECT_EQ(run(store.activeRouteCount()), 1u);
  run(store.invalidate(instance("account-000002"), std::nullopt));
  EXPECT_EQ(run(store.activeRouteCount()), 0u);
  run(store.invalidate(instance(), std::nullopt));  // nothing left: no effect, no failure
  // After invalidation any route may start over, an older one included.
  run(store.activate(route(1, 1)));
  EXPECT_EQ(run(store.activeRouteCount()), 1u);
}

TEST(AccountRealtimeStoreLimitsTest, ConstructionAndObservationChecks) {
  boost::asio::io_context io;
  kit::VirtualClock clock(io, kT);
  const auto limitFailure = [&](double age, double skew) {
    const auto error = thrown<StoreError>([&] { AccountRealtimeStore(io.get_executor(), age, skew, clock); });
    return error ? std::optional(error->errorCase()) : std::nullopt;
  };
  EXPECT_EQ(limitFailure(0, 5), StoreError::Case(StoreError::InvalidMaximumAge{}));
  EXPECT_EQ(limitFailure(std::numeric_limits<double>::infinity(), 5),
            StoreError::Case(StoreError::InvalidMaximumAge{}));
  EXPECT_EQ(limitFailure(30, -1), StoreError::Case(StoreError::InvalidFutureSkew{}));
  EXPECT_EQ(limitFailure(0, -1), StoreError::Case(StoreError::InvalidMaximumAge{}));
  EXPECT_EQ(limitFailure(30, std::numeric_limits<double>::quiet_NaN()),
            StoreError::Case(StoreError::InvalidFutureSkew{}));
  EXPECT_FALSE(limitFailure(30, 0));
  const AccountRealtimeStore defaults(io.get_executor(), clock);
  EXPECT_EQ(defaults.maximumAge(), 60.0);
  EXPECT_EQ(defaults.maximumFutureSkew(), 5.0);

  EXPECT_FALSE(AccountRealtimeSequence::make(0));
  EXPECT_EQ(thrown<StoreError>([] { AccountRealtimeSequence::validating(0); })->errorCase(),
            StoreError::Case(StoreError::InvalidSequence{0}));
  EXPECT_EQ(fixtures::jsonDecodeFailure<AccountRealtimeSequence>("0"), kit::json::ErrorCode::dataCorrupted);
  EXPECT_EQ(kit::json::decodeText<AccountRealtimeSequence>("4").rawValue(), 4u);

  const auto r = route(2, 1);
  const auto one = AccountRealtimeSequence::validating(1);
  const kit::Instant never{std::numeric_limits<double>::infinity()};
  const auto mismatch = [&](const RedactedAccountRuntimeSnapshot& s) {
    const auto error = thrown<StoreError>([&] { AccountRealtimeObservation::make(r, one, s); });
    return error ? std::optional(error->errorCase()) : std::nullopt;
  };
  // The snapshot must belong to the route; checked before the instant.
  EXPECT_EQ(mismatch(fixtures::runtimeSnapshot(instance("account-000002"), 2, never)),
            StoreError::Case(StoreError::SnapshotRouteMismatch{}));
  EXPECT_EQ(mismatch(fixtures::runtimeSnapshot(instance(), 3, never)),
            StoreError::Case(StoreError::SnapshotRouteMismatch{}));
  EXPECT_EQ(mismatch(fixtures::runtimeSnapshot(instance(), 2, never)),
            StoreError::Case(StoreError::InvalidObservedAt{}));
  EXPECT_FALSE(mismatch(fixtures::runtimeSnapshot(instance(), 2, kT)));
}

}  // namespace
}  // namespace orv::foundation
