// The collection engine's draw getting: one collection attempt, the new-draw race of a slot with its
// recovery timer, the expected-draw recovery and the clock recovery that watches the history.

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

#include "history/Orvane2EngineClock.h"
#include "history/Orvane2HistoryRuntime.h"
#include "history/Orvane2RuntimeWork.h"

namespace orv::history {

using Event = Orvane2HistoryEventLog::Event;
using work::cancelled;
using work::milliseconds;

namespace {

asio::awaitable<std::optional<BCLCPageRow>> fetchExpectedRow(Orvane2BCLCClient client, std::int64_t period) {
  auto rows = co_await client.fetchPage(5, 0, period);
  for (auto& row : rows) {
    if (row.period == period) co_return std::move(row);
  }
  co_return std::nullopt;
}

asio::awaitable<void> sleepLimit(kit::Clock& clock, double seconds) {
  co_await clock.sleepFor(kit::durationFromSeconds(seconds));
}

}  // namespace

// --- one collection attempt -------------------------------------------------------------------------

asio::awaitable<std::optional<std::int64_t>> Orvane2HistoryRuntime::collectAndEmit(std::int64_t expected) {
  return onStrand(doCollectAndEmit(expected));
}

asio::awaitable<std::optional<std::int64_t>> Orvane2HistoryRuntime::doCollectAndEmit(std::int64_t expected) {
  const auto probeStart = clock_.now();
  const auto probeMonotonic = clock_.monotonicNow();
  {
    std::map<std::string, std::string> fields{{"stage", "realtime_probe"}, {"expected", work::decimal(expected)}};
    if (collectingSlot_) fields["slotOffsetMs"] = milliseconds(probeStart.secondsSince(*collectingSlot_));
    co_await log(Event::latestRequestStarted, std::move(fields));
  }

  BCLCNextDraw current;
  std::optional<Orvane2HistoryRecord> record;
  std::exception_ptr failure;
  try {
    current = co_await client_->fetchLatest(expected);
    const double sample = kit::toSeconds(clock_.monotonicNow() - probeMonotonic);
    counters_.measuredRTT = 0.6 * counters_.measuredRTT + 0.4 * std::max(0.0, sample);
    if (current.period < expected) co_return current.period;
    record = co_await doMakeRecord(current.period, current.numbers, "live");

    if (!record) {
      // The service may show placeholder numbers for a moment: poll until they are replaced.
      auto waitDeadline = probeStart.plus(placeholderWaitBudget);
      if (collectingSlot_) waitDeadline = std::min(waitDeadline, collectingSlot_->plus(config_.collectMaxWait));
      int attempts = 0;
      while (!record && clock_.now() < waitDeadline && !(co_await cancelled())) {
        ++attempts;
        co_await clock_.sleepFor(std::chrono::milliseconds(500));
        if (officialPause(*schedule_, clock_.now())) co_return std::nullopt;
        current = co_await client_->fetchLatest();
        if (current.period < expected) co_return current.period;
        record = co_await doMakeRecord(current.period, current.numbers, "live");
      }
      if (record && attempts > 0) {
        co_await log(Event::latestRequestStarted,
                     {{"stage", "placeholder_cleared"},
                      {"attempts", work::decimal(attempts)},
                      {"waitedMs", milliseconds(kit::toSeconds(clock_.monotonicNow() - probeMonotonic))}});
      }
    }
    if (!record) {
      co_await doReportInvalidLiveNumbers(current.period, current.numbers, "nextdraw_first");
      doSetError(ErrorSeverity::transient, "draw_format_invalid", "公共开奖号码异常，正在用官方备用接口核对");
      current = co_await client_->fetchLatest();
      if (current.period < expected) co_return current.period;
      record = co_await doMakeRecord(current.period, current.numbers, "live-retry");
    }
    if (!record) {
      co_await doReportInvalidLiveNumbers(current.period, current.numbers, "nextdraw_retry");
      const auto rows = co_await client_->fetchPage(5, 0);
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.period == current.period; });
      if (row == rows.end()) {
        co_await log(Event::validationRejected,
                     {{"period", work::decimal(current.period)}, {"reason", "fallback_period_missing"}});
        co_return std::nullopt;
      }
      record = co_await doMakeRecord(row->period, row->numbers, "live-latest-fallback");
      if (!record) {
        co_await doReportInvalidLiveNumbers(row->period, row->numbers, "latest_fallback");
        co_return std::nullopt;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return co_await collectFailure(failure, expected);

  // Acceptance: the snapshot first, so that the race starts no further attempt.
  const auto period = record->period;
  if (!snap_.latestPeriod || *snap_.latestPeriod < period) snap_.latestPeriod = period;
  snap_.lastSource = "live";
  snap_.lastSuccessAt = clock_.now();

  const bool published = co_await doPublishBeforePersistence(*record);
  if (published) doClearTransientError();

  std::map<std::string, std::string> fields{{"period", work::decimal(period)}};
  if (collectingSlot_) {
    fields["slotOffsetMs"] = milliseconds(clock_.now().secondsSince(*collectingSlot_));
    fields["rttMs"] = milliseconds(counters_.measuredRTT);
  }
  co_await log(Event::latestRequestSucceeded, std::move(fields));

  const bool allowed = persistenceAuthorization_ ? co_await persistenceAuthorization_() : published;
  if (allowed && !(co_await cancelled())) co_await doPersistLive(*record);
  co_return period;
}

asio::awaitable<std::optional<std::int64_t>> Orvane2HistoryRuntime::collectFailure(std::exception_ptr error,
                                                                                  std::int64_t expected) {
  if (isCancellation(error, co_await cancelled())) co_return std::nullopt;
  std::string reason = "network";
  std::string code = "collect_network_failed";
  std::string message = "采集网络失败（可自愈，将继续重试）";
  try {
    std::rethrow_exception(error);
  } catch (const BCLCResponseValidationError& e) {
    if (e.failureCase() == BCLCResponseValidationError::Case::stalePeriod) {
      reason = "stale_period";
      code = "collect_waiting_current_draw";
      message = "节点已响应，当期结果尚未更新（继续采集及补缺）";
    } else {
      reason = "invalid_draw";
      code = "collect_invalid_draw";
      message = "当期返回数据尚未有效（继续采集及补缺）";
    }
  } catch (...) {
  }
  co_await log(Event::latestRequestFailed, {{"reason", reason}, {"expected", work::decimal(expected)}});
  if (snap_.latestPeriod.value_or(0) < expected) doSetError(ErrorSeverity::transient, code, message);
  co_return std::nullopt;
}

// --- the new-draw race ------------------------------------------------------------------------------

asio::awaitable<std::optional<kit::Instant>> Orvane2HistoryRuntime::pendingStartupSlot() {
  return onStrand(doPendingStartupSlot());
}

asio::awaitable<std::optional<kit::Instant>> Orvane2HistoryRuntime::doPendingStartupSlot() {
  if (co_await cancelled()) co_return std::nullopt;
  if (officialPause(*schedule_, clock_.now())) co_return std::nullopt;
  std::optional<Orvane2HistoryRecord> newest;
  try {
    auto records = co_await reader_.latest(1);
    if (!records.empty()) newest = std::move(records.front());
  } catch (...) {
  }
  if (!newest) co_return std::nullopt;
  const auto known = snap_.latestPeriod.value_or(newest->period);
  if (newest->period < known) co_return std::nullopt;
  const auto slot = schedule_->addingOfficialSlots(1, newest->openAt);
  if (!slot) co_return std::nullopt;
  if (clock_.now() < *slot) co_return std::nullopt;
  if (clock_.now() >= slot->plus(config_.collectMaxWait)) co_return std::nullopt;
  co_return slot;
}

asio::awaitable<void> Orvane2HistoryRuntime::raceCollectNewDraw(kit::Instant slot) {
  return onStrand(doRaceCollectNewDraw(slot));
}

asio::awaitable<void> Orvane2HistoryRuntime::doRaceCollectNewDraw(kit::Instant slot) {
  if (const auto paused = officialPause(*schedule_, clock_.now())) {
    setOfficialBreak(paused->resume);
    publishStatus();
    co_await log(Event::officialBreakSkipped,
                 {{"nextResume", isoTimestamp(paused->resume)}, {"reason", paused->reason}, {"stage", "race_collect"}});
    co_return;
  }
  const std::int64_t expected = snap_.latestPeriod.value_or(0) + 1;
  const auto deadline = slot.plus(config_.collectMaxWait);
  const double pollInterval = std::max(0.05, config_.collectPollInterval);
  const auto firstAttemptAt = slot.plus(doCurrentLead() + pollInterval);
  collectingSlot_ = slot;

  bool armedTimer = false;
  if (!clockRecoveryTask_.valid()) {
    expectedRecoveryTask_.cancel();
    co_await log(Event::expectedRecoveryLifecycle, {{"stage", "scheduled"},
                                                    {"expected", work::decimal(expected)},
                                                    {"slot", isoTimestamp(slot)},
                                                    {"due", isoTimestamp(slot.plus(60))}});
    const bool hasAnchor = snap_.latestPeriod.has_value();
    expectedRecoveryTask_ = kit::Task::start(
        strand(), recoveryTimer(weak_from_this(), &clock_, hasAnchor, expected, slot), "history.recovery-timer");
    armedTimer = true;
  }

  // The race group: one attempt per poll interval until the period is in or the window closes.
  enum class Exit { cancelled, won, officialPause, deadline };
  Exit exit = Exit::cancelled;
  std::vector<kit::Task> attempts;
  const double initialWait = std::min(std::max(0.0, firstAttemptAt.secondsSince(clock_.now())),
                                      std::max(0.0, deadline.secondsSince(clock_.now())));
  if (initialWait > 0) co_await pause(initialWait);
  for (;;) {
    if (co_await cancelled()) break;
    if (snap_.latestPeriod.value_or(0) >= expected) {
      exit = Exit::won;
      break;
    }
    if (officialPause(*schedule_, clock_.now())) {
      exit = Exit::officialPause;
      co_await log(Event::officialBreakSkipped, {{"reason", "official_break"}, {"stage", "race_collect_loop"}});
      break;
    }
    if (clock_.now() >= deadline) {
      exit = Exit::deadline;
      co_await log(Event::latestRequestFailed, {{"reason", "deadline"}, {"expected", work::decimal(expected)}});
      doSetError(ErrorSeverity::transient, "collect_deadline", "本期未抢到（超时）");
      break;
    }
    attempts.push_back(kit::Task::start(strand(), attemptBody(weak_from_this(), expected), "history.attempt"));
    co_await pause(pollInterval);
  }
  if (exit != Exit::deadline) {
    for (auto& attempt : attempts) attempt.cancel();
  }
  for (auto& attempt : attempts) {
    for (;;) {
      try {
        co_await attempt.join();
        break;
      } catch (...) {
        // The race itself was cancelled while it waited: its attempts go with it.
        for (auto& other : attempts) other.cancel();
      }
    }
  }

  collectingSlot_.reset();
  if (armedTimer && ((co_await cancelled()) || counters_.lastEmittedPeriod >= expected)) {
    expectedRecoveryTask_.cancel();
  }
  co_await doMaybeMerge(clock_.now());
  doScheduleBackupIfDue(clock_.now());
  co_await doRefreshCountsIfStale(clock_.now());
  publishStatus();
}

asio::awaitable<void> Orvane2HistoryRuntime::attemptBody(std::weak_ptr<Orvane2HistoryRuntime> engine,
                                                         std::int64_t expected) {
  co_await asio::this_coro::throw_if_cancelled(false);
  if (auto self = engine.lock()) co_await self->doCollectAndEmit(expected);
}

asio::awaitable<void> Orvane2HistoryRuntime::recoveryTimer(std::weak_ptr<Orvane2HistoryRuntime> engine,
                                                           kit::Clock* clock, bool hasAnchor, std::int64_t expected,
                                                           kit::Instant slot) {
  co_await asio::this_coro::throw_if_cancelled(false);
  {
    auto self = engine.lock();
    if (!self) co_return;
    if (!hasAnchor) {
      co_await self->log(Event::expectedRecoveryLifecycle,
                         {{"stage", "skipped"}, {"reason", "no_period_anchor"}, {"expected", work::decimal(expected)}});
      co_return;
    }
  }
  const double delay = std::max(0.0, slot.plus(60).secondsSince(clock->now()));
  bool slept = true;
  try {
    co_await clock->sleepFor(kit::durationFromSeconds(delay));
  } catch (...) {
    slept = false;
  }
  if (!slept) {
    if (auto self = engine.lock()) {
      co_await self->log(Event::expectedRecoveryLifecycle,
                         {{"stage", "cancelled_before_due"}, {"expected", work::decimal(expected)}});
    }
    co_return;
  }
  if (co_await cancelled()) co_return;
  if (auto self = engine.lock()) co_await self->doRecoverExpectedDraw(expected);
}

// --- expected-draw recovery -------------------------------------------------------------------------

asio::awaitable<void> Orvane2HistoryRuntime::recoverExpectedDraw(std::int64_t period) {
  return onStrand(doRecoverExpectedDraw(period));
}

asio::awaitable<void> Orvane2HistoryRuntime::recoveryExit(std::string reason, std::int64_t period) {
  co_await log(Event::expectedRecoveryLifecycle,
               {{"stage", "finished"}, {"reason", std::move(reason)}, {"expected", work::decimal(period)}});
  recoveringPeriods_.erase(period);
}

asio::awaitable<void> Orvane2HistoryRuntime::doRecoverExpectedDraw(std::int64_t period) {
  if (!recoveringPeriods_.insert(period).second) co_return;
  co_await log(Event::expectedRecoveryLifecycle, {{"stage", "triggered"},
                                                  {"expected", work::decimal(period)},
                                                  {"published", work::decimal(counters_.lastEmittedPeriod)}});
  constexpr double budgetSeconds = 150;
  const auto started = clock_.monotonicNow();
  for (;;) {
    if (co_await cancelled()) co_return co_await recoveryExit("cancelled", period);
    if (kit::toSeconds(clock_.monotonicNow() - started) >= budgetSeconds) {
      co_return co_await recoveryExit(
          counters_.lastEmittedPeriod < period ? "retry_budget_exhausted" : "already_received", period);
    }
    bool readFailed = false;
    std::optional<Orvane2HistoryRecord> stored;
    try {
      stored = co_await twoLayer_->record(period);
    } catch (...) {
      readFailed = true;
    }
    if (readFailed) co_return co_await recoveryExit("local_read_failed", period);
    if (stored) co_return co_await recoveryExit("already_received", period);

    auto now = clock_.now();
    if (officialPause(*schedule_, now)) co_return co_await recoveryExit("official_pause", period);
    const double budget = secondsToNextDraw(*schedule_, now) - std::max(30.0, config_.gateSeconds);
    if (!(budget > 0)) co_return co_await recoveryExit("yield_next_draw", period);
    const auto pauseStart = schedule_->nextOfficialPauseStart(now);
    const double pauseDistance =
        pauseStart ? pauseStart->secondsSince(now) : std::numeric_limits<double>::infinity();
    const double limit = std::min({5.0, budget, pauseDistance});
    if (!(limit > 0)) co_return co_await recoveryExit("pause_budget", period);

    co_await log(Event::expectedRecoveryLifecycle, {{"stage", "request"}, {"expected", work::decimal(period)}});
    auto executor = co_await asio::this_coro::executor;
    auto [order, fetchError, fetched, sleepError] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, fetchExpectedRow(*client_, period), asio::deferred),
            asio::co_spawn(executor, sleepLimit(clock_, limit), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    bool retry = false;
    std::optional<BCLCPageRow> row;
    if (order[0] == 0) {
      if (fetchError) {
        if (isCancellation(fetchError, co_await cancelled())) co_return co_await recoveryExit("cancelled", period);
        retry = true;
      } else {
        row = std::move(fetched);
      }
    } else if (sleepError) {
      co_return co_await recoveryExit("cancelled", period);
    }

    if (!retry) {
      if (co_await cancelled()) co_return co_await recoveryExit("cancelled", period);
      if (officialPause(*schedule_, clock_.now())) co_return co_await recoveryExit("official_pause", period);
      std::optional<Orvane2HistoryRecord> record;
      if (row) record = co_await doMakeRecord(row->period, row->numbers, "backfill-target");
      if (!record) {
        retry = true;
      } else {
        std::exception_ptr lookupError;
        std::optional<Orvane2HistoryRecord> again;
        try {
          again = co_await twoLayer_->record(period);
        } catch (...) {
          lookupError = std::current_exception();
        }
        if (lookupError) {
          if (isCancellation(lookupError, co_await cancelled())) co_return co_await recoveryExit("cancelled", period);
          retry = true;
        } else if (again) {
          co_return co_await recoveryExit("already_received", period);
        } else {
          if (!(co_await doPublishLatest(row->period, row->numbers, "backfill-target"))) {
            co_return co_await recoveryExit("publication_rejected", period);
          }
          if (persistenceAuthorization_) {
            const bool allowed = co_await persistenceAuthorization_();
            if (!allowed || (co_await cancelled())) {
              co_return co_await recoveryExit("session_invalid_or_cancelled", period);
            }
          } else if (co_await cancelled()) {
            co_return co_await recoveryExit("session_invalid_or_cancelled", period);
          }
          co_await doPersistLive(*record);
          co_await doClearRecoveredBackfillError(period);
          doClearTransientError();
          co_await log(Event::backfillCompleted, {{"stage", "expected_draw"}, {"period", work::decimal(period)}});
          publishStatus();
          recoveringPeriods_.erase(period);
          co_return;
        }
      }
    }

    co_await log(Event::latestRequestStarted, {{"stage", "expected_draw_retry"}, {"expected", work::decimal(period)}});
    if (!(co_await pause(2))) co_return co_await recoveryExit("cancelled", period);
  }
}

// --- clock recovery ---------------------------------------------------------------------------------

asio::awaitable<void> Orvane2HistoryRuntime::checkClockRecovery() { return onStrand(doCheckClockRecovery()); }

asio::awaitable<void> Orvane2HistoryRuntime::doCheckClockRecovery() {
  if (co_await cancelled()) co_return;
  if (officialPause(*schedule_, clock_.now())) co_return;
  if (!clockRecoveryCursor_) {
    bool failed = false;
    try {
      auto newest = co_await reader_.latest(1);
      if (!newest.empty()) clockRecoveryCursor_ = std::move(newest.front());
    } catch (...) {
      failed = true;
    }
    if (failed) {
      co_await log(Event::expectedRecoveryLifecycle, {{"stage", "clock_local_read_failed"}});
      co_return;
    }
  }
  // A period stored, or one the official list itself skips (known absent), moves the walk on.
  const auto present = [this](std::int64_t period,
                              kit::Instant slot) -> asio::awaitable<std::optional<Orvane2HistoryRecord>> {
    if (auto record = co_await twoLayer_->record(period)) co_return record;
    if (co_await twoLayer_->isKnownAbsent(period)) {
      Orvane2HistoryRecord mark;
      mark.period = period;
      mark.openAt = slot;
      co_return mark;
    }
    co_return std::nullopt;
  };
  for (int step = 0; step < 16; ++step) {
    if (co_await cancelled()) co_return;
    if (!clockRecoveryCursor_) co_return;
    const std::int64_t expected = clockRecoveryCursor_->period + 1;
    const auto slot = schedule_->addingOfficialSlots(1, clockRecoveryCursor_->openAt);
    if (!slot) co_return;
    if (clock_.now() < slot->plus(60)) co_return;
    std::optional<Orvane2HistoryRecord> found;
    bool failed = false;
    try {
      found = co_await present(expected, *slot);
    } catch (...) {
      failed = true;
    }
    if (failed) {
      co_await log(Event::expectedRecoveryLifecycle, {{"stage", "clock_local_read_failed"}});
      co_return;
    }
    if (!found) {
      co_await log(Event::expectedRecoveryLifecycle,
                   {{"stage", "clock_missing"}, {"expected", work::decimal(expected)}, {"slot", isoTimestamp(*slot)}});
      co_await doRecoverExpectedDraw(expected);
      if (co_await cancelled()) co_return;
      try {
        found = co_await present(expected, *slot);
      } catch (...) {
        failed = true;
      }
      if (failed) {
        co_await log(Event::expectedRecoveryLifecycle, {{"stage", "clock_local_read_failed"}});
        co_return;
      }
      if (!found) co_return;
    }
    clockRecoveryCursor_ = std::move(found);
  }
}

}  // namespace orv::history
