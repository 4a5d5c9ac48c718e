// Preparing and freezing a period's cycle in the unified scheduler, over accounts whose execution facts
// the real snapshot store holds, into the real ledger.

#include <gtest/gtest.h>

#include "UnifiedSchedulerFixtures.h"
#include "distribution/DistributionStableIdentity.h"
#include "distribution/LedgerCrashPoint.h"

namespace orv::distribution {
namespace {

using namespace scheduler_fixtures;

const char* const kTarget = "3301";

class UnifiedSchedulerCycleTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    store_ = makeStore(ff::theUser(), contractOfBoth());
    SchedulerFixture::SetUp();
    // Signed in to the store only: freezing registers the accounts in the ledger.
    for (const auto& session : {a_, b_}) {
      run(store_->acceptLoginSucceeded({session, clock_.now()}));
      readFacts(session, kTarget);
    }
  }

  // Both products, with the plays "sum.13" and "big" each.
  static std::map<foundation::ProductID, std::set<foundation::PlayID>> bothProducts() {
    return {{ff::product("orvane20"), {ff::play("sum.13"), ff::play("big")}},
            {ff::product("orvane_disk"), {ff::play("sum.13"), ff::play("big")}}};
  }
  static foundation::AccountPlatformFactsContract contractOfBoth() { return {bothProducts()}; }
  static foundation::AccountPlatformFacts factsOfBoth(kit::Instant observedAt) {
    auto facts = ff::factsObservedAt(observedAt);
    for (auto& play : facts.products.at(ff::product("orvane20")).plays) play.rebate = ff::amount("0");
    auto disk = facts.products.at(ff::product("orvane20"));
    disk.productID = ff::product("orvane_disk");
    facts.products.emplace(disk.productID, std::move(disk));
    return facts;
  }

  // A succeeded execution read of the session for `target`, observed now, fresh for 120 s.
  void readFacts(const foundation::AccountSessionIdentity& session, std::string_view target) {
    const auto id = ff::requestNumber(++requests_);
    const foundation::AccountExecutionFactsRequirements required{bothProducts(), {120, 5}};
    ASSERT_TRUE(run(store_->beginExecutionRequest(
        ff::executionRequest(id, session, schedulerPeriod(target), clock_.now(), required))));
    ASSERT_TRUE(run(store_->completeExecutionSuccess(
        foundation::AccountFactsEnvelope{id, session, foundation::AccountFactsRequestKind::execution(
                                                         schedulerPeriod(target)),
                                         factsOfBoth(clock_.now())},
        session)));
  }
  static DistributionAllocatorSettings settings() {
    std::map<foundation::AccountID, DistributionAccountAllocationSettings> accounts;
    for (const auto& id : {ff::accountA(), ff::accountB()}) {
      accounts.emplace(id, DistributionAccountAllocationSettings{ff::amount("10"), DistributionVirtualRoundingRule::halfUp, std::nullopt});
    }
    std::map<foundation::PlayID, DistributionPlayRouting> routing;
    for (const char* p : {"sum.13", "big"}) {
      routing.emplace(ff::play(p), DistributionPlayRouting(false, {{ff::product("orvane20"), "A"},
                                                                   {ff::product("orvane_disk"), "A"}}));
    }
    return DistributionAllocatorSettings(DistributionInputAmountMode::actual, ff::product("orvane20"),
                                         ff::product("orvane_disk"), DistributionPlayCatalogVersion::v1,
                                         std::move(accounts), std::move(routing), DistributionWeightingMethod::equal);
  }
  static strategy::StrategyPlanEntry cell(std::string key, std::string_view play, std::string_view amount,
                                          std::string_view product = "orvane20") {
    return {std::move(key), ff::product(product), ff::play(play), ff::amount(amount), {}};
  }
  // A three-cell plan for `target`.
  static strategy::StrategyPlan planFor(std::string_view target = kTarget,
                                        std::vector<strategy::StrategyPlanEntry> entries = {}) {
    if (entries.empty()) entries = {cell("c1", "sum.13", "30"), cell("c2", "big", "20"), cell("c3", "sum.13", "10")};
    return {descriptor().strategyID(), foundation::StrategyInstanceID(ff::filledUuid(6)), schedulerPeriod(target),
            std::move(entries)};
  }
  static strategy::DrawFact drawBefore(std::string_view target = kTarget) {
    return {schedulerPeriod(std::to_string(std::stoll(std::string(target)) - 1)), ff::kStart, {1, 2, 3}};
  }
  PreparedUnifiedDistributionCycle prepare(std::optional<foundation::AccountID> assigned = std::nullopt,
                                           std::optional<kit::Instant> evaluatedAt = std::nullopt,
                                           std::uint8_t cycle = 1) {
    return run(scheduler().prepare(drawBefore(), settings(), "seed", DistributionCycleID(ff::countedUuid(cycle, 0x21)),
                                   evaluatedAt.value_or(clock_.now()), assigned));
  }
  // Installs a read port that counts its calls and runs `onRefresh` inside each refresh.
  void installPort(std::function<asio::awaitable<void>()> onRefresh = nullptr) {
    run(scheduler().installAccountReadPort(QuorvelPlatformReadPort(
        ff::theUser(), store_, {120, 5},
        [this, onRefresh](foundation::PeriodID target, foundation::AccountExecutionFactsRequirements required)
            -> asio::awaitable<void> {
          refreshed_.emplace_back(target, required);
          if (onRefresh) co_await onRefresh();
        },
        [this]() -> asio::awaitable<void> {
          ++synchronised_;
          co_return;
        })));
  }
  int eventCount(std::string_view code) {
    int n = 0;
    for (const auto& [c, d] : events()) n += c == code;
    return n;
  }

  const foundation::AccountSessionIdentity a_ = ff::sessionOf(ff::accountA(), 1);
  const foundation::AccountSessionIdentity b_ = ff::sessionOf(ff::accountB(), 1);
  std::uint64_t requests_ = 0;
  std::vector<std::pair<foundation::PeriodID, foundation::AccountExecutionFactsRequirements>> refreshed_;
  int synchronised_ = 0;
};

// ---- Preparation

TEST_F(UnifiedSchedulerCycleTest, APlanIsSplitIntoCommandsAndKeptWhileCollectingItsPeriod) {
  planScript_->plan = planFor();
  run(scheduler().start());
  const auto cycle = prepare();
  EXPECT_EQ(planScript_->asked, std::vector<strategy::DrawFact>{drawBefore()});
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting(schedulerPeriod(kTarget)));
  EXPECT_EQ(cycle.context.cycleID, DistributionCycleID(ff::countedUuid(1, 0x21)));
  EXPECT_EQ(cycle.context.targetPeriod, schedulerPeriod(kTarget));
  EXPECT_EQ(cycle.context.planIdentity, *cycle.allocation.planIdentity);
  ASSERT_EQ(cycle.allocation.outcomes.size(), 3u);
  std::size_t drafts = 0;
  for (const auto& outcome : cycle.allocation.outcomes) {
    drafts += std::get<DistributionAllocatedCell>(outcome).commands.size();
  }
  EXPECT_EQ(cycle.commands.size(), drafts);
  EXPECT_GE(cycle.commands.size(), 3u);
  EXPECT_EQ(SchedulerAccess::prepared(scheduler()), cycle);
  EXPECT_EQ(eventCount("allocation_prepared"), 1);
  EXPECT_EQ(events().back(), (Event{"allocation_prepared", "deterministic"}));
  EXPECT_FALSE(run(scheduler().hasActiveOperations()));

  // A second preparation replaces the first.
  const auto second = prepare(std::nullopt, std::nullopt, 2);
  EXPECT_EQ(SchedulerAccess::prepared(scheduler()), second);
  EXPECT_NE(second.context.cycleID, cycle.context.cycleID);
}

TEST_F(UnifiedSchedulerCycleTest, TheEntryGuardAndThePlanChecksChangeNothing) {
  planScript_->plan = planFor();
  expectSchedulerError<SchedulerError::NotRunning>([&] { prepare(); });
  run(scheduler().start());
  run(scheduler().pause());
  expectSchedulerError<SchedulerError::NotRunning>([&] { prepare(); });
  run(scheduler().resume());
  SchedulerAccess::setPhase(scheduler(), Phase::frozen(schedulerPeriod("3300")));
  expectSchedulerError<SchedulerError::PeriodAlreadyFrozen>([&] { prepare(); });
  EXPECT_TRUE(planScript_->asked.empty());
  SchedulerAccess::setPhase(scheduler(), Phase::collecting(schedulerPeriod("3300")));

  const struct {
    const char* name;
    std::optional<strategy::StrategyPlan> plan;
  } unusable[] = {
      {"no plan", std::nullopt},
      {"another strategy",
       strategy::StrategyPlan{foundation::StrategyID(ff::filledUuid(9)), foundation::StrategyInstanceID(ff::filledUuid(6)),
                              schedulerPeriod(kTarget), planFor().entries}},
      {"no entries", strategy::StrategyPlan{descriptor().strategyID(), foundation::StrategyInstanceID(ff::filledUuid(6)),
                                            schedulerPeriod(kTarget), {}}},
      {"an unsupported product", planFor(kTarget, {cell("c1", "sum.13", "30"), cell("c2", "big", "20", "orvane_disk")})},
  };
  for (const auto& c : unusable) {
    planScript_->plan = c.plan;
    expectSchedulerError<SchedulerError::PlanUnavailable>([&] { prepare(); });
    EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting(schedulerPeriod("3300"))) << c.name;
  }
  // The plan source's own error passes unchanged.
  planScript_->error = std::make_exception_ptr(kit::Error("strategyDown"));
  try {
    prepare();
    ADD_FAILURE() << "no error";
  } catch (const kit::Error& error) {
    EXPECT_EQ(error.code(), "strategyDown");
  }
  EXPECT_FALSE(SchedulerAccess::prepared(scheduler()));
  EXPECT_FALSE(run(scheduler().hasActiveOperations()));
}

TEST_F(UnifiedSchedulerCycleTest, AnAssignedShareReopensAFrozenPeriod) {
  planScript_->plan = planFor();
  run(scheduler().start());
  prepare();
  run(scheduler().freezePreparedCycle(std::nullopt));
  expectSchedulerError<SchedulerError::PeriodAlreadyFrozen>([&] { prepare(); });
  const auto assigned = prepare(ff::accountB(), std::nullopt, 2);
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting(schedulerPeriod(kTarget)));
  for (const auto& command : assigned.commands) EXPECT_EQ(command.accountID, ff::accountB());
  EXPECT_EQ(SchedulerAccess::frozenCycles(scheduler()).size(), 1u);  // the frozen cycle is kept

  // A failure after the re-opening leaves the period open without a prepared cycle.
  SchedulerAccess::setPhase(scheduler(), Phase::frozen(schedulerPeriod(kTarget)));
  planScript_->plan.reset();
  expectSchedulerError<SchedulerError::PlanUnavailable>([&] { prepare(ff::accountB()); });
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting());
  EXPECT_FALSE(SchedulerAccess::prepared(scheduler()));
}

TEST_F(UnifiedSchedulerCycleTest, AClosedPeriodIsRefusedBeforeAnyRefresh) {
  planScript_->plan = planFor();
  installPort();
  run(scheduler().start());
  SchedulerAccess::closePeriodForTest(scheduler(), schedulerPeriod(kTarget));
  expectSchedulerError<SchedulerError::PeriodClosed>([&] { prepare(); });
  EXPECT_TRUE(refreshed_.empty());
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting());
}

TEST_F(UnifiedSchedulerCycleTest, TheEvaluationTimeIsTheStoreClocksWithAPortAndTheCallersWithout) {
  planScript_->plan = planFor();
  run(scheduler().start());
  // Without a port the caller's time judges the facts: long after they expired nobody is eligible.
  expectSchedulerError<SchedulerError::AllocationFailed>([&] { prepare(std::nullopt, clock_.now().plus(1000)); });
  EXPECT_TRUE(refreshed_.empty());
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting());

  installPort();
  const auto cycle = prepare(std::nullopt, clock_.now().plus(1000));
  EXPECT_FALSE(cycle.commands.empty());
  ASSERT_EQ(refreshed_.size(), 1u);
  EXPECT_EQ(refreshed_[0].first, schedulerPeriod(kTarget));
  EXPECT_EQ(refreshed_[0].second.playsByProduct, bothProducts());  // routed to the fallback product as well
  EXPECT_EQ(refreshed_[0].second.freshness, (foundation::AccountExecutionFreshnessPolicy{120, 5}));
}

TEST_F(UnifiedSchedulerCycleTest, ARefusedOrFailedRefreshGivesThePhaseBackAndResynchronisesThePort) {
  run(scheduler().start());
  SchedulerAccess::setPhase(scheduler(), Phase::collecting(schedulerPeriod("3300")));
  // A play outside the facts contract: refused before the refresh with a port ...
  planScript_->plan = planFor(kTarget, {cell("c1", "small", "30")});
  installPort();
  const int before = synchronised_;
  expectSchedulerError<SchedulerError::FrozenFactsMismatch>([&] { prepare(); });
  EXPECT_TRUE(refreshed_.empty());
  EXPECT_EQ(synchronised_, before + 1);
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting(schedulerPeriod("3300")));
  // ... and left to the allocator without one.
  run(scheduler().removeAccountReadPort());
  expectSchedulerError<SchedulerError::AllocationFailed>([&] { prepare(); });
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting(schedulerPeriod("3300")));

  // A refresh that fails: its own error, the phase given back.
  planScript_->plan = planFor();
  installPort([]() -> asio::awaitable<void> {
    throw kit::Error("refreshFailed");
    co_return;
  });
  const int beforeFailure = synchronised_;
  try {
    prepare();
    ADD_FAILURE() << "no error";
  } catch (const kit::Error& error) {
    EXPECT_EQ(error.code(), "refreshFailed");
  }
  EXPECT_EQ(synchronised_, beforeFailure + 1);
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting(schedulerPeriod("3300")));
  EXPECT_FALSE(SchedulerAccess::prepared(scheduler()));
}

TEST_F(UnifiedSchedulerCycleTest, OneFailedCellFailsTheWholePreparation) {
  // The third cell asks more than both accounts' quota holds.
  planScript_->plan = planFor(kTarget, {cell("c1", "sum.13", "30"), cell("c2", "big", "20"), cell("c3", "big", "900")});
  installPort();
  run(scheduler().start());
  const int before = synchronised_;
  expectSchedulerError<SchedulerError::AllocationFailed>([&] { prepare(); });
  EXPECT_EQ(synchronised_, before + 1);
  EXPECT_FALSE(SchedulerAccess::prepared(scheduler()));
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting());
  EXPECT_EQ(eventCount("allocation_prepared"), 0);
}

TEST_F(UnifiedSchedulerCycleTest, AStopOrPauseDuringTheRefreshEndsThePreparation) {
  planScript_->plan = planFor();
  run(scheduler().start());
  installPort([this]() -> asio::awaitable<void> { co_await scheduler_->stop(); });
  expectSchedulerError<SchedulerError::NotRunning>([&] { prepare(); });
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::stopped());

  run(scheduler().start());
  installPort([this]() -> asio::awaitable<void> {
    co_await scheduler_->stop();
    throw kit::Error("refreshFailed");
  });
  EXPECT_THROW(prepare(), kit::Error);
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::stopped());  // not given back over the stop

  run(scheduler().start());
  installPort([this]() -> asio::awaitable<void> { co_await scheduler_->pause(); });
  expectSchedulerError<SchedulerError::NotRunning>([&] { prepare(); });
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::paused(schedulerPeriod(kTarget)));
  EXPECT_FALSE(SchedulerAccess::prepared(scheduler()));
}

// ---- Freezing

TEST_F(UnifiedSchedulerCycleTest, FreezingWritesTheCycleAndEntersTheFrozenPhaseOnce) {
  expectSchedulerError<SchedulerError::NoPreparedCycle>([&] { run(scheduler().freezePreparedCycle(std::nullopt)); });
  planScript_->plan = planFor();
  installPort();
  run(scheduler().start());
  const auto cycle = prepare();
  const int before = synchronised_;
  const auto frozen = run(scheduler().freezePreparedCycle(kit::Decimal::parse("60")));
  EXPECT_EQ(frozen, cycle);
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::frozen(schedulerPeriod(kTarget)));
  EXPECT_EQ(synchronised_, before + 1);
  EXPECT_EQ(run(ledger_->cycleFact(cycle.context.cycleID)).state, LedgerCycleState::frozen);
  EXPECT_EQ(run(ledger_->commandFacts(cycle.context.cycleID)).size(), cycle.commands.size());
  EXPECT_EQ(run(ledger_->frozenPlanTotal(cycle.context.cycleID)), kit::Decimal::parse("60"));
  EXPECT_EQ(eventCount("cycle_frozen"), 1);
  EXPECT_EQ(events().back(), (Event{"cycle_frozen", "atomic"}));
  EXPECT_EQ(SchedulerAccess::frozenCycles(scheduler()).size(), 1u);
  EXPECT_EQ(SchedulerAccess::prepared(scheduler()), cycle);

  expectSchedulerError<SchedulerError::PeriodAlreadyFrozen>([&] { run(scheduler().freezePreparedCycle(std::nullopt)); });
  EXPECT_EQ(eventCount("cycle_frozen"), 1);
}

TEST_F(UnifiedSchedulerCycleTest, FreezingRegistersEachAccountOnceInOrderWithItsSnapshotsFlags) {
  planScript_->plan = planFor();
  run(scheduler().start());
  const auto cycle = prepare();
  // A is disabled by the user between preparation and freezing; the freeze goes on.
  ASSERT_TRUE(run(store_->applyUserParticipation({a_, UserParticipationState::disabled, 1, clock_.now()})));
  run(scheduler().freezePreparedCycle(std::nullopt));
  const auto accountA = run(ledger_->accountFact(ff::accountA()));
  EXPECT_TRUE(accountA.userDisabled);
  EXPECT_TRUE(accountA.loggedIn);
  EXPECT_FALSE(run(ledger_->accountFact(ff::accountB())).userDisabled);
  auto& db = DistributionLedgerStoreTestAccess::connection(*ledger_);
  std::vector<std::string> registered;
  for (const auto& row :
       db.query("SELECT account_id FROM runtime_events WHERE event_type = 'account_registered' ORDER BY event_id;")) {
    registered.push_back(row.text("account_id"));
  }
  EXPECT_EQ(registered, (std::vector<std::string>{DistributionLedgerStore::id(ff::accountA()),
                                                  DistributionLedgerStore::id(ff::accountB())}));
  EXPECT_EQ(run(ledger_->commandFacts(cycle.context.cycleID)).size(), cycle.commands.size());
}

TEST_F(UnifiedSchedulerCycleTest, ARelogInBeforeTheFreezeRegistersTheNewSessionAndTheLedgerRefusesTheStaleCommands) {
  planScript_->plan = planFor();
  run(scheduler().start());
  const auto cycle = prepare();
  const auto newerB = ff::sessionOf(ff::accountB(), 2);
  run(store_->acceptLoginSucceeded({newerB, clock_.now()}));
  EXPECT_ANY_THROW(run(scheduler().freezePreparedCycle(std::nullopt)));
  EXPECT_EQ(run(ledger_->accountFact(ff::accountB())).sessionGeneration, 2u);
  EXPECT_EQ(run(ledger_->cycleFact(cycle.context.cycleID)).state, LedgerCycleState::draft);
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting(schedulerPeriod(kTarget)));
  EXPECT_EQ(eventCount("cycle_frozen"), 0);
}

TEST_F(UnifiedSchedulerCycleTest, AFreezeThatCannotFinishLeavesThePhaseAlone) {
  planScript_->plan = planFor();
  run(scheduler().start());
  auto cycle = prepare();
  // The phase moved on to another period.
  SchedulerAccess::setPhase(scheduler(), Phase::collecting(schedulerPeriod("3302")));
  expectSchedulerError<SchedulerError::PeriodAlreadyFrozen>([&] { run(scheduler().freezePreparedCycle(std::nullopt)); });
  SchedulerAccess::setPhase(scheduler(), Phase::collecting());
  expectSchedulerError<SchedulerError::PeriodAlreadyFrozen>([&] { run(scheduler().freezePreparedCycle(std::nullopt)); });

  // An account whose snapshot is gone.
  SchedulerAccess::setPhase(scheduler(), Phase::collecting(schedulerPeriod(kTarget)));
  const auto stranger = ff::sessionOf(foundation::AccountID(ff::filledUuid(0x01)), 1);
  cycle.commands.push_back(test::ledger::sampleCommand(cycle.context, stranger.accountID, 1,
                                                       stranger.sessionInstanceID, "X1"));
  SchedulerAccess::setPrepared(scheduler(), cycle);
  expectSchedulerError<SchedulerError::FrozenFactsMismatch>([&] { run(scheduler().freezePreparedCycle(std::nullopt)); });
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting(schedulerPeriod(kTarget)));
  EXPECT_EQ(run(ledger_->cycleFact(cycle.context.cycleID)).state, LedgerCycleState::draft);
  EXPECT_TRUE(SchedulerAccess::frozenCycles(scheduler()).empty());
  EXPECT_EQ(eventCount("cycle_frozen"), 0);
}

TEST_F(UnifiedSchedulerCycleTest, AFreezeKeepsOnlyTheCyclesOfItsPeriod) {
  planScript_->plan = planFor();
  run(scheduler().start());
  prepare();
  run(scheduler().freezePreparedCycle(std::nullopt));
  // An assigned share of another strategy instance for the same period.
  planScript_->plan->strategyInstanceID = foundation::StrategyInstanceID(ff::filledUuid(7));
  const auto assigned = prepare(ff::accountA(), std::nullopt, 2);
  run(scheduler().freezePreparedCycle(std::nullopt));
  EXPECT_EQ(SchedulerAccess::frozenCycles(scheduler()).size(), 2u);  // both of period 3301

  for (const auto& session : {a_, b_}) readFacts(session, "3302");
  planScript_->plan = planFor("3302");
  SchedulerAccess::setPhase(scheduler(), Phase::collecting());
  const auto next = prepare(std::nullopt, std::nullopt, 3);
  run(scheduler().freezePreparedCycle(std::nullopt));
  const auto& kept = SchedulerAccess::frozenCycles(scheduler());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.begin()->first, next.context.cycleID);
  (void)assigned;
}

// ---- Period close

TEST_F(UnifiedSchedulerCycleTest, ClosingNeedsThePeriodThePhaseCarries) {
  expectSchedulerError<SchedulerError::PeriodClosed>([&] { run(scheduler().closePeriod(schedulerPeriod(kTarget))); });
  run(scheduler().start());
  expectSchedulerError<SchedulerError::PeriodClosed>([&] { run(scheduler().closePeriod(schedulerPeriod(kTarget))); });
  planScript_->plan = planFor();
  prepare();
  run(scheduler().freezePreparedCycle(std::nullopt));
  expectSchedulerError<SchedulerError::PeriodClosed>([&] { run(scheduler().closePeriod(schedulerPeriod("3300"))); });
  EXPECT_EQ(SchedulerAccess::frozenCycles(scheduler()).size(), 1u);
  EXPECT_TRUE(SchedulerAccess::closedPeriods(scheduler()).empty());
  EXPECT_EQ(eventCount("period_closed"), 0);
}

TEST_F(UnifiedSchedulerCycleTest, AClosedPeriodIsDroppedAndNeverPreparedAgain) {
  installPort();
  planScript_->plan = planFor();
  run(scheduler().start());
  const auto cycle = prepare();
  run(scheduler().freezePreparedCycle(std::nullopt));
  // A cycle of another period stays; the prepared cycle goes whatever its period.
  auto other = cycle;
  other.context.cycleID = DistributionCycleID(ff::countedUuid(9, 0x21));
  other.context.targetPeriod = schedulerPeriod("3300");
  SchedulerAccess::addFrozenCycle(scheduler(), other);
  SchedulerAccess::setPrepared(scheduler(), other);
  const int before = synchronised_;

  run(scheduler().closePeriod(schedulerPeriod(kTarget)));
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::collecting());
  EXPECT_FALSE(SchedulerAccess::prepared(scheduler()));
  const auto& kept = SchedulerAccess::frozenCycles(scheduler());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.begin()->first, other.context.cycleID);
  EXPECT_EQ(synchronised_, before + 1);
  EXPECT_EQ(events().back(), (Event{"period_closed", "explicit"}));
  EXPECT_EQ(run(ledger_->cycleFact(cycle.context.cycleID)).state, LedgerCycleState::frozen);  // the ledger is untouched

  expectSchedulerError<SchedulerError::PeriodClosed>([&] { run(scheduler().closePeriod(schedulerPeriod(kTarget))); });
  expectSchedulerError<SchedulerError::PeriodClosed>([&] { prepare(); });
}

TEST_F(UnifiedSchedulerCycleTest, ClosingKeepsAPauseAndStopsWithoutALease) {
  TraceCapture trace;
  run(scheduler().start());
  SchedulerAccess::setPhase(scheduler(), Phase::paused(schedulerPeriod("10")));
  run(scheduler().closePeriod(schedulerPeriod("10")));
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::paused());

  SchedulerAccess::setPhase(scheduler(), Phase::frozen(schedulerPeriod("11")));
  SchedulerAccess::dropLease(scheduler());
  run(scheduler().closePeriod(schedulerPeriod("11")));
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::stopped());
  const auto lines = trace.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("调度器转停止 来源=closePeriod 原状态=frozen(11) | ", 0), 0u);
  EXPECT_EQ(eventCount("period_closed"), 2);
}

TEST_F(UnifiedSchedulerCycleTest, TheNewest256ClosedPeriodsAreRemembered) {
  run(scheduler().start());
  for (int n = 1; n <= 257; ++n) {
    SchedulerAccess::setPhase(scheduler(), Phase::collecting(schedulerPeriod(std::to_string(n))));
    run(scheduler().closePeriod(schedulerPeriod(std::to_string(n))));
  }
  const auto& closed = SchedulerAccess::closedPeriods(scheduler());
  ASSERT_EQ(closed.size(), 256u);
  EXPECT_EQ(closed.front(), schedulerPeriod("2"));
  EXPECT_EQ(closed.back(), schedulerPeriod("257"));
}

// ---- Submission

using WriteResult = foundation::AccountPlatformWriteResult;

// What an account's scripted write port does with a command.
struct PortScript {
  enum class Mode { receipt, refuse, notSent, unknown, otherIdentity, park, stopInsideCallback };
  Mode mode = Mode::receipt;
  std::string reason = "boundary_timed_out";
  std::vector<std::string> sent;  // the action identities that left, in order
  int calls = 0;
};

class UnifiedSchedulerSubmissionTest : public UnifiedSchedulerCycleTest {
 protected:
  // Prepares and freezes the three-cell plan of 3301 over A and B.
  PreparedUnifiedDistributionCycle frozenCycle() {
    planScript_->plan = planFor();
    run(scheduler().start());
    prepare();
    return run(scheduler().freezePreparedCycle(std::nullopt));
  }
  foundation::AccountPlatformWritePort portOf(const foundation::AccountSessionIdentity& session,
                                              std::shared_ptr<PortScript> script) {
    return {session, [this, script](foundation::AccountSubmissionCommand command,
                                    foundation::AccountPlatformWritePort::BoundaryCallback crossed) {
              return scriptedSubmit(this, script, std::move(command), std::move(crossed));
            }};
  }
  static asio::awaitable<WriteResult> scriptedSubmit(UnifiedSchedulerSubmissionTest* test,
                                                     std::shared_ptr<PortScript> script,
                                                     foundation::AccountSubmissionCommand command,
                                                     foundation::AccountPlatformWritePort::BoundaryCallback crossed) {
    using Mode = PortScript::Mode;
    ++script->calls;
    const auto identity = command.identity;
    if (script->mode == Mode::notSent) co_return WriteResult::DefinitelyNotSent{identity, script->reason};
    bool boundaryHeld = true;
    if (script->mode == Mode::stopInsideCallback) {
      // The run stops while the boundary is being marked.
      auto marking = test::spawn(test->io_.get_executor(), crossed(test->clock_.now()));
      auto stopping = test::spawn(test->io_.get_executor(), test->scheduler_->stop());
      while (!marking->done || !stopping->done) co_await asio::post(test->io_.get_executor(), asio::use_awaitable);
      boundaryHeld = !marking->error;
    } else {
      try {
        co_await crossed(test->clock_.now());
      } catch (...) {
        boundaryHeld = false;
      }
    }
    if (!boundaryHeld) co_return WriteResult::DefinitelyNotSent{identity, "boundary_refused"};
    script->sent.push_back(identity.actionID.rawValue().lowerString());
    if (script->mode == Mode::park) co_await test->clock_.sleepFor(std::chrono::seconds(10));
    switch (script->mode) {
      case Mode::unknown:
        co_return WriteResult::OutcomeUnknown{identity, script->reason};
      case Mode::otherIdentity: {
        auto other = identity;
        other.actionID = ff::actionNumber(99);
        co_return WriteResult::OutcomeUnknown{other, script->reason};
      }
      case Mode::refuse:
        co_return WriteResult::Response{identity, false, identity.targetPeriod, {}};
      default: {
        WriteResult::Response response{identity, true, identity.targetPeriod, {}};
        int n = 0;
        for (const auto& item : command.items) {
          response.items.push_back({item.itemID, "NO" + std::to_string(++n), item.frozenOdds});
        }
        co_return response;
      }
    }
  }
  UnifiedSchedulerSubmissionReport submitAll(std::optional<foundation::AccountID> only = std::nullopt) {
    return run(scheduler().submitFrozenCycle({{ff::accountA(), portOf(a_, portA_)}, {ff::accountB(), portOf(b_, portB_)}},
                                             attempts_, only));
  }
  // The attempt's failure code, else the reason of its assistance incident.
  std::optional<std::string> reasonOf(const foundation::ActionID& attempt) {
    if (auto code = run(ledger_->attemptFailureCode(attempt))) return code;
    auto& db = DistributionLedgerStoreTestAccess::connection(*ledger_);
    const auto rows = db.query("SELECT reason_code FROM assistance_incidents WHERE attempt_id = ?1;",
                               {LedgerSQLiteBinding::text(DistributionLedgerStore::id(attempt))});
    if (rows.empty()) return std::nullopt;
    return rows.front().text("reason_code");
  }
  std::optional<ManualAssistancePause> pauseOf(const foundation::AccountID& account) {
    return run(store_->snapshot(account))->manualAssistance;
  }

  std::shared_ptr<PortScript> portA_ = std::make_shared<PortScript>();
  std::shared_ptr<PortScript> portB_ = std::make_shared<PortScript>();
  UnifiedDistributionScheduler::AttemptIDs attempts_{{ff::accountA(), ff::actionNumber(11)},
                                                     {ff::accountB(), ff::actionNumber(12)}};
};

TEST_F(UnifiedSchedulerSubmissionTest, BothAccountsAreSentOnceAndReceipted) {
  const auto cycle = frozenCycle();
  EXPECT_EQ(SchedulerAccess::phase(scheduler()), Phase::frozen(schedulerPeriod(kTarget)));
  EXPECT_EQ(eventCount("cycle_frozen"), 1);
  const auto report = submitAll();
  EXPECT_EQ(report.states, (std::unordered_map<foundation::AccountID, LedgerAttemptState>{
                               {ff::accountA(), LedgerAttemptState::receiptSuccess},
                               {ff::accountB(), LedgerAttemptState::receiptSuccess}}));
  EXPECT_TRUE(report.failureCodes.empty());
  // One product each: the account's own attempt identity.
  EXPECT_EQ(report.attemptsByAccount.at(ff::accountA()), std::vector<foundation::ActionID>{ff::actionNumber(11)});
  EXPECT_EQ(portA_->sent, std::vector<std::string>{ff::actionNumber(11).rawValue().lowerString()});
  for (const auto& account : {ff::accountA(), ff::accountB()}) {
    EXPECT_FALSE(run(ledger_->accountFact(account)).assistancePaused);
    EXPECT_FALSE(pauseOf(account));
  }
  EXPECT_EQ(eventCount("submission_classified"), 2);
  EXPECT_FALSE(run(scheduler().hasActiveOperations()));
  EXPECT_FALSE(run(scheduler().isSubmitting(ff::accountA())));

  // The same identities again: answered from the ledger, never sent again.
  const auto again = submitAll();
  EXPECT_EQ(again.states, report.states);
  EXPECT_EQ(portA_->calls + portB_->calls, 2);
  EXPECT_EQ(eventCount("submission_replayed"), 2);
  (void)cycle;
}

TEST_F(UnifiedSchedulerSubmissionTest, AnUnknownOutcomeWaitsForAPersonWithTheAccountPaused) {
  frozenCycle();
  portB_->mode = PortScript::Mode::unknown;
  const auto report = submitAll();
  EXPECT_EQ(report.states.at(ff::accountA()), LedgerAttemptState::receiptSuccess);
  EXPECT_EQ(report.states.at(ff::accountB()), LedgerAttemptState::pendingManual);
  EXPECT_EQ(run(ledger_->attemptFact(ff::actionNumber(12))).state, LedgerAttemptState::pendingManual);
  EXPECT_EQ(reasonOf(ff::actionNumber(12)), "boundary_timed_out");
  EXPECT_TRUE(run(ledger_->accountFact(ff::accountB())).assistancePaused);
  const auto pause = pauseOf(ff::accountB());
  ASSERT_TRUE(pause);
  EXPECT_EQ(pause->reasonCode, "submission_pending_manual");
  EXPECT_EQ(pause->identity.actionID, ff::actionNumber(12));
  EXPECT_EQ(eventCount("submission_pending_manual"), 1);
}

struct PortAnswer {
  const char* name;
  PortScript::Mode mode;
  std::string reason;
  LedgerAttemptState state;
  std::optional<std::string> storedReason;
  bool sent;
  bool paused;
};

class UnifiedSchedulerPortAnswerTest : public UnifiedSchedulerSubmissionTest,
                                       public ::testing::WithParamInterface<PortAnswer> {};

TEST_P(UnifiedSchedulerPortAnswerTest, EndsInItsLedgerStateWithItsSafeReason) {
  const auto& row = GetParam();
  frozenCycle();
  portA_->mode = row.mode;
  portA_->reason = row.reason;
  const auto report = submitAll(ff::accountA());
  ASSERT_TRUE(report.states.contains(ff::accountA()));
  EXPECT_EQ(report.states.at(ff::accountA()), row.state);
  EXPECT_EQ(report.statesByAttempt.at(ff::actionNumber(11)), row.state);
  EXPECT_EQ(run(ledger_->attemptFact(ff::actionNumber(11))).state, row.state);
  EXPECT_EQ(reasonOf(ff::actionNumber(11)), row.storedReason);
  EXPECT_EQ(!portA_->sent.empty(), row.sent);
  EXPECT_EQ(pauseOf(ff::accountA()).has_value(), row.paused);
  EXPECT_EQ(run(ledger_->accountFact(ff::accountA())).assistancePaused, row.paused);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnifiedSchedulerPortAnswerTest,
    ::testing::Values(
        PortAnswer{"NotSentWithAChineseReason", PortScript::Mode::notSent, "平台明确拒绝",
                   LedgerAttemptState::interruptedBeforeSend, "______", false, false},
        PortAnswer{"Refused", PortScript::Mode::refuse, "", LedgerAttemptState::explicitFailure, "platform_failure",
                   true, true},
        PortAnswer{"UnknownOutcome", PortScript::Mode::unknown, "a b:c", LedgerAttemptState::pendingManual, "a_b:c",
                   true, true},
        PortAnswer{"UnknownOutcomeOfAnotherAction", PortScript::Mode::otherIdentity, "x",
                   LedgerAttemptState::pendingManual, "unknown_identity_mismatch", true, true},
        PortAnswer{"StopInsideTheCallbackAfterTheMark", PortScript::Mode::stopInsideCallback, "",
                   LedgerAttemptState::pendingManual, "preboundary_state_mismatch", false, true}),
    [](const ::testing::TestParamInfo<PortAnswer>& info) { return std::string(info.param.name); });

TEST_F(UnifiedSchedulerSubmissionTest, TwoSubmissionsOfOneIdentityTogetherSendOnce) {
  frozenCycle();
  portA_->mode = PortScript::Mode::park;
  const UnifiedDistributionScheduler::WritePorts ports{{ff::accountA(), portOf(a_, portA_)}};
  auto first = test::spawn(io_.get_executor(), scheduler().submitFrozenCycle(ports, attempts_, ff::accountA()));
  auto second = test::spawn(io_.get_executor(), scheduler().submitFrozenCycle(ports, attempts_, ff::accountA()));
  io_.restart();
  clock_.runUntilIdle();
  ASSERT_TRUE(second->done);
  EXPECT_EQ(second->value->failureCodes.at(ff::accountA()), "account_local_failure");
  EXPECT_FALSE(second->value->states.contains(ff::accountA()));
  EXPECT_EQ(eventCount("account_submission_rejected"), 1);
  EXPECT_TRUE(run(scheduler().isSubmitting(ff::accountA())));
  clock_.advance(std::chrono::seconds(10));
  ASSERT_TRUE(first->done);
  EXPECT_EQ(first->value->states.at(ff::accountA()), LedgerAttemptState::receiptSuccess);
  EXPECT_EQ(portA_->sent.size(), 1u);
  EXPECT_FALSE(run(scheduler().isSubmitting(ff::accountA())));
}

TEST_F(UnifiedSchedulerSubmissionTest, TwoProductsGetDerivedAttemptsInProductOrder) {
  auto cycle = frozenCycle();
  // A hand-made frozen cycle of another strategy instance with A's commands on two products.
  auto context = test::ledger::sampleContext("submission/two-products", kTarget);
  std::vector<FrozenDistributionCommand> commands;
  for (const char* product : {"orvane_disk", "orvane20"}) {
    auto command = test::ledger::sampleCommand(context, a_.accountID, a_.generation, a_.sessionInstanceID,
                                               std::string("K-") + product);
    command.productID = ff::product(product);
    commands.push_back(command);
  }
  run(ledger_->createDraftCycle(context));
  run(ledger_->freezeCycle(context, commands, std::nullopt));
  SchedulerAccess::addFrozenCycle(scheduler(), {context, cycle.allocation, commands});
  const auto report = run(scheduler().submitFrozenCycle({{ff::accountA(), portOf(a_, portA_)}},
                                                        {{ff::accountA(), ff::actionNumber(40)}}, std::nullopt,
                                                        context.cycleID));
  namespace SI = DistributionStableIdentity;
  const auto derived = [](std::string_view product) {
    return foundation::ActionID(
        SI::uuid(SI::joined({"product-attempt", ff::actionNumber(40).rawValue().upperString(), product})));
  };
  EXPECT_EQ(report.attemptsByAccount.at(ff::accountA()),
            (std::vector<foundation::ActionID>{derived("orvane20"), derived("orvane_disk")}));
  EXPECT_EQ(report.states.at(ff::accountA()), LedgerAttemptState::receiptSuccess);
  EXPECT_EQ(portA_->sent, (std::vector<std::string>{derived("orvane20").rawValue().lowerString(),
                                                   derived("orvane_disk").rawValue().lowerString()}));
}

TEST_F(UnifiedSchedulerSubmissionTest, ARefusedProductBeforeAReceiptedOneLeavesTheAccountMixed) {
  auto cycle = frozenCycle();
  auto context = test::ledger::sampleContext("submission/mixed", kTarget);
  std::vector<FrozenDistributionCommand> commands;
  for (const char* product : {"orvane_disk", "orvane20"}) {
    auto command = test::ledger::sampleCommand(context, a_.accountID, a_.generation, a_.sessionInstanceID,
                                               std::string("K-") + product);
    command.productID = ff::product(product);
    commands.push_back(command);
  }
  run(ledger_->createDraftCycle(context));
  run(ledger_->freezeCycle(context, commands, std::nullopt));
  // The scheduler's copy of the first product's command differs from the ledger's row.
  auto copy = commands;
  copy[1].market = "B";
  SchedulerAccess::addFrozenCycle(scheduler(), {context, cycle.allocation, copy});
  const auto report = run(scheduler().submitFrozenCycle({{ff::accountA(), portOf(a_, portA_)}},
                                                        {{ff::accountA(), ff::actionNumber(41)}}, std::nullopt,
                                                        context.cycleID));
  EXPECT_EQ(report.failureCodes.at(ff::accountA()), "binding_ledger_command_mismatch");
  EXPECT_EQ(report.states.at(ff::accountA()), LedgerAttemptState::resolvedMixed);
  ASSERT_EQ(report.statesByAttempt.size(), 1u);
  EXPECT_EQ(report.statesByAttempt.begin()->second, LedgerAttemptState::receiptSuccess);
  EXPECT_EQ(portA_->sent.size(), 1u);
  EXPECT_EQ(events()[events().size() - 2], (Event{"account_submission_rejected", "binding_mismatch"}));
}

UnifiedDistributionScheduler* stoppedAtIntent = nullptr;

TEST_F(UnifiedSchedulerSubmissionTest, AStopBetweenTheIntentAndThePortClosesTheAttemptUnsent) {
  const auto cycle = frozenCycle();
  stoppedAtIntent = scheduler_.get();
  LedgerCrashPoint::install([](std::string_view point) {
    if (point == LedgerCrashPoint::intentCommitted && stoppedAtIntent) SchedulerAccess::endRun(*stoppedAtIntent);
  });
  const auto report = submitAll(ff::accountA());
  LedgerCrashPoint::install(nullptr);
  stoppedAtIntent = nullptr;
  EXPECT_EQ(report.states.at(ff::accountA()), LedgerAttemptState::interruptedBeforeSend);
  EXPECT_EQ(run(ledger_->attemptFailureCode(ff::actionNumber(11))), "scheduler_stopped");
  EXPECT_EQ(portA_->calls, 0);
  for (const auto& command : run(ledger_->commandFacts(cycle.context.cycleID))) {
    if (command.accountID == ff::accountA()) EXPECT_EQ(command.state, LedgerCommandState::ready);
  }
}

TEST_F(UnifiedSchedulerSubmissionTest, TheCycleChecksThrowAndEmptySelectionsTouchNothing) {
  expectSchedulerError<SchedulerError::PeriodClosed>([&] { submitAll(); });
  planScript_->plan = planFor();
  run(scheduler().start());
  prepare();
  expectSchedulerError<SchedulerError::PeriodClosed>([&] { submitAll(); });  // prepared, never frozen
  run(scheduler().freezePreparedCycle(std::nullopt));
  expectSchedulerError<SchedulerError::PeriodClosed>([&] {
    run(scheduler().submitFrozenCycle({}, attempts_, std::nullopt, DistributionCycleID(ff::filledUuid(0x77))));
  });
  run(scheduler().pause());
  expectSchedulerError<SchedulerError::NotRunning>([&] { submitAll(); });
  run(scheduler().resume());

  const auto empty = run(scheduler().submitFrozenCycle({}, attempts_, std::nullopt, std::nullopt,
                                                       std::map<foundation::AccountID, std::set<DistributionCommandID>>{
                                                           {ff::accountA(), {}}, {ff::accountB(), {}}}));
  EXPECT_EQ(empty, UnifiedSchedulerSubmissionReport());
  const auto missing = run(scheduler().submitFrozenCycle({{ff::accountA(), portOf(a_, portA_)}}, {}));
  EXPECT_EQ(missing.failureCodes.at(ff::accountA()), "missing_attempt_identity");
  const auto noPort = run(scheduler().submitFrozenCycle({}, attempts_));
  EXPECT_EQ(noPort.failureCodes.at(ff::accountB()), "missing_write_port");
  EXPECT_EQ(portA_->calls, 0);

  run(scheduler().closePeriod(schedulerPeriod(kTarget)));
  expectSchedulerError<SchedulerError::PeriodClosed>([&] { submitAll(); });
}

// ---- Manual decisions and retries

class UnifiedSchedulerManualTest : public UnifiedSchedulerSubmissionTest {
 protected:
  // B's attempt 12 waits for a person after an unknown outcome; A went through.
  void SetUp() override {
    UnifiedSchedulerSubmissionTest::SetUp();
    cycle_ = frozenCycle();
    portB_->mode = PortScript::Mode::unknown;
    submitAll();
    portB_->mode = PortScript::Mode::receipt;
    ASSERT_TRUE(pauseOf(ff::accountB()));
  }
  LedgerRetryRequest retry(std::uint64_t newAttempt,
                           std::optional<std::vector<DistributionCommandID>> selected = std::nullopt) {
    return {ff::actionNumber(200 + newAttempt), ff::actionNumber(newAttempt), ff::actionNumber(12), ff::accountB(),
            cycle_.context.cycleID, cycle_.context.targetPeriod, run(ledger_->attemptCommandIDs(ff::actionNumber(12))),
            std::move(selected)};
  }
  LedgerManualActionRequest decision(std::uint64_t action) {
    return {ff::actionNumber(action), ff::actionNumber(12), ff::accountB(), cycle_.context.cycleID,
            cycle_.context.targetPeriod, run(ledger_->attemptCommandIDs(ff::actionNumber(12)))};
  }
  std::optional<UnifiedSchedulerSubmissionReport> resolve(UnifiedSchedulerManualCommand command, bool withPort = true) {
    std::optional<foundation::AccountPlatformWritePort> port;
    if (withPort) port = portOf(b_, portB_);
    return run(scheduler().resolveManualAction(std::move(command), std::move(port)));
  }

  PreparedUnifiedDistributionCycle cycle_{
      test::ledger::sampleContext("manual", kTarget),
      DistributionAllocatorOutput{schedulerPeriod(kTarget), descriptor().strategyID(),
                                  foundation::StrategyInstanceID(ff::filledUuid(6)), std::nullopt, std::nullopt, {}},
      {}};
};

TEST_F(UnifiedSchedulerManualTest, ARetryOfAllThroughAReceiptingPortSucceedsAndLiftsThePause) {
  const auto report = resolve({UnifiedSchedulerManualCommand::RetryAll{retry(13)}});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->states.at(ff::accountB()), LedgerAttemptState::receiptSuccess);
  EXPECT_EQ(report->attemptsByAccount.at(ff::accountB()), std::vector<foundation::ActionID>{ff::actionNumber(13)});
  EXPECT_EQ(portB_->sent.back(), ff::actionNumber(13).rawValue().lowerString());
  EXPECT_FALSE(pauseOf(ff::accountB()));
  EXPECT_FALSE(run(ledger_->accountFact(ff::accountB())).assistancePaused);
  EXPECT_EQ(eventCount("manual_action_applied"), 1);
  EXPECT_FALSE(run(scheduler().hasActiveOperations()));
  EXPECT_FALSE(run(scheduler().isSubmitting(ff::accountB())));

  // The same retry again, even without a port: the attempt answers for it; nothing is sent.
  const auto sends = portB_->sent.size();
  const auto again = resolve({UnifiedSchedulerManualCommand::RetryAll{retry(13)}}, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->states.at(ff::accountB()), LedgerAttemptState::receiptSuccess);
  EXPECT_EQ(portB_->sent.size(), sends);
}

TEST_F(UnifiedSchedulerManualTest, RetryRequestsAreCheckedBeforeAnythingIsSent) {
  const auto all = run(ledger_->attemptCommandIDs(ff::actionNumber(12)));
  expectSchedulerError<SchedulerError::InvalidManualAction>(
      [&] { resolve({UnifiedSchedulerManualCommand::RetryAll{retry(13, all)}}); });
  expectSchedulerError<SchedulerError::InvalidManualAction>(
      [&] { resolve({UnifiedSchedulerManualCommand::RetrySelected{retry(13)}}); });
  expectSchedulerError<SchedulerError::FrozenFactsMismatch>(
      [&] { resolve({UnifiedSchedulerManualCommand::RetrySelected{retry(13, std::vector<DistributionCommandID>{})}}); });
  // A command of another account in the selection.
  const auto ofA = run(ledger_->attemptCommandIDs(ff::actionNumber(11)));
  expectSchedulerError<SchedulerError::FrozenFactsMismatch>(
      [&] { resolve({UnifiedSchedulerManualCommand::RetrySelected{retry(13, std::vector{all[0], ofA[0]})}}); });
  const auto noPort = resolve({UnifiedSchedulerManualCommand::RetryAll{retry(13)}}, false);
  ASSERT_TRUE(noPort);
  EXPECT_EQ(noPort->failureCodes.at(ff::accountB()), "missing_write_port");
  EXPECT_TRUE(noPort->states.empty());

  run(scheduler().pause());
  expectSchedulerError<SchedulerError::NotRunning>([&] { resolve({UnifiedSchedulerManualCommand::RetryAll{retry(13)}}); });
  EXPECT_EQ(portB_->sent.size(), 1u);  // only the first, unanswered send
  EXPECT_EQ(eventCount("manual_action_applied"), 0);
  EXPECT_FALSE(run(scheduler().hasActiveOperations()));
  EXPECT_FALSE(run(scheduler().isSubmitting(ff::accountB())));
}

TEST_F(UnifiedSchedulerManualTest, ConfirmationAndAbandonmentWorkWhateverTheRunState) {
  run(scheduler().stop());
  // Refused by the ledger (another attempt's commands): no event, nothing resynchronised.
  auto wrong = decision(300);
  wrong.attemptID = ff::actionNumber(11);
  EXPECT_ANY_THROW(resolve({UnifiedSchedulerManualCommand::VerifySuccess{wrong}}));
  EXPECT_EQ(eventCount("manual_action_applied"), 0);
  EXPECT_TRUE(pauseOf(ff::accountB()));

  EXPECT_FALSE(resolve({UnifiedSchedulerManualCommand::VerifySuccess{decision(301)}}));
  EXPECT_EQ(run(ledger_->attemptFact(ff::actionNumber(12))).state, LedgerAttemptState::manualConfirmed);
  EXPECT_FALSE(pauseOf(ff::accountB()));
  EXPECT_EQ(events().back(), (Event{"manual_action_applied", "verify_success"}));
}

TEST_F(UnifiedSchedulerManualTest, AbandoningReleasesTheAccount) {
  EXPECT_FALSE(resolve({UnifiedSchedulerManualCommand::AbandonPeriod{decision(302)}}));
  EXPECT_FALSE(pauseOf(ff::accountB()));
  EXPECT_EQ(events().back(), (Event{"manual_action_applied", "abandon_period"}));
}

TEST_F(UnifiedSchedulerManualTest, TwoRetriesSharingANewIdentitySendOnce) {
  portB_->mode = PortScript::Mode::park;
  const auto command = UnifiedSchedulerManualCommand{UnifiedSchedulerManualCommand::RetryAll{retry(13)}};
  auto first = test::spawn(io_.get_executor(), scheduler().resolveManualAction(command, portOf(b_, portB_)));
  auto second = test::spawn(io_.get_executor(), scheduler().resolveManualAction(command, portOf(b_, portB_)));
  io_.restart();
  clock_.runUntilIdle();
  clock_.advance(std::chrono::seconds(10));
  ASSERT_TRUE(first->done && second->done);
  EXPECT_EQ(portB_->sent.size(), 2u);  // the first, unanswered send and one retry
  int succeeded = 0;
  for (const auto& outcome : {first, second}) {
    if (outcome->error || !*outcome->value) continue;
    const auto& report = **outcome->value;
    if (report.states.contains(ff::accountB()) &&
        report.states.at(ff::accountB()) == LedgerAttemptState::receiptSuccess) {
      ++succeeded;
    }
  }
  EXPECT_GE(succeeded, 1);
  EXPECT_EQ(run(ledger_->attemptFact(ff::actionNumber(13))).state, LedgerAttemptState::receiptSuccess);
}

}  // namespace
}  // namespace orv::distribution
