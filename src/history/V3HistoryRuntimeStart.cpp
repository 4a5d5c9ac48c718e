// Collection start, the wait through the official break and the automatic retries.

#include <algorithm>
#include <exception>

#include "history/V3HistoryRuntime.h"
#include "history/V3ServerFeedConfiguration.h"

namespace orv::history {

namespace {

bool failedWith(const std::exception_ptr& error, V3HistoryRuntimeFailure failure) {
  try {
    std::rethrow_exception(error);
  } catch (const V3HistoryRuntimeException& e) {
    return e.failure() == failure;
  } catch (...) {
    return false;
  }
}

std::chrono::nanoseconds secondsToDuration(double seconds) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(0.0, seconds) * 1e9));
}

}  // namespace

asio::awaitable<void> V3HistoryRuntime::start() { return onStrand(doStart()); }

asio::awaitable<void> V3HistoryRuntime::resume() { return onStrand(doResume()); }

asio::awaitable<void> V3HistoryRuntime::doResume() {
  if (!phase_.is<V3HistoryRuntimePhase::Paused>()) throw V3HistoryRuntimeException(V3HistoryRuntimeFailure::superseded);
  co_await doStart();
}

asio::awaitable<void> V3HistoryRuntime::doStart() {
  if (!activeUserID_) throw V3HistoryRuntimeException(V3HistoryRuntimeFailure::noActiveUser);
  const auto userID = *activeUserID_;

  if (pendingDataError_ || engineErrorMessage_) {
    const auto remembered = generation_;
    co_await doAcknowledgeError();
    ensureCurrent(userID, remembered);
  }
  if (engine_) co_return;  // a running collection is never restarted here

  cancelAndClear(deferredStartTask_);
  cancelAndClear(unexpectedEndRecoveryTask_);

  std::optional<V3ServerFeedConfiguration> feed;
  if (networkSelection_ && networkSelection_->mode() == V3HistoryCollectionNetworkMode::serverPush) {
    feed = V3ServerFeedConfiguration::load(root_);  // its error reaches the caller, nothing changed
  }
  if (!feed) {
    if (const auto resumeAt = officialBreakResumeAt()) {
      phase_ = V3HistoryRuntimePhase::OfficialBreak{*resumeAt};
      publish();
      scheduleStartAfterOfficialBreak(*resumeAt, userID);
      co_return;
    }
  }

  const auto generation = advanceGeneration();
  phase_ = V3HistoryRuntimePhase::CheckingProxies{};
  publish();

  std::exception_ptr failure;
  try {
    if (feed) {
      co_await installEngine({}, userID, generation);
      co_return;
    }
    auto nodes = co_await dependencies_.proxyNodes(userID);
    std::vector<V3HistoryProxyEndpoint> dedicated;
    for (auto& node : nodes) {
      if (node.isHistoryDedicated) dedicated.push_back(std::move(node));
    }
    ensureCurrent(userID, generation);
    if (!networkSelection_) throw V3HistoryRuntimeException(V3HistoryRuntimeFailure::noSoftwareProxySelected);
    auto normalized = co_await normalizedSelection(*networkSelection_, dedicated, userID, generation);
    ensureCurrent(userID, generation);
    availableProxyNodes_ = std::move(dedicated);
    networkSelection_ = normalized;
    auto transports = co_await healthyTransports(normalized, userID, generation);
    ensureCurrent(userID, generation);
    co_await installEngine(std::move(transports), userID, generation);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }

  if (activeUserID_ != userID || generation_ != generation) {
    throw V3HistoryRuntimeException(V3HistoryRuntimeFailure::superseded);
  }
  if (isCancellation(failure)) std::rethrow_exception(failure);  // the caller gave up: nothing to show
  if (failedWith(failure, V3HistoryRuntimeFailure::noSoftwareProxySelected)) {
    setDataError("history_proxy_not_selected", "请先选择历史采集代理");
  } else if (failedWith(failure, V3HistoryRuntimeFailure::noHealthyRoute)) {
    phase_ = V3HistoryRuntimePhase::error(V3HistoryRuntimeErrorSeverity::transient, "history_no_healthy_route",
                                          "采集线路暂不可用，正在自动重试");
    publish();
    scheduleRetry(raiseRetryCounter(), userID, generation);
  } else {
    setDataError("history_runtime_start_failed", "公共历史运行时无法启动");
  }
  std::rethrow_exception(failure);
}

// ---- retries ----

double V3HistoryRuntime::raiseRetryCounter() {
  unexpectedEndRecoveryAttempt_ =
      std::min<std::int64_t>(unexpectedEndRecoveryAttempt_ + 1, static_cast<std::int64_t>(retrySchedule.size()));
  return retrySchedule[static_cast<std::size_t>(unexpectedEndRecoveryAttempt_ - 1)];
}

void V3HistoryRuntime::scheduleRetry(double delaySeconds, kit::Uuid userID, std::uint64_t generation) {
  auto weak = weak_from_this();
  auto& clock = clock_;
  unexpectedEndRecoveryTask_ = launch("history.retry", [weak, &clock, delaySeconds, userID, generation](TaskHandle own) {
    return [](std::weak_ptr<V3HistoryRuntime> weak, kit::Clock& clock, double delay, kit::Uuid userID,
              std::uint64_t generation, TaskHandle own) -> asio::awaitable<void> {
      co_await clock.sleepFor(secondsToDuration(delay));  // a cancelled sleep ends the task
      auto runtime = weak.lock();
      if (!runtime) co_return;
      co_await runtime->onStrand(runtime->resumeAfterUnexpectedEnd(userID, generation));
      (void)own;
    }(weak, clock, delaySeconds, userID, generation, std::move(own));
  });
}

// ---- official break ----

void V3HistoryRuntime::scheduleStartAfterOfficialBreak(kit::Instant resumeAt, kit::Uuid userID) {
  auto weak = weak_from_this();
  auto& clock = clock_;
  const auto generation = generation_;
  deferredStartTask_ = launch("history.officialBreak", [weak, &clock, resumeAt, userID, generation](TaskHandle own) {
    return [](std::weak_ptr<V3HistoryRuntime> weak, kit::Clock& clock, kit::Instant resumeAt, kit::Uuid userID,
              std::uint64_t generation, TaskHandle own) -> asio::awaitable<void> {
      // The wait is measured on the clock, whatever time the validation hooks report.
      co_await clock.sleepFor(secondsToDuration(resumeAt.secondsSince(clock.now())));
      auto runtime = weak.lock();
      if (!runtime) co_return;
      co_await runtime->onStrand(runtime->startIfCurrent(userID, generation));
      (void)own;
    }(weak, clock, resumeAt, userID, generation, std::move(own));
  });
}

asio::awaitable<void> V3HistoryRuntime::startIfCurrent(kit::Uuid userID, std::uint64_t generation) {
  if (activeUserID_ != userID || generation_ != generation) co_return;
  deferredStartTask_.reset();  // the task running this call keeps its own handle: not cancelled
  try {
    co_await doStart();
  } catch (const std::exception&) {
    // start shows its own failures
  }
}

}  // namespace orv::history
