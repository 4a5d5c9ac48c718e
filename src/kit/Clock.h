#pragma once

#include "kit/Asio.h"
#include "kit/Instant.h"

#include <chrono>

namespace orv::kit {

// Every piece of code that reads the time or sleeps takes a Clock. Wall time is a kit::Instant and
// may jump (the user sets the machine's clock); monotonic time never goes back and is what sleeps,
// deadlines and periods are measured in. The program uses SystemClock, tests use VirtualClock.
class Clock {
 public:
  // Monotonic time is a steady_clock time point; its origin is arbitrary (a VirtualClock starts one
  // hour after the epoch of steady_clock), so only differences of two points mean anything.
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Wall time.
  virtual Instant now() const = 0;
  // Monotonic time.
  virtual TimePoint monotonicNow() const = 0;

  // Suspends the calling coroutine until monotonic time reaches `deadline` (at once if it already
  // has), resuming on the coroutine's own executor. Cancellable: a cancelled sleep throws
  // boost::system::system_error with asio::error::operation_aborted.
  virtual asio::awaitable<void> sleepUntil(TimePoint deadline) = 0;
  // sleepUntil(monotonicNow() + duration), the deadline taken when called.
  asio::awaitable<void> sleepFor(Duration duration) { return sleepUntil(monotonicNow() + duration); }
};

// Seconds as a double (the program's durations) to a clock duration, and back.
inline Clock::Duration durationFromSeconds(double seconds) {
  return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}
inline double toSeconds(Clock::Duration duration) { return std::chrono::duration<double>(duration).count(); }

// The machine's clocks: system_clock for wall time, steady_clock and steady timers on the calling
// coroutine's executor for monotonic time and sleeps. Stateless and thread-safe.
class SystemClock final : public Clock {
 public:
  Instant now() const override;
  TimePoint monotonicNow() const override;
  asio::awaitable<void> sleepUntil(TimePoint deadline) override;

  // One shared instance for the program.
  static SystemClock& instance();
};

}  // namespace orv::kit
