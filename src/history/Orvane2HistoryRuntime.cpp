#include "history/Orvane2HistoryRuntime.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "history/Orvane2EngineClock.h"
#include "kit/AtomicFile.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "kit/TaskSet.h"

namespace orv::history {

using Event = Orvane2HistoryEventLog::Event;

namespace {

double clampSeconds(double value, double fallback) {
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, 0.0, 86'400.0);
}

std::int64_t clampDays(std::int64_t value) { return std::clamp<std::int64_t>(value, 0, 36'500); }

std::string decimal(std::int64_t value) { return std::to_string(value); }

std::string joined(const std::vector<std::int64_t>& values, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < values.size() && i < limit; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(values[i]);
  }
  return text;
}

// The shortest text that reads back as the same double.
std::string numberText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

constexpr std::size_t kMaximumBackupStateBytes = 64 * 1024;

}  // namespace

Orvane2HistoryRuntimeConfig::Orvane2HistoryRuntimeConfig(const std::filesystem::path& root, std::int64_t pageSize_,
                                                         double gateSeconds_, std::int64_t tempKeepDays_,
                                                         std::int64_t backupIntervalDays_, double drawPublishFloor_,
                                                         double collectMinLead_, double collectPollInterval_,
                                                         double collectMaxWait_)
    : basePath(root / "history.sqlite"),
      tempPath(root / "history-temp.sqlite"),
      backupPath(root / "history-base-backup.sqlite"),
      eventDirectory(root),
      pageSize(std::clamp<std::int64_t>(pageSize_, 1, 10'000)),
      gateSeconds(clampSeconds(gateSeconds_, 30)),
      tempKeepDays(clampDays(tempKeepDays_)),
      backupIntervalDays(clampDays(backupIntervalDays_)),
      drawPublishFloor(clampSeconds(drawPublishFloor_, 0.5)),
      collectMinLead(clampSeconds(collectMinLead_, 0.3)),
      collectPollInterval(clampSeconds(collectPollInterval_, 0.7)),
      collectMaxWait(clampSeconds(collectMaxWait_, 20)) {}

std::string_view Orvane2HistoryRuntime::toString(Status status) {
  switch (status) {
    case Status::notStarted:
      return "notStarted";
    case Status::catchingUp:
      return "catchingUp";
    case Status::running:
      return "running";
    case Status::yieldedToLive:
      return "yieldedToLive";
    case Status::error:
      return "error";
    case Status::officialBreak:
      return "officialBreak";
  }
  return "notStarted";
}

std::string_view Orvane2HistoryRuntime::toString(ErrorSeverity severity) {
  return severity == ErrorSeverity::data ? "data" : "transient";
}

// --- construction and sinks ----------------------------------------------------------------------

Orvane2HistoryRuntime::Orvane2HistoryRuntime(asio::any_io_executor executor, Orvane2HistoryRuntimeConfig config,
                                             kit::Clock& clock, Publisher publisher, Authorization authorization)
    : kit::Actor(std::move(executor)),
      config_(std::move(config)),
      clock_(clock),
      prePersistencePublisher_(std::move(publisher)),
      persistenceAuthorization_(std::move(authorization)) {}

Orvane2HistoryRuntime::~Orvane2HistoryRuntime() = default;

std::shared_ptr<Orvane2HistoryRuntime> Orvane2HistoryRuntime::create(
    asio::any_io_executor executor, asio::any_io_executor pool, Orvane2HistoryRuntimeConfig config,
    std::shared_ptr<BCLCTransport> transport, kit::Clock& clock, Publisher prePersistencePublisher,
    Authorization persistenceAuthorization) {
  // 1. Every field at its starting value; 2. the folder; 3. the closures and the configuration.
  kit::ensureDirectory(config.eventDirectory);
  std::shared_ptr<Orvane2HistoryRuntime> engine(new Orvane2HistoryRuntime(
      executor, std::move(config), clock, std::move(prePersistencePublisher), std::move(persistenceAuthorization)));
  auto& e = *engine;
  // 4. to 6. The stores and the union of both.
  e.base_ = Orvane2HistoryStore::open(pool, e.config_.basePath);
  e.temp_ = Orvane2HistoryStore::open(pool, e.config_.tempPath);
  e.twoLayer_ = std::make_shared<Orvane2TwoLayerStore>(e.base_, e.temp_);
  // 7. The keno client; 8. the official schedule (throws when its zone is missing).
  e.client_.emplace(std::move(transport));
  e.schedule_.emplace();
  // 9. The backfill coordinator, whose pause closure holds only a copy of the schedule and the clock.
  auto schedule = *e.schedule_;
  kit::Clock* clockPointer = &clock;
  e.backfiller_ = std::make_unique<Orvane2BackfillCoordinator>(
      executor, clock, e.temp_, *e.client_, e.config_.pageSize, e.config_.gateSeconds,
      [schedule, clockPointer] { return secondsToOfficialPause(schedule, clockPointer->now()); }, e.twoLayer_,
      e.config_.eventDirectory / cursorFileName);
  // 10. The event log; 11. the reader; 12. the saved backup state.
  e.log_ = std::make_shared<Orvane2HistoryEventLog>(executor, e.config_.eventDirectory, clock);
  e.reader_ = Orvane2HistoryReader(e.twoLayer_);
  e.backupStatePath_ = e.config_.eventDirectory / backupStateFileName;
  e.loadBackupState();
  e.pool_ = pool;
  e.startSequence_ = processStartSequence();
  return kit::releaseHandle(engine, [](Orvane2HistoryRuntime& released) { released.release(); });
}

void Orvane2HistoryRuntime::release() {
  asio::post(strand(), [self = shared_from_this()] {
    self->clockRecoveryTask_.cancel();
    self->expectedRecoveryTask_.cancel();
    self->loopTask_.cancel();
  });
}

Orvane2HistoryRuntime::DrawStream::~DrawStream() {
  if (!channel_) return;
  if (auto engine = engine_.lock()) {
    // Hop onto the engine without keeping it alive meanwhile.
    asio::post(engine->strand(), [weak = engine_, id = id_] {
      if (auto alive = weak.lock()) alive->removeSink(id);
    });
  }
}

Orvane2HistoryRuntime::DrawStream Orvane2HistoryRuntime::newDraws() {
  auto channel = std::make_shared<kit::Channel<Orvane2HistoryRecord>>();
  std::lock_guard lock(sinksMutex_);
  const auto id = nextSinkId_++;
  drawSinks_.emplace(id, channel);
  return DrawStream(weak_from_this(), id, std::move(channel));
}

std::size_t Orvane2HistoryRuntime::sinkCount() const {
  std::lock_guard lock(sinksMutex_);
  return drawSinks_.size();
}

void Orvane2HistoryRuntime::removeSink(std::uint64_t id) {
  std::lock_guard lock(sinksMutex_);
  drawSinks_.erase(id);
}

// --- errors ----------------------------------------------------------------------------------------

void Orvane2HistoryRuntime::doSetError(ErrorSeverity severity, std::string code, std::string message) {
  if (severity == ErrorSeverity::transient && snap_.lastErrorInfo &&
      snap_.lastErrorInfo->severity == ErrorSeverity::data) {
    return;  // a transient error never hides a data error
  }
  snap_.lastErrorInfo = RuntimeError{severity, std::move(code), std::move(message), clock_.now()};
}

void Orvane2HistoryRuntime::doClearTransientError() {
  if (!snap_.lastErrorInfo || snap_.lastErrorInfo->severity == ErrorSeverity::data) return;
  if (snap_.lastErrorInfo->code == "backfill_incomplete") return;
  snap_.lastErrorInfo.reset();
}

void Orvane2HistoryRuntime::doClearError(const std::set<std::string>& codes) {
  if (snap_.lastErrorInfo && codes.contains(snap_.lastErrorInfo->code)) snap_.lastErrorInfo.reset();
}

asio::awaitable<void> Orvane2HistoryRuntime::setError(ErrorSeverity severity, std::string code, std::string message) {
  return sync([this, severity, code = std::move(code), message = std::move(message)]() mutable {
    doSetError(severity, std::move(code), std::move(message));
  });
}

asio::awaitable<void> Orvane2HistoryRuntime::clearTransientError() {
  return sync([this] { doClearTransientError(); });
}

asio::awaitable<void> Orvane2HistoryRuntime::clearError(std::set<std::string> codes) {
  return sync([this, codes = std::move(codes)] { doClearError(codes); });
}

asio::awaitable<Orvane2HistoryRuntime::Snapshot> Orvane2HistoryRuntime::currentSnapshot() {
  return sync([this] { return snap_; });
}

asio::awaitable<Orvane2HistoryRuntime::Counters> Orvane2HistoryRuntime::counters() {
  return sync([this] { return counters_; });
}

asio::awaitable<void> Orvane2HistoryRuntime::acknowledgeError() { return onStrand(doAcknowledgeError()); }

asio::awaitable<void> Orvane2HistoryRuntime::doAcknowledgeError() {
  if (!snap_.lastErrorInfo) co_return;
  const auto removed = *snap_.lastErrorInfo;
  snap_.lastErrorInfo.reset();
  co_await log(Event::errorAcknowledged, {{"code", removed.code}, {"severity", std::string(toString(removed.severity))}});
}

asio::awaitable<void> Orvane2HistoryRuntime::log(Event event, std::map<std::string, std::string> fields) {
  co_await log_->log(event, std::move(fields));
}

// --- backup state ----------------------------------------------------------------------------------

void Orvane2HistoryRuntime::loadBackupState() {
  try {
    const auto text = kit::readFileIfPresent(backupStatePath_, kMaximumBackupStateBytes);
    if (!text) return;
    const auto value = kit::json::parse(*text);
    if (!value.isObject()) return;
    const auto& streak = value.at("failureStreak");
    if (!streak.isNumber()) return;
    const std::int64_t failureStreak = streak.asInt64();
    std::optional<kit::Instant> lastBackupAt;
    std::optional<kit::Instant> lastFailureAt;
    for (const auto& [key, target] : {std::pair{"lastBackupAt", &lastBackupAt}, std::pair{"lastFailureAt", &lastFailureAt}}) {
      const auto* member = value.find(key);
      if (member == nullptr) continue;
      if (!member->isNumber()) return;
      const double seconds = std::stod(member->numberText());
      if (!std::isfinite(seconds)) return;
      *target = kit::Instant::fromSince2001(seconds);
    }
    counters_.lastBackupAt = lastBackupAt;
    counters_.lastBackupFailureAt = lastFailureAt;
    counters_.backupFailureStreak = std::max<std::int64_t>(0, failureStreak);
  } catch (const std::exception&) {
    // Unreadable or undecodable: as if no backup had happened yet.
  }
}

void Orvane2HistoryRuntime::persistBackupState() {
  std::string text = "{";
  if (counters_.lastBackupAt) text += "\"lastBackupAt\":" + numberText(counters_.lastBackupAt->since2001()) + ",";
  if (counters_.lastBackupFailureAt) {
    text += "\"lastFailureAt\":" + numberText(counters_.lastBackupFailureAt->since2001()) + ",";
  }
  text += "\"failureStreak\":" + decimal(counters_.backupFailureStreak) + "}";
  try {
    kit::AtomicFile::write(backupStatePath_, text);
  } catch (const std::exception&) {
    // The values stay in memory; the next write tries again.
  }
}

void Orvane2HistoryRuntime::noteBackupFailure(kit::Instant now) {
  ++counters_.backupFailureStreak;
  counters_.lastBackupFailureAt = now;
  persistBackupState();
}

double Orvane2HistoryRuntime::doBackupRetryDelay() const {
  const std::int64_t exponent = std::clamp<std::int64_t>(counters_.backupFailureStreak - 1, 0, 16);
  return std::min(21'600.0, 1'800.0 * std::pow(2.0, static_cast<double>(exponent)));
}

asio::awaitable<double> Orvane2HistoryRuntime::backupRetryDelay() {
  return sync([this] { return doBackupRetryDelay(); });
}

asio::awaitable<void> Orvane2HistoryRuntime::finishBackup(BackupOutcome outcome, std::string detail) {
  return onStrand(doFinishBackup(outcome, std::move(detail)));
}

asio::awaitable<void> Orvane2HistoryRuntime::doFinishBackup(BackupOutcome outcome, std::string detail) {
  backupRunning_ = false;
  const auto now = clock_.now();
  switch (outcome) {
    case BackupOutcome::succeeded:
      co_await log(Event::integrityCheckPassed);
      co_await log(Event::backupCompleted);
      counters_.lastBackupAt = now;
      counters_.lastBackupFailureAt.reset();
      counters_.backupFailureStreak = 0;
      persistBackupState();
      doClearError({"backup_failed", "backup_integrity_failed"});
      break;
    case BackupOutcome::sourceCorrupt:
      co_await log(Event::integrityCheckFailed, {{"stage", "backup"}, {"reason", "verdict_corrupt"}});
      noteBackupFailure(now);
      doSetError(ErrorSeverity::data, "backup_integrity_failed", "基础库完整性检查失败，跳过备份（保护旧备份）");
      break;
    case BackupOutcome::failed: {
      noteBackupFailure(now);
      const auto streak = counters_.backupFailureStreak;
      co_await log(Event::backupFailed, {{"reason", "backup_error"}, {"streak", decimal(streak)}, {"detail", detail}});
      if (streak <= 2) {
        doSetError(ErrorSeverity::transient, "backup_failed", "基础库备份失败（旧备份已保护，将自动退避重试）");
      } else {
        doSetError(ErrorSeverity::data, "backup_failed",
                   "基础库备份连续 " + decimal(streak) + " 次失败（旧备份已保护，需排查磁盘/权限）");
      }
      break;
    }
  }
}

// --- publication and persistence -------------------------------------------------------------------

bool Orvane2HistoryRuntime::doEmitDraw(const Orvane2HistoryRecord& record) {
  if (record.period <= counters_.lastEmittedPeriod) return false;
  counters_.lastEmittedPeriod = record.period;
  std::lock_guard lock(sinksMutex_);
  for (auto& [id, channel] : drawSinks_) channel->trySend(record);
  return true;
}

asio::awaitable<bool> Orvane2HistoryRuntime::emitDraw(Orvane2HistoryRecord record) {
  return sync([this, record = std::move(record)] { return doEmitDraw(record); });
}

asio::awaitable<std::optional<Orvane2HistoryRecord>> Orvane2HistoryRuntime::makeRecord(std::int64_t period,
                                                                                       std::vector<std::int64_t> numbers,
                                                                                       std::string source) {
  return onStrand(doMakeRecord(period, std::move(numbers), std::move(source)));
}

asio::awaitable<std::optional<Orvane2HistoryRecord>> Orvane2HistoryRuntime::doMakeRecord(
    std::int64_t period, std::vector<std::int64_t> numbers, std::string source) {
  if (numbers.size() != 20) co_return std::nullopt;
  Orvane2Draw draw;
  try {
    draw = Orvane2Converter::compute(numbers);
  } catch (const Orvane2ConverterFailure&) {
    co_return std::nullopt;
  }
  std::optional<Orvane2HistoryRecord> anchor;
  try {
    auto newest = co_await reader_.latest(1);
    if (!newest.empty()) anchor = std::move(newest.front());
  } catch (const std::exception&) {
    // A failing read counts as no anchor.
  }
  std::optional<kit::Instant> openAt;
  std::int64_t steps = 0;
  if (anchor && !__builtin_sub_overflow(period, anchor->period, &steps)) {
    openAt = schedule_->addingOfficialSlots(steps, anchor->openAt);
  }
  if (!openAt) openAt = schedule_->mostRecentOfficialSlot(clock_.now());
  if (!openAt) openAt = clock_.now();
  Orvane2HistoryRecord record;
  record.period = period;
  record.openAt = *openAt;
  record.bizDay = Orvane2BizDay::string(*openAt);
  record.raw20 = std::move(numbers);
  record.draw = std::move(draw);
  record.source = std::move(source);
  co_return record;
}

asio::awaitable<bool> Orvane2HistoryRuntime::publishBeforePersistence(Orvane2HistoryRecord record) {
  return onStrand(doPublishBeforePersistence(std::move(record)));
}

asio::awaitable<bool> Orvane2HistoryRuntime::doPublishBeforePersistence(Orvane2HistoryRecord record) {
  if (record.period <= counters_.lastEmittedPeriod) co_return true;
  if (prePersistencePublisher_) {
    const bool accepted = co_await prePersistencePublisher_(record);
    if (!accepted) {
      doSetError(ErrorSeverity::transient, "publish_rejected", "公共开奖结果发布失败（可自愈，下期重试）");
      co_await log(Event::latestPublishRejected, {{"period", decimal(record.period)}, {"source", record.source}});
      co_return false;
    }
  }
  if (doEmitDraw(record)) {
    co_await log(Event::latestPublished, {{"period", decimal(record.period)}, {"source", record.source}});
  }
  co_return true;
}

asio::awaitable<bool> Orvane2HistoryRuntime::publishLatest(std::int64_t period, std::vector<std::int64_t> numbers,
                                                           std::string source) {
  return onStrand(doPublishLatest(period, std::move(numbers), std::move(source)));
}

asio::awaitable<bool> Orvane2HistoryRuntime::doPublishLatest(std::int64_t period, std::vector<std::int64_t> numbers,
                                                             std::string source) {
  if (period <= counters_.lastEmittedPeriod) co_return true;
  auto record = co_await doMakeRecord(period, std::move(numbers), source);
  if (!record) {
    doSetError(ErrorSeverity::transient, "draw_format_invalid", "公共开奖结果格式无效（本次跳过，下次重试）");
    co_await log(Event::latestPublishInvalidNumbers, {{"period", decimal(period)}, {"source", source}});
    co_return false;
  }
  if (!co_await doPublishBeforePersistence(std::move(*record))) co_return false;
  snap_.latestPeriod = std::max(snap_.latestPeriod.value_or(period), period);
  snap_.lastSource = source;
  snap_.lastSuccessAt = clock_.now();
  co_return true;
}

asio::awaitable<bool> Orvane2HistoryRuntime::publishStartupLatest(std::int64_t period,
                                                                  std::vector<std::int64_t> numbers) {
  return onStrand(doPublishStartupLatest(period, std::move(numbers)));
}

asio::awaitable<bool> Orvane2HistoryRuntime::doPublishStartupLatest(std::int64_t period,
                                                                    std::vector<std::int64_t> numbers) {
  if (!co_await doPublishLatest(period, numbers, "backfill")) co_return false;
  if (isCancelled(co_await asio::this_coro::cancellation_state)) throwCancellation();
  if (persistenceAuthorization_ && !co_await persistenceAuthorization_()) throwCancellation();
  if (isCancelled(co_await asio::this_coro::cancellation_state)) throwCancellation();
  auto record = co_await doMakeRecord(period, std::move(numbers), "startup");
  if (!record) co_return true;
  co_await doPersistLive(std::move(*record));
  co_return true;
}

asio::awaitable<void> Orvane2HistoryRuntime::persistLive(Orvane2HistoryRecord record) {
  return onStrand(doPersistLive(std::move(record)));
}

asio::awaitable<void> Orvane2HistoryRuntime::doPersistLive(Orvane2HistoryRecord record) {
  const auto period = record.period;
  std::optional<Orvane2InsertReport> report;
  try {
    report = co_await temp_->insertChecked({std::move(record)});
  } catch (const std::exception&) {
  }
  if (!report) {
    co_await log(Event::persistFailed,
                 {{"reason", "store_write_failed"}, {"period", decimal(period)}, {"layer", "temp"}});
    doSetError(ErrorSeverity::data, "store_write_failed", "期号 " + decimal(period) + " 写入历史库失败（未入库，需排查）");
    co_return;
  }
  if (report->conflict() > 0) {
    co_await doReportNewConflicts({period}, "live");
  } else if (report->inserted > 0) {
    co_await log(Event::temporaryInserted, {{"period", decimal(period)}});
  } else {
    co_await log(Event::duplicateSkipped, {{"period", decimal(period)}});
  }
}

asio::awaitable<void> Orvane2HistoryRuntime::reportNewConflicts(std::vector<std::int64_t> periods, std::string stage) {
  return onStrand(doReportNewConflicts(std::move(periods), std::move(stage)));
}

asio::awaitable<void> Orvane2HistoryRuntime::doReportNewConflicts(std::vector<std::int64_t> periods,
                                                                  std::string stage) {
  std::vector<std::int64_t> fresh;
  bool registered = false;
  try {
    fresh = co_await base_->registerConflicts(periods, stage, clock_.now());
    registered = true;
  } catch (const std::exception&) {
  }
  if (!registered) {
    co_await log(Event::persistFailed, {{"reason", "conflict_registry_write_failed"}, {"stage", stage}});
    fresh = periods;
  }
  if (fresh.empty()) co_return;
  for (std::size_t i = 0; i < fresh.size() && i < 20; ++i) {
    co_await log(Event::conflictDetected, {{"period", decimal(fresh[i])}, {"stage", stage}});
  }
  doSetError(ErrorSeverity::data, stage == "live" ? "live_conflict" : "merge_conflict",
             "发现 " + decimal(static_cast<std::int64_t>(fresh.size())) + " 期数据冲突（未覆盖，需排查）：" +
                 joined(fresh, 3));
}

asio::awaitable<void> Orvane2HistoryRuntime::reportInvalidLiveNumbers(std::int64_t period,
                                                                      std::vector<std::int64_t> numbers,
                                                                      std::string stage) {
  return onStrand(doReportInvalidLiveNumbers(period, std::move(numbers), std::move(stage)));
}

asio::awaitable<void> Orvane2HistoryRuntime::doReportInvalidLiveNumbers(std::int64_t period,
                                                                        std::vector<std::int64_t> numbers,
                                                                        std::string stage) {
  std::string reason = "unknown";
  try {
    (void)Orvane2Converter::compute(numbers);
  } catch (const Orvane2ConverterFailure& failure) {
    switch (failure.failureCase()) {
      case Orvane2ConverterFailure::Case::wrongCount:
        reason = "wrong_count";
        break;
      case Orvane2ConverterFailure::Case::outOfRange:
        reason = "out_of_range";
        break;
      case Orvane2ConverterFailure::Case::duplicate:
        reason = "duplicate";
        break;
    }
  } catch (const std::exception&) {
    reason = "convert_failed";
  }
  co_await log(Event::validationRejected, {{"period", decimal(period)},
                                           {"reason", reason},
                                           {"stage", stage},
                                           {"raw20", joined(numbers, numbers.size())}});
}

// --- merge -----------------------------------------------------------------------------------------

asio::awaitable<void> Orvane2HistoryRuntime::maybeMerge(kit::Instant now) { return onStrand(doMaybeMerge(now)); }

asio::awaitable<void> Orvane2HistoryRuntime::doMaybeMerge(kit::Instant now) {
  std::optional<Orvane2TwoLayerStore::MergeSummary> summary;
  try {
    summary = co_await twoLayer_->mergeAgedIntoBase(now, config_.tempKeepDays);
  } catch (const std::exception&) {
  }
  if (!summary) {
    co_await log(Event::mergeFailed, {{"reason", "store_error"}});
    doSetError(ErrorSeverity::data, "merge_failed", "并库失败（临时库未清理，需排查）");
    co_return;
  }
  if (summary->mergedToBase > 0 || summary->deletedFromTemp > 0) {
    co_await log(Event::mergeStarted);
    co_await log(Event::mergeCompleted,
                 {{"merged", decimal(summary->mergedToBase)},
                  {"deleted", decimal(summary->deletedFromTemp)},
                  {"conflict", decimal(static_cast<std::int64_t>(summary->conflictPeriods.size()))}});
  }
  if (!summary->conflictPeriods.empty()) co_await doReportNewConflicts(summary->conflictPeriods, "merge");
}

// --- counts and live fields ------------------------------------------------------------------------

asio::awaitable<void> Orvane2HistoryRuntime::refreshLiveFields() { return onStrand(doRefreshLiveFields()); }

asio::awaitable<void> Orvane2HistoryRuntime::doRefreshLiveFields() {
  std::optional<std::int64_t> max;
  bool failed = false;
  try {
    max = co_await twoLayer_->maxPeriod();
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) {
    co_await log(Event::countsRefreshFailed, {{"fields", "max_period"}});
    doSetError(ErrorSeverity::transient, "counts_refresh_failed", "统计刷新失败（面板数字可能过期）");
  } else if (max) {
    snap_.latestPeriod = std::max(snap_.latestPeriod.value_or(*max), *max);
  }
  snap_.nextDrawAt = nextDrawAt(*schedule_, clock_.now());
}

asio::awaitable<void> Orvane2HistoryRuntime::refreshCounts() { return onStrand(doRefreshCounts()); }

asio::awaitable<void> Orvane2HistoryRuntime::doRefreshCounts() {
  std::vector<std::string> failed;
  try {
    snap_.baseCount = co_await base_->count();
  } catch (const std::exception&) {
    failed.emplace_back("base_count");
  }
  try {
    snap_.tempCount = co_await temp_->count();
  } catch (const std::exception&) {
    failed.emplace_back("temp_count");
  }
  try {
    if (const auto range = co_await reader_.completeRange()) {
      snap_.completeFloor = range->floor;
      snap_.completeMax = range->max;
    }
  } catch (const std::exception&) {
    failed.emplace_back("complete_range");
  }
  if (!failed.empty()) {
    std::string fields;
    for (const auto& name : failed) fields += (fields.empty() ? "" : ",") + name;
    co_await log(Event::countsRefreshFailed, {{"fields", fields}});
    doSetError(ErrorSeverity::transient, "counts_refresh_failed", "统计刷新失败（面板数字可能过期）");
  }
  counters_.lastCountsRefreshAt = clock_.now();
  co_await doRefreshLiveFields();
}

asio::awaitable<void> Orvane2HistoryRuntime::refreshCountsIfStale(kit::Instant now) {
  return onStrand(doRefreshCountsIfStale(now));
}

asio::awaitable<void> Orvane2HistoryRuntime::doRefreshCountsIfStale(kit::Instant now) {
  if (counters_.lastCountsRefreshAt && now.secondsSince(*counters_.lastCountsRefreshAt) < countsRefreshInterval) {
    co_await doRefreshLiveFields();
  } else {
    co_await doRefreshCounts();
  }
}

asio::awaitable<Orvane2HistoryRuntime::Snapshot> Orvane2HistoryRuntime::refreshCountsNow() {
  return onStrand(doRefreshCountsNow());
}

asio::awaitable<Orvane2HistoryRuntime::Snapshot> Orvane2HistoryRuntime::doRefreshCountsNow() {
  co_await doRefreshCounts();
  co_return snap_;
}

}  // namespace orv::history
