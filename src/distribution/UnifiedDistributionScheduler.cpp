#include "distribution/UnifiedDistributionScheduler.h"

#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <set>

#include "distribution/AccountPlatformReadWiringEvent.h"
#include "distribution/ManualAssistanceService.h"
#include "kit/DiagnosticLog.h"

namespace orv::distribution {

namespace {

using SchedulerError = UnifiedSchedulerError;

// The stop trace's receiver: set from anywhere, copied out under the lock and called outside it.
std::mutex& phaseTraceLock() {
  static std::mutex lock;
  return lock;
}
UnifiedDistributionScheduler::PhaseTrace& phaseTraceSlot() {
  static UnifiedDistributionScheduler::PhaseTrace trace;
  return trace;
}

// Up to 10 frames of the calling thread's stack, below the caller's own, joined with " | ".
std::string stackText() {
  constexpr int kSkipped = 1;
  constexpr int kKept = 10;
  void* frames[kSkipped + kKept + 1] = {};
  const int count = ::backtrace(frames, kSkipped + kKept + 1);
  if (count <= kSkipped) return {};
  char** symbols = ::backtrace_symbols(frames, count);
  if (symbols == nullptr) return {};
  std::string text;
  for (int i = kSkipped; i < count && i < kSkipped + kKept; ++i) {
    if (i > kSkipped) text += " | ";
    text += symbols[i];
  }
  std::free(symbols);  // NOLINT: backtrace_symbols allocates with malloc
  return text;
}

}  // namespace

UnifiedDistributionScheduler::UnifiedDistributionScheduler(asio::any_io_executor executor, foundation::UserID userID,
                                                           StrategyPlanSource planSource,
                                                           std::shared_ptr<AccountStateSnapshotStore> snapshots,
                                                           std::shared_ptr<DistributionLedgerStore> ledger,
                                                           std::shared_ptr<UserSchedulerLeaseFactory> leaseFactory,
                                                           std::shared_ptr<UnifiedSchedulerEventRecording> events,
                                                           kit::Clock& clock)
    : Actor(std::move(executor)),
      userID_(std::move(userID)),
      planSource_(std::move(planSource)),
      snapshots_(std::move(snapshots)),
      ledger_(std::move(ledger)),
      leaseFactory_(std::move(leaseFactory)),
      events_(std::move(events)),
      clock_(clock) {}

// The lease object's own teardown frees the lock.
UnifiedDistributionScheduler::~UnifiedDistributionScheduler() = default;

// ---- Stop trace

void UnifiedDistributionScheduler::setPhaseTrace(PhaseTrace trace) {
  std::lock_guard guard(phaseTraceLock());
  phaseTraceSlot() = std::move(trace);
}

UnifiedDistributionScheduler::PhaseTrace UnifiedDistributionScheduler::phaseTrace() {
  std::lock_guard guard(phaseTraceLock());
  return phaseTraceSlot();
}

UnifiedDistributionScheduler::PhaseTrace UnifiedDistributionScheduler::diagnosticLogPhaseTrace() {
  return [](std::string_view line) { kit::writeLog(kit::DiagnosticSeverity::notice, "unified-scheduler", line); };
}

void UnifiedDistributionScheduler::traceStop(std::string_view source) const {
  const PhaseTrace trace = phaseTrace();
  if (!trace || phase_.isStopped()) return;
  std::string line = "调度器转停止 来源=";
  line += source;
  line += " 原状态=";
  line += toString(phase_);
  line += " | ";
  line += stackText();
  trace(line);
}

// ---- Shared steps (on the strand)

void UnifiedDistributionScheduler::requireUserScope() const {
  if (ledger_->userID() != userID_ || snapshots_->boundUserID() != userID_) {
    throw SchedulerError(SchedulerError::UserScopeMismatch{});
  }
}

void UnifiedDistributionScheduler::requireRunning(std::uint64_t epoch) const {
  if (epoch != runEpoch_ || !lease_ || phase_.isPaused() || phase_.isStopped()) {
    throw SchedulerError(SchedulerError::NotRunning{});
  }
}

void UnifiedDistributionScheduler::releaseLease() noexcept {
  if (lease_) lease_->release();
  lease_.reset();
}

asio::awaitable<void> UnifiedDistributionScheduler::synchronizeReadPort() {
  // A copy: the port may be replaced or removed while its synchronisation runs.
  const std::optional<QuorvelPlatformReadPort> port = accountReadPort_;
  if (port) co_await port->synchronizeRunState();
}

asio::awaitable<void> UnifiedDistributionScheduler::record(std::string_view code, std::string_view detailCode) {
  // Built before the wait, so the texts need not outlive it.
  UnifiedSchedulerEvent event(code, detailCode, clock_.now());
  const auto events = events_;
  if (events) co_await events->record(std::move(event));
}

DistributionRuntimeSnapshot UnifiedDistributionScheduler::runtimeSnapshotNow() const {
  if (const auto* c = std::get_if<UnifiedSchedulerPhase::Collecting>(&phase_.value)) {
    return {DistributionRuntimeState::running, "collecting", c->period};
  }
  if (const auto* f = std::get_if<UnifiedSchedulerPhase::Frozen>(&phase_.value)) {
    return {DistributionRuntimeState::running, "frozen", f->period};
  }
  if (const auto* p = std::get_if<UnifiedSchedulerPhase::Paused>(&phase_.value)) {
    return {DistributionRuntimeState::paused, "paused", p->period};
  }
  return {DistributionRuntimeState::stopped, "stopped", std::nullopt};
}

DistributionFreezeBoundary UnifiedDistributionScheduler::accountReadBoundaryNow(const foundation::PeriodID& expected,
                                                                                bool requireCollecting) const {
  using Failure = AccountPlatformReadWiringFailure;
  if (const auto* c = std::get_if<UnifiedSchedulerPhase::Collecting>(&phase_.value)) {
    if (c->period && c->period->rawValue() == expected.rawValue()) {
      return {expected, DistributionFreezeState::collecting};
    }
    throw AccountPlatformReadWiringError(Failure::schedulerPeriodMismatch);
  }
  if (const auto* f = std::get_if<UnifiedSchedulerPhase::Frozen>(&phase_.value)) {
    if (requireCollecting) throw AccountPlatformReadWiringError(Failure::schedulerNotCollecting);
    if (f->period.rawValue() == expected.rawValue()) return {expected, DistributionFreezeState::frozen};
    throw AccountPlatformReadWiringError(Failure::schedulerPeriodMismatch);
  }
  throw AccountPlatformReadWiringError(Failure::schedulerNotCollecting);
}

// ---- Authority

template <class T, class F>
asio::awaitable<T> UnifiedDistributionScheduler::onActor(F read) {
  struct Body {
    static asio::awaitable<T> run(Self self, F read) { co_return read(*self); }
  };
  return onStrand(Body::run(shared_from_this(), std::move(read)));
}

asio::awaitable<DistributionRuntimeSnapshot> UnifiedDistributionScheduler::runtimeSnapshot() {
  return onActor<DistributionRuntimeSnapshot>([](UnifiedDistributionScheduler& s) { return s.runtimeSnapshotNow(); });
}

asio::awaitable<DistributionFreezeBoundary> UnifiedDistributionScheduler::accountReadBoundary(
    foundation::PeriodID expectedTargetPeriod, bool requireCollecting) {
  return onStrand(doAccountReadBoundary(shared_from_this(), std::move(expectedTargetPeriod), requireCollecting));
}

asio::awaitable<DistributionFreezeBoundary> UnifiedDistributionScheduler::doAccountReadBoundary(
    Self, foundation::PeriodID expected, bool requireCollecting) {
  co_return accountReadBoundaryNow(expected, requireCollecting);
}

// ---- Start-up recovery

asio::awaitable<DistributionLedgerRecoveryReport> UnifiedDistributionScheduler::recoverAtStartup() {
  return onStrand(doRecoverAtStartup(shared_from_this()));
}

asio::awaitable<DistributionLedgerRecoveryReport> UnifiedDistributionScheduler::doRecoverAtStartup(Self self) {
  requireUserScope();
  ++runEpoch_;
  frozenCycles_.clear();
  releaseLease();
  prepared_.reset();
  traceStop("recoverAtStartup");
  phase_ = UnifiedSchedulerPhase::stopped();
  co_await synchronizeReadPort();
  auto report = co_await ledger_->recoverOnBoot();
  (void)co_await doSynchronizeProjections(self);
  co_await record("scheduler_recovered", "stopped_no_external_effect");
  co_return report;
}

// ---- Run controls

asio::awaitable<void> UnifiedDistributionScheduler::start() { return onStrand(doStart(shared_from_this())); }

asio::awaitable<void> UnifiedDistributionScheduler::doStart(Self) {
  if (!phase_.isStopped()) throw SchedulerError(SchedulerError::AlreadyRunning{});
  requireUserScope();
  std::unique_ptr<UserSchedulerProcessLease> lease;
  try {
    lease = leaseFactory_->acquire(userID_);
  } catch (...) {
    throw SchedulerError(SchedulerError::LeaseUnavailable{});
  }
  const std::uint64_t epoch = ++runEpoch_;
  frozenCycles_.clear();
  try {
    co_await ledger_->setRuntimeState(LedgerRuntimeState::running);
  } catch (...) {
    lease->release();
    throw;
  }
  if (runEpoch_ != epoch) {
    // A stop or a recovery ran while the ledger was written: this start no longer exists.
    lease->release();
    throw SchedulerError(SchedulerError::NotRunning{});
  }
  lease_ = std::move(lease);
  phase_ = UnifiedSchedulerPhase::collecting();
  co_await synchronizeReadPort();
  co_await record("scheduler_started", "explicit");
}

asio::awaitable<void> UnifiedDistributionScheduler::pause() { return onStrand(doPause(shared_from_this())); }

asio::awaitable<void> UnifiedDistributionScheduler::doPause(Self) {
  if (!lease_) throw SchedulerError(SchedulerError::NotRunning{});
  phase_ = UnifiedSchedulerPhase::paused(phase_.period());
  co_await ledger_->setRuntimeState(LedgerRuntimeState::paused);
  co_await synchronizeReadPort();
  co_await record("scheduler_paused", "explicit");
}

asio::awaitable<void> UnifiedDistributionScheduler::resume() { return onStrand(doResume(shared_from_this())); }

asio::awaitable<void> UnifiedDistributionScheduler::doResume(Self) {
  if (!lease_ || !phase_.isPaused()) throw SchedulerError(SchedulerError::NotPaused{});
  const auto pausedPeriod = phase_.period();
  const std::uint64_t epoch = runEpoch_;
  const auto stillThisRun = [&] {
    if (runEpoch_ != epoch || !lease_) throw SchedulerError(SchedulerError::NotRunning{});
  };
  co_await ledger_->setRuntimeState(LedgerRuntimeState::running);
  stillThisRun();
  if (!prepared_) {
    phase_ = UnifiedSchedulerPhase::collecting(pausedPeriod);
  } else {
    const auto cycleID = prepared_->context.cycleID;
    const auto preparedPeriod = prepared_->context.targetPeriod;
    const auto fact = co_await ledger_->cycleFact(cycleID);
    stillThisRun();
    phase_ = fact.state == LedgerCycleState::frozen ? UnifiedSchedulerPhase::frozen(preparedPeriod)
                                                     : UnifiedSchedulerPhase::collecting(pausedPeriod);
  }
  co_await synchronizeReadPort();
  co_await record("scheduler_resumed", "explicit");
}

asio::awaitable<void> UnifiedDistributionScheduler::stop() { return onStrand(doStop(shared_from_this())); }

asio::awaitable<void> UnifiedDistributionScheduler::doStop(Self) {
  ++runEpoch_;
  frozenCycles_.clear();
  traceStop("stop");
  phase_ = UnifiedSchedulerPhase::stopped();
  prepared_.reset();
  releaseLease();
  std::exception_ptr ledgerError;
  try {
    co_await ledger_->setRuntimeState(LedgerRuntimeState::stopped);
  } catch (...) {
    ledgerError = std::current_exception();
  }
  co_await synchronizeReadPort();
  if (ledgerError) std::rethrow_exception(ledgerError);
  co_await record("scheduler_stopped", "explicit");
}

// ---- Queries

asio::awaitable<bool> UnifiedDistributionScheduler::hasUnfinishedWork() {
  return onStrand(doHasUnfinishedWork(shared_from_this()));
}

asio::awaitable<bool> UnifiedDistributionScheduler::doHasUnfinishedWork(Self) {
  if (activeOperations_ > 0) co_return true;
  std::optional<DistributionCycleID> preparedCycleID;
  if (prepared_) preparedCycleID = prepared_->context.cycleID;
  co_return co_await ledger_->hasUnfinishedWork(preparedCycleID);
}

asio::awaitable<bool> UnifiedDistributionScheduler::hasActiveOperations() {
  return onActor<bool>([](UnifiedDistributionScheduler& s) { return s.activeOperations_ > 0; });
}

asio::awaitable<bool> UnifiedDistributionScheduler::isSubmitting(foundation::AccountID accountID) {
  return onActor<bool>([accountID](UnifiedDistributionScheduler& s) {
    const auto found = s.submittingAccounts_.find(accountID);
    return found != s.submittingAccounts_.end() && found->second > 0;
  });
}

asio::awaitable<std::uint64_t> UnifiedDistributionScheduler::executionGeneration() {
  return onActor<std::uint64_t>([](UnifiedDistributionScheduler& s) { return s.runEpoch_; });
}

asio::awaitable<bool> UnifiedDistributionScheduler::isExecutionCurrent(std::uint64_t epoch) {
  return onActor<bool>([epoch](UnifiedDistributionScheduler& s) {
    try {
      s.requireRunning(epoch);
      return true;
    } catch (const SchedulerError&) {
      return false;
    }
  });
}

// ---- Account read port

asio::awaitable<void> UnifiedDistributionScheduler::installAccountReadPort(QuorvelPlatformReadPort port) {
  return onStrand(doInstallAccountReadPort(shared_from_this(), std::move(port)));
}

asio::awaitable<void> UnifiedDistributionScheduler::doInstallAccountReadPort(Self, QuorvelPlatformReadPort port) {
  if (port.userID() != userID_ || port.snapshots().get() != snapshots_.get() ||
      !port.freshness().isStructurallyValid()) {
    throw SchedulerError(SchedulerError::UserScopeMismatch{});
  }
  accountReadPort_.reset();
  accountReadPort_.emplace(std::move(port));
  co_return;
}

asio::awaitable<void> UnifiedDistributionScheduler::removeAccountReadPort() {
  return onStrand(doRemoveAccountReadPort(shared_from_this()));
}

asio::awaitable<void> UnifiedDistributionScheduler::doRemoveAccountReadPort(Self) {
  accountReadPort_.reset();
  co_return;
}

foundation::AccountExecutionFactsRequirements UnifiedDistributionScheduler::executionRequirements(
    const strategy::StrategyPlan& plan, const DistributionAllocatorSettings& settings,
    const foundation::AccountExecutionFreshnessPolicy& freshness) {
  std::map<foundation::ProductID, std::set<foundation::PlayID>> playsByProduct;
  for (const auto& entry : plan.entries) {
    playsByProduct[entry.productID].insert(entry.playID);
    const auto routing = settings.routingByPlay.find(entry.playID);
    if (routing == settings.routingByPlay.end()) continue;
    for (const auto& [product, market] : routing->second.marketByProduct) playsByProduct[product].insert(entry.playID);
  }
  return foundation::AccountExecutionFactsRequirements{std::move(playsByProduct), freshness};
}

// ---- Manual holds

asio::awaitable<std::int64_t> UnifiedDistributionScheduler::synchronizeResolvedManualProjections() {
  return onStrand(doSynchronizeProjections(shared_from_this()));
}

asio::awaitable<std::int64_t> UnifiedDistributionScheduler::doSynchronizeProjections(Self) {
  constexpr auto kMaxRevision = std::numeric_limits<std::uint64_t>::max();
  std::int64_t changes = 0;

  // Holds of the ledger that the snapshots do not show yet.
  for (const auto& task : co_await ledger_->unresolvedAssistanceProjectionTasks(512)) {
    const auto snapshot = co_await snapshots_->snapshot(task.accountID);
    if (!snapshot) continue;
    const auto& identity = snapshot->identity;
    if (identity.userID != userID_ || identity.generation != task.sessionGeneration ||
        identity.sessionInstanceID != task.sessionInstanceID) {
      continue;  // another session of the account
    }
    if (snapshot->manualAssistanceRevision >= kMaxRevision) continue;
    if (snapshot->manualAssistance && snapshot->manualAssistance->identity.actionID == task.attemptID &&
        snapshot->manualAssistance->identity.targetPeriod == task.targetPeriod) {
      continue;  // already shown
    }
    const kit::Instant now = snapshots_->clock().now();
    ManualAssistancePause pause(foundation::AccountActionIdentity{task.attemptID, identity, task.targetPeriod},
                                task.reasonCode, now);
    if (co_await snapshots_->applyManualAssistance(
            AccountManualAssistanceUpdate{identity, std::move(pause), snapshot->manualAssistanceRevision + 1, now})) {
      ++changes;
    }
  }

  // Shown pauses whose hold the ledger reports resolved, then those of expired cycles.
  auto resolved = co_await ledger_->resolvedManualProjectionTasks(512);
  const auto expired = co_await ledger_->expiredAssistanceProjectionTasks();
  resolved.insert(resolved.end(), expired.begin(), expired.end());
  for (const auto& task : resolved) {
    const auto snapshot = co_await snapshots_->snapshot(task.accountID);
    if (!snapshot || !snapshot->manualAssistance) continue;
    const auto& paused = snapshot->manualAssistance->identity;
    if (paused.actionID != task.originalAttemptID || paused.targetPeriod != task.targetPeriod) continue;
    if (snapshot->identity.generation != task.sessionGeneration ||
        snapshot->identity.sessionInstanceID != task.sessionInstanceID) {
      continue;
    }
    if (snapshot->manualAssistanceRevision >= kMaxRevision) continue;
    const kit::Instant now = snapshots_->clock().now();
    try {
      (void)co_await snapshots_->clearManualAssistance(AccountManualAssistanceClearUpdate{
          snapshot->identity, paused, DistributionFreezeBoundary{task.targetPeriod, DistributionFreezeState::frozen},
          snapshot->manualAssistanceRevision + 1, now});
    } catch (const ManualAssistanceClearError& error) {
      // The store refuses a stale update by throwing; a refusal is an answer like any other and counts.
      // Any other failure of the clearance ends the run.
      if (error.failure() != ManualAssistanceClearFailure::snapshotIdentityMismatch) throw;
    }
    ++changes;
  }

  if (changes > 0) co_await record("manual_projection_synced", "ledger_authoritative");
  co_return changes;
}

}  // namespace orv::distribution
