// The collection engine's upkeep: the start-up catch-up, the on-demand collection tick, the base
// backup in the background and its restore, gap healing and the backfill error bookkeeping.

#include <algorithm>

#include "history/Orvane2EngineClock.h"
#include "history/Orvane2HistoryBackup.h"
#include "history/Orvane2HistoryRuntime.h"
#include "history/Orvane2RuntimeWork.h"
#include "kit/FileError.h"

#include <boost/asio/detached.hpp>

namespace orv::history {

using Event = Orvane2HistoryEventLog::Event;
using work::cancelled;

std::function<double()> Orvane2HistoryRuntime::secondsToNextDrawSource() const {
  auto schedule = *schedule_;
  kit::Clock* clock = &clock_;
  return [schedule, clock] { return secondsToNextDraw(schedule, clock->now()); };
}

// --- start-up catch-up ------------------------------------------------------------------------------

asio::awaitable<void> Orvane2HistoryRuntime::startupCatchup(kit::Instant now) { return onStrand(doStartupCatchup(now)); }

asio::awaitable<void> Orvane2HistoryRuntime::doStartupCatchup(kit::Instant now) {
  if (const auto paused = officialPause(*schedule_, now)) {
    setOfficialBreak(paused->resume);
    publishStatus();
    co_await log(Event::officialBreakSkipped, {{"nextResume", isoTimestamp(paused->resume)}, {"reason", paused->reason}});
    co_return;
  }
  if (co_await cancelled()) co_return;
  snap_.status = Status::catchingUp;
  publishStatus();

  std::exception_ptr failure;
  try {
    auto latest = co_await client_->fetchLatest();
    if (co_await cancelled()) throwCancellation();
    bool published = co_await doPublishStartupLatest(latest.period, latest.numbers);
    for (int retries = 1; !published && retries <= 3; ++retries) {
      if (co_await cancelled()) break;
      co_await log(Event::latestPublishInvalidNumbers,
                   {{"period", work::decimal(latest.period)}, {"source", "backfill_retry_" + std::to_string(retries)}});
      co_await pause(3);
      if (co_await cancelled()) throwCancellation();
      latest = co_await client_->fetchLatest();
      published = co_await doPublishStartupLatest(latest.period, latest.numbers);
    }
    if (published) doClearTransientError();
    std::int64_t ceiling = latest.period;

    if (secondsToNextDraw(*schedule_, clock_.now()) > 185) {
      co_await pause(6);
      if (co_await cancelled()) throwCancellation();
      std::optional<BCLCNextDraw> fresh;
      try {
        fresh = co_await client_->fetchLatest();
      } catch (...) {
      }
      if (fresh && fresh->period > ceiling) {
        published = co_await doPublishStartupLatest(fresh->period, fresh->numbers);
        if (published) doClearTransientError();
        ceiling = fresh->period;
      }
    }

    co_await log(Event::backfillStarted);
    const auto lower = co_await doGapScanLowerBound(ceiling);
    const auto missing = co_await twoLayer_->missingPeriods(lower, ceiling);
    if (missing.empty()) {
      if (co_await cancelled()) co_return;
      doClearBackfillError();
      snap_.status = Status::running;
      publishStatus();
      co_await doRefreshCounts();
      co_return;
    }
    if (co_await cancelled()) throwCancellation();
    const auto summary = co_await backfiller_->backfill(ceiling, missing.front() - 1, secondsToNextDrawSource());
    if (summary.yieldedToLive) {
      snap_.status = Status::yieldedToLive;
      co_await log(Event::backfillYielded, {{"reason", yieldReason(summary)}});
    } else if (summary.complete) {
      co_await log(Event::backfillCompleted,
                   {{"inserted", work::decimal(summary.inserted)}, {"gaps", work::decimal(summary.officialGaps)}});
      doClearBackfillError();
    } else {
      co_await doReportIncompleteBackfill(summary);
    }
    snap_.lastSuccessAt = now;
    if (published && summary.complete) doClearTransientError();
    if (co_await cancelled()) {
      co_await log(Event::backfillCancelled, {{"stage", "startup_tail"}});
      co_return;
    }
    snap_.status = Status::running;
    publishStatus();
    co_await doRefreshCounts();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }

  if (isCancellation(failure, co_await cancelled())) {
    co_await log(Event::backfillCancelled, {{"stage", "startup"}});
    co_return;
  }
  co_await log(Event::backfillFailed, {{"stage", "startup"}});
  doSetError(ErrorSeverity::transient, "backfill_failed", "启动补缺失败（可重试，下一轮巡查会自动重扫）");
  if (co_await cancelled()) {
    co_await log(Event::backfillCancelled, {{"stage", "startup_tail"}});
    co_return;
  }
  snap_.status = Status::running;
  publishStatus();
  co_await doRefreshCounts();
}

// --- the collection tick ----------------------------------------------------------------------------

asio::awaitable<void> Orvane2HistoryRuntime::collectTick(std::optional<kit::Instant> now) {
  return onStrand(doCollectTick(now));
}

asio::awaitable<void> Orvane2HistoryRuntime::doCollectTick(std::optional<kit::Instant> given) {
  const auto now = given.value_or(clock_.now());
  if (const auto paused = officialPause(*schedule_, now)) {
    setOfficialBreak(paused->resume);
    publishStatus();
    co_await log(Event::officialBreakSkipped,
                 {{"nextResume", isoTimestamp(paused->resume)}, {"reason", paused->reason}, {"stage", "collect_tick"}});
    co_return;
  }
  co_await doCollectAndEmit(snap_.latestPeriod.value_or(0) + 1);
  co_await doMaybeMerge(now);
  doScheduleBackupIfDue(now);
  co_await doRefreshCounts();
  publishStatus();
}

// --- base backup ------------------------------------------------------------------------------------

asio::awaitable<void> Orvane2HistoryRuntime::scheduleBackupIfDue(kit::Instant now) {
  return sync([this, now] { doScheduleBackupIfDue(now); });
}

asio::awaitable<bool> Orvane2HistoryRuntime::backupRunning() {
  return sync([this] { return backupRunning_; });
}

void Orvane2HistoryRuntime::doScheduleBackupIfDue(kit::Instant now) {
  if (backupRunning_) return;
  std::error_code ec;
  if (!std::filesystem::exists(config_.basePath, ec)) return;
  if (counters_.lastBackupFailureAt && now.secondsSince(*counters_.lastBackupFailureAt) < doBackupRetryDelay()) return;
  if (counters_.lastBackupAt &&
      now.secondsSince(*counters_.lastBackupAt) < static_cast<double>(config_.backupIntervalDays) * 86'400.0) {
    return;
  }
  backupRunning_ = true;
  // Detached: stopping the engine does not stop a backup; a gone engine drops the outcome.
  asio::co_spawn(pool_, backupBody(weak_from_this(), pool_, config_.basePath, config_.backupPath), asio::detached);
}

asio::awaitable<void> Orvane2HistoryRuntime::backupBody(std::weak_ptr<Orvane2HistoryRuntime> engine,
                                                        asio::any_io_executor pool, std::filesystem::path from,
                                                        std::filesystem::path to) {
  BackupOutcome outcome = BackupOutcome::succeeded;
  std::string detail;
  try {
    co_await Orvane2HistoryBackup::backupOnPool(std::move(pool), std::move(from), std::move(to));
  } catch (const Orvane2BackupError& e) {
    outcome = e.failureCase() == Orvane2BackupError::Case::integrityFailed ? BackupOutcome::sourceCorrupt
                                                                            : BackupOutcome::failed;
    detail = e.what();
  } catch (const std::exception& e) {
    outcome = BackupOutcome::failed;
    detail = e.what();
  } catch (...) {
    outcome = BackupOutcome::failed;
    detail = "unknown";
  }
  if (auto self = engine.lock()) co_await self->finishBackup(outcome, std::move(detail));
}

asio::awaitable<void> Orvane2HistoryRuntime::restoreFromBackup(std::optional<kit::Instant> now) {
  return onStrand(doRestoreFromBackup(now));
}

asio::awaitable<void> Orvane2HistoryRuntime::doRestoreFromBackup(std::optional<kit::Instant> given) {
  const auto now = given.value_or(clock_.now());
  co_await log(Event::restoreStarted);
  std::exception_ptr failure;
  try {
    co_await base_->restoreFromBackup(config_.backupPath);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await log(Event::restoreFailed);
    std::rethrow_exception(failure);
  }
  co_await log(Event::restoreCompleted);
  co_await doStartupCatchup(now);
}

// --- gap healing ------------------------------------------------------------------------------------

asio::awaitable<void> Orvane2HistoryRuntime::healGaps() { return onStrand(doHealGaps()); }

asio::awaitable<void> Orvane2HistoryRuntime::doHealGaps() {
  if (const auto paused = officialPause(*schedule_, clock_.now())) {
    co_await log(Event::officialBreakSkipped,
                 {{"nextResume", isoTimestamp(paused->resume)}, {"reason", paused->reason}, {"stage", "heal_gaps"}});
    co_return;
  }
  std::optional<std::int64_t> ceiling;
  std::optional<BCLCNextDraw> latest;
  try {
    latest = co_await client_->fetchLatest();
  } catch (...) {
  }
  if (latest) {
    co_await doPublishLatest(latest->period, latest->numbers, "backfill");
    ceiling = latest->period;
  } else {
    co_await log(Event::gapScanLatestFailed, {{"reason", "network"}});
    doSetError(ErrorSeverity::transient, "gap_scan_latest_failed", "补缺取最新期失败（本轮只按库内范围巡查）");
    try {
      ceiling = co_await twoLayer_->maxPeriod();
    } catch (...) {
    }
    if (!ceiling) co_return;
  }

  std::vector<std::int64_t> missing;
  bool scanFailed = false;
  try {
    const auto lower = co_await doGapScanLowerBound(*ceiling);
    missing = co_await twoLayer_->missingPeriods(lower, *ceiling);
  } catch (...) {
    scanFailed = true;
  }
  if (scanFailed) {
    co_await log(Event::gapScanBaseMaxFailed, {{"reason", "store_error"}});
    doSetError(ErrorSeverity::data, "gap_scan_failed", "读取历史缺口失败（未判定为完整，下一轮重试）");
    co_return;
  }
  if (missing.empty()) {
    doClearBackfillError();
    co_return;
  }
  const auto first = missing.front();
  co_await log(Event::gapDetected, {{"from", work::decimal(first)}, {"count", work::decimal(static_cast<std::int64_t>(missing.size()))}});

  std::exception_ptr failure;
  Orvane2BackfillSummary summary;
  try {
    summary = co_await backfiller_->backfill(*ceiling, first - 1, secondsToNextDrawSource());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (isCancellation(failure, co_await cancelled())) {
      co_await log(Event::backfillCancelled, {{"stage", "heal_gaps"}, {"from", work::decimal(first)}});
      co_return;
    }
    co_await log(Event::backfillFailed, {{"stage", "heal_gaps"}, {"from", work::decimal(first)}});
    doSetError(ErrorSeverity::transient, "backfill_failed", "补缺失败（可重试，下一轮巡查会自动重扫）");
  } else if (summary.yieldedToLive) {
    co_await log(Event::backfillYielded, {{"reason", yieldReason(summary)}});
  } else if (summary.complete) {
    co_await log(Event::backfillCompleted, {{"inserted", work::decimal(summary.inserted)}});
    doClearBackfillError();
    doClearTransientError();
  } else {
    co_await doReportIncompleteBackfill(summary);
  }
  co_await doRefreshLiveFields();
  publishStatus();
}

asio::awaitable<Orvane2HistoryRuntime::BackfillNowOutcome> Orvane2HistoryRuntime::backfillNow(
    std::optional<kit::Instant> now) {
  return onStrand(doBackfillNow(now));
}

asio::awaitable<Orvane2HistoryRuntime::BackfillNowOutcome> Orvane2HistoryRuntime::doBackfillNow(
    std::optional<kit::Instant> given) {
  const auto now = given.value_or(clock_.now());
  if (const auto paused = officialPause(*schedule_, now)) {
    setOfficialBreak(paused->resume);
    publishStatus();
    co_await log(Event::officialBreakSkipped,
                 {{"nextResume", isoTimestamp(paused->resume)}, {"reason", paused->reason}, {"stage", "backfill_now"}});
    co_return BackfillNowOutcome::skippedOfficialBreak(paused->resume);
  }
  co_await doHealGaps();
  co_return BackfillNowOutcome::performed();
}

// --- backfill error bookkeeping ---------------------------------------------------------------------

asio::awaitable<std::int64_t> Orvane2HistoryRuntime::gapScanLowerBound(std::int64_t ceiling) {
  return onStrand(doGapScanLowerBound(ceiling));
}

asio::awaitable<std::int64_t> Orvane2HistoryRuntime::doGapScanLowerBound(std::int64_t ceiling) {
  if (const auto lowest = co_await twoLayer_->minPeriod()) co_return *lowest;
  const std::int64_t days = std::max<std::int64_t>(1, config_.tempKeepDays);
  co_return std::max<std::int64_t>(1, ceiling - days * slotsPerDay + 1);
}

asio::awaitable<void> Orvane2HistoryRuntime::reportIncompleteBackfill(Orvane2BackfillSummary summary) {
  return onStrand(doReportIncompleteBackfill(summary));
}

asio::awaitable<void> Orvane2HistoryRuntime::doReportIncompleteBackfill(Orvane2BackfillSummary summary) {
  co_await log(Event::backfillIncomplete, {{"from", work::decimal(summary.targetFrom)},
                                           {"to", work::decimal(summary.targetTo)},
                                           {"inserted", work::decimal(summary.inserted)}});
  doSetError(ErrorSeverity::transient, "backfill_incomplete", "历史补齐中");
}

asio::awaitable<void> Orvane2HistoryRuntime::clearRecoveredBackfillError(std::int64_t period) {
  return onStrand(doClearRecoveredBackfillError(period));
}

asio::awaitable<void> Orvane2HistoryRuntime::doClearRecoveredBackfillError(std::int64_t period) {
  if (!snap_.lastErrorInfo || snap_.lastErrorInfo->code != "backfill_incomplete") co_return;
  const auto ceiling = std::max(period, snap_.latestPeriod.value_or(period));
  std::vector<std::int64_t> missing;
  bool failed = false;
  try {
    const auto lower = co_await doGapScanLowerBound(ceiling);
    missing = co_await twoLayer_->missingPeriods(lower, ceiling);
  } catch (...) {
    failed = true;
  }
  if (failed) {
    doSetError(ErrorSeverity::data, "gap_scan_failed", "历史缺口检查失败");
    co_return;
  }
  if (missing.empty()) doClearBackfillError();
}

asio::awaitable<void> Orvane2HistoryRuntime::clearBackfillError() {
  return sync([this] { doClearBackfillError(); });
}

void Orvane2HistoryRuntime::doClearBackfillError() { doClearError({"backfill_incomplete", "gap_scan_failed"}); }

}  // namespace orv::history
