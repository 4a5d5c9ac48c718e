#include "distribution/AccountStateSnapshotStore.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "SnapshotStoreHarness.h"
#include "distribution/ManualAssistanceService.h"

namespace orv::distribution {
namespace {

using namespace facts_fixtures;
using Acceptance = AccountLoginEventAcceptance;

// --- logins --------------------------------------------------------------------------------------------

TEST(AccountStateSnapshotStoreTest, LoginsAreSettledByGenerationAndTime) {
  SnapshotStoreHarness h;
  EXPECT_EQ(h.login(session(0)), Acceptance::rejected("identity_or_time"));
  EXPECT_EQ(h.login(sessionOf(accountA(), 1, 1, otherUser())), Acceptance::rejected("identity_or_time"));
  EXPECT_EQ(h.run(h.store->acceptLoginSucceeded({session(1), h.now().plus(5.001)})),
            Acceptance::rejected("identity_or_time"));
  EXPECT_EQ(h.rejected(), 3);
  EXPECT_EQ(h.lastOutcome(), "rejected_identity_or_time");

  EXPECT_EQ(h.run(h.store->acceptLoginSucceeded({session(5), h.now().plus(-3600)})), Acceptance::acceptedNewIdentity());
  const auto first = h.snapshotOf(accountA());
  EXPECT_EQ(first.connection, AccountConnectionState::online);
  EXPECT_EQ(first.userParticipation, UserParticipationState::enabled);
  EXPECT_EQ(first.connectionRevision + first.userParticipationRevision + first.manualAssistanceRevision, 0u);
  EXPECT_FALSE(first.displayProjection);
  EXPECT_EQ(first.updatedAt, h.now());

  EXPECT_EQ(h.login(session(5)), Acceptance::duplicateCurrentIdentity());
  EXPECT_EQ(h.lastOutcome(), "duplicate_current_identity");
  EXPECT_EQ(h.rejected(), 3);  // a duplicate is no refusal
  EXPECT_EQ(h.login(session(3)), Acceptance::rejected("older_generation"));
  EXPECT_EQ(h.login(session(5, 2)), Acceptance::rejected("same_generation_other_session"));
  EXPECT_EQ(h.lastOutcome(), "rejected_other_session");
  EXPECT_EQ(h.rejected(), 5);
  EXPECT_EQ(h.snapshotOf(accountA()), first);
}

// An account of generation 5 with a display projection, participation disabled at revision 4,
// connection revision 2, and a pause for "1001".
SnapshotStoreHarness& pausedAccount(SnapshotStoreHarness& h) {
  h.login(session(5));
  const auto request = displayRequest(requestNumber(1), session(5), h.now());
  EXPECT_TRUE(h.run(h.store->beginInitialDisplayRequest(request)));
  EXPECT_TRUE(h.run(h.store->completeInitialDisplaySuccess(
      AccountFactsEnvelope{requestNumber(1), session(5), AccountFactsRequestKind::initialDisplay(),
                           factsObservedAt(h.now())},
      session(5))));
  EXPECT_TRUE(h.run(h.store->applyUserParticipation({session(5), UserParticipationState::disabled, 4, h.now()})));
  EXPECT_TRUE(h.run(h.store->applyConnection({session(5), AccountConnectionState::online, 2, h.now()})));
  EXPECT_TRUE(h.run(h.store->applyManualAssistance({session(5), pauseOf(session(5), "1001", h.now()), 3, h.now()})));
  return h;
}

TEST(AccountStateSnapshotStoreTest, NewerLoginDetachesThePauseOfTheReplacedSession) {
  SnapshotStoreHarness h;
  pausedAccount(h);
  const auto old = h.snapshotOf(accountA());
  h.advance(10);
  const auto eventsBefore = h.events().size();

  EXPECT_EQ(h.login(session(6)), Acceptance::acceptedNewIdentity());
  const auto fresh = h.snapshotOf(accountA());
  EXPECT_EQ(fresh.identity, session(6));
  EXPECT_EQ(fresh.connection, AccountConnectionState::online);
  EXPECT_FALSE(fresh.manualAssistance);
  EXPECT_EQ(fresh.connectionRevision, 0u);
  EXPECT_EQ(fresh.manualAssistanceRevision, 0u);
  EXPECT_EQ(fresh.userParticipation, UserParticipationState::disabled);
  EXPECT_EQ(fresh.userParticipationRevision, 4u);
  EXPECT_EQ(fresh.displayProjection, old.displayProjection->markedStale());
  EXPECT_FALSE(fresh.initialDisplayRequest);

  const auto cases = h.run(h.store->detachedManualAssistanceCases());
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases[0], (DetachedManualAssistanceCase{*old.manualAssistance, h.now(), std::nullopt}));
  EXPECT_EQ(h.run(h.store->retentionMetrics()).requestGenerationLedgerCount, 0);

  const auto events = h.events();
  ASSERT_EQ(events.size(), eventsBefore + 2);
  EXPECT_EQ(events[eventsBefore].outcomeCode, "detached_old_session_pause");
  EXPECT_EQ(events[eventsBefore].generation, 5u);
  EXPECT_EQ(events[eventsBefore].kind, AccountSnapshotEventKind::manualAssistance);
  EXPECT_EQ(events[eventsBefore + 1].outcomeCode, "accepted_new_identity");
  EXPECT_EQ(events[eventsBefore + 1].generation, 6u);

  // The replaced session's case is resolved once; the second try is refused.
  EXPECT_TRUE(h.run(h.store->resolveDetachedManualAssistance(session(5), actionNumber(1), period("1001"))));
  EXPECT_FALSE(h.run(h.store->resolveDetachedManualAssistance(session(5), actionNumber(1), period("1001"))));
  EXPECT_EQ(h.lastOutcome(), "rejected_detached_resolution");
  const auto metrics = h.run(h.store->retentionMetrics());
  EXPECT_EQ(metrics.unresolvedDetachedCaseCount, 0);
  EXPECT_EQ(metrics.resolvedDetachedArchiveCount, 1);
}

TEST(AccountStateSnapshotStoreTest, LoginWithAFullDetachedRegistryKeepsTheOldSession) {
  SnapshotStoreHarness h(AccountSnapshotRetentionPolicy(1024, 8192, 1, 256));
  // Fill the one unresolved place with account B's detached pause.
  h.login(sessionOf(accountB(), 1));
  ASSERT_TRUE(h.run(h.store->applyManualAssistance(
      {sessionOf(accountB(), 1), pauseOf(sessionOf(accountB(), 1), "1001", h.now(), 9), 1, h.now()})));
  ASSERT_EQ(h.login(sessionOf(accountB(), 2)), Acceptance::acceptedNewIdentity());

  pausedAccount(h);
  const auto old = h.snapshotOf(accountA());
  const auto metricsBefore = h.run(h.store->retentionMetrics());
  const auto rejectedBefore = h.rejected();
  EXPECT_EQ(h.login(session(6)), Acceptance::rejected("detached_capacity"));
  EXPECT_EQ(h.lastOutcome(), "rejected_detached_capacity");
  EXPECT_EQ(h.rejected(), rejectedBefore + 1);
  EXPECT_EQ(h.snapshotOf(accountA()), old);
  EXPECT_EQ(h.run(h.store->retentionMetrics()), metricsBefore);
}

// --- state updates ---------------------------------------------------------------------------------------

TEST(AccountStateSnapshotStoreTest, UpdatesApplyStrictlyByTheirOwnRevision) {
  SnapshotStoreHarness h;
  h.login(session(1));
  const auto update = [&](std::uint64_t revision, double ahead = 0, AccountSessionIdentity who = session(1)) {
    return h.run(h.store->applyConnection({who, AccountConnectionState::disconnected, revision, h.now().plus(ahead)}));
  };
  EXPECT_FALSE(update(0));
  EXPECT_TRUE(update(1));
  EXPECT_EQ(h.lastOutcome(), "disconnected");
  EXPECT_FALSE(update(1));
  EXPECT_EQ(h.lastOutcome(), "rejected_stale_revision");
  EXPECT_FALSE(update(2, 5.001));
  EXPECT_TRUE(update(4, 5));
  EXPECT_FALSE(update(9, 0, session(1, 2)));
  EXPECT_EQ(h.rejected(), 4);

  // Participation has its own counter.
  const auto participation = [&](std::uint64_t revision, UserParticipationState state) {
    return h.run(h.store->applyUserParticipation({session(1), state, revision, h.now()}));
  };
  EXPECT_TRUE(participation(9, UserParticipationState::disabled));
  EXPECT_FALSE(participation(7, UserParticipationState::enabled));
  EXPECT_TRUE(participation(10, UserParticipationState::enabled));
  EXPECT_EQ(h.lastOutcome(), "enabled");

  // An invalidation always wins and raises the connection revision by one: 4 → 5.
  EXPECT_TRUE(h.run(h.store->invalidateSession(session(1), AccountConnectionState::disconnected)));
  EXPECT_EQ(h.snapshotOf(accountA()).connectionRevision, 5u);
  EXPECT_FALSE(h.run(h.store->applyConnection({session(1), AccountConnectionState::online, 5, h.now()})));
  EXPECT_TRUE(h.run(h.store->applyConnection({session(1), AccountConnectionState::online, 6, h.now()})));
  EXPECT_EQ(h.snapshotOf(accountA()).connection, AccountConnectionState::online);
}

TEST(AccountStateSnapshotStoreTest, InvalidationSupersedesReadsAndDropsTheLease) {
  SnapshotStoreHarness h;
  h.login(session(1));
  ASSERT_TRUE(h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(1), session(1), h.now()))));
  ASSERT_TRUE(h.run(h.store->completeInitialDisplaySuccess(
      {requestNumber(1), session(1), AccountFactsRequestKind::initialDisplay(), factsObservedAt(h.now())}, session(1))));
  ASSERT_TRUE(h.run(h.store->beginExecutionRequest(executionRequest(requestNumber(2), session(1), period("1001"), h.now()))));
  h.advance(1);

  EXPECT_FALSE(h.run(h.store->invalidateSession(session(1), AccountConnectionState::online)));
  EXPECT_EQ(h.lastOutcome(), "rejected_session_invalidation");
  EXPECT_TRUE(h.run(h.store->invalidateSession(session(1), AccountConnectionState::disconnected)));
  const auto snapshot = h.snapshotOf(accountA());
  EXPECT_EQ(snapshot.executionRequest->phase, AccountFactsRequestPhase::superseded());
  EXPECT_EQ(snapshot.executionRequest->completedAt, h.now());
  EXPECT_EQ(snapshot.initialDisplayRequest->phase, AccountFactsRequestPhase::succeeded());  // not in flight
  EXPECT_FALSE(snapshot.executionFacts);
  EXPECT_EQ(snapshot.displayProjection->status, AccountDisplayFactsProjectionStatus::lastKnownStale);
  EXPECT_EQ(snapshot.connection, AccountConnectionState::disconnected);
  EXPECT_EQ(snapshot.connectionRevision, 1u);
  EXPECT_EQ(h.lastOutcome(), "disconnected");
}

TEST(AccountStateSnapshotStoreTest, InvalidationAtTheLargestRevisionIsRefused) {
  SnapshotStoreHarness h;
  h.login(session(1));
  ASSERT_TRUE(h.run(h.store->applyConnection(
      {session(1), AccountConnectionState::online, std::numeric_limits<std::uint64_t>::max(), h.now()})));
  EXPECT_FALSE(h.run(h.store->invalidateSession(session(1))));
  EXPECT_EQ(h.snapshotOf(accountA()).connection, AccountConnectionState::online);
}

TEST(AccountStateSnapshotStoreTest, PausesAreSetAndClearedUnderTheirRevision) {
  SnapshotStoreHarness h;
  h.login(session(2));
  const auto pause = pauseOf(session(2), "1001", h.now(), 7);
  EXPECT_FALSE(h.run(h.store->applyManualAssistance({session(2), pause, 1, h.now().plus(0.001)})));
  EXPECT_FALSE(h.run(h.store->applyManualAssistance({session(2), pauseOf(session(1), "1001", h.now(), 7), 1, h.now()})));
  EXPECT_EQ(h.lastOutcome(), "rejected_stale_revision_or_action");
  ASSERT_TRUE(h.run(h.store->applyManualAssistance({session(2), pause, 1, h.now()})));
  EXPECT_EQ(h.lastOutcome(), "paused");

  const AccountActionIdentity completion{actionNumber(7), session(2), period("1001")};
  const DistributionFreezeBoundary collecting{period("1001"), DistributionFreezeState::collecting};
  const auto clear = [&](std::uint64_t revision, AccountActionIdentity action) {
    return h.run(h.store->clearManualAssistance({session(2), action, collecting, revision, h.now()}));
  };

  const auto rejectedBefore = h.rejected();
  try {
    clear(1, completion);
    ADD_FAILURE() << "a stale clear went through";
  } catch (const ManualAssistanceClearError& error) {
    EXPECT_EQ(error.failure(), ManualAssistanceClearFailure::snapshotIdentityMismatch);
  }
  EXPECT_EQ(h.lastOutcome(), "rejected_stale_clear");
  EXPECT_EQ(h.rejected(), rejectedBefore + 1);

  const auto eventsBefore = h.events().size();
  try {
    clear(2, AccountActionIdentity{actionNumber(8), session(2), period("1001")});
    ADD_FAILURE() << "the wrong action cleared the pause";
  } catch (const ManualAssistanceClearError& error) {
    EXPECT_EQ(error.failure(), ManualAssistanceClearFailure::actionMismatch);
  }
  EXPECT_EQ(h.events().size(), eventsBefore);  // neither counted nor recorded
  EXPECT_EQ(h.rejected(), rejectedBefore + 1);

  h.advance(2);
  EXPECT_EQ(clear(2, completion), AccountParticipationDecision::missingExecutionFacts(period("1001")));
  EXPECT_EQ(h.lastOutcome(), "cleared_before_freeze");
  const auto cleared = h.snapshotOf(accountA());
  EXPECT_FALSE(cleared.manualAssistance);
  EXPECT_EQ(cleared.manualAssistanceRevision, 2u);
  EXPECT_EQ(cleared.updatedAt, h.now());
}

TEST(AccountStateSnapshotStoreTest, ParticipationDecisionNeedsTheCurrentSession) {
  SnapshotStoreHarness h;
  h.login(session(2));
  const DistributionFreezeBoundary frozen{period("1001"), DistributionFreezeState::frozen};
  EXPECT_EQ(h.run(h.store->participationDecision(session(2), frozen)), AccountParticipationDecision::eligibleFromNextPeriod());
  const auto eventsBefore = h.events().size();
  EXPECT_EQ(h.run(h.store->participationDecision(session(1), frozen)), std::nullopt);
  EXPECT_EQ(h.events().size(), eventsBefore);
  EXPECT_EQ(h.rejected(), 0);
}

// --- start-up restore ----------------------------------------------------------------------------------

AccountSnapshotRecoveryRecord restorableRecord(const AccountSessionIdentity& identity, kit::Instant readAt) {
  AccountSnapshotRecoveryRecord record{identity, AccountConnectionState::online, 3, UserParticipationState::disabled,
                                       2,        std::nullopt,                   0, std::nullopt,
                                       std::nullopt, readAt.plus(2)};
  record.initialDisplayRequest = AccountFactsRequestState{displayRequest(requestNumber(1), identity, readAt),
                                                          AccountFactsRequestPhase::inFlight(), std::nullopt};
  return record;
}

TEST(AccountStateSnapshotStoreTest, RestoreTakesRecordsAndCasesOneByOne) {
  SnapshotStoreHarness h;
  h.advance(100);
  h.login(sessionOf(accountB(), 4));
  const auto heldB = h.snapshotOf(accountB());

  auto noRequest = restorableRecord(sessionOf(accountA(), 2), h.now().plus(-10));
  noRequest.initialDisplayRequest.reset();
  const std::vector<AccountSnapshotRecoveryRecord> records = {
      restorableRecord(session(2), h.now().plus(-10)),
      restorableRecord(sessionOf(accountB(), 3), h.now().plus(-10)),  // older than the stored generation
      noRequest,                                                       // the same session again, without request
  };
  const auto pause = pauseOf(sessionOf(accountA(), 1), "1000", h.now().plus(-50), 3);
  const std::vector<DetachedManualAssistanceCase> cases = {
      {pause, h.now().plus(-40), std::nullopt},
      {pauseOf(sessionOf(accountA(), 1), "1000", h.now().plus(-50), 4), h.now().plus(-60), std::nullopt},  // invalid
  };
  const auto result = h.run(h.store->restoreAtStartup(records, cases));

  EXPECT_EQ(result.acceptedAccountIDs, std::set{accountA()});
  EXPECT_EQ(result.rejectedAccountIDs, std::set{accountB()});
  EXPECT_EQ(result.acceptedDetachedActionIDs, std::set{actionNumber(3)});
  EXPECT_EQ(result.rejectedDetachedActionIDs, std::set{actionNumber(4)});
  EXPECT_EQ(h.rejected(), 2);
  EXPECT_EQ(h.snapshotOf(accountB()), heldB);

  const auto restored = h.snapshotOf(accountA());
  EXPECT_EQ(restored.connectionRevision, 3u);
  EXPECT_EQ(restored.userParticipation, UserParticipationState::disabled);
  EXPECT_EQ(restored.updatedAt, h.now());
  EXPECT_FALSE(restored.initialDisplayRequest);  // the last record had none
  EXPECT_EQ(h.run(h.store->retentionMetrics()).requestGenerationLedgerCount, 0);

  const auto events = h.events();
  ASSERT_EQ(events.size(), 1u + 5u);  // B's login, then three records and two cases
  EXPECT_EQ(events[1].outcomeCode, "restored_local_fact");
  EXPECT_EQ(events[1].requestSuffix, requestNumber(1).rawValue().upperString().substr(30));
  EXPECT_EQ(events[2].outcomeCode, "rejected_local_fact");
  EXPECT_EQ(events[3].outcomeCode, "restored_local_fact");
  EXPECT_EQ(events[3].requestSuffix, std::nullopt);
  EXPECT_EQ(events[4].outcomeCode, "restored_detached_case");
  EXPECT_EQ(events[5].outcomeCode, "rejected_detached_case");
}

TEST(AccountStateSnapshotStoreTest, RestoredReadInFlightComesBackCancelled) {
  SnapshotStoreHarness h;
  h.advance(100);
  const auto result = h.run(h.store->restoreAtStartup({restorableRecord(session(2), h.now().plus(-10))}, {}));
  ASSERT_EQ(result.acceptedAccountIDs, std::set{accountA()});
  const auto restored = h.snapshotOf(accountA());
  EXPECT_EQ(restored.initialDisplayRequest->phase, AccountFactsRequestPhase::cancelled());
  EXPECT_EQ(restored.initialDisplayRequest->completedAt, h.now());
  EXPECT_EQ(h.run(h.store->retentionMetrics()).retainedRequestIDCount, 1);

  // The restored identifier stays registered: a read may not reuse it.
  EXPECT_FALSE(h.run(h.store->beginInitialDisplayRequest(displayRequest(requestNumber(1), session(2), h.now()))));
  EXPECT_EQ(h.lastOutcome(), "rejected_request_retention");
}

TEST(AccountStateSnapshotStoreTest, AllSnapshotsFollowTheAccountText) {
  SnapshotStoreHarness h;
  const AccountID zero(filledUuid(0x0F)), ay(filledUuid(0xAB)), ef(filledUuid(0xF0));
  for (const auto& account : {ef, zero, ay}) h.login(sessionOf(account, 1));
  std::vector<AccountID> order;
  for (const auto& s : h.run(h.store->allSnapshots())) order.push_back(s.identity.accountID);
  EXPECT_EQ(order, (std::vector{zero, ay, ef}));
}

TEST(AccountStateSnapshotStoreTest, ReadSnapshotSeesTheStoredSnapshotOrNone) {
  SnapshotStoreHarness h;
  pausedAccount(h);
  const auto pauseOfAccount = [](const AccountDistributionSnapshot* snapshot) -> std::optional<std::string> {
    if (!snapshot || !snapshot->manualAssistance) return std::nullopt;
    return snapshot->manualAssistance->reasonCode;
  };
  EXPECT_EQ(h.run(h.store->readSnapshot(accountA(), pauseOfAccount)), h.snapshotOf(accountA()).manualAssistance->reasonCode);
  EXPECT_EQ(h.run(h.store->readSnapshot(AccountID(filledUuid(0x0F)), pauseOfAccount)), std::nullopt);
  EXPECT_FALSE(h.run(h.store->readSnapshot(AccountID(filledUuid(0x0F)), [](const auto* snapshot) { return snapshot != nullptr; })));
}

}  // namespace
}  // namespace orv::distribution
