#include "executor/V3LateTolerantWait.h"

#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <exception>

namespace orv::executor {

asio::awaitable<bool> v3LateTolerantWait(const kit::Task& read, kit::Clock& clock, kit::Clock::Duration timeout) {
  using namespace asio::experimental::awaitable_operators;
  try {
    // The loser of the race is cancelled: a join or a sleep, never the read itself.
    auto first = co_await (read.join() || clock.sleepFor(timeout));
    co_return first.index() == 0;
  } catch (const std::exception&) {
    // The waiting coroutine was cancelled: a join and a sleep fail only so (both at once arrive
    // together as multiple_exceptions).
    co_return false;
  }
}

}  // namespace orv::executor
