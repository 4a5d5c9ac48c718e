// Preparing and freezing a period's cycle in the unified scheduler, over accounts whose execution facts
// the real snapshot store holds, into the real ledger.

#include <gtest/gtest.h>

#include "UnifiedSchedulerFixtures.h"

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

}  // namespace
}  // namespace orv::distribution
