#pragma once

// The per-user distribution actor: built after sign-in over the user's ledger, scheduler, plan source
// and the program's ports; released at logout.

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "distribution/DistributionAllocatorModels.h"
#include "distribution/DistributionLedgerModels.h"
#include "distribution/DistributionLedgerStore.h"
#include "distribution/UnifiedDistributionScheduler.h"
#include "executor/DistributionPeriodReport.h"
#include "executor/DistributionSettingsStore.h"
#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageUICommand.h"
#include "executor/ManagementPresentation.h"
#include "executor/PendingPlanSource.h"
#include "executor/SubmissionHistory.h"
#include "executor/V3DistributionCenterPorts.h"
#include "executor/V3DistributionWriteWiring.h"
#include "executor/V3EditableSettings.h"
#include "executor/V3IdleAccountRefresh.h"
#include "executor/V3OddsCheckPrompt.h"
#include "executor/V3OddsCheckPromptPort.h"
#include "executor/V3OddsDecisions.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/Decimal.h"
#include "kit/FileSystem.h"
#include "kit/Task.h"
#include "kit/Uuid.h"
#include "strategy/DrawFact.h"
#include "strategy/StrategyPlan.h"

namespace orv::executor {

// An actor held by shared_ptr: every operation runs on its strand and holds the center while it runs;
// tasks hold it weakly. State changes between two waits are atomic; what matters is checked again
// after a wait. Everything it keeps lives in memory; what must survive a restart is in the ledger.
class V3DistributionCenter final : public kit::Actor, public std::enable_shared_from_this<V3DistributionCenter> {
 public:
  // The receiver of every message the center logs; process-wide.
  using LogSink = std::function<void(std::string_view)>;

  struct Arguments {
    foundation::UserID userID;
    std::filesystem::path ledgerPath;  // the ledger database file
    V3AccountFactsHubPort hub;
    history::V3HistoryRuntimeConnection history;
    V3OddsSettingsConnection odds;
    std::shared_ptr<V3DistributionSettingsStore> settings;  // the user's distribution settings documents
    std::optional<std::filesystem::path> reportDirectory;  // absent: "exports/分销记录" beside the ledger
    V3DistributionCenterPorts ports;
    V3OddsCheckPromptPort prompts;
    bool speechEnabled = true;
  };

  // Builds the center, inert until started: the ledger's folder (missing folders with mode 0700), the
  // ledger, the plan source, the scheduler's lease factory over the ledger's folder and the scheduler.
  // Throws the file system's, the ledger's or the lease factory's error unchanged. `clock` and
  // `fileSystem` must outlive the center.
  static std::shared_ptr<V3DistributionCenter> create(asio::any_io_executor executor, kit::Clock& clock,
                                                      kit::FileSystem& fileSystem, Arguments arguments);
  ~V3DistributionCenter() override;

  // ---- Collaborators, fixed at construction; any thread.

  const foundation::UserID& userID() const noexcept { return userID_; }
  const std::shared_ptr<distribution::UnifiedDistributionScheduler>& scheduler() const noexcept { return scheduler_; }
  const std::shared_ptr<distribution::DistributionLedgerStore>& ledger() const noexcept { return ledger_; }
  const std::shared_ptr<PendingPlanSource>& planSource() const noexcept { return planSource_; }
  const std::shared_ptr<V3IdleAccountRefresh>& idleAccountRefresh() const noexcept { return idleAccountRefresh_; }
  const std::shared_ptr<V3DistributionSettingsStore>& settings() const noexcept { return settings_; }
  const std::shared_ptr<const V3DistributionReportWriter>& reportWriter() const noexcept { return reportWriter_; }
  const std::filesystem::path& reportDirectory() const noexcept { return reportWriter_->directory(); }
  bool speechEnabled() const noexcept { return speechEnabled_; }
  // Assigned-plans mode; any thread.
  bool assignedPlansOnly() const noexcept { return assignedPlansOnly_.load(); }
  void setAssignedPlansOnly(bool on) noexcept { assignedPlansOnly_.store(on); }

  // ---- The process-wide log sink; set and read under a lock, called outside it.

  static void setLogSink(LogSink sink);
  static LogSink logSink();

  // ---- The distribution cycle: start and stop, draws, market clock, facts, plan reception

  // Recovers the scheduler, brings the management state up to date, installs the account read port
  // and starts the draw and market tasks; never fails. A second call replaces both tasks.
  asio::awaitable<void> start();
  // Cancels the center's tasks (not the submissions), stops the scheduler and closes the ledger;
  // never fails and awaits no task.
  asio::awaitable<void> stop();
  // The market task's one-second step: archive, seal preparation outside "正常", prewarm, newest draw.
  asio::awaitable<void> checkMarketClock();
  // Turns the assigned-plans mode on; the runtime assembly calls it right after construction.
  void useAssignedPlans() noexcept { setAssignedPlansOnly(true); }
  // A hub plan computed after `draw`: dropped (none) without an assigned account in the assigned-
  // plans mode, when distribution no longer runs under the same run, while a cycle is in progress or
  // when its period is not the one on sale; else distributed. In the assigned-plans mode plans pass
  // one at a time in arrival order. Never fails.
  asio::awaitable<std::optional<distribution::DistributionCycleID>> receiveRemotePlan(
      strategy::StrategyPlan plan, strategy::DrawFact draw, std::string name, bool manualStart,
      std::optional<foundation::AccountID> accountID);
  // The user's current final virtual rounding; never fails.
  asio::awaitable<distribution::DistributionVirtualRoundingRule> virtualRoundingRule();
  // "祛除小数" → truncate, "四舍五入" → halfUp, any other text → roundUp.
  static distribution::DistributionVirtualRoundingRule virtualRoundingRule(std::string_view text);
  // The facts with the user's preset odds filled in where the page gave none; never fails.
  asio::awaitable<foundation::AccountPlatformFacts> decorate(foundation::AccountPlatformFacts facts);
  // The period after `period` as decimal text, or "下一" when it is not a number below 2^64 − 1.
  static std::string next(const foundation::PeriodID& period);

  // Test hooks: each only calls or waits for the operation it names.
  asio::awaitable<void> waitForPrewarmForValidation();
  asio::awaitable<void> handleDrawForValidation(history::V3HistoryRecord draw);
  asio::awaitable<void> waitForClosingRefreshForValidation();
  asio::awaitable<void> waitForSealPreparationForValidation();
  asio::awaitable<distribution::DistributionAllocatorSettings> allocatorSettingsForValidation();
  asio::awaitable<void> refreshAccountFactsForValidation(foundation::PeriodID period);

  // ---- Queries

  // "已停止" while the scheduler is stopped, else the progress of the current period.
  asio::awaitable<std::string> progressText();
  // True when nothing of the user's distribution is in flight.
  asio::awaitable<bool> canClose();
  // True while a submission of the account runs, here or in the scheduler.
  asio::awaitable<bool> isSubmitting(foundation::AccountID accountID);
  // Lets the next period facts refresh read the account again.
  asio::awaitable<void> resumeRefresh(foundation::AccountID accountID);

  // ---- Manual processing clock and assistance

  // Brings the ledger's manual-processing window in step with the period on sale before a manual
  // command. Throws LedgerManualProcessingError::clockUnavailable when the draw clock is not ready or
  // the period changed while it was read; the ledger's and the scheduler's errors unchanged.
  asio::awaitable<void> synchronizeManualProcessingClock();
  // Accounts with unresolved assistance tasks; never fails.
  asio::awaitable<std::set<foundation::AccountID>> manualAssistanceAccountIDs();
  // Per account with tasks: "<ATTEMPT UUID>|<period>" items, sorted as texts, joined by ","; never fails.
  asio::awaitable<std::map<foundation::AccountID, std::string>> manualAssistanceKeys();

  // ---- Distribution settings

  // The settings form's view of the user's stored settings; never fails.
  asio::awaitable<DistributionSettingsPresentationSnapshot> settingsSnapshot();
  // Saves the form's draft; the store's error reaches the caller unchanged.
  asio::awaitable<void> saveSettings(DistributionSettingsDraft draft);

  // ---- Plan management centre

  // The sections of the cycle in management alone, as the ledger holds them; empty without one.
  asio::awaitable<std::vector<DistributionManagementAccountSnapshot>> managementAccounts();
  // What the management centre shows: the sections (merged over every frozen cycle of the period in
  // the assigned-plans mode) and the period totals; empty without a cycle in management.
  asio::awaitable<ManagementPresentation> managementPresentation();

  // ---- Submission history of archived periods

  // Moves the cursor and rebuilds the page; throws the ledger's error.
  asio::awaitable<void> loadSubmissionHistory(DistributionHistoryPageDirection direction);
  // Hides every archived period of the user, then shows the newest page; throws the ledger's error.
  asio::awaitable<void> clearSubmissionHistory();
  // The current page, rebuilt first when the ledger changed; never fails.
  asio::awaitable<DistributionHistorySnapshot> submissionHistorySnapshot();

  // ---- Platform submission of a frozen cycle

  // Starts one submission task per account of the frozen cycle and returns at once.
  asio::awaitable<void> submitPlatform(distribution::PreparedUnifiedDistributionCycle cycle,
                                       distribution::DistributionCycleID cycleID, foundation::PeriodID drawPeriod);
  struct PlanReceiptSummary {
    int ok = 0;
    int total = 0;
    std::string reason;  // empty when every command of the cycle completed
    friend bool operator==(const PlanReceiptSummary&, const PlanReceiptSummary&) = default;
  };
  // Waits for the cycle's submission tasks, then counts its completed commands in the ledger.
  asio::awaitable<PlanReceiptSummary> planReceiptSummary(std::optional<distribution::DistributionCycleID> cycleID);
  // A port for a person's retry of the account's commands of the cycle (the current one when none),
  // wired as a normal write with the account's current session; none when no retry can be made.
  asio::awaitable<std::optional<foundation::AccountPlatformWritePort>> retryWritePort(
      foundation::AccountID accountID, std::optional<distribution::DistributionCycleID> cycleID);

 private:
  friend struct V3DistributionCenterTestAccess;
  friend struct V3DistributionCenterSubmissionTestAccess;
  using Self = std::shared_ptr<V3DistributionCenter>;

  V3DistributionCenter(asio::any_io_executor executor, kit::Clock& clock, Arguments arguments);

  // The diagnostic line of every operation: "[v3-dispatch] <message>" through the program's log, then
  // the message alone to the sink.
  static void log(std::string_view message);
  // Two decimals, halves away from zero: 12 → "12.00", -1.5 → "-1.50".
  static std::string money(const kit::Decimal& value);

  // Window, archive and current cycle at a period change; never fails, one line on failure.
  asio::awaitable<void> synchronizeManagementArchive();
  // Makes the newest frozen cycle still in management (of `period` when given) the cycle in management
  // again, with its recorded plan total. A failed read leaves one line and changes nothing.
  asio::awaitable<void> restoreManagement(std::optional<foundation::PeriodID> period);
  // The current account names, read through the account provider.
  ManagementAccountNames accountNames() const;
  // The period report of a cycle just frozen, and the account settings file with it: gathers the
  // settings, the account states and the account list, keeps the cycle's report and rewrites
  // "分销-<target>.txt" from the kept reports of every cycle of that period, in freeze order (the
  // assigned-plans mode freezes one cycle per account). Never fails; the writes ignore their failures.
  asio::awaitable<void> writeDistributionReport(distribution::DistributionCycleID cycleID,
                                                foundation::PeriodID targetPeriod, foundation::PeriodID drawPeriod,
                                                distribution::DistributionAllocatorOutput allocation);

  asio::awaitable<std::string> doProgressText(Self self);
  asio::awaitable<bool> doCanClose(Self self);
  asio::awaitable<bool> doIsSubmitting(Self self, foundation::AccountID accountID);
  asio::awaitable<void> doResumeRefresh(Self self, foundation::AccountID accountID);
  asio::awaitable<void> doSynchronizeManagementArchive(Self self);
  asio::awaitable<void> doSynchronizeManualProcessingClock(Self self);
  asio::awaitable<DistributionSettingsPresentationSnapshot> doSettingsSnapshot(Self self);
  asio::awaitable<void> doSaveSettings(Self self, DistributionSettingsDraft draft);
  asio::awaitable<std::vector<DistributionManagementAccountSnapshot>> doManagementAccounts(Self self);
  asio::awaitable<ManagementPresentation> doManagementPresentation(Self self);
  asio::awaitable<void> doRestoreManagement(Self self, std::optional<foundation::PeriodID> period);
  asio::awaitable<void> doLoadSubmissionHistory(Self self, DistributionHistoryPageDirection direction);
  asio::awaitable<void> doClearSubmissionHistory(Self self);
  asio::awaitable<DistributionHistorySnapshot> doSubmissionHistorySnapshot(Self self);
  asio::awaitable<void> doWriteDistributionReport(Self self, distribution::DistributionCycleID cycleID,
                                                  foundation::PeriodID targetPeriod, foundation::PeriodID drawPeriod,
                                                  distribution::DistributionAllocatorOutput allocation);
  asio::awaitable<std::vector<distribution::LedgerUnresolvedAssistanceProjectionTask>> assistanceTasks(Self self);
  // Forgets the current cycle when the ledger has archived it and it is still the current one.
  asio::awaitable<void> forgetArchivedCycle(Self self);
  // The period on sale and the closing instant of its manual processing, read so that both belong to
  // one period; nothing when the clock is not ready or the period changed meanwhile.
  struct ProcessingWindow {
    foundation::PeriodID period;
    std::optional<kit::Instant> closesAt;
  };
  asio::awaitable<std::optional<ProcessingWindow>> processingWindow(Self self);

  // ---- Platform submission (V3DistributionCenterSubmission.cpp)
  struct SubmissionEnd;  // the completion signal of one submission task
  struct SubmissionTask {
    kit::Task task;
    std::shared_ptr<SubmissionEnd> end;
  };
  struct SubmissionRun;  // the state of one per-account run
  // Keeps the report lines of the cycle, and of the 8 most recently retained cycles only.
  void retainReportCycle(const distribution::DistributionCycleID& cycleID);
  void finishSubmissionTask(const kit::Uuid& token);
  // The center as its write ports and odds decisions see it; on the strand.
  V3WritePortHost writePortHost();
  V3OddsDecisionHost oddsDecisionHost();
  asio::awaitable<void> doSubmitPlatform(Self self, distribution::PreparedUnifiedDistributionCycle cycle,
                                         distribution::DistributionCycleID cycleID, foundation::PeriodID drawPeriod);
  asio::awaitable<PlanReceiptSummary> doPlanReceiptSummary(Self self,
                                                           std::optional<distribution::DistributionCycleID> cycleID);
  asio::awaitable<std::optional<foundation::AccountPlatformWritePort>> doRetryWritePort(
      Self self, foundation::AccountID accountID, std::optional<distribution::DistributionCycleID> cycleID);
  // One account's run, on the strand; holds the center weakly.
  static asio::awaitable<void> submitPlatformAccount(std::weak_ptr<V3DistributionCenter> center,
                                                     distribution::PreparedUnifiedDistributionCycle cycle,
                                                     distribution::DistributionCycleID cycleID,
                                                     foundation::PeriodID drawPeriod);

  // ---- Collaborators, fixed at construction
  kit::Clock& clock_;
  const foundation::UserID userID_;
  const V3AccountFactsHubPort hub_;
  const history::V3HistoryRuntimeConnection history_;
  const V3OddsSettingsConnection odds_;
  const std::shared_ptr<V3DistributionSettingsStore> settings_;
  const V3DistributionCenterPorts ports_;
  const V3OddsCheckPromptPort prompts_;
  const bool speechEnabled_;
  std::shared_ptr<const V3DistributionReportWriter> reportWriter_;
  std::shared_ptr<V3IdleAccountRefresh> idleAccountRefresh_;
  std::shared_ptr<distribution::DistributionLedgerStore> ledger_;
  std::shared_ptr<PendingPlanSource> planSource_;
  std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler_;
  std::atomic<bool> assignedPlansOnly_{false};

  // ---- On the strand only

  // Draw and cycle state.
  std::optional<std::int64_t> lastPeriod_;
  std::optional<foundation::PeriodID> frozenPeriod_;
  bool cycleInProgress_ = false;
  std::optional<distribution::DistributionCycleID> currentCycleID_;
  struct PlanTotal {
    distribution::DistributionCycleID cycleID;
    kit::Decimal amount;
  };
  std::optional<PlanTotal> frozenPlanTotal_;
  std::set<std::string> handedPeriods_;
  std::optional<std::string> preparedFactsPeriod_;
  std::string progress_ = "未分销";

  // Remote plan reception.
  std::optional<foundation::AccountID> assignedAccountID_;
  std::string remotePlanName_ = "中转站计划";

  // Submission bookkeeping, keyed by each submission task's own identifier.
  std::map<kit::Uuid, foundation::AccountID> submissionAccounts_;
  std::map<kit::Uuid, SubmissionTask> submissionTasks_;
  std::map<kit::Uuid, distribution::DistributionCycleID> submissionCycles_;
  std::map<distribution::DistributionCycleID, std::map<foundation::AccountID, std::vector<std::string>>>
      submissionReportLines_;
  std::vector<distribution::DistributionCycleID> reportCycleOrder_;
  std::map<distribution::DistributionCycleID, foundation::PeriodID> reportCyclePeriods_;  // of the retained cycles
  std::map<foundation::AccountID, kit::Task> postCheckTasks_;  // the latest odds decision after a write
  DistributionPeriodReportBook periodReports_;  // the recent cycles' period reports, in freeze order

  // Odds deviation prompts: counters, history and the accounts whose decision after a write is open.
  std::shared_ptr<V3OddsCheckState> oddsCheck_ = std::make_shared<V3OddsCheckState>();
  // One note per account, left by the write ports the center builds.
  std::shared_ptr<platform::V3PlatformSubmissionNotes> submissionNotes_ =
      std::make_shared<platform::V3PlatformSubmissionNotes>();

  // Period facts refresh.
  std::set<foundation::AccountID> disabledSettled_;
  std::map<foundation::AccountID, std::string> lastFactsDigest_;
  std::map<foundation::AccountID, std::tuple<foundation::AccountSessionIdentity, std::uint64_t, std::uint64_t>>
      disabledRefreshVersions_;

  // Management archive and submission history.
  bool archiveSyncInFlight_ = false;
  std::shared_ptr<SubmissionHistory> submissionHistory_;  // set at construction, used on the strand

  static constexpr int kAssistanceTasksRead = 512;

  // ---- Distribution cycle (V3DistributionCenterCycle.cpp, V3DistributionCenterReception.cpp)
  friend struct V3DistributionCycleTestAccess;

  using Weak = std::weak_ptr<V3DistributionCenter>;
  asio::awaitable<void> doStart(Self self);
  asio::awaitable<void> doStop(Self self);
  // On the scheduler's report of `stopped`: preparation dropped, odds prompts of the accounts closed.
  asio::awaitable<void> distributionStopped(Self self);
  asio::awaitable<void> doCheckMarketClock(Self self);
  asio::awaitable<void> checkAccountPrewarm(Self self);
  asio::awaitable<bool> softwareStopMode(Self self);
  // Whether distribution should pause at `at`: the official phase, then the user's stop mode.
  asio::awaitable<bool> shouldPauseAt(Self self, kit::Instant at);
  asio::awaitable<void> handleDraw(Self self, history::V3HistoryRecord draw);
  void scheduleClosingAccountRefresh(const history::V3HistoryRecord& draw);
  void clearSkippedClosingRefresh(std::int64_t period);
  asio::awaitable<bool> isClosingMarket(Self self);
  void scheduleIdleAccountRefresh(const history::V3HistoryRecord& draw);
  // Keeps the 256 numerically greatest handed periods.
  void trimRuntimeHistory();
  asio::awaitable<void> refreshFacts(Self self, foundation::PeriodID period,
                                     foundation::AccountExecutionFactsRequirements requirements);
  asio::awaitable<void> applyLowQuotaRule(Self self, foundation::PeriodID period,
                                          std::map<foundation::AccountID, distribution::AccountDistributionSnapshot> after);
  void scheduleSealPrepare(foundation::PeriodID after);
  void markPrepared(const foundation::PeriodID& period) { preparedFactsPeriod_ = period.rawValue(); }
  asio::awaitable<distribution::DistributionAllocatorSettings> allocatorSettings(
      Self self, std::optional<foundation::ProductID> primaryProduct);
  asio::awaitable<bool> hasHandedPlan(Self self, std::string period);
  // Every part of the facts that distribution uses, joined by "|".
  static std::string factsDigest(const foundation::AccountPlatformFacts& facts);
  // ISO 8601 in UTC with milliseconds and "Z".
  static std::string timestamp(kit::Instant at);
  // Task bodies; all but the draw task hold the center weakly.
  static asio::awaitable<void> followDraws(Weak weak);
  static asio::awaitable<void> runMarketClock(Weak weak);
  static asio::awaitable<void> prewarmAccounts(V3AccountFactsHubPort hub, V3DistributionCenterPorts::SessionReader reader,
                                               foundation::PeriodID period);
  static asio::awaitable<void> closingRefresh(Weak weak, history::V3HistoryRecord draw);
  static asio::awaitable<void> idleRefresh(Weak weak, V3AccountFactsHubPort hub,
                                           std::shared_ptr<V3IdleAccountRefresh> refresh, history::V3HistoryRecord draw);
  static asio::awaitable<void> sealPrepare(Weak weak, foundation::PeriodID period);
  asio::awaitable<std::optional<distribution::DistributionCycleID>> doReceiveRemotePlan(
      Self self, strategy::StrategyPlan plan, strategy::DrawFact draw, std::string name, bool manualStart,
      std::optional<foundation::AccountID> accountID);
  asio::awaitable<void> takePreparationLock(Self self);
  void releasePreparationLock();

  // ---- Period distribution (V3DistributionCenterDistribution.cpp)

  // Carries the plan let through by reception from the gates to the hand-over of the frozen cycle:
  // the cycle frozen and handed over, or none. Never fails; a cancellation of the caller reaches it.
  // The center is held only between waits: across the two sleeps it is held weakly.
  static asio::awaitable<std::optional<distribution::DistributionCycleID>> distribute(Self self,
                                                                                    strategy::StrategyPlan plan,
                                                                                    strategy::DrawFact draw,
                                                                                    bool manualStart);
  static asio::awaitable<std::optional<distribution::DistributionCycleID>> distributeSteps(
      Self self, strategy::StrategyPlan plan, strategy::DrawFact draw, bool manualStart);
  // The end of a failed settings read, preparation or freeze: progress, report line, log line and,
  // when every cell lacked an eligible account, the report that nobody could take part.
  asio::awaitable<void> distributionFailed(Self self, const strategy::StrategyPlan& plan,
                                           const strategy::DrawFact& draw,
                                           const std::optional<distribution::DistributionAllocatorSettings>& settings,
                                           std::exception_ptr error);
  // True while the time to the scheduled draw exceeds the seal lead plus `extraSeconds`; false
  // without a scheduled draw.
  asio::awaitable<bool> beforeSeal(Self self, std::int64_t extraSeconds);
  asio::awaitable<void> reportNoParticipants(Self self, std::string reason);
  // A read-only re-run of the allocator over every account's snapshot, one line per cell; true when
  // there was a cell and every cell failed for lack of eligible accounts.
  asio::awaitable<bool> logAllocationDiagnostics(Self self, strategy::StrategyPlan plan,
                                                 distribution::DistributionAllocatorSettings settings);
  // "<USER UUID>|<draw period>|<seed>": the strategy instance's UUID in the assigned-plans mode, else
  // a fresh random number in base 36.
  std::string replaySeed(const strategy::StrategyPlan& plan, const foundation::PeriodID& drawPeriod) const;
  // "<last six of the account UUID>:<reason>" of every exclusion of every cell, deduplicated and sorted.
  static std::vector<std::string> exclusionSummary(const distribution::DistributionAllocatorOutput& allocation);
  // A 64-bit number in base 36, lower-case letters, no padding.
  static std::string base36(std::uint64_t value);
  // The text of a failure in a log line and a report reason: a program error's case name, else its words.
  static std::string errorText(std::exception_ptr error);

  kit::Task drawTask_;
  kit::Task marketTask_;
  kit::Task prewarmTask_;
  bool prewarmStarted_ = false;
  kit::Task sealPrepareTask_;
  kit::Task closingRefreshTask_;
  std::optional<std::int64_t> closingRefreshPeriod_;
  kit::Task idleAccountRefreshTask_;
  struct PreparationWaiter;
  std::deque<std::shared_ptr<PreparationWaiter>> preparationWaiters_;  // oldest first
  bool preparationLocked_ = false;
  browser::V3LowQuotaNoticeTracker lowQuotaTracker_;
};

}  // namespace orv::executor
