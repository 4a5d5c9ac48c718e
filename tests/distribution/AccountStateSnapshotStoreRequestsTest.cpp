#include "distribution/AccountStateSnapshotStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "SnapshotStoreHarness.h"

namespace orv::distribution {
namespace {

using namespace facts_fixtures;
using foundation::AccountPlatformReadFailure;

AccountFactsEnvelope displayEnvelope(RequestID id, const AccountSessionIdentity& identity, kit::Instant observedAt) {
  return AccountFactsEnvelope{id, identity, AccountFactsRequestKind::initialDisplay(), factsObservedAt(observedAt)};
}

AccountFactsEnvelope executionEnvelope(RequestID id, const AccountSessionIdentity& identity, std::string_view target,
                                       kit::Instant observedAt) {
  return AccountFactsEnvelope{id, identity, AccountFactsRequestKind::execution(period(target)),
                              factsObservedAt(observedAt)};
}

TEST(AccountStateSnapshotStoreRequestsTest, BeginsAreCheckedBeforeTheyRegister) {
  SnapshotStoreHarness h;
  h.advance(1000);
  h.login(session(2));
  struct Case {
    const char* name;
    AccountFactsRequest request;
    bool accepted;
  };
  std::uint64_t n = 0;
  const auto display = [&](double offset, AccountSessionIdentity who = session(2)) {
    return displayRequest(requestNumber(++n), who, h.now().plus(offset));
  };
  const auto execution = [&](double offset, AccountExecutionFactsRequirements required = requirements()) {
    return executionRequest(requestNumber(++n), session(2), period("1001"), h.now().plus(offset), required);
  };
  auto foreignPlay = requirements();
  foreignPlay.playsByProduct[product("orvane20")].insert(play("sum.27"));
  auto verification = execution(0);
  verification.kind = AccountFactsRequestKind::userInitiatedVerification(period("1001"));
  auto withoutRequirements = execution(0);
  withoutRequirements.executionRequirements.reset();
  auto displayWithRequirements = display(0);
  displayWithRequirements.executionRequirements = requirements();

  const auto ttlAgo = display(-300);
  const std::vector<Case> displayCases = {
      {"started ttl ago", ttlAgo, true},
      {"started skew ahead", display(5), true},
      {"started beyond the ttl", display(-300.001), false},
      {"started beyond the skew", display(5.001), false},
      {"older generation", display(0, session(1)), false},
      {"other session instance", display(0, session(2, 2)), false},
      {"other user", display(0, sessionOf(accountA(), 2, 1, otherUser())), false},
      {"generation 0", display(0, session(0)), false},
      {"account without snapshot", display(0, sessionOf(accountB(), 1)), false},
      {"execution kind", execution(0), false},
      {"display with requirements", displayWithRequirements, false},
  };
  for (const auto& c : displayCases) {
    EXPECT_EQ(h.run(h.store->beginInitialDisplayRequest(c.request)), c.accepted) << c.name;
    if (!c.accepted) EXPECT_EQ(h.lastOutcome(), "rejected_preflight") << c.name;
  }
  const std::vector<Case> executionCases = {
      {"execution", execution(0), true},
      {"verification", verification, false},
      {"no requirements", withoutRequirements, false},
      {"play outside the contract", execution(0, foreignPlay), false},
      {"invalid freshness", execution(0, requirements(301)), false},
      {"display kind", display(0), false},
  };
  for (const auto& c : executionCases) {
    EXPECT_EQ(h.run(h.store->beginExecutionRequest(c.request)), c.accepted) << c.name;
    if (!c.accepted) EXPECT_EQ(h.lastOutcome(), "rejected_preflight") << c.name;
  }
  EXPECT_EQ(h.rejected(), 9 + 5);
  // A begin refused at preflight registered nothing: its identifier can be used again.
  EXPECT_TRUE(h.run(h.store->beginInitialDisplayRequest(displayRequest(verification.requestID, session(2), h.now()))));
  // An identifier the ledger remembers is refused however long ago its read finished.
  EXPECT_FALSE(h.run(h.store->beginInitialDisplayRequest(displayRequest(ttlAgo.requestID, session(2), h.now()))));
  EXPECT_EQ(h.lastOutcome(), "rejected_request_retention");
}

TEST(AccountStateSnapshotStoreRequestsTest, DisplayReadSucceedsFailsOrArrivesLate) {
  SnapshotStoreHarness h;
  h.login(session(1));
  const kit::Instant start = h.now();
  ASSERT_TRUE(h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(1), session(1), start))));
  EXPECT_EQ(h.snapshotOf(accountA()).initialDisplayRequest->phase, AccountFactsRequestPhase::inFlight());

  // Facts observed beyond the skew after completion: taken, marked failed, no projection.
  h.advance(2);
  ASSERT_TRUE(h.run(h.store->completeInitialDisplaySuccess(displayEnvelope(requestNumber(1), session(1), h.now().plus(6)),
                                                           session(1))));
  EXPECT_EQ(h.lastOutcome(), "observed_in_future");
  EXPECT_EQ(h.snapshotOf(accountA()).initialDisplayRequest->phase, AccountFactsRequestPhase::failed("observed_in_future"));
  EXPECT_FALSE(h.snapshotOf(accountA()).displayProjection);
  EXPECT_EQ(h.rejected(), 0);

  // A timed-out read may still deliver while online and nothing newer is shown.
  ASSERT_TRUE(h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(2), session(1), h.now()))));
  ASSERT_TRUE(h.run(h.store->completeInitialDisplayFailure(session(1), requestNumber(2), AccountPlatformReadFailure::timeout)));
  EXPECT_EQ(h.lastOutcome(), "timeout");
  EXPECT_FALSE(h.run(h.store->completeInitialDisplayFailure(session(1), requestNumber(2), AccountPlatformReadFailure::unavailable)));
  EXPECT_EQ(h.lastOutcome(), "rejected_stale_failure");
  h.advance(1);
  ASSERT_TRUE(h.run(h.store->completeInitialDisplaySuccess(displayEnvelope(requestNumber(2), session(1), h.now()), session(1))));
  auto snapshot = h.snapshotOf(accountA());
  EXPECT_EQ(snapshot.initialDisplayRequest->phase, AccountFactsRequestPhase::succeeded());
  EXPECT_TRUE(snapshot.hasValidatedDisplayFacts());
  EXPECT_EQ(snapshot.displayProjection->requestCompletedAt, h.now());
  EXPECT_EQ(snapshot.displayProjection->validUntil, h.now().plus(300));

  // The same late answer is refused when the account went offline, or a later read is shown.
  ASSERT_TRUE(h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(3), session(1), h.now()))));
  ASSERT_TRUE(h.run(h.store->completeInitialDisplayFailure(session(1), requestNumber(3), AccountPlatformReadFailure::timeout)));
  h.advance(1);
  ASSERT_TRUE(h.run(h.store->refreshDisplayFacts(factsObservedAt(h.now()), requestNumber(99), h.now(), session(1),
                                                 std::nullopt, true)));
  EXPECT_FALSE(h.run(h.store->completeInitialDisplaySuccess(displayEnvelope(requestNumber(3), session(1), h.now()), session(1))));
  EXPECT_EQ(h.lastOutcome(), "rejected_stale_success");

  ASSERT_TRUE(h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(4), session(1), h.now()))));
  ASSERT_TRUE(h.run(h.store->completeInitialDisplayFailure(session(1), requestNumber(4), AccountPlatformReadFailure::timeout)));
  ASSERT_TRUE(h.run(h.store->applyConnection({session(1), AccountConnectionState::disconnected, 1, h.now()})));
  EXPECT_FALSE(h.run(h.store->completeInitialDisplaySuccess(displayEnvelope(requestNumber(4), session(1), h.now()), session(1))));
}

TEST(AccountStateSnapshotStoreRequestsTest, FailuresMapToTheirStoredPhase) {
  struct Case {
    AccountPlatformReadFailure failure;
    AccountFactsRequestPhase phase;
    const char* outcome;
  };
  const std::vector<Case> cases = {
      {AccountPlatformReadFailure::timeout, AccountFactsRequestPhase::timedOut(), "timeout"},
      {AccountPlatformReadFailure::cancelled, AccountFactsRequestPhase::cancelled(), "cancelled"},
      {AccountPlatformReadFailure::sessionChanged, AccountFactsRequestPhase::superseded(), "session_changed"},
      {AccountPlatformReadFailure::identityMismatch, AccountFactsRequestPhase::failed("identity_mismatch"),
       "identity_mismatch"},
      {AccountPlatformReadFailure::unavailable, AccountFactsRequestPhase::failed("unavailable"), "unavailable"},
  };
  for (const auto& c : cases) {
    SnapshotStoreHarness h;
    h.login(session(1));
    ASSERT_TRUE(h.run(h.store->beginExecutionRequest(executionRequest(requestNumber(1), session(1), period("1001"), h.now()))));
    ASSERT_TRUE(h.run(h.store->completeExecutionFailure(session(1), requestNumber(1), c.failure)));
    EXPECT_EQ(h.snapshotOf(accountA()).executionRequest->phase, c.phase) << c.outcome;
    EXPECT_EQ(h.lastOutcome(), c.outcome);
  }
}

TEST(AccountStateSnapshotStoreRequestsTest, ExecutionReadGivesALeaseUntilObservationPlusTheRequirementsTtl) {
  SnapshotStoreHarness h;
  h.login(session(1));
  const DistributionFreezeBoundary collecting{period("1001"), DistributionFreezeState::collecting};
  ASSERT_TRUE(h.run(h.store->beginExecutionRequest(executionRequest(requestNumber(1), session(1), period("1001"), h.now()))));
  h.advance(1);
  // An envelope for another period or another session is stale.
  EXPECT_FALSE(h.run(h.store->completeExecutionSuccess(executionEnvelope(requestNumber(1), session(1), "1002", h.now()),
                                                       session(1))));
  EXPECT_FALSE(h.run(h.store->completeExecutionSuccess(executionEnvelope(requestNumber(1), session(1), "1001", h.now()),
                                                       session(2))));
  EXPECT_EQ(h.lastOutcome(), "rejected_stale_success");

  ASSERT_TRUE(h.run(h.store->completeExecutionSuccess(executionEnvelope(requestNumber(1), session(1), "1001", h.now()),
                                                      session(1))));
  EXPECT_EQ(h.lastOutcome(), "succeeded");
  const auto snapshot = h.snapshotOf(accountA());
  ASSERT_TRUE(snapshot.executionFacts);
  EXPECT_EQ(snapshot.executionFacts->validUntil, h.now().plus(120));
  EXPECT_EQ(snapshot.executionFacts->completedAt, h.now());
  // Its display projection is an initial-display one, fresh for the display ttl.
  EXPECT_EQ(snapshot.displayProjection->requestKind, AccountFactsRequestKind::initialDisplay());
  EXPECT_EQ(snapshot.displayProjection->validUntil, h.now().plus(300));

  EXPECT_EQ(h.run(h.store->participationDecision(session(1), collecting)),
            AccountParticipationDecision::eligibleCurrentPeriod(period("1001")));
  h.advance(120.001);
  EXPECT_EQ(h.run(h.store->participationDecision(session(1), collecting)),
            AccountParticipationDecision::missingExecutionFacts(period("1001")));

  // A new begin withdraws the lease at once; a success after its timeout is refused.
  ASSERT_TRUE(h.run(h.store->beginExecutionRequest(executionRequest(requestNumber(2), session(1), period("1001"), h.now()))));
  EXPECT_FALSE(h.snapshotOf(accountA()).executionFacts);
  ASSERT_TRUE(h.run(h.store->completeExecutionFailure(session(1), requestNumber(2), AccountPlatformReadFailure::timeout)));
  EXPECT_FALSE(h.run(h.store->completeExecutionSuccess(executionEnvelope(requestNumber(2), session(1), "1001", h.now()),
                                                       session(1))));

  // Expired on arrival: taken, failed, no lease, the projection kept.
  const auto projection = h.snapshotOf(accountA()).displayProjection;
  ASSERT_TRUE(h.run(h.store->beginExecutionRequest(executionRequest(requestNumber(3), session(1), period("1001"), h.now()))));
  h.advance(130);
  ASSERT_TRUE(h.run(h.store->completeExecutionSuccess(
      executionEnvelope(requestNumber(3), session(1), "1001", h.now().plus(-125)), session(1))));
  EXPECT_EQ(h.lastOutcome(), "expired_before_completion");
  EXPECT_FALSE(h.snapshotOf(accountA()).executionFacts);
  EXPECT_EQ(h.snapshotOf(accountA()).displayProjection, projection);
}

TEST(AccountStateSnapshotStoreRequestsTest, SecondBeginReplacesTheFirst) {
  SnapshotStoreHarness h;
  h.login(session(1));
  ASSERT_TRUE(h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(1), session(1), h.now()))));
  ASSERT_TRUE(h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(2), session(1), h.now()))));
  EXPECT_FALSE(h.run(h.store->completeInitialDisplaySuccess(displayEnvelope(requestNumber(1), session(1), h.now()), session(1))));
  EXPECT_FALSE(h.run(h.store->completeInitialDisplayFailure(session(1), requestNumber(1), AccountPlatformReadFailure::cancelled)));
  EXPECT_EQ(h.rejected(), 2);
  EXPECT_TRUE(h.run(h.store->completeInitialDisplaySuccess(displayEnvelope(requestNumber(2), session(1), h.now()), session(1))));
}

TEST(AccountStateSnapshotStoreRequestsTest, RefreshReplacesTheProjectionSilently) {
  SnapshotStoreHarness h;
  h.login(session(1));
  const auto refresh = [&](RequestID id, double startedAgo, std::optional<std::uint64_t> revision, bool rejectNewer) {
    return h.run(h.store->refreshDisplayFacts(factsObservedAt(h.now()), id, h.now().plus(-startedAgo), session(1),
                                              revision, rejectNewer));
  };
  const auto eventsBefore = h.events().size();
  ASSERT_TRUE(refresh(requestNumber(1), 1, 0, true));
  EXPECT_FALSE(refresh(requestNumber(2), 1, 3, true));  // another connection revision
  EXPECT_FALSE(refresh(requestNumber(2), 2, std::nullopt, true));  // a later read is in place
  EXPECT_TRUE(refresh(requestNumber(2), 1, std::nullopt, true));   // an equal start passes
  EXPECT_TRUE(refresh(requestNumber(3), 5, std::nullopt, false));
  EXPECT_EQ(h.snapshotOf(accountA()).displayProjection->requestID, requestNumber(3));
  ASSERT_TRUE(h.run(h.store->invalidateSession(session(1))));
  EXPECT_FALSE(refresh(requestNumber(4), 0, std::nullopt, false));
  EXPECT_EQ(h.events().size(), eventsBefore + 1);  // only the invalidation
  EXPECT_EQ(h.rejected(), 0);
}

// --- request capacity ------------------------------------------------------------------------------------

TEST(AccountStateSnapshotStoreRequestsTest, FullLedgerReclaimsOnlyOldUnreferencedIdentifiers) {
  SnapshotStoreHarness h(AccountSnapshotRetentionPolicy(3, 100, 256, 256));
  h.login(session(1));
  const auto begin = [&](std::uint64_t n) {
    return h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(n), session(1), h.now())));
  };
  ASSERT_TRUE(begin(1));
  h.advance(200);
  ASSERT_TRUE(begin(2));
  ASSERT_TRUE(begin(3));  // 3 is now the current request, 1 and 2 are not referenced
  EXPECT_FALSE(begin(4));  // 1 started 200 s ago: not older than the ttl
  EXPECT_EQ(h.lastOutcome(), "rejected_request_retention");
  h.advance(100.001);
  ASSERT_TRUE(begin(4));  // 1 is reclaimed now
  EXPECT_EQ(h.run(h.store->retentionMetrics()).retainedRequestIDCount, 3);
  EXPECT_FALSE(begin(1));  // reclaimed, but 2 and 3 are too young to make room for it again
  h.advance(200);
  EXPECT_TRUE(begin(1));  // 2 goes, and the reclaimed identifier is taken again
  EXPECT_EQ(h.run(h.store->retentionMetrics()).retainedRequestIDCount, 3);
}

TEST(AccountStateSnapshotStoreRequestsTest, ReferencedIdentifiersSurviveEveryReclaim) {
  SnapshotStoreHarness h(AccountSnapshotRetentionPolicy(2, 100, 256, 256));
  h.login(session(1));
  ASSERT_TRUE(h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(1), session(1), h.now()))));
  ASSERT_TRUE(h.run(h.store->beginExecutionRequest(executionRequest(requestNumber(2), session(1), period("1001"), h.now()))));
  h.advance(1000);
  // Both are old, but the snapshot still refers to them.
  EXPECT_FALSE(h.run(h.store->beginExecutionRequest(executionRequest(requestNumber(3), session(1), period("1001"), h.now()))));
  EXPECT_EQ(h.lastOutcome(), "rejected_request_retention");
  EXPECT_EQ(h.snapshotOf(accountA()).executionRequest->request.requestID, requestNumber(2));
}

TEST(AccountStateSnapshotStoreRequestsTest, StoreWideBoundReclaimsOwnAccountFirstThenOthersInOrder) {
  // 3 identifiers per account, 6 in all; accounts A < B < C < D by UUID text.
  SnapshotStoreHarness h(AccountSnapshotRetentionPolicy(3, 6, 256, 256));
  const AccountID c(filledUuid(0xD4)), d(filledUuid(0xE5));
  for (const auto& account : {accountA(), accountB(), c, d}) h.login(sessionOf(account, 1));
  const auto begin = [&](const AccountID& account, std::uint64_t n) {
    return h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(n), sessionOf(account, 1), h.now())));
  };
  // A: 1, 2; B: 3, 4; C: 5, 6 (each second one stays referenced as the account's current request).
  for (const auto& [account, n] : std::vector<std::pair<AccountID, int>>{
           {accountA(), 1}, {accountA(), 2}, {accountB(), 3}, {accountB(), 4}, {c, 5}, {c, 6}}) {
    ASSERT_TRUE(begin(account, n));
  }
  EXPECT_FALSE(begin(d, 7));  // everything is recent: nothing can go, and nothing changed
  EXPECT_EQ(h.lastOutcome(), "rejected_request_retention");
  EXPECT_EQ(h.run(h.store->retentionMetrics()).retainedRequestIDCount, 6);

  h.advance(301);
  // An identifier still held is refused before anything is reclaimed, so these probes change nothing.
  const auto held = [&](const AccountID& account, std::uint64_t n) { return !begin(account, n); };
  ASSERT_TRUE(begin(c, 8));  // C's own old 5 goes first
  EXPECT_TRUE(held(accountA(), 1));
  EXPECT_TRUE(held(accountB(), 3));
  ASSERT_TRUE(begin(d, 9));  // D has nothing to give: A's 1 goes, B's 3 stays
  EXPECT_TRUE(held(accountB(), 3));
  EXPECT_TRUE(begin(c, 5));
  EXPECT_TRUE(begin(accountA(), 1));
  EXPECT_EQ(h.run(h.store->retentionMetrics()).retainedRequestIDCount, 6);
}

TEST(AccountStateSnapshotStoreRequestsTest, NewLoginForgetsTheIdentifiersOfTheOldSession) {
  SnapshotStoreHarness h;
  h.advance(10);
  AccountSnapshotRecoveryRecord record{session(2), AccountConnectionState::online, 0, UserParticipationState::enabled,
                                       0,          std::nullopt, 0, std::nullopt, std::nullopt, h.now()};
  record.initialDisplayRequest = AccountFactsRequestState{displayRequest(requestNumber(1), session(2), h.now()),
                                                          AccountFactsRequestPhase::cancelled(), h.now()};
  ASSERT_EQ(h.run(h.store->restoreAtStartup({record}, {})).acceptedAccountIDs.size(), 1u);
  EXPECT_FALSE(h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(1), session(2), h.now()))));
  // The login of generation 3 drops generation 2's ledger.
  ASSERT_EQ(h.login(session(3)), AccountLoginEventAcceptance::acceptedNewIdentity());
  EXPECT_TRUE(h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(1), session(3), h.now()))));
}

}  // namespace
}  // namespace orv::distribution
