#include "distribution/AccountRuntimeClock.h"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

namespace orv::distribution {

asio::awaitable<void> AccountRuntimeClock::sleep(kit::Clock::Duration duration) const {
  // A wait asked for by a task that is already cancelled fails at once, even for a zero duration.
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  co_await clock_->sleepFor(duration);
}

SystemAccountRuntimeClock::SystemAccountRuntimeClock() : AccountRuntimeClock(kit::SystemClock::instance()) {}

}  // namespace orv::distribution
