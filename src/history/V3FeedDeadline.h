#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <variant>

#include <boost/system/system_error.hpp>

#include "history/V3FeedURLError.h"
#include "kit/Asio.h"
#include "kit/AsyncNotifier.h"
#include "kit/Clock.h"
#include "kit/Task.h"

namespace orv::history {

// The outcome of one feed operation: its value or its error.
template <class T>
using FeedOutcome = std::variant<T, std::exception_ptr>;

// A one-shot gate: the first finish decides the outcome; later ones change nothing. Thread-safe.
template <class T>
class FeedOperationGate {
 public:
  // True when this call decided the outcome.
  bool finish(FeedOutcome<T> outcome) {
    {
      std::lock_guard guard(lock_);
      if (result_) return false;
      result_ = std::move(outcome);
    }
    changed_.notifyAll();
    return true;
  }

  bool isFinished() const {
    std::lock_guard guard(lock_);
    return result_.has_value();
  }

  // Returns the value or throws the error once the gate is finished.
  asio::awaitable<T> wait() {
    for (;;) {
      const auto seen = changed_.generation();
      {
        std::lock_guard guard(lock_);
        if (result_) {
          if (auto* error = std::get_if<std::exception_ptr>(&*result_)) std::rethrow_exception(*error);
          co_return std::get<T>(*result_);
        }
      }
      co_await changed_.waitChange(seen);
    }
  }

 private:
  mutable std::mutex lock_;
  std::optional<FeedOutcome<T>> result_;
  kit::AsyncNotifier changed_;
};

namespace detail {
inline std::exception_ptr feedCancellation() {
  return std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted));
}

template <class T>
asio::awaitable<void> feedDeadline(kit::Clock& clock, kit::Clock::Duration after,
                                   std::shared_ptr<FeedOperationGate<T>> gate, std::function<void()> cancel) {
  co_await clock.sleepFor(after);  // a cancelled sleep ends the task here
  if (gate->finish(std::make_exception_ptr(V3FeedURLError::timedOut("feed operation timed out")))) cancel();
}
}  // namespace detail

// Runs one operation that reports through a completion (callable once or more, on any thread)
// against a deadline on `clock` and against cancellation of the caller. The first of the three
// decides, exactly once: the value, the operation's error unchanged, V3FeedURLError(timedOut), or
// operation_aborted. `cancel` runs at most once, only when the deadline or the cancellation decided.
// A caller cancelled on entry never starts the operation. No deadline outlives the call.
template <class T>
asio::awaitable<T> feedWithDeadline(kit::Clock& clock, double seconds, std::function<void()> cancel,
                                    std::function<void(std::function<void(FeedOutcome<T>)>)> operation) {
  auto gate = std::make_shared<FeedOperationGate<T>>();
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    if (gate->finish(detail::feedCancellation())) cancel();
    std::rethrow_exception(detail::feedCancellation());
  }
  const auto after = std::chrono::duration_cast<kit::Clock::Duration>(std::chrono::duration<double>(seconds));
  kit::Task deadline = kit::Task::start(co_await asio::this_coro::executor,
                                        detail::feedDeadline<T>(clock, after, gate, cancel), "feed.deadline");
  operation([gate](FeedOutcome<T> outcome) { gate->finish(std::move(outcome)); });
  try {
    T value = co_await gate->wait();
    deadline.cancel();
    co_return value;
  } catch (const boost::system::system_error& e) {
    deadline.cancel();
    // The caller was cancelled while it waited (or the operation itself failed so).
    if (e.code() == asio::error::operation_aborted && gate->finish(detail::feedCancellation())) cancel();
    throw;
  } catch (...) {
    deadline.cancel();
    throw;
  }
}

// Per-connection bookkeeping: when to ask the server to replay and when to drop the connection.
class FeedProgressGuard {
 public:
  using TimePoint = kit::Clock::TimePoint;
  // Returns a uniform draw from [low, high].
  using Uniform = std::function<double(double low, double high)>;

  static constexpr double kReplayWaitSeconds = 4;
  static constexpr double kHistoryStallSeconds = 45;
  static constexpr double kHistoryLimitSeconds = 600;

  explicit FeedProgressGuard(TimePoint now, const Uniform& uniform = defaultUniform())
      : lastHistoryProgress_(now), started_(now), reconnectDelay_(uniform(12.0, 18.0)) {}

  void historyProgress(TimePoint now) { lastHistoryProgress_ = now; }
  bool shouldRequestReplay(std::optional<std::int64_t> serverPeriod, std::int64_t receivedPeriod, TimePoint now);
  bool shouldReconnect(std::optional<std::int64_t> serverPeriod, std::int64_t receivedPeriod, bool historyReady,
                       TimePoint now);
  double reconnectDelay() const { return reconnectDelay_; }

  static Uniform defaultUniform();

 private:
  static double secondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
  }

  std::optional<TimePoint> aheadSince_;
  TimePoint lastHistoryProgress_;
  TimePoint started_;
  double reconnectDelay_;
  std::optional<std::int64_t> replayedPeriod_;
};

}  // namespace orv::history
