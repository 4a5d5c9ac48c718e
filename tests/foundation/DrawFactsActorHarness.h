#pragma once

// Runs the actors of the shared draw facts in tests: one single-threaded io_context driven by a
// VirtualClock, so that every step is deterministic and no test waits for real time.

#include <boost/asio/io_context.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "kit/Asio.h"
#include "kit/VirtualClock.h"

namespace orv::test {

template <class T>
struct Pending {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  bool done = false;
  std::optional<Value> value;
  std::exception_ptr error;
};

class ActorHarness {
 public:
  asio::any_io_executor executor() { return io.get_executor(); }

  // Starts `op`; the result fills in as the io_context runs (through the clock).
  template <class T>
  std::shared_ptr<Pending<T>> start(asio::awaitable<T> op) {
    auto pending = std::make_shared<Pending<T>>();
    if constexpr (std::is_void_v<T>) {
      asio::co_spawn(io, std::move(op), [pending](std::exception_ptr error) {
        pending->done = true;
        pending->error = error;
        if (!error) pending->value.emplace();
      });
    } else {
      asio::co_spawn(io, std::move(op), [pending](std::exception_ptr error, T value) {
        pending->done = true;
        pending->error = error;
        if (!error) pending->value.emplace(std::move(value));
      });
    }
    return pending;
  }

  // Runs `op` until it has nothing left to do without the clock moving, and returns its result (or
  // rethrows its exception). Throws std::logic_error when it is still waiting.
  template <class T>
  T run(asio::awaitable<T> op) {
    auto pending = start(std::move(op));
    clock.runUntilIdle();
    return take(*pending);
  }

  template <class T>
  static T take(Pending<T>& pending) {
    if (!pending.done) throw std::logic_error("the operation is still waiting");
    if (pending.error) std::rethrow_exception(pending.error);
    if constexpr (!std::is_void_v<T>) return std::move(*pending.value);
  }

  boost::asio::io_context io;
  kit::VirtualClock clock{io};
};

}  // namespace orv::test
