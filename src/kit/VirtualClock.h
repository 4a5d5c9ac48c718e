#pragma once

#include "kit/Clock.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace boost::asio {
class io_context;
}

namespace orv::kit {

namespace detail {
class WaitSet;
}

// A clock for tests: wall and monotonic time stand still until the test moves them.
//
// advance(d) / advanceTo(t) move time forward and wake every sleeper that falls due on the way, one
// at a time in order of due time (equal due times in the order the sleeps began). While a sleeper
// is woken, both times stand exactly at its due time, so a periodic loop sees no drift, and a
// sleeper that a woken coroutine adds on the way is woken in the same call if it falls due by the
// target. After each wake the clock runs the io_context it was given until no handler is ready, so
// advance() returns only when every woken coroutine has reached its next wait (a sleep, or a wait
// on something that is not ready). A sleeper cancelled before it falls due never runs: its sleep
// throws system_error(operation_aborted) at the next run of the io_context.
//
// Threading rule: the io_context given to the clock runs on the test's thread only, and only
// through advance(), advanceTo(), runUntilIdle() (or the test's own poll/run calls on that same
// thread); call them from the test's body, never from a coroutine on that io_context. Actors under
// test use strands of that io_context, which is single-threaded, so every test is deterministic.
// now() and monotonicNow() may be read from any thread.
//
// Without an io_context the clock still keeps time and wakes sleepers in order, but only posts the
// wake-ups: whoever runs their executors decides when they run.
class VirtualClock final : public Clock {
 public:
  // 2025-01-01T00:00:00Z: a fixed date, so that no test depends on today's date.
  static constexpr Instant kDefaultStart{1735689600.0};
  // The monotonic origin: one hour after steady_clock's epoch (never a default-constructed point).
  static constexpr TimePoint kMonotonicStart{std::chrono::hours(1)};

  explicit VirtualClock(boost::asio::io_context& io, Instant wallStart = kDefaultStart);
  explicit VirtualClock(Instant wallStart = kDefaultStart);
  ~VirtualClock() override;  // pending sleepers complete with operation_aborted
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  Instant now() const override;
  TimePoint monotonicNow() const override;
  asio::awaitable<void> sleepUntil(TimePoint deadline) override;

  // Moves wall and monotonic time forward by `duration` (not negative), waking sleepers as above.
  void advance(Duration duration);
  // Moves monotonic time forward to `target` (not before monotonicNow()), wall time by as much.
  void advanceTo(TimePoint target);
  // Sets wall time alone (forward or back, as when the user sets the machine's clock); monotonic
  // time stays and no sleeper wakes.
  void setWallTime(Instant wall);
  // Runs the io_context's ready handlers until none is ready (nothing without an io_context).
  void runUntilIdle();

  std::size_t sleeperCount() const;
  std::optional<TimePoint> nextDueTime() const;

 private:
  boost::asio::io_context* io_ = nullptr;
  std::shared_ptr<detail::WaitSet> sleepers_;  // its lock also guards the two times
  Instant wall_;
  TimePoint monotonic_ = kMonotonicStart;
};

}  // namespace orv::kit
