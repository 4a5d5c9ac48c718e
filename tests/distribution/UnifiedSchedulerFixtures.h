#pragma once

// A unified scheduler over a real ledger file, the real snapshot store and the real lease, on a
// single-threaded io_context and a virtual clock, with the ledger operations that build its states.

#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AccountFactsFixtures.h"
#include "LedgerTestSupport.h"
#include "distribution/UnifiedDistributionScheduler.h"
#include "kit/AsyncTestSupport.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"

namespace orv::distribution {

// The scheduler's insides, for tests: states that the preparing and freezing operations reach.
struct UnifiedDistributionSchedulerTestAccess {
  static void setPhase(UnifiedDistributionScheduler& s, UnifiedSchedulerPhase phase) { s.phase_ = std::move(phase); }
  static void setPrepared(UnifiedDistributionScheduler& s, PreparedUnifiedDistributionCycle cycle) {
    s.prepared_ = std::move(cycle);
  }
  static void setActiveOperations(UnifiedDistributionScheduler& s, std::int64_t n) { s.activeOperations_ = n; }
  static const UnifiedSchedulerPhase& phase(const UnifiedDistributionScheduler& s) { return s.phase_; }
  static void closePeriodForTest(UnifiedDistributionScheduler& s, foundation::PeriodID period) {
    s.closedPeriods_.push_back(std::move(period));
  }
  static const std::map<DistributionCycleID, PreparedUnifiedDistributionCycle>& frozenCycles(
      const UnifiedDistributionScheduler& s) {
    return s.frozenCycles_;
  }
  static const std::vector<foundation::PeriodID>& closedPeriods(const UnifiedDistributionScheduler& s) {
    return s.closedPeriods_;
  }
  static void dropLease(UnifiedDistributionScheduler& s) { s.releaseLease(); }
  // What a stop does before its first wait: the run is over.
  static void endRun(UnifiedDistributionScheduler& s) {
    ++s.runEpoch_;
    s.phase_ = UnifiedSchedulerPhase::stopped();
    s.releaseLease();
  }
  static void addFrozenCycle(UnifiedDistributionScheduler& s, PreparedUnifiedDistributionCycle cycle) {
    s.frozenCycles_.insert_or_assign(cycle.context.cycleID, cycle);
  }
  static asio::awaitable<void> persist(std::shared_ptr<UnifiedDistributionScheduler> s,
                                       foundation::AccountPlatformSubmissionResponse response,
                                       foundation::AccountSubmissionCommand outbound,
                                       std::vector<FrozenDistributionCommand> commands, foundation::ActionID attemptID) {
    co_await s->persist(std::move(response), std::move(outbound), std::move(commands), attemptID);
  }
  static asio::awaitable<LedgerAttemptState> preserve(std::shared_ptr<UnifiedDistributionScheduler> s,
                                                      foundation::AccountSessionIdentity identity,
                                                      foundation::AccountActionIdentity action,
                                                      foundation::ActionID attemptID, std::string reasonCode) {
    co_return co_await s->preservePostBoundaryManualState(std::move(identity), std::move(action), attemptID,
                                                          std::move(reasonCode));
  }
  static asio::awaitable<void> project(std::shared_ptr<UnifiedDistributionScheduler> s,
                                       foundation::AccountSessionIdentity identity,
                                       foundation::AccountActionIdentity action, LedgerAttemptState state) {
    co_await s->projectAssistanceIfNeeded(std::move(identity), std::move(action), state);
  }
  static const std::optional<PreparedUnifiedDistributionCycle>& prepared(const UnifiedDistributionScheduler& s) {
    return s.prepared_;
  }
};

namespace scheduler_fixtures {

namespace ff = facts_fixtures;
using SchedulerAccess = UnifiedDistributionSchedulerTestAccess;
using SchedulerError = UnifiedSchedulerError;
using Phase = UnifiedSchedulerPhase;

inline foundation::PeriodID schedulerPeriod(std::string_view text) { return ff::period(text); }

template <class Case, class F>
void expectSchedulerError(F action) {
  try {
    action();
    ADD_FAILURE() << "no error, expected " << Case::kCode;
  } catch (const SchedulerError& error) {
    EXPECT_EQ(error.code(), Case::kCode);
  }
}

// Collects the stop trace lines while a test runs.
class TraceCapture {
 public:
  TraceCapture() {
    UnifiedDistributionScheduler::setPhaseTrace([this](std::string_view line) {
      std::lock_guard guard(lock_);
      lines_.emplace_back(line);
    });
  }
  ~TraceCapture() { UnifiedDistributionScheduler::setPhaseTrace(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

class SchedulerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger_ = DistributionLedgerStore::openNow(io_.get_executor(), ledgerFile(), ff::theUser());
    leases_ = UserSchedulerLeaseFactory::standard(ledgerFile().parent_path(), fs_);
    scheduler_ = makeScheduler(ledger_, store_);
  }

  std::filesystem::path ledgerFile() const { return dir_.path() / "Global" / "Distribution" / "ledger.sqlite"; }
  std::shared_ptr<AccountStateSnapshotStore> makeStore(
      foundation::UserID user = ff::theUser(), foundation::AccountPlatformFactsContract contract = ff::contract()) {
    return AccountStateSnapshotStore::create(io_.get_executor(), user, std::move(contract), {300, 5},
                                             AccountRuntimeClock(clock_));
  }
  std::shared_ptr<UnifiedDistributionScheduler> makeScheduler(std::shared_ptr<DistributionLedgerStore> ledger,
                                                              std::shared_ptr<AccountStateSnapshotStore> store) {
    StrategyPlanSource source{descriptor(), [script = planScript_](strategy::DrawFact draw) {
                                return scriptedPlan(script, std::move(draw));
                              }};
    return std::make_shared<UnifiedDistributionScheduler>(io_.get_executor(), ff::theUser(), std::move(source), store,
                                                          std::move(ledger), leases_, recorder_, clock_);
  }

  // What the plan source gives: a plan, nothing, or an error; and what it was asked.
  struct PlanScript {
    std::optional<strategy::StrategyPlan> plan;
    std::exception_ptr error;
    std::vector<strategy::DrawFact> asked;
  };
  static strategy::StrategyDescriptor descriptor() {
    return strategy::StrategyDescriptor(foundation::StrategyID(ff::filledUuid(5)), 1, "plan", {ff::product("orvane20")});
  }
  static asio::awaitable<std::optional<strategy::StrategyPlan>> scriptedPlan(std::shared_ptr<PlanScript> script,
                                                                             strategy::DrawFact draw) {
    script->asked.push_back(draw);
    if (script->error) std::rethrow_exception(script->error);
    co_return script->plan;
  }

  template <class T>
  T run(asio::awaitable<T> op) {
    if constexpr (std::is_void_v<T> || std::is_default_constructible_v<T>) {
      return test::runUntilIdle(io_, clock_, std::move(op));
    } else {
      return *test::runUntilIdle(io_, clock_, detail::resultInOptional(std::move(op)));
    }
  }
  UnifiedDistributionScheduler& scheduler() { return *scheduler_; }
  std::uint64_t epoch() { return run(scheduler().executionGeneration()); }
  DistributionRuntimeSnapshot status() { return run(scheduler().runtimeSnapshot()); }
  LedgerRuntimeState ledgerState() { return run(ledger_->runtimeFact()).state; }
  std::vector<std::pair<std::string, std::string>> events() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : run(recorder_->events())) out.emplace_back(e.code, e.detailCode);
    return out;
  }
  bool leaseFree() {
    try {
      leases_->acquire(ff::theUser())->release();
      return true;
    } catch (const UserSchedulerLeaseError&) {
      return false;
    }
  }

  // ---- Ledger states, built with the ledger's own operations

  // Registers A's session in the ledger and logs it in to the snapshot store.
  void signIn(const foundation::AccountSessionIdentity& session) {
    run(ledger_->registerAccount(session, true, false));
    run(store_->acceptLoginSucceeded({session, clock_.now()}));
  }
  FrozenDistributionCycleContext freeze(const std::string& periodText, const foundation::AccountSessionIdentity& session) {
    const auto context = test::ledger::sampleContext("scheduler/" + periodText, periodText);
    std::vector<FrozenDistributionCommand> commands;
    for (const char* key : {"K1", "K2"}) {
      commands.push_back(
          test::ledger::sampleCommand(context, session.accountID, session.generation, session.sessionInstanceID, key));
    }
    run(ledger_->createDraftCycle(context));
    run(ledger_->freezeCycle(context, commands, std::nullopt));
    return context;
  }
  std::vector<DistributionCommandID> commandIDs(const FrozenDistributionCycleContext& context) {
    std::vector<DistributionCommandID> ids;
    for (const auto& fact : run(ledger_->commandFacts(context.cycleID))) ids.push_back(fact.commandID);
    return ids;
  }
  // An attempt across its send boundary, its account held by the boundary fallback.
  void crossBoundary(const foundation::ActionID& attempt, const FrozenDistributionCycleContext& context,
                     const foundation::AccountSessionIdentity& session) {
    run(ledger_->recordSubmissionIntent(attempt, context.cycleID, session.accountID, commandIDs(context)));
    ASSERT_TRUE(run(ledger_->markSendBoundary(attempt)));
    run(ledger_->armBoundaryAssistanceFallback(attempt));
  }
  // An attempt whose platform answer timed out: it waits for a person.
  void pendingManual(const foundation::ActionID& attempt, const FrozenDistributionCycleContext& context,
                     const foundation::AccountSessionIdentity& session) {
    crossBoundary(attempt, context, session);
    run(ledger_->stageResponse(attempt, LedgerResponseKind::timeout, std::nullopt, std::nullopt, {}));
    ASSERT_EQ(run(ledger_->classifyResponse(attempt)), LedgerAttemptState::pendingManual);
  }
  std::optional<ManualAssistancePause> shownPause(const foundation::AccountID& account) {
    const auto snapshot = run(store_->snapshot(account));
    return snapshot ? snapshot->manualAssistance : std::nullopt;
  }

  test::TempDir dir_;
  test::FaultyFileSystem fs_;
  asio::io_context io_;
  kit::VirtualClock clock_{io_};
  std::shared_ptr<PlanScript> planScript_ = std::make_shared<PlanScript>();
  std::shared_ptr<AccountStateSnapshotStore> store_ = makeStore();
  std::shared_ptr<BoundedUnifiedSchedulerEventRecorder> recorder_ =
      std::make_shared<BoundedUnifiedSchedulerEventRecorder>(io_.get_executor());
  std::shared_ptr<DistributionLedgerStore> ledger_;
  std::shared_ptr<UserSchedulerLeaseFactory> leases_;
  std::shared_ptr<UnifiedDistributionScheduler> scheduler_;
};

using Event = std::pair<std::string, std::string>;

}  // namespace scheduler_fixtures
}  // namespace orv::distribution
