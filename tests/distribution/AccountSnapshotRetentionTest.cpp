#include "distribution/AccountSnapshotRetention.h"

#include <gtest/gtest.h>

#include <vector>

#include "AccountFactsFixtures.h"

namespace orv::distribution {
namespace {

using namespace facts_fixtures;

std::vector<std::int64_t> bounds(const AccountSnapshotRetentionPolicy& p) {
  return {p.requestIDsPerGeneration(), p.requestIDsAcrossCurrentGenerations(), p.unresolvedDetachedCases(),
          p.resolvedDetachedArchive()};
}

TEST(AccountSnapshotRetentionTest, PolicyClampsInFieldOrder) {
  EXPECT_EQ(bounds(AccountSnapshotRetentionPolicy()), (std::vector<std::int64_t>{1024, 8192, 256, 256}));
  EXPECT_EQ(bounds(AccountSnapshotRetentionPolicy(0, 0, 0, 0)), (std::vector<std::int64_t>{1, 1, 1, 1}));
  EXPECT_EQ(bounds(AccountSnapshotRetentionPolicy(100000, 10, 5000, -3)),
            (std::vector<std::int64_t>{16384, 16384, 4096, 1}));
  EXPECT_EQ(AccountSnapshotRetentionPolicy(1024, 500, 256, 256).requestIDsAcrossCurrentGenerations(), 1024);
}

TEST(AccountSnapshotRetentionTest, LedgerRegistersInUuidOrderAndRefusesKnownIdentifiers) {
  AccountRequestGenerationLedger ledger(session(1));
  EXPECT_TRUE(ledger.canRegister({}, 0));
  ledger.registerRequestIDs({{requestNumber(2), at(1)}, {requestNumber(1), at(2)}});
  EXPECT_EQ(ledger.registrationOrder(), (std::vector{requestNumber(1), requestNumber(2)}));
  ledger.registerRequestIDs({{requestNumber(1), at(50)}});  // keeps its first start time and place
  EXPECT_EQ(ledger.registrationOrder(), (std::vector{requestNumber(1), requestNumber(2)}));

  EXPECT_TRUE(ledger.canRegister({}, 2));
  EXPECT_FALSE(ledger.canRegister({}, 1));
  EXPECT_FALSE(ledger.canRegister({requestNumber(1)}, 100));
  EXPECT_TRUE(ledger.canRegister({requestNumber(3)}, 3));
  EXPECT_FALSE(ledger.canRegister({requestNumber(3)}, 2));

  // Request 1 started at 2 s, not 50 s: a cutoff of 3 s evicts it.
  EXPECT_EQ(ledger.reclaimOldest({requestNumber(2)}, at(3), 0), 1);
  EXPECT_EQ(ledger.registrationOrder(), (std::vector{requestNumber(2)}));
}

TEST(AccountSnapshotRetentionTest, ReclaimWalksRegistrationOrderPastProtectedAndYoungIdentifiers) {
  AccountRequestGenerationLedger ledger(session(1));
  // Registered one by one: 1 (protected, old), 2 (young), 3 (started at the cutoff), 4 and 5 (old).
  const std::vector<std::pair<int, double>> starts = {{1, 0}, {2, 90}, {3, 60}, {4, 10}, {5, 20}};
  for (const auto& [n, t] : starts) ledger.registerRequestIDs({{requestNumber(n), at(t)}});

  EXPECT_EQ(ledger.reclaimOldest({}, at(60), 5), 0);  // a limit at the count changes nothing
  EXPECT_EQ(ledger.reclaimOldest({requestNumber(1)}, at(60), 4), 1);
  EXPECT_EQ(ledger.registrationOrder(), (std::vector{requestNumber(1), requestNumber(2), requestNumber(3),
                                                     requestNumber(5)}));
  // Too few qualify: only 5 goes, and the count stays above the limit.
  EXPECT_EQ(ledger.reclaimOldest({requestNumber(1)}, at(60), 0), 1);
  EXPECT_EQ(ledger.registrationOrder(), (std::vector{requestNumber(1), requestNumber(2), requestNumber(3)}));
  EXPECT_EQ(ledger.count(), 3);
}

DetachedManualAssistanceCase detached(std::uint64_t action, double detachedAt, std::optional<double> resolvedAt = {},
                                      std::uint64_t generation = 1) {
  std::optional<kit::Instant> resolved;
  if (resolvedAt) resolved = at(*resolvedAt);
  return DetachedManualAssistanceCase{pauseOf(session(generation), "1001", at(0), action), at(detachedAt), resolved};
}

TEST(AccountSnapshotRetentionTest, RegistryAdmitsUnresolvedCasesWithinCapacity) {
  DetachedManualAssistanceRegistry registry;
  for (std::uint64_t n = 1; n <= 256; ++n) {
    ASSERT_TRUE(registry.canInsertUnresolved(detached(n, 1), 256));
    registry.insertUnresolved(detached(n, 1));
  }
  EXPECT_FALSE(registry.canInsertUnresolved(detached(257, 1), 256));
  EXPECT_TRUE(registry.canInsertUnresolved(detached(5, 1), 256));   // the identical case again
  EXPECT_FALSE(registry.canInsertUnresolved(detached(5, 2), 256));  // another case under the same action

  ASSERT_TRUE(registry.resolve(session(1), actionNumber(5), period("1001"), at(9), 256));
  EXPECT_FALSE(registry.canInsertUnresolved(detached(5, 1), 1000));  // resolved actions never detach again
  EXPECT_FALSE(registry.insertRecovered(detached(5, 1), 1000, 1000));
  EXPECT_FALSE(registry.insertRecovered(detached(6, 1, 2.0), 1000, 1000));  // known unresolved action

  EXPECT_FALSE(registry.insertRecovered(detached(300, 1), 255, 1000));  // unresolved map full
  EXPECT_TRUE(registry.insertRecovered(detached(300, 1), 256, 1000));
}

TEST(AccountSnapshotRetentionTest, ResolveNeedsTheSameSessionAndPeriod) {
  DetachedManualAssistanceRegistry registry;
  registry.insertUnresolved(detached(1, 1, std::nullopt, 3));
  EXPECT_FALSE(registry.resolve(session(3, 2), actionNumber(1), period("1001"), at(5), 10));
  EXPECT_FALSE(registry.resolve(session(4), actionNumber(1), period("1001"), at(5), 10));
  EXPECT_FALSE(registry.resolve(session(3), actionNumber(1), period("1002"), at(5), 10));
  EXPECT_EQ(registry.unresolved().size(), 1u);

  const auto resolved = registry.resolve(session(3), actionNumber(1), period("1001"), at(5), 10);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->resolvedAt, at(5));
  EXPECT_EQ(resolved->detachedAt, at(1));
  EXPECT_FALSE(registry.resolve(session(3), actionNumber(1), period("1001"), at(6), 10));
  EXPECT_EQ(registry.allCases(), std::vector{*resolved});
}

TEST(AccountSnapshotRetentionTest, ArchiveDropsTheOldestResolutionsFirst) {
  DetachedManualAssistanceRegistry registry;
  ASSERT_TRUE(registry.insertRecovered(detached(1, 1, 10.0), 10, 2));
  ASSERT_TRUE(registry.insertRecovered(detached(2, 1, 5.0), 10, 2));
  ASSERT_TRUE(registry.insertRecovered(detached(3, 1, 7.0), 10, 2));  // the full archive drops case 2
  EXPECT_TRUE(registry.resolvedArchive().contains(actionNumber(1)));
  EXPECT_TRUE(registry.resolvedArchive().contains(actionNumber(3)));
  EXPECT_EQ(registry.resolvedArchive().size(), 2u);

  // Equal resolution and detach times: the smaller action text goes first.
  DetachedManualAssistanceRegistry ties;
  ASSERT_TRUE(ties.insertRecovered(detached(9, 1, 4.0), 10, 1));
  ASSERT_TRUE(ties.insertRecovered(detached(8, 1, 4.0), 10, 1));
  EXPECT_EQ(ties.resolvedArchive().size(), 1u);
  EXPECT_TRUE(ties.resolvedArchive().contains(actionNumber(9)));
}

}  // namespace
}  // namespace orv::distribution
