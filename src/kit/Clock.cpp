#include "kit/Clock.h"

#include <boost/asio/steady_timer.hpp>

namespace orv::kit {

Instant SystemClock::now() const {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return Instant::fromSecondsSince1970(std::chrono::duration<double>(sinceEpoch).count());
}

Clock::TimePoint SystemClock::monotonicNow() const { return std::chrono::steady_clock::now(); }

asio::awaitable<void> SystemClock::sleepUntil(TimePoint deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace orv::kit
