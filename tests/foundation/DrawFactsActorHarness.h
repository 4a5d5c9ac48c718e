#pragma once

// Runs the actors of the shared draw facts in tests: one single-threaded io_context driven by a
// VirtualClock, so that every step is deterministic and no test waits for real time.

#include <boost/asio/io_context.hpp>

#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "kit/AsyncTestSupport.h"
#include "kit/VirtualClock.h"

namespace orv::test {

class ActorHarness {
 public:
  asio::any_io_executor executor() { return io.get_executor(); }

  // Starts `op`; its outcome fills in as the io_context runs (through the clock).
  template <class T>
  std::shared_ptr<Outcome<T>> start(asio::awaitable<T> op) {
    return spawn(executor(), std::move(op));
  }

  // Runs `op` until it has nothing left to do without the clock moving, and returns its result (or
  // rethrows its exception). Throws std::logic_error when it is still waiting.
  template <class T>
  T run(asio::awaitable<T> op) {
    auto outcome = start(std::move(op));
    clock.runUntilIdle();
    return take(*outcome);
  }

  template <class T>
  static T take(Outcome<T>& outcome) {
    if (!outcome.done) throw std::logic_error("the operation is still waiting");
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
  }

  boost::asio::io_context io;
  kit::VirtualClock clock{io};
};

}  // namespace orv::test
