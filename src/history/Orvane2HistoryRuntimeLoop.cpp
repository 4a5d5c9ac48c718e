// The collection engine's main loop: start and stop, the start-up integrity gate, the clock-recovery
// ticker, the slot loop through the official pauses, the timing waits and the start numbering.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "history/Orvane2EngineClock.h"
#include "history/Orvane2HistoryBackup.h"
#include "history/Orvane2HistoryRuntime.h"
#include "history/Orvane2RuntimeWork.h"

#include <boost/asio/dispatch.hpp>

namespace orv::history {

using Event = Orvane2HistoryEventLog::Event;
using work::cancelled;

namespace {

double bootUptimeSeconds() {
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

asio::awaitable<void> warmUpBody(Orvane2BCLCClient client) { co_await client.warmUp(); }

}  // namespace

// --- start numbering --------------------------------------------------------------------------------

std::int64_t Orvane2HistoryRuntime::StartCounter::next() {
  std::lock_guard guard(lock_);
  return ++value_;
}

std::pair<std::int64_t, std::int64_t> Orvane2HistoryRuntime::StartSequence::nextStart() {
  const auto seq = counter_.next();
  const double current = uptime_ ? uptime_() : 0;
  std::lock_guard guard(baseLock_);
  if (!bootUptime_) bootUptime_ = current;
  const double since = std::max(0.0, current - *bootUptime_);
  return {seq, static_cast<std::int64_t>(std::trunc(since))};
}

std::shared_ptr<Orvane2HistoryRuntime::StartSequence> Orvane2HistoryRuntime::processStartSequence() {
  static const auto sequence = std::make_shared<StartSequence>(bootUptimeSeconds);
  return sequence;
}

// --- start and stop ---------------------------------------------------------------------------------

void Orvane2HistoryRuntime::start() {
  asio::dispatch(strand(), [self = shared_from_this()] {
    if (self->loopTask_.valid()) return;
    self->loopTask_ = kit::Task::start(self->strand(), loopBody(self), "history.loop");
  });
}

bool Orvane2HistoryRuntime::loopRunning() const { return loopTask_.isRunning(); }

asio::awaitable<void> Orvane2HistoryRuntime::stop() { return onStrand(doStop()); }

asio::awaitable<void> Orvane2HistoryRuntime::doStop() {
  const bool hadTask = expectedRecoveryTask_.valid() || clockRecoveryTask_.valid();
  clockRecoveryTask_.cancel();
  clockRecoveryTask_ = kit::Task();
  clockRecoveryCursor_.reset();
  expectedRecoveryTask_.cancel();
  expectedRecoveryTask_ = kit::Task();
  loopTask_.cancel();
  loopTask_ = kit::Task();
  co_await log(Event::expectedRecoveryLifecycle,
               {{"stage", "cancel"}, {"reason", "collection_stopped"}, {"hadTask", hadTask ? "true" : "false"}});
}

asio::awaitable<void> Orvane2HistoryRuntime::loopBody(std::shared_ptr<Orvane2HistoryRuntime> engine) {
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await engine->runLoop();
}

// --- integrity gate ---------------------------------------------------------------------------------

asio::awaitable<Orvane2HistoryRuntime::IntegrityVerdict> Orvane2HistoryRuntime::startupIntegrityVerdict(int attempts) {
  return onStrand(doStartupIntegrityVerdict(attempts));
}

asio::awaitable<Orvane2HistoryRuntime::IntegrityVerdict> Orvane2HistoryRuntime::doStartupIntegrityVerdict(
    int attempts) {
  std::string detail = "unknown";
  const int total = std::max(1, attempts);
  for (int k = 1; k <= total; ++k) {
    try {
      bool ok = co_await Orvane2HistoryBackup::integrityCheckOnPool(pool_, config_.basePath);
      // A sound file that lost its draws, or an empty one where the backup shows a history existed, is
      // no base to collect into: an empty library is never silently started over.
      if (ok) ok = co_await Orvane2HistoryBackup::baseHoldsItsHistoryOnPool(pool_, config_.basePath, config_.backupPath);
      co_return ok ? IntegrityVerdict::healthy() : IntegrityVerdict::corrupt();
    } catch (const std::exception& e) {
      detail = e.what();
    } catch (...) {
      detail = "unknown";
    }
    // A cancelled start still makes every attempt, only without the pauses.
    if (k < total && !(co_await cancelled())) co_await pause(0.5);
  }
  co_return IntegrityVerdict::unavailable(std::move(detail));
}

// --- the loop ---------------------------------------------------------------------------------------

asio::awaitable<void> Orvane2HistoryRuntime::runLoop() {
  const auto [seq, uptime] = (startSequence_ ? startSequence_ : processStartSequence())->nextStart();
  co_await log(Event::runtimeStart,
               {{"pid", work::decimal(static_cast<std::int64_t>(::getpid()))},
                {"seq", work::decimal(seq)},
                {"processUptimeSec", work::decimal(uptime)}});

  std::error_code ec;
  if (std::filesystem::exists(config_.basePath, ec)) {
    const auto verdict = co_await doStartupIntegrityVerdict(3);
    switch (verdict.kind) {
      case IntegrityVerdict::Kind::healthy:
        co_await log(Event::integrityCheckPassed);
        break;
      case IntegrityVerdict::Kind::corrupt:
        co_await log(Event::integrityCheckFailed, {{"stage", "startup_gate"}, {"reason", "verdict_corrupt"}});
        snap_.status = Status::error;
        doSetError(ErrorSeverity::data, "integrity_check_failed", "基础库损坏，请从备份恢复（不静默创建空库）");
        co_return;
      case IntegrityVerdict::Kind::unavailable:
        co_await log(Event::integrityCheckFailed,
                     {{"stage", "startup_gate"}, {"reason", "check_unavailable"}, {"detail", verdict.detail}});
        doSetError(ErrorSeverity::transient, "integrity_check_unavailable",
                   "完整性检查暂时无法执行（磁盘忙或被占用），已跳过检查继续启动，稍后自动复查");
        break;
    }
  }

  if (co_await cancelled()) co_return;
  co_await doRefreshCounts();

  if (co_await cancelled()) co_return;
  const auto startSlot = nextDrawAt(*schedule_, clock_.now());
  clockRecoveryCursor_.reset();
  try {
    auto newest = co_await reader_.latest(1);
    if (!newest.empty()) clockRecoveryCursor_ = std::move(newest.front());
  } catch (...) {
  }

  if (co_await cancelled()) co_return;
  clockRecoveryTask_ = kit::Task::start(strand(), clockRecoveryTicker(weak_from_this(), &clock_), "history.clock");

  co_await doStartupCatchup(clock_.now());

  if (co_await cancelled()) co_return;
  co_await log(Event::expectedRecoveryLifecycle, {{"stage", "startup_handoff"}, {"slot", isoTimestamp(startSlot)}});

  if (const auto pending = co_await doPendingStartupSlot()) {
    co_await doRaceCollectNewDraw(*pending);
    if (co_await cancelled()) co_return;
  }

  for (;;) {
    if (co_await cancelled()) co_return;
    const auto now = clock_.now();
    if (const auto paused = officialPause(*schedule_, now)) {
      setOfficialBreak(paused->resume);
      publishStatus();
      co_await log(Event::officialBreakSkipped,
                   {{"nextResume", isoTimestamp(paused->resume)}, {"reason", paused->reason}});
      co_await doWaitThroughOfficialPause(paused->resume);
      if (co_await cancelled()) co_return;
      snap_.status = Status::running;
      snap_.officialResumeAt.reset();
      publishStatus();
      co_await log(Event::officialBreakResumed, {{"slot", isoTimestamp(paused->resume)}});
      co_await doRaceCollectNewDraw(paused->resume);
      co_await doHealGaps();
      continue;
    }
    const auto next = nextDrawAt(*schedule_, now);
    const auto pauseStart = schedule_->nextOfficialPauseStart(now);
    if (pauseStart && *pauseStart < next) {
      co_await log(Event::officialBreakSkipped,
                   {{"nextResume", isoTimestamp(*pauseStart)}, {"reason", "pre_pause_hold"}, {"stage", "run_loop"}});
      co_await doSleepUntil(*pauseStart);
      continue;
    }
    co_await doWarmUpThenWait(next.plus(doCurrentLead()));
    if (co_await cancelled()) co_return;
    co_await doRaceCollectNewDraw(next);
    co_await doHealGaps();
  }
}

void Orvane2HistoryRuntime::setOfficialBreak(kit::Instant resume) {
  snap_.status = Status::officialBreak;
  snap_.officialResumeAt = resume;
  snap_.nextDrawAt = resume;
}

asio::awaitable<void> Orvane2HistoryRuntime::clockRecoveryTicker(std::weak_ptr<Orvane2HistoryRuntime> engine,
                                                                 kit::Clock* clock) {
  co_await asio::this_coro::throw_if_cancelled(false);
  for (;;) {
    if (co_await cancelled()) co_return;
    {
      auto self = engine.lock();
      if (!self) co_return;
      co_await self->doCheckClockRecovery();
    }
    try {
      co_await clock->sleepFor(kit::durationFromSeconds(1));
    } catch (...) {
      co_return;
    }
  }
}

// --- timing -----------------------------------------------------------------------------------------

double Orvane2HistoryRuntime::doCurrentLead() const {
  return std::min(config_.drawPublishFloor,
                  std::max(config_.collectMinLead, config_.drawPublishFloor - counters_.measuredRTT / 2));
}

asio::awaitable<double> Orvane2HistoryRuntime::currentLead() {
  return sync([this] { return doCurrentLead(); });
}

asio::awaitable<void> Orvane2HistoryRuntime::setMeasuredRTT(double seconds) {
  return sync([this, seconds] { counters_.measuredRTT = std::max(0.0, seconds); });
}

asio::awaitable<bool> Orvane2HistoryRuntime::pause(double seconds) {
  if (!(seconds > 0)) co_return true;
  try {
    // Rounded up, so that a wait to an instant never wakes a fraction of a nanosecond before it.
    co_await clock_.sleepFor(std::chrono::ceil<kit::Clock::Duration>(std::chrono::duration<double>(seconds)));
    co_return true;
  } catch (...) {
    co_return false;
  }
}

asio::awaitable<void> Orvane2HistoryRuntime::sleepUntil(kit::Instant until) { return onStrand(doSleepUntil(until)); }

asio::awaitable<void> Orvane2HistoryRuntime::doSleepUntil(kit::Instant until) {
  const double wait = until.secondsSince(clock_.now());
  if (wait > 0) co_await pause(wait);
}

asio::awaitable<void> Orvane2HistoryRuntime::waitThroughOfficialPause(kit::Instant resume) {
  return onStrand(doWaitThroughOfficialPause(resume));
}

asio::awaitable<void> Orvane2HistoryRuntime::doWaitThroughOfficialPause(kit::Instant resume) {
  co_await doSleepUntil(resume.plus(doCurrentLead()));
}

asio::awaitable<void> Orvane2HistoryRuntime::warmUpThenWait(kit::Instant until) {
  return onStrand(doWarmUpThenWait(until));
}

asio::awaitable<void> Orvane2HistoryRuntime::doWarmUpThenWait(kit::Instant until) {
  const double lead = std::max(0.5, counters_.measuredRTT + 0.5);
  const auto warmUpAt = until.plus(-lead);
  kit::Task warmUp;
  if (warmUpAt.secondsSince(clock_.now()) > 0.2) {
    if (!(co_await pause(warmUpAt.secondsSince(clock_.now())))) co_return;
    if (co_await cancelled()) co_return;
    if (!officialPause(*schedule_, clock_.now())) {
      warmUp = kit::Task::start(strand(), warmUpBody(*client_), "history.warm-up");
    }
  }
  const double rest = until.secondsSince(clock_.now());
  if (rest > 0) co_await pause(rest);
  warmUp.cancel();
}

}  // namespace orv::history
