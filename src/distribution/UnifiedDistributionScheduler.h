#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/AccountReadSchedulerAuthority.h"
#include "distribution/AccountStateSnapshotStore.h"
#include "distribution/DistributionAllocatorModels.h"
#include "distribution/DistributionLedgerStore.h"
#include "distribution/QuorvelPlatformReadPort.h"
#include "distribution/UnifiedSchedulerLease.h"
#include "distribution/UnifiedSchedulerModels.h"
#include "foundation/AccountPlatformWritePort.h"
#include "foundation/AccountSubmissionCommand.h"
#include "kit/Actor.h"
#include "kit/Clock.h"

namespace orv::distribution {

// Runs distribution for one signed-in local user: the run phase and epoch, the per-user process
// lease, the account read port, start-up recovery and the projection of the ledger's manual holds
// onto the account snapshots. An actor held by shared_ptr: every operation runs on its strand and
// keeps the scheduler alive until it ends, so releasing the scheduler while an operation waits is safe.
//
// No lock is held across a wait. An operation that waits reads the run epoch when it begins and checks
// it, the lease and the phase again after every wait (requireRunning); stop and start-up recovery change
// all memory before their first wait, so what runs during their ledger step already sees `stopped`.
class UnifiedDistributionScheduler final : public kit::Actor,
                                           public AccountReadSchedulerAuthority,
                                           public std::enable_shared_from_this<UnifiedDistributionScheduler> {
 public:
  // The receiver of the stop trace line.
  using PhaseTrace = std::function<void(std::string_view)>;

  // Checks nothing: start and start-up recovery check the user of the ledger and of the store.
  // `clock` stamps the events and must outlive the scheduler.
  UnifiedDistributionScheduler(asio::any_io_executor executor, foundation::UserID userID, StrategyPlanSource planSource,
                               std::shared_ptr<AccountStateSnapshotStore> snapshots,
                               std::shared_ptr<DistributionLedgerStore> ledger,
                               std::shared_ptr<UserSchedulerLeaseFactory> leaseFactory,
                               std::shared_ptr<UnifiedSchedulerEventRecording> events, kit::Clock& clock);
  ~UnifiedDistributionScheduler() override;

  // ---- AccountReadSchedulerAuthority

  foundation::UserID userID() const override { return userID_; }
  std::shared_ptr<AccountStateSnapshotStore> snapshots() const override { return snapshots_; }
  // stopped / running / paused with "collecting", "frozen", "paused" or "stopped" and the phase's period.
  asio::awaitable<DistributionRuntimeSnapshot> runtimeSnapshot() override;
  // Throws AccountPlatformReadWiringError: schedulerNotCollecting when paused, stopped, or frozen where
  // collecting is required; schedulerPeriodMismatch when busy with another period or none.
  asio::awaitable<DistributionFreezeBoundary> accountReadBoundary(foundation::PeriodID expectedTargetPeriod,
                                                                  bool requireCollecting) override;

  // ---- Run controls and start-up recovery (UnifiedSchedulerError, or the ledger's error)

  // Stops whatever runs, settles the ledger (nothing is sent again), brings the snapshots' pauses in line
  // with it and records ("scheduler_recovered", "stopped_no_external_effect"). Stays stopped.
  asio::awaitable<DistributionLedgerRecoveryReport> recoverAtStartup();
  // Takes the user's lease and writes "running": `collecting` without a period.
  asio::awaitable<void> start();
  asio::awaitable<void> pause();
  asio::awaitable<void> resume();
  // Never fails before its ledger write: memory is reset and the lease freed first.
  asio::awaitable<void> stop();

  // ---- Preparing and freezing a period's cycle (UnifiedSchedulerError, or a collaborator's error)

  // Gets the plan for `draw`, collects its target period, has the accounts' execution facts read again
  // through the read port (when one is installed), and splits the plan over the accounts' snapshots as
  // judged at the store clock's time (at `evaluatedAt` without a port): the whole plan, or the share of
  // `assignedAccountID`. Keeps the result as the prepared cycle; writes nothing to the ledger.
  asio::awaitable<PreparedUnifiedDistributionCycle> prepare(
      strategy::DrawFact draw, DistributionAllocatorSettings settings, std::string replaySeed,
      DistributionCycleID cycleID, kit::Instant evaluatedAt,
      std::optional<foundation::AccountID> assignedAccountID = std::nullopt);
  // Writes the prepared cycle into the ledger (a draft, the account rows, then the frozen cycle with
  // every command in one transaction) and moves to `frozen` of its period.
  asio::awaitable<PreparedUnifiedDistributionCycle> freezePreparedCycle(std::optional<kit::Decimal> planTotal);
  // Ends the work on `period`, the period the phase carries (else periodClosed): its frozen cycles and
  // any prepared cycle are dropped, and it is never prepared or submitted again by this scheduler.
  // Back to collecting (or paused) without a period; stopped when no lease is held.
  asio::awaitable<void> closePeriod(foundation::PeriodID period);

  // ---- Submission

  using WritePorts = std::map<foundation::AccountID, foundation::AccountPlatformWritePort>;
  using AttemptIDs = std::map<foundation::AccountID, foundation::ActionID>;

  // Sends the frozen cycle (`expectedCycleID`'s when it is frozen, else the prepared one's), each account
  // in turn and each of its products in turn, every product batch across a send boundary recorded in the
  // ledger. Only `onlyAccountID`'s commands when given; per account only the commands `includedCommandIDs`
  // names, when it names the account. Throws periodClosed or notRunning for the cycle; every problem of
  // an account is reported, not thrown. A batch whose attempt identity the ledger knows is never sent again.
  asio::awaitable<UnifiedSchedulerSubmissionReport> submitFrozenCycle(
      WritePorts writePorts, AttemptIDs attemptIDs, std::optional<foundation::AccountID> onlyAccountID = std::nullopt,
      std::optional<DistributionCycleID> expectedCycleID = std::nullopt,
      std::optional<std::map<foundation::AccountID, std::set<DistributionCommandID>>> includedCommandIDs = std::nullopt);

  // ---- Manual decisions

  // Carries out a person's decision on an attempt that waits for one: confirm or abandon it in the ledger
  // (whatever the run state) and bring the pauses in line; or retry all or some of its commands as a new
  // attempt through `writePort`, which needs a running scheduler, and return the retry's report.
  asio::awaitable<std::optional<UnifiedSchedulerSubmissionReport>> resolveManualAction(
      UnifiedSchedulerManualCommand command, std::optional<foundation::AccountPlatformWritePort> writePort);

  // ---- Queries

  // True while an operation is in progress (the ledger is not asked then), else the ledger's answer for
  // the prepared cycle.
  asio::awaitable<bool> hasUnfinishedWork();
  asio::awaitable<bool> hasActiveOperations();
  asio::awaitable<bool> isSubmitting(foundation::AccountID accountID);
  // The run epoch, and whether work begun under an epoch may still act.
  asio::awaitable<std::uint64_t> executionGeneration();
  asio::awaitable<bool> isExecutionCurrent(std::uint64_t epoch);

  // ---- Account read port

  // Refuses (userScopeMismatch, keeping the installed port) a port of another user, of another snapshot
  // store object, or with a freshness policy out of bounds. Does not call the port.
  asio::awaitable<void> installAccountReadPort(QuorvelPlatformReadPort port);
  asio::awaitable<void> removeAccountReadPort();
  // The plays per product a plan needs read: each entry's play on its product, and on every product its
  // routing names a market for.
  static foundation::AccountExecutionFactsRequirements executionRequirements(
      const strategy::StrategyPlan& plan, const DistributionAllocatorSettings& settings,
      const foundation::AccountExecutionFreshnessPolicy& freshness);

  // ---- Manual holds

  // Projects every hold of the ledger that the snapshots do not show yet and lifts every shown pause the
  // ledger reports resolved or expired; returns the number of pause changes, and records
  // ("manual_projection_synced", "ledger_authoritative") when there was one.
  asio::awaitable<std::int64_t> synchronizeResolvedManualProjections();

  // ---- Outcomes

  // A reason text reduced to 1 to 64 of A-Z a-z 0-9 "_" "-" ":": every other Unicode scalar becomes
  // "_"; an empty text is "unclassified".
  static std::string safeCode(std::string_view text);

  // ---- Stop trace

  // Settable at any time, from any thread; read under a lock and called outside it.
  static void setPhaseTrace(PhaseTrace trace);
  static PhaseTrace phaseTrace();
  // A trace that writes each line to the program's diagnostic log.
  static PhaseTrace diagnosticLogPhaseTrace();

 private:
  friend struct UnifiedDistributionSchedulerTestAccess;
  using Self = std::shared_ptr<UnifiedDistributionScheduler>;

  asio::awaitable<DistributionFreezeBoundary> doAccountReadBoundary(Self self, foundation::PeriodID expected,
                                                                    bool requireCollecting);
  asio::awaitable<DistributionLedgerRecoveryReport> doRecoverAtStartup(Self self);
  asio::awaitable<void> doStart(Self self);
  asio::awaitable<void> doPause(Self self);
  asio::awaitable<void> doResume(Self self);
  asio::awaitable<void> doStop(Self self);
  asio::awaitable<bool> doHasUnfinishedWork(Self self);
  template <class T, class F>
  asio::awaitable<T> onActor(F read);
  asio::awaitable<void> doInstallAccountReadPort(Self self, QuorvelPlatformReadPort port);
  asio::awaitable<void> doRemoveAccountReadPort(Self self);
  asio::awaitable<std::int64_t> doSynchronizeProjections(Self self);
  asio::awaitable<PreparedUnifiedDistributionCycle> doPrepare(Self self, strategy::DrawFact draw,
                                                              DistributionAllocatorSettings settings,
                                                              std::string replaySeed, DistributionCycleID cycleID,
                                                              kit::Instant evaluatedAt,
                                                              std::optional<foundation::AccountID> assignedAccountID);
  asio::awaitable<PreparedUnifiedDistributionCycle> doFreeze(Self self, std::optional<kit::Decimal> planTotal);
  asio::awaitable<void> doClosePeriod(Self self, foundation::PeriodID period);

  asio::awaitable<UnifiedSchedulerSubmissionReport> doSubmitFrozenCycle(
      Self self, WritePorts writePorts, AttemptIDs attemptIDs, std::optional<foundation::AccountID> onlyAccountID,
      std::optional<DistributionCycleID> expectedCycleID,
      std::optional<std::map<foundation::AccountID, std::set<DistributionCommandID>>> includedCommandIDs);
  // The engine: accounts in order, each account's products in order, one attempt per product batch.
  // Never throws.
  asio::awaitable<UnifiedSchedulerSubmissionReport> submit(Self self, FrozenDistributionCycleContext context,
                                                           std::vector<FrozenDistributionCommand> commands,
                                                           WritePorts writePorts, AttemptIDs attemptIDs,
                                                           AttemptIDs retryOrigins,
                                                           std::optional<std::uint64_t> expectedEpoch);
  // One product batch of one account: replay check, binding proof, intent (or the prepared retry), the
  // write through the port with the send boundary in its callback, and the outcome.
  asio::awaitable<LedgerAttemptState> submitAccount(Self self, FrozenDistributionCycleContext context,
                                                    foundation::AccountID accountID,
                                                    std::vector<FrozenDistributionCommand> commands,
                                                    foundation::AccountPlatformWritePort writePort,
                                                    foundation::ActionID attemptID,
                                                    std::optional<foundation::ActionID> retryOrigin, std::uint64_t epoch,
                                                    std::unordered_set<foundation::ActionID> batchAttemptIDs);
  // The boundary callback's body: marks the boundary durably (throws unless this call crossed it) and
  // holds the account for a person in the ledger, inside two run checks.
  asio::awaitable<void> crossSendBoundary(Self self, foundation::ActionID attemptID, std::uint64_t epoch);
  static std::optional<kit::Decimal> decimal(const LedgerDecimalText& text);
  asio::awaitable<std::optional<UnifiedSchedulerSubmissionReport>> doResolveManualAction(
      Self self, UnifiedSchedulerManualCommand command, std::optional<foundation::AccountPlatformWritePort> writePort);
  asio::awaitable<UnifiedSchedulerSubmissionReport> beginRetry(Self self, LedgerRetryRequest request,
                                                               std::optional<foundation::AccountPlatformWritePort> writePort,
                                                               std::string detail);
  // The frozen command a ledger row holds, its texts as stored.
  static FrozenDistributionCommand frozenCommand(const LedgerCommandFact& fact);

  // Classifies the platform's answer to `outbound` and stages it in the ledger, receipt lines matched to
  // the attempt's commands by their exact lower-case identifier text. Throws frozenFactsMismatch (before
  // staging anything) for a line of no command or with odds the ledger cannot hold; a ledger error as is.
  asio::awaitable<void> persist(foundation::AccountPlatformSubmissionResponse response,
                                foundation::AccountSubmissionCommand outbound,
                                std::vector<FrozenDistributionCommand> commands, foundation::ActionID attemptID);
  // A write that may have reached the platform without a usable answer: the ledger keeps the attempt for
  // a person (best effort, step by step), the account is paused and the event recorded. Never fails.
  asio::awaitable<LedgerAttemptState> preservePostBoundaryManualState(foundation::AccountSessionIdentity identity,
                                                                      foundation::AccountActionIdentity action,
                                                                      foundation::ActionID attemptID,
                                                                      std::string reasonCode);
  // Shows a pause "submission_<state>" for `action` on the account's snapshot of exactly this session,
  // unless it shows one already. Never fails.
  asio::awaitable<void> projectAssistanceIfNeeded(foundation::AccountSessionIdentity identity,
                                                  foundation::AccountActionIdentity action, LedgerAttemptState state);

  // Counts one operation in progress for as long as it lives: every way out of the operation, a throw
  // or a cancellation included, lowers the count again.
  class OperationScope {
   public:
    explicit OperationScope(Self owner) : owner_(std::move(owner)) { ++owner_->activeOperations_; }
    ~OperationScope() { --owner_->activeOperations_; }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

   private:
    Self owner_;
  };

  // Holds each account's count of submissions in flight for as long as it lives.
  class SubmittingScope {
   public:
    SubmittingScope(Self owner, std::vector<foundation::AccountID> accounts);
    ~SubmittingScope();
    SubmittingScope(const SubmittingScope&) = delete;
    SubmittingScope& operator=(const SubmittingScope&) = delete;

   private:
    Self owner_;
    std::vector<foundation::AccountID> accounts_;
  };

  // Accounts in ascending order of their upper-case UUID text.
  static bool accountOrder(const foundation::AccountID& a, const foundation::AccountID& b);

  // On the strand.
  DistributionRuntimeSnapshot runtimeSnapshotNow() const;
  DistributionFreezeBoundary accountReadBoundaryNow(const foundation::PeriodID& expected, bool requireCollecting) const;
  void requireUserScope() const;
  // Throws notRunning unless `epoch` is the current run's, a lease is held and the run is not paused.
  void requireRunning(std::uint64_t epoch) const;
  void releaseLease() noexcept;
  void traceStop(std::string_view source) const;
  asio::awaitable<void> synchronizeReadPort();
  asio::awaitable<void> record(std::string_view code, std::string_view detailCode);

  const foundation::UserID userID_;
  const StrategyPlanSource planSource_;
  const std::shared_ptr<AccountStateSnapshotStore> snapshots_;
  const std::shared_ptr<DistributionLedgerStore> ledger_;
  const std::shared_ptr<UserSchedulerLeaseFactory> leaseFactory_;
  const std::shared_ptr<UnifiedSchedulerEventRecording> events_;
  kit::Clock& clock_;

  // On the strand only.
  UnifiedSchedulerPhase phase_;
  std::uint64_t runEpoch_ = 0;
  std::int64_t activeOperations_ = 0;
  std::map<foundation::AccountID, std::int64_t> submittingAccounts_;
  std::optional<PreparedUnifiedDistributionCycle> prepared_;
  std::map<DistributionCycleID, PreparedUnifiedDistributionCycle> frozenCycles_;
  std::unique_ptr<UserSchedulerProcessLease> lease_;
  std::vector<foundation::PeriodID> closedPeriods_;  // oldest first, at most kClosedPeriodsKept
  static constexpr std::size_t kClosedPeriodsKept = 256;
  std::optional<QuorvelPlatformReadPort> accountReadPort_;
  // Attempt identities whose batch is being submitted: a second submission of one of them is refused
  // before it writes anything, so one identity is never sent through two ports.
  std::unordered_set<foundation::ActionID> attemptsInFlight_;
};

}  // namespace orv::distribution
