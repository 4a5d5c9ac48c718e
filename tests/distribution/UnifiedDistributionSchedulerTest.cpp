// The unified scheduler over a real ledger file, the real snapshot store and the real lease: its run
// controls and their races, start-up recovery, the stop trace, the read boundary and the projection of
// the ledger's manual holds onto the snapshots.

#include <gtest/gtest.h>

#include "SchedulerLeaseHolderProcess.h"
#include "UnifiedSchedulerFixtures.h"
#include "distribution/AccountPlatformReadWiringEvent.h"

namespace orv::distribution {

namespace {

using namespace scheduler_fixtures;

class UnifiedDistributionSchedulerTest : public SchedulerFixture {};

// ---- Run controls

TEST_F(UnifiedDistributionSchedulerTest, AFreshSchedulerIsStoppedAndStopsAgainOnRequest) {
  TraceCapture trace;
  EXPECT_EQ(status(), (DistributionRuntimeSnapshot{DistributionRuntimeState::stopped, "stopped", std::nullopt}));
  EXPECT_EQ(epoch(), 0u);
  run(scheduler().stop());
  EXPECT_EQ(epoch(), 1u);
  EXPECT_EQ(ledgerState(), LedgerRuntimeState::stopped);
  EXPECT_EQ(events(), (std::vector<Event>{{"scheduler_stopped", "explicit"}}));
  EXPECT_TRUE(trace.lines().empty());
}

TEST_F(UnifiedDistributionSchedulerTest, StartLocksTheUsersLeaseBesideTheLedgerAndStopFreesIt) {
  TraceCapture trace;
  run(scheduler().start());
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting());
  EXPECT_EQ(status(), (DistributionRuntimeSnapshot{DistributionRuntimeState::running, "collecting", std::nullopt}));
  EXPECT_EQ(ledgerState(), LedgerRuntimeState::running);
  EXPECT_EQ(epoch(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "Global" / "Distribution" / "OrvaneV3UnifiedSchedulerRuntimeLease" /
                                      ("user-" + ff::theUser().rawValue().lowerString() + ".lock")));
  EXPECT_FALSE(leaseFree());
  // A scheduler of the same user in another process cannot take the lease.
  test::LeaseHolderProcess second(ledgerFile().parent_path(), ff::theUser());
  EXPECT_FALSE(second.waitUntilHeld());
  EXPECT_EQ(second.exitCode(), 3);

  expectSchedulerError<SchedulerError::AlreadyRunning>([&] { run(scheduler().start()); });
  EXPECT_EQ(epoch(), 1u);
  EXPECT_FALSE(leaseFree());

  run(scheduler().stop());
  EXPECT_TRUE(leaseFree());
  EXPECT_EQ(ledgerState(), LedgerRuntimeState::stopped);
  EXPECT_EQ(epoch(), 2u);
  EXPECT_EQ(events(), (std::vector<Event>{{"scheduler_started", "explicit"}, {"scheduler_stopped", "explicit"}}));
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string head = "调度器转停止 来源=stop 原状态=collecting(nil) | ";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  const auto rest = lines[0].substr(head.size());
  std::size_t frames = rest.empty() ? 0 : 1;
  for (std::size_t at = rest.find(" | "); at != std::string::npos; at = rest.find(" | ", at + 3)) ++frames;
  EXPECT_LE(frames, 10u);
}

TEST_F(UnifiedDistributionSchedulerTest, AStartWhileAnotherProcessHoldsTheLeaseChangesNothing) {
  test::LeaseHolderProcess other(ledgerFile().parent_path(), ff::theUser());
  ASSERT_TRUE(other.waitUntilHeld());
  expectSchedulerError<SchedulerError::LeaseUnavailable>([&] { run(scheduler().start()); });
  EXPECT_EQ(epoch(), 0u);
  EXPECT_EQ(status().statusText, "stopped");
  EXPECT_TRUE(events().empty());
  other.kill();
  run(scheduler().start());
  EXPECT_EQ(status().statusText, "collecting");
}

TEST_F(UnifiedDistributionSchedulerTest, AFailedLedgerWriteLeavesTheStartStoppedWithTheLeaseFree) {
  run(ledger_->shutdown());
  EXPECT_THROW(run(scheduler().start()), DistributionLedgerError);
  EXPECT_EQ(status().statusText, "stopped");
  EXPECT_EQ(epoch(), 1u);
  EXPECT_TRUE(leaseFree());
  EXPECT_TRUE(events().empty());

  // A stop still resets everything before it reports the ledger's failure, and records nothing.
  EXPECT_THROW(run(scheduler().stop()), DistributionLedgerError);
  EXPECT_EQ(epoch(), 2u);
  EXPECT_TRUE(events().empty());
}

TEST_F(UnifiedDistributionSchedulerTest, AStopDuringStartsWriteEndsThatStart) {
  auto starting = test::spawn(io_.get_executor(), scheduler().start());
  auto stopping = test::spawn(io_.get_executor(), scheduler().stop());
  io_.restart();
  clock_.runUntilIdle();
  ASSERT_TRUE(starting->done && stopping->done);
  ASSERT_TRUE(starting->error);
  expectSchedulerError<SchedulerError::NotRunning>([&] { std::rethrow_exception(starting->error); });
  EXPECT_FALSE(stopping->error);
  EXPECT_EQ(status().statusText, "stopped");
  EXPECT_TRUE(leaseFree());
  EXPECT_EQ(ledgerState(), LedgerRuntimeState::stopped);
  EXPECT_EQ(events(), (std::vector<Event>{{"scheduler_stopped", "explicit"}}));
}

TEST_F(UnifiedDistributionSchedulerTest, ASecondStartDuringTheFirstsWriteFindsTheLeaseTaken) {
  auto first = test::spawn(io_.get_executor(), scheduler().start());
  auto second = test::spawn(io_.get_executor(), scheduler().start());
  io_.restart();
  clock_.runUntilIdle();
  ASSERT_TRUE(first->done && second->done);
  EXPECT_FALSE(first->error);
  ASSERT_TRUE(second->error);
  expectSchedulerError<SchedulerError::LeaseUnavailable>([&] { std::rethrow_exception(second->error); });
  EXPECT_EQ(status().statusText, "collecting");
  EXPECT_EQ(epoch(), 1u);
}

TEST_F(UnifiedDistributionSchedulerTest, PauseAndResumeKeepTheRunAndItsPeriod) {
  expectSchedulerError<SchedulerError::NotRunning>([&] { run(scheduler().pause()); });
  expectSchedulerError<SchedulerError::NotPaused>([&] { run(scheduler().resume()); });
  run(scheduler().start());
  expectSchedulerError<SchedulerError::NotPaused>([&] { run(scheduler().resume()); });
  const auto runEpoch = epoch();
  EXPECT_TRUE(run(scheduler().isExecutionCurrent(runEpoch)));

  SchedulerAccess::setPhase(scheduler(), Phase::collecting(schedulerPeriod("1001")));
  run(scheduler().pause());
  run(scheduler().pause());  // pausing while paused pauses again
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::paused(schedulerPeriod("1001")));
  EXPECT_EQ(ledgerState(), LedgerRuntimeState::paused);
  EXPECT_EQ(status(), (DistributionRuntimeSnapshot{DistributionRuntimeState::paused, "paused", schedulerPeriod("1001")}));
  EXPECT_FALSE(run(scheduler().isExecutionCurrent(runEpoch)));  // paused work may not act
  EXPECT_EQ(epoch(), runEpoch);

  run(scheduler().resume());
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting(schedulerPeriod("1001")));
  EXPECT_EQ(ledgerState(), LedgerRuntimeState::running);
  EXPECT_TRUE(run(scheduler().isExecutionCurrent(runEpoch)));
  EXPECT_FALSE(run(scheduler().isExecutionCurrent(runEpoch - 1)));
  EXPECT_EQ(events(), (std::vector<Event>{{"scheduler_started", "explicit"},
                                          {"scheduler_paused", "explicit"},
                                          {"scheduler_paused", "explicit"},
                                          {"scheduler_resumed", "explicit"}}));
  run(scheduler().stop());
  EXPECT_FALSE(run(scheduler().isExecutionCurrent(runEpoch)));
}

TEST_F(UnifiedDistributionSchedulerTest, ResumeReturnsToTheFrozenPeriodOnlyWhenTheLedgerSaysFrozen) {
  const auto session = ff::session(1);
  signIn(session);
  const auto frozen = freeze("1001", session);
  const auto draft = test::ledger::sampleContext("scheduler/draft", "1002");
  run(ledger_->createDraftCycle(draft));
  run(scheduler().start());
  const DistributionAllocatorOutput noAllocation{schedulerPeriod("1001"), frozen.strategyID, frozen.strategyInstanceID,
                                                 std::nullopt,            std::nullopt,       {}};

  SchedulerAccess::setPrepared(scheduler(), {frozen, noAllocation, {}});
  SchedulerAccess::setPhase(scheduler(), Phase::paused(std::nullopt));
  run(scheduler().resume());
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::frozen(schedulerPeriod("1001")));

  SchedulerAccess::setPrepared(scheduler(), {draft, noAllocation, {}});
  SchedulerAccess::setPhase(scheduler(), Phase::paused(schedulerPeriod("1002")));
  run(scheduler().resume());
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting(schedulerPeriod("1002")));
}

TEST_F(UnifiedDistributionSchedulerTest, UnfinishedWorkIsTrueWhileAnOperationRunsWithoutAskingTheLedger) {
  EXPECT_FALSE(run(scheduler().hasUnfinishedWork()));
  EXPECT_FALSE(run(scheduler().hasActiveOperations()));
  EXPECT_FALSE(run(scheduler().isSubmitting(ff::accountA())));
  SchedulerAccess::setActiveOperations(scheduler(), 1);
  run(ledger_->shutdown());  // a ledger question would fail now
  EXPECT_TRUE(run(scheduler().hasUnfinishedWork()));
  EXPECT_TRUE(run(scheduler().hasActiveOperations()));
  SchedulerAccess::setActiveOperations(scheduler(), 0);
  EXPECT_THROW(run(scheduler().hasUnfinishedWork()), DistributionLedgerError);
}

TEST_F(UnifiedDistributionSchedulerTest, AnotherUsersLedgerOrStoreIsRefusedWithNothingChanged) {
  const auto bootsBefore = run(ledger_->runtimeFact()).bootGeneration;
  const auto otherLedger =
      DistributionLedgerStore::openNow(io_.get_executor(), dir_.path() / "other" / "ledger.sqlite", ff::otherUser());
  const std::shared_ptr<UnifiedDistributionScheduler> schedulers[] = {makeScheduler(otherLedger, store_),
                                                                      makeScheduler(ledger_, makeStore(ff::otherUser()))};
  for (const auto& s : schedulers) {
    expectSchedulerError<SchedulerError::UserScopeMismatch>([&] { run(s->start()); });
    expectSchedulerError<SchedulerError::UserScopeMismatch>([&] { run(s->recoverAtStartup()); });
    EXPECT_EQ(run(s->executionGeneration()), 0u);
    EXPECT_EQ(run(s->runtimeSnapshot()).statusText, "stopped");
  }
  EXPECT_TRUE(leaseFree());
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(run(ledger_->runtimeFact()).bootGeneration, bootsBefore);  // no recovery ran
}

TEST_F(UnifiedDistributionSchedulerTest, ReleasingTheSchedulerWithOperationsInFlightIsSafe) {
  run(scheduler().start());
  std::weak_ptr<UnifiedDistributionScheduler> watched = scheduler_;
  auto pausing = test::spawn(io_.get_executor(), scheduler().pause());
  auto recovering = test::spawn(io_.get_executor(), detail::resultInOptional(scheduler().recoverAtStartup()));
  auto synchronising = test::spawn(io_.get_executor(), scheduler().synchronizeResolvedManualProjections());
  scheduler_.reset();  // the owner lets go while all three are about to wait for the ledger
  io_.restart();
  clock_.runUntilIdle();
  EXPECT_TRUE(pausing->done && recovering->done && synchronising->done);
  EXPECT_FALSE(pausing->error || recovering->error || synchronising->error);
  EXPECT_TRUE(watched.expired());
  EXPECT_TRUE(leaseFree());
}

TEST_F(UnifiedDistributionSchedulerTest, DroppingARunningSchedulerFreesItsLease) {
  run(scheduler().start());
  EXPECT_FALSE(leaseFree());
  scheduler_.reset();
  EXPECT_TRUE(leaseFree());
}

// ---- Start-up recovery and the read port's run-state synchronisation

TEST_F(UnifiedDistributionSchedulerTest, RecoveryStopsSettlesTheLedgerAndProjectsItsHolds) {
  TraceCapture trace;
  int synchronised = 0;
  run(scheduler().installAccountReadPort(QuorvelPlatformReadPort(
      ff::theUser(), store_, {120, 5}, nullptr, [&synchronised]() -> asio::awaitable<void> {
        ++synchronised;
        co_return;
      })));
  const auto session = ff::session(1);
  signIn(session);
  const auto context = freeze("1001", session);
  const auto attempt = ff::actionNumber(1);
  crossBoundary(attempt, context, session);  // the process died after the boundary
  run(scheduler().start());
  EXPECT_EQ(synchronised, 1);
  ASSERT_FALSE(shownPause(session.accountID));

  const auto report = run(scheduler().recoverAtStartup());
  EXPECT_EQ(report.runtimeState, LedgerRuntimeState::stopped);
  ASSERT_EQ(report.attempts.size(), 1u);
  EXPECT_EQ(report.attempts[0].attemptID, attempt);
  EXPECT_TRUE(report.accountsRequiringManualAssistance.contains(session.accountID));
  EXPECT_EQ(status().statusText, "stopped");
  EXPECT_EQ(ledgerState(), LedgerRuntimeState::stopped);
  EXPECT_EQ(epoch(), 2u);
  EXPECT_TRUE(leaseFree());
  EXPECT_EQ(synchronised, 2);

  const auto held = run(ledger_->unresolvedAssistanceProjectionTasks());
  ASSERT_EQ(held.size(), 1u);
  const auto pause = shownPause(session.accountID);
  ASSERT_TRUE(pause);
  EXPECT_EQ(pause->identity, (foundation::AccountActionIdentity{attempt, session, context.targetPeriod}));
  EXPECT_EQ(pause->reasonCode, held[0].reasonCode);
  EXPECT_EQ(pause->pausedAt, clock_.now());
  EXPECT_EQ(events(), (std::vector<Event>{{"scheduler_started", "explicit"},
                                          {"manual_projection_synced", "ledger_authoritative"},
                                          {"scheduler_recovered", "stopped_no_external_effect"}}));
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("调度器转停止 来源=recoverAtStartup 原状态=collecting(nil) | ", 0), 0u);

  // Recovery of a stopped scheduler writes no trace; a second recovery projects nothing new.
  run(scheduler().recoverAtStartup());
  EXPECT_EQ(trace.lines().size(), 1u);
  EXPECT_EQ(events().back(), (Event{"scheduler_recovered", "stopped_no_external_effect"}));
  EXPECT_EQ(events().size(), 4u);
}

TEST_F(UnifiedDistributionSchedulerTest, ARecoveryWhoseLedgerFailsReportsItAfterStopping) {
  run(scheduler().start());
  run(ledger_->shutdown());
  EXPECT_THROW(run(scheduler().recoverAtStartup()), DistributionLedgerError);
  EXPECT_EQ(status().statusText, "stopped");
  EXPECT_TRUE(leaseFree());
  EXPECT_EQ(events(), (std::vector<Event>{{"scheduler_started", "explicit"}}));
}

// ---- Account read boundary and execution requirements

TEST_F(UnifiedDistributionSchedulerTest, TheReadBoundaryFollowsThePhaseRowByRow) {
  using Failure = AccountPlatformReadWiringFailure;
  const auto p = schedulerPeriod("1001");
  const auto q = schedulerPeriod("1002");
  const struct {
    Phase phase;
    bool requireCollecting;
    std::variant<DistributionFreezeState, Failure> expected;
  } rows[] = {
      {Phase::collecting(p), true, DistributionFreezeState::collecting},
      {Phase::collecting(p), false, DistributionFreezeState::collecting},
      {Phase::collecting(q), true, Failure::schedulerPeriodMismatch},
      {Phase::collecting(q), false, Failure::schedulerPeriodMismatch},
      {Phase::collecting(), true, Failure::schedulerPeriodMismatch},
      {Phase::collecting(), false, Failure::schedulerPeriodMismatch},
      {Phase::frozen(p), true, Failure::schedulerNotCollecting},
      {Phase::frozen(q), true, Failure::schedulerNotCollecting},
      {Phase::frozen(p), false, DistributionFreezeState::frozen},
      {Phase::frozen(q), false, Failure::schedulerPeriodMismatch},
      {Phase::paused(p), true, Failure::schedulerNotCollecting},
      {Phase::paused(p), false, Failure::schedulerNotCollecting},
      {Phase::paused(), false, Failure::schedulerNotCollecting},
      {Phase::stopped(), true, Failure::schedulerNotCollecting},
      {Phase::stopped(), false, Failure::schedulerNotCollecting},
  };
  for (const auto& row : rows) {
    SchedulerAccess::setPhase(scheduler(), row.phase);
    const std::string name = toString(row.phase) + (row.requireCollecting ? " requiring collecting" : "");
    try {
      const auto boundary = run(scheduler().accountReadBoundary(p, row.requireCollecting));
      ASSERT_TRUE(std::holds_alternative<DistributionFreezeState>(row.expected)) << name;
      EXPECT_EQ(boundary, (DistributionFreezeBoundary{p, std::get<DistributionFreezeState>(row.expected)})) << name;
    } catch (const AccountPlatformReadWiringError& error) {
      ASSERT_TRUE(std::holds_alternative<Failure>(row.expected)) << name << ": " << error.code();
      EXPECT_EQ(error.failure(), std::get<Failure>(row.expected)) << name;
    }
    EXPECT_EQ(SchedulerAccess::phase(scheduler()), row.phase);  // nothing changes
  }
}

TEST_F(UnifiedDistributionSchedulerTest, OnlyAPortOfThisUserThisStoreObjectAndABoundedFreshnessIsInstalled) {
  std::vector<std::string> synchronised;
  const auto port = [&](std::string name, foundation::UserID user, std::shared_ptr<AccountStateSnapshotStore> store,
                        foundation::AccountExecutionFreshnessPolicy freshness) {
    return QuorvelPlatformReadPort(user, std::move(store), freshness, nullptr,
                                   [&synchronised, name]() -> asio::awaitable<void> {
                                     synchronised.push_back(name);
                                     co_return;
                                   });
  };
  run(scheduler().installAccountReadPort(port("first", ff::theUser(), store_, {300, 5})));  // both bounds included
  const struct {
    const char* name;
    foundation::UserID user;
    std::shared_ptr<AccountStateSnapshotStore> store;
    foundation::AccountExecutionFreshnessPolicy freshness;
  } refused[] = {
      {"another user", ff::otherUser(), store_, {120, 5}},
      {"a second store with the same content", ff::theUser(), makeStore(), {120, 5}},
      {"ttl 300.5", ff::theUser(), store_, {300.5, 5}},
      {"ttl 0.5", ff::theUser(), store_, {0.5, 5}},
      {"skew 5.5", ff::theUser(), store_, {120, 5.5}},
  };
  for (const auto& r : refused) {
    expectSchedulerError<SchedulerError::UserScopeMismatch>(
        [&] { run(scheduler().installAccountReadPort(port(r.name, r.user, r.store, r.freshness))); });
  }
  EXPECT_TRUE(synchronised.empty());  // installing calls nothing
  run(scheduler().start());
  EXPECT_EQ(synchronised, std::vector<std::string>{"first"});  // the refused ports left the first in place

  run(scheduler().installAccountReadPort(port("second", ff::theUser(), store_, {1, 0})));
  run(scheduler().pause());
  run(scheduler().removeAccountReadPort());
  run(scheduler().stop());
  EXPECT_EQ(synchronised, (std::vector<std::string>{"first", "second"}));
}

TEST(UnifiedSchedulerRequirementsTest, EveryPlayIsReadOnItsProductAndWhereverItMayBeRouted) {
  const auto product = [](std::string_view p) { return ff::product(p); };
  const auto play = [](std::string_view p) { return ff::play(p); };
  const auto entry = [&](std::string_view productText, std::string_view playText) {
    return strategy::StrategyPlanEntry{"key", product(productText), play(playText), ff::amount("10"), {}};
  };
  const strategy::StrategyPlan plan{foundation::StrategyID(ff::filledUuid(1)),
                                    foundation::StrategyInstanceID(ff::filledUuid(2)),
                                    schedulerPeriod("1001"),
                                    {entry("main", "sum.13"), entry("main", "sum.13"), entry("main", "big")}};
  const DistributionAllocatorSettings settings(
      DistributionInputAmountMode::actual, product("main"), product("web"), DistributionPlayCatalogVersion::v1, {},
      {{play("big"), DistributionPlayRouting(true, {{product("A"), "m1"}, {product("B"), "m2"}})},
       {play("small"), DistributionPlayRouting(true, {{product("C"), "m3"}})}},
      DistributionWeightingMethod::random);
  const foundation::AccountExecutionFreshnessPolicy freshness{120, 5};
  const auto required = UnifiedDistributionScheduler::executionRequirements(plan, settings, freshness);
  const std::map<foundation::ProductID, std::set<foundation::PlayID>> expected{
      {product("main"), {play("sum.13"), play("big")}}, {product("A"), {play("big")}}, {product("B"), {play("big")}}};
  EXPECT_EQ(required.playsByProduct, expected);
  EXPECT_EQ(required.freshness, freshness);
}

// ---- Manual holds: the snapshots follow the ledger

TEST_F(UnifiedDistributionSchedulerTest, WithNothingToFollowSynchronisationChangesNothing) {
  signIn(ff::session(1));
  EXPECT_EQ(run(scheduler().synchronizeResolvedManualProjections()), 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(UnifiedDistributionSchedulerTest, AHoldIsShownOnceAndReplacesThePauseOfAnotherAttempt) {
  const auto session = ff::session(1);
  signIn(session);
  // The snapshot shows a pause of an attempt the ledger knows nothing of.
  const auto now = clock_.now();
  ASSERT_TRUE(run(store_->applyManualAssistance(
      {session, ManualAssistancePause({ff::actionNumber(9), session, schedulerPeriod("999")}, "old", now), 1, now})));
  const auto context = freeze("1001", session);
  const auto attempt = ff::actionNumber(1);
  pendingManual(attempt, context, session);

  EXPECT_EQ(run(scheduler().synchronizeResolvedManualProjections()), 1);
  const auto pause = shownPause(session.accountID);
  ASSERT_TRUE(pause);
  EXPECT_EQ(pause->identity, (foundation::AccountActionIdentity{attempt, session, context.targetPeriod}));
  EXPECT_EQ(pause->reasonCode, run(ledger_->unresolvedAssistanceProjectionTasks())[0].reasonCode);
  EXPECT_EQ(run(store_->snapshot(session.accountID))->manualAssistanceRevision, 2u);

  // Shown already: nothing is applied again and nothing recorded.
  EXPECT_EQ(run(scheduler().synchronizeResolvedManualProjections()), 0);
  EXPECT_EQ(events(), (std::vector<Event>{{"manual_projection_synced", "ledger_authoritative"}}));
}

TEST_F(UnifiedDistributionSchedulerTest, AResolvedHoldIsLiftedOnceEvenWhenItsCycleAlsoExpired) {
  const auto session = ff::session(1);
  signIn(session);
  const auto context = freeze("1001", session);
  const auto attempt = ff::actionNumber(1);
  pendingManual(attempt, context, session);
  ASSERT_EQ(run(scheduler().synchronizeResolvedManualProjections()), 1);
  ASSERT_TRUE(shownPause(session.accountID));

  run(ledger_->manuallyVerifySuccess(
      {ff::actionNumber(2), attempt, session.accountID, context.cycleID, context.targetPeriod, commandIDs(context)}));
  ASSERT_TRUE(run(ledger_->synchronizeManualProcessingWindow(schedulerPeriod("1002"), std::nullopt)));
  ASSERT_EQ(run(ledger_->resolvedManualProjectionTasks()).size(), 1u);
  ASSERT_EQ(run(ledger_->expiredAssistanceProjectionTasks()).size(), 1u);

  EXPECT_EQ(run(scheduler().synchronizeResolvedManualProjections()), 1);  // the expired task finds no pause
  EXPECT_FALSE(shownPause(session.accountID));
  EXPECT_EQ(run(scheduler().synchronizeResolvedManualProjections()), 0);
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(UnifiedDistributionSchedulerTest, PausesOfAnotherSessionOrANewerAttemptStay) {
  const auto old = ff::session(1);
  signIn(old);
  const auto context = freeze("1001", old);
  const auto attempt = ff::actionNumber(1);
  pendingManual(attempt, context, old);
  // The account logged in again before anything was projected: the hold belongs to the old session.
  const auto newer = ff::session(2);
  run(store_->acceptLoginSucceeded({newer, clock_.now()}));
  EXPECT_EQ(run(scheduler().synchronizeResolvedManualProjections()), 0);
  EXPECT_FALSE(shownPause(old.accountID));

  // The new session shows a pause of the same attempt; its resolution in the old session lifts nothing.
  auto now = clock_.now();
  ASSERT_TRUE(run(store_->applyManualAssistance(
      {newer, ManualAssistancePause({attempt, newer, context.targetPeriod}, "held", now), 1, now})));
  run(ledger_->manuallyVerifySuccess(
      {ff::actionNumber(2), attempt, old.accountID, context.cycleID, context.targetPeriod, commandIDs(context)}));
  ASSERT_EQ(run(ledger_->resolvedManualProjectionTasks()).size(), 1u);
  EXPECT_EQ(run(scheduler().synchronizeResolvedManualProjections()), 0);
  EXPECT_TRUE(shownPause(old.accountID));

  // A pause of a newer attempt stays as well.
  now = clock_.now();
  ASSERT_TRUE(run(store_->applyManualAssistance(
      {newer, ManualAssistancePause({ff::actionNumber(5), newer, context.targetPeriod}, "newer", now), 2, now})));
  EXPECT_EQ(run(scheduler().synchronizeResolvedManualProjections()), 0);
  EXPECT_EQ(shownPause(old.accountID)->identity.actionID, ff::actionNumber(5));
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace orv::distribution
