#pragma once

#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Instant.h"

namespace orv::distribution {

// The replaceable time source of the account facts side: the store, the coordinator and the read
// wiring take every present instant and every wait from it. A value over a kit::Clock, which must
// outlive every copy (the program's SystemClock, a test's VirtualClock).
class AccountRuntimeClock {
 public:
  explicit AccountRuntimeClock(kit::Clock& clock) noexcept : clock_(&clock) {}

  // The current wall-clock instant.
  kit::Instant now() const { return clock_->now(); }
  // Waits `duration` of monotonic time. A cancelled wait ends at once with
  // system_error(operation_aborted), also when the caller was cancelled before it began.
  asio::awaitable<void> sleep(kit::Clock::Duration duration) const;

  kit::Clock& clock() const noexcept { return *clock_; }

 private:
  kit::Clock* clock_;
};

// The real clock: the machine's wall time, and sleeps on its monotonic clock.
class SystemAccountRuntimeClock final : public AccountRuntimeClock {
 public:
  SystemAccountRuntimeClock();
};

}  // namespace orv::distribution
