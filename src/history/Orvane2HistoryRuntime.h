#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "history/BCLCTransport.h"
#include "history/Orvane2BackfillCoordinator.h"
#include "history/Orvane2HistoryEventLog.h"
#include "history/Orvane2HistoryReader.h"
#include "history/Orvane2HistoryStore.h"
#include "history/Orvane2TwoLayerStore.h"
#include "kit/Actor.h"
#include "kit/Channel.h"
#include "kit/Clock.h"
#include "kit/Task.h"

namespace orv::history {

// Paths and limits of one collection engine, for one user's history root. Built once; the values
// are clamped here so that no later arithmetic overflows: days to 0…36,500, seconds to finite values
// in 0…86,400, the page size to 1…10,000.
struct Orvane2HistoryRuntimeConfig {
  explicit Orvane2HistoryRuntimeConfig(const std::filesystem::path& root, std::int64_t pageSize = 250,
                                       double gateSeconds = 30, std::int64_t tempKeepDays = 3,
                                       std::int64_t backupIntervalDays = 7, double drawPublishFloor = 0.5,
                                       double collectMinLead = 0.3, double collectPollInterval = 0.7,
                                       double collectMaxWait = 20);

  std::filesystem::path basePath;        // root/"history.sqlite"
  std::filesystem::path tempPath;        // root/"history-temp.sqlite"
  std::filesystem::path backupPath;      // root/"history-base-backup.sqlite"
  std::filesystem::path eventDirectory;  // the root: event log, backfill cursor, backup state
  std::int64_t pageSize;
  double gateSeconds;
  std::int64_t tempKeepDays;
  std::int64_t backupIntervalDays;
  double drawPublishFloor;
  double collectMinLead;
  double collectPollInterval;
  double collectMaxWait;
};

// The draw collection engine of one user's draw history: publishes each new draw to its owner and
// its sinks before it stores it in the temporary layer, reports conflicts once, and keeps the
// snapshot that its owner polls. An actor on the service executor; its time comes from a kit::Clock.
//
// Sinks: newDraws() gives a stream with an unbounded buffer; every draw emitted later reaches it in
// order. Dropping the stream removes the sink (through a weak reference to the engine).
//
// Its loop holds the engine (a member coroutine that touches it after every wait); what create() hands
// out is a release handle: when the last copy goes, the loop and its timers are cancelled, and the
// engine goes once the loop has unwound (a read on the blocking pool runs to its end first).
class Orvane2HistoryRuntime final : public kit::Actor, public std::enable_shared_from_this<Orvane2HistoryRuntime> {
 public:
  enum class Status { notStarted, catchingUp, running, yieldedToLive, error, officialBreak };
  enum class ErrorSeverity { transient, data };
  static std::string_view toString(Status status);
  static std::string_view toString(ErrorSeverity severity);

  struct RuntimeError {
    ErrorSeverity severity = ErrorSeverity::transient;
    std::string code;
    std::string message;
    kit::Instant at;
    friend bool operator==(const RuntimeError&, const RuntimeError&) = default;
  };

  struct Snapshot {
    Status status = Status::notStarted;
    std::optional<std::string> detail;
    std::optional<std::int64_t> latestPeriod;
    std::optional<kit::Instant> nextDrawAt;
    std::int64_t baseCount = 0;
    std::int64_t tempCount = 0;
    std::optional<std::int64_t> completeFloor;
    std::optional<std::int64_t> completeMax;
    std::optional<std::string> lastSource;
    std::optional<kit::Instant> lastSuccessAt;
    std::optional<RuntimeError> lastErrorInfo;
    std::optional<kit::Instant> officialResumeAt;

    std::optional<std::string> lastError() const {
      return lastErrorInfo ? std::optional(lastErrorInfo->message) : std::nullopt;
    }
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };

  // The owner's hand-over before storing: true when it took the draw.
  using Publisher = std::function<asio::awaitable<bool>(Orvane2HistoryRecord)>;
  // Whether a newly collected draw may be stored now.
  using Authorization = std::function<asio::awaitable<bool>()>;

  // One registered listener. Receives every draw emitted after it was made; dropping it removes the sink.
  class DrawStream {
   public:
    DrawStream(DrawStream&&) noexcept = default;
    DrawStream& operator=(DrawStream&&) noexcept = default;
    ~DrawStream();
    asio::awaitable<std::optional<Orvane2HistoryRecord>> next() { return channel_->receive(); }
    std::optional<Orvane2HistoryRecord> tryNext() { return channel_->tryReceive(); }

   private:
    friend class Orvane2HistoryRuntime;
    DrawStream(std::weak_ptr<Orvane2HistoryRuntime> engine, std::uint64_t id,
               std::shared_ptr<kit::Channel<Orvane2HistoryRecord>> channel)
        : engine_(std::move(engine)), id_(id), channel_(std::move(channel)) {}
    std::weak_ptr<Orvane2HistoryRuntime> engine_;
    std::uint64_t id_ = 0;
    std::shared_ptr<kit::Channel<Orvane2HistoryRecord>> channel_;
  };

  static constexpr double countsRefreshInterval = 3600;
  static constexpr std::string_view backupStateFileName = "history-backup-state.json";
  static constexpr std::string_view cursorFileName = "history-backfill-cursor.json";

  // Builds the engine in order: the event folder, the base and temporary stores (on `pool`), the
  // two-layer store, the keno client, the official schedule, the backfill coordinator, the event
  // log, the reader and the saved backup state. Throws the first failing step's error.
  static std::shared_ptr<Orvane2HistoryRuntime> create(asio::any_io_executor executor, asio::any_io_executor pool,
                                                       Orvane2HistoryRuntimeConfig config,
                                                       std::shared_ptr<BCLCTransport> transport, kit::Clock& clock,
                                                       Publisher prePersistencePublisher,
                                                       Authorization persistenceAuthorization);
  ~Orvane2HistoryRuntime() override;

  const Orvane2HistoryRuntimeConfig& config() const { return config_; }
  const Orvane2HistoryReader& reader() const { return reader_; }
  const std::shared_ptr<Orvane2HistoryStore>& baseStore() const { return base_; }
  const std::shared_ptr<Orvane2HistoryStore>& tempStore() const { return temp_; }
  const std::shared_ptr<Orvane2TwoLayerStore>& twoLayer() const { return twoLayer_; }
  const std::shared_ptr<Orvane2HistoryEventLog>& eventLog() const { return log_; }
  Orvane2BackfillCoordinator& backfiller() { return *backfiller_; }

  // Registers a sink; may be called from any thread.
  DrawStream newDraws();
  std::size_t sinkCount() const;

  asio::awaitable<Snapshot> currentSnapshot();
  asio::awaitable<void> acknowledgeError();

  // Publication and persistence.
  asio::awaitable<std::optional<Orvane2HistoryRecord>> makeRecord(std::int64_t period,
                                                                  std::vector<std::int64_t> numbers,
                                                                  std::string source);
  asio::awaitable<bool> emitDraw(Orvane2HistoryRecord record);
  asio::awaitable<bool> publishBeforePersistence(Orvane2HistoryRecord record);
  asio::awaitable<bool> publishLatest(std::int64_t period, std::vector<std::int64_t> numbers, std::string source);
  // Throws the cancellation error when the caller is cancelled or storing is not authorised.
  asio::awaitable<bool> publishStartupLatest(std::int64_t period, std::vector<std::int64_t> numbers);
  asio::awaitable<void> persistLive(Orvane2HistoryRecord record);
  asio::awaitable<void> reportNewConflicts(std::vector<std::int64_t> periods, std::string stage);
  asio::awaitable<void> reportInvalidLiveNumbers(std::int64_t period, std::vector<std::int64_t> numbers,
                                                 std::string stage);
  void publishStatus() {}

  // Housekeeping.
  asio::awaitable<void> maybeMerge(kit::Instant now);
  // The outcome of a backup: succeeded, failed (with a text), or the base failing its integrity check.
  enum class BackupOutcome { succeeded, failed, sourceCorrupt };
  // `detail` describes a failure.
  asio::awaitable<void> finishBackup(BackupOutcome outcome, std::string detail = {});
  asio::awaitable<double> backupRetryDelay();

  // Counts and live fields.
  asio::awaitable<void> refreshLiveFields();
  asio::awaitable<void> refreshCounts();
  asio::awaitable<void> refreshCountsIfStale(kit::Instant now);
  asio::awaitable<Snapshot> refreshCountsNow();

  // The engine's error rules.
  asio::awaitable<void> setError(ErrorSeverity severity, std::string code, std::string message);
  asio::awaitable<void> clearTransientError();
  asio::awaitable<void> clearError(std::set<std::string> codes);

  // The engine's counters, for the loop and for tests.
  struct Counters {
    double measuredRTT = 1.6;
    std::int64_t lastEmittedPeriod = 0;
    std::optional<kit::Instant> lastBackupAt;
    std::optional<kit::Instant> lastBackupFailureAt;
    std::int64_t backupFailureStreak = 0;
    std::optional<kit::Instant> lastCountsRefreshAt;
    friend bool operator==(const Counters&, const Counters&) = default;
  };
  asio::awaitable<Counters> counters();

  // --- the engine at work ------------------------------------------------------------------------

  // The base store's start-up check: no check could run to its end (with the last error's text),
  // the check answered "ok", or it answered anything else.
  struct IntegrityVerdict {
    enum class Kind { unavailable, healthy, corrupt };
    Kind kind = Kind::healthy;
    std::string detail;  // unavailable only
    static IntegrityVerdict unavailable(std::string detail) { return {Kind::unavailable, std::move(detail)}; }
    static IntegrityVerdict healthy() { return {Kind::healthy, {}}; }
    static IntegrityVerdict corrupt() { return {Kind::corrupt, {}}; }
    friend bool operator==(const IntegrityVerdict&, const IntegrityVerdict&) = default;
  };

  // A counter guarded by a lock; the first next() answers 1.
  class StartCounter {
   public:
    std::int64_t next();

   private:
    std::mutex lock_;
    std::int64_t value_ = 0;
  };

  // The numbering of loop starts and the uptime base of the process, shared by its engines. The
  // base is the uptime read at the first start, so that start reports 0.
  class StartSequence {
   public:
    explicit StartSequence(std::function<double()> uptimeSeconds) : uptime_(std::move(uptimeSeconds)) {}
    // The next start's number and the whole seconds of uptime since the first start.
    std::pair<std::int64_t, std::int64_t> nextStart();

   private:
    StartCounter counter_;
    std::function<double()> uptime_;
    std::mutex baseLock_;
    std::optional<double> bootUptime_;
  };
  // The process's own sequence, on the uptime that keeps counting through sleep (CLOCK_BOOTTIME).
  static std::shared_ptr<StartSequence> processStartSequence();
  // Uses another sequence (tests); call before start().
  void useStartSequence(std::shared_ptr<StartSequence> sequence) { startSequence_ = std::move(sequence); }

  enum class BackfillNowKind { skippedOfficialBreak, performed };
  struct BackfillNowOutcome {
    BackfillNowKind kind = BackfillNowKind::performed;
    std::optional<kit::Instant> resume;  // skippedOfficialBreak only
    static BackfillNowOutcome skippedOfficialBreak(kit::Instant resume) {
      return {BackfillNowKind::skippedOfficialBreak, resume};
    }
    static BackfillNowOutcome performed() { return {}; }
    friend bool operator==(const BackfillNowOutcome&, const BackfillNowOutcome&) = default;
  };

  static constexpr double placeholderWaitBudget = 12;
  static constexpr std::int64_t slotsPerDay = 402;

  // Starts the loop task unless one exists; returns at once.
  void start();
  // Cancels the loop, the clock-recovery ticker and the recovery timer without waiting for them; a
  // running backup finishes. Waits only for its log line.
  asio::awaitable<void> stop();
  bool loopRunning() const;

  asio::awaitable<IntegrityVerdict> startupIntegrityVerdict(int attempts = 3);
  asio::awaitable<void> startupCatchup(kit::Instant now);
  asio::awaitable<std::optional<kit::Instant>> pendingStartupSlot();
  asio::awaitable<void> raceCollectNewDraw(kit::Instant slot);
  asio::awaitable<std::optional<std::int64_t>> collectAndEmit(std::int64_t expected);
  asio::awaitable<void> recoverExpectedDraw(std::int64_t period);
  asio::awaitable<void> checkClockRecovery();
  asio::awaitable<void> collectTick(std::optional<kit::Instant> now = std::nullopt);
  asio::awaitable<BackfillNowOutcome> backfillNow(std::optional<kit::Instant> now = std::nullopt);
  asio::awaitable<void> healGaps();
  asio::awaitable<std::int64_t> gapScanLowerBound(std::int64_t ceiling);
  asio::awaitable<void> reportIncompleteBackfill(Orvane2BackfillSummary summary);
  asio::awaitable<void> clearRecoveredBackfillError(std::int64_t period);
  asio::awaitable<void> clearBackfillError();
  // Starts a due backup of the base store on the blocking pool; returns at once.
  asio::awaitable<void> scheduleBackupIfDue(kit::Instant now);
  asio::awaitable<bool> backupRunning();
  // Throws the store's restore error.
  asio::awaitable<void> restoreFromBackup(std::optional<kit::Instant> now = std::nullopt);

  // Timing: seconds after a slot for the first request, and the waits of the loop.
  asio::awaitable<double> currentLead();
  asio::awaitable<void> warmUpThenWait(kit::Instant until);
  asio::awaitable<void> waitThroughOfficialPause(kit::Instant resume);
  asio::awaitable<void> sleepUntil(kit::Instant until);
  // Sets the smoothed round trip (tests).
  asio::awaitable<void> setMeasuredRTT(double seconds);

 private:
  Orvane2HistoryRuntime(asio::any_io_executor executor, Orvane2HistoryRuntimeConfig config, kit::Clock& clock,
                        Publisher publisher, Authorization authorization);

  template <class F>
  static asio::awaitable<std::invoke_result_t<F&>> invoke(F f) {
    co_return f();
  }
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> sync(F f) {
    return onStrand(invoke(std::move(f)));
  }

  // On the strand, without suspending.
  void doSetError(ErrorSeverity severity, std::string code, std::string message);
  void doClearTransientError();
  void doClearError(const std::set<std::string>& codes);
  bool doEmitDraw(const Orvane2HistoryRecord& record);
  void loadBackupState();
  void persistBackupState();
  void noteBackupFailure(kit::Instant now);
  double doBackupRetryDelay() const;
  void removeSink(std::uint64_t id);

  asio::awaitable<std::optional<Orvane2HistoryRecord>> doMakeRecord(std::int64_t period,
                                                                    std::vector<std::int64_t> numbers,
                                                                    std::string source);
  asio::awaitable<bool> doPublishBeforePersistence(Orvane2HistoryRecord record);
  asio::awaitable<bool> doPublishLatest(std::int64_t period, std::vector<std::int64_t> numbers, std::string source);
  asio::awaitable<bool> doPublishStartupLatest(std::int64_t period, std::vector<std::int64_t> numbers);
  asio::awaitable<void> doPersistLive(Orvane2HistoryRecord record);
  asio::awaitable<void> doReportNewConflicts(std::vector<std::int64_t> periods, std::string stage);
  asio::awaitable<void> doReportInvalidLiveNumbers(std::int64_t period, std::vector<std::int64_t> numbers,
                                                   std::string stage);
  asio::awaitable<void> doMaybeMerge(kit::Instant now);
  asio::awaitable<void> doFinishBackup(BackupOutcome outcome, std::string detail);
  asio::awaitable<void> doRefreshLiveFields();
  asio::awaitable<void> doRefreshCounts();
  asio::awaitable<void> doRefreshCountsIfStale(kit::Instant now);
  asio::awaitable<Snapshot> doRefreshCountsNow();
  asio::awaitable<void> doAcknowledgeError();
  asio::awaitable<void> log(Orvane2HistoryEventLog::Event event, std::map<std::string, std::string> fields = {});

  Orvane2HistoryRuntimeConfig config_;
  kit::Clock& clock_;
  Publisher prePersistencePublisher_;
  Authorization persistenceAuthorization_;
  std::shared_ptr<Orvane2HistoryStore> base_;
  std::shared_ptr<Orvane2HistoryStore> temp_;
  std::shared_ptr<Orvane2TwoLayerStore> twoLayer_;
  std::optional<Orvane2BCLCClient> client_;
  std::optional<foundation::Orvane28OfficialDrawSchedule> schedule_;
  std::unique_ptr<Orvane2BackfillCoordinator> backfiller_;
  std::shared_ptr<Orvane2HistoryEventLog> log_;
  Orvane2HistoryReader reader_{nullptr};
  Snapshot snap_;
  Counters counters_;
  std::filesystem::path backupStatePath_;

  mutable std::mutex sinksMutex_;
  std::uint64_t nextSinkId_ = 1;
  std::map<std::uint64_t, std::shared_ptr<kit::Channel<Orvane2HistoryRecord>>> drawSinks_;

  // --- the engine at work (on the strand) ---
  asio::awaitable<void> runLoop();
  static asio::awaitable<void> loopBody(std::shared_ptr<Orvane2HistoryRuntime> engine);
  static asio::awaitable<void> clockRecoveryTicker(std::weak_ptr<Orvane2HistoryRuntime> engine, kit::Clock* clock);
  static asio::awaitable<void> attemptBody(std::weak_ptr<Orvane2HistoryRuntime> engine, std::int64_t expected);
  static asio::awaitable<void> recoveryTimer(std::weak_ptr<Orvane2HistoryRuntime> engine, kit::Clock* clock,
                                             bool hasAnchor, std::int64_t expected, kit::Instant slot);
  static asio::awaitable<void> backupBody(std::weak_ptr<Orvane2HistoryRuntime> engine, asio::any_io_executor pool,
                                          std::filesystem::path from, std::filesystem::path to);
  asio::awaitable<void> doStop();
  // The handle's release: cancels the loop and its timers.
  void release();
  asio::awaitable<IntegrityVerdict> doStartupIntegrityVerdict(int attempts);
  asio::awaitable<void> doStartupCatchup(kit::Instant now);
  asio::awaitable<std::optional<kit::Instant>> doPendingStartupSlot();
  asio::awaitable<void> doRaceCollectNewDraw(kit::Instant slot);
  asio::awaitable<std::optional<std::int64_t>> doCollectAndEmit(std::int64_t expected);
  asio::awaitable<std::optional<std::int64_t>> collectFailure(std::exception_ptr error, std::int64_t expected);
  asio::awaitable<void> doRecoverExpectedDraw(std::int64_t period);
  asio::awaitable<void> recoveryExit(std::string reason, std::int64_t period);
  asio::awaitable<void> doCheckClockRecovery();
  asio::awaitable<void> doCollectTick(std::optional<kit::Instant> now);
  asio::awaitable<BackfillNowOutcome> doBackfillNow(std::optional<kit::Instant> now);
  asio::awaitable<void> doHealGaps();
  asio::awaitable<std::int64_t> doGapScanLowerBound(std::int64_t ceiling);
  asio::awaitable<void> doReportIncompleteBackfill(Orvane2BackfillSummary summary);
  asio::awaitable<void> doClearRecoveredBackfillError(std::int64_t period);
  void doClearBackfillError();
  void doScheduleBackupIfDue(kit::Instant now);
  asio::awaitable<void> doRestoreFromBackup(std::optional<kit::Instant> now);
  double doCurrentLead() const;
  asio::awaitable<void> doWarmUpThenWait(kit::Instant until);
  asio::awaitable<void> doWaitThroughOfficialPause(kit::Instant resume);
  asio::awaitable<void> doSleepUntil(kit::Instant until);
  // Sleeps on the monotonic clock; false when the sleep was cancelled.
  asio::awaitable<bool> pause(double seconds);
  std::function<double()> secondsToNextDrawSource() const;
  void setOfficialBreak(kit::Instant resume);

  asio::any_io_executor pool_;
  std::shared_ptr<StartSequence> startSequence_;
  kit::Task loopTask_;
  kit::Task clockRecoveryTask_;
  kit::Task expectedRecoveryTask_;
  bool backupRunning_ = false;
  std::optional<Orvane2HistoryRecord> clockRecoveryCursor_;
  std::optional<kit::Instant> collectingSlot_;
  std::set<std::int64_t> recoveringPeriods_;
};

}  // namespace orv::history
