#pragma once

// Helpers for the kit's tests of coroutines: start an awaitable on an executor, optionally with a
// cancellation slot, and look at how it ended.

#include "kit/Asio.h"
#include "kit/VirtualClock.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace orv::test {

template <class T>
struct Outcome {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  bool done = false;
  std::optional<Value> value;
  std::exception_ptr error;

  bool aborted() const {
    if (!error) return false;
    try {
      std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
      return e.code() == boost::asio::error::operation_aborted;
    } catch (...) {
      return false;
    }
  }
};

template <class T>
struct RecordOutcome {
  std::shared_ptr<Outcome<T>> outcome;
  void operator()(std::exception_ptr error) const
    requires std::is_void_v<T>
  {
    outcome->done = true;
    outcome->error = error;
    if (!error) outcome->value.emplace();
  }
  template <class V>
  void operator()(std::exception_ptr error, V value) const
    requires(!std::is_void_v<T>)
  {
    outcome->done = true;
    outcome->error = error;
    if (!error) outcome->value.emplace(std::move(value));
  }
};

// Starts `op` on `executor`; the returned outcome fills in when it ends.
template <class T>
std::shared_ptr<Outcome<T>> spawn(asio::any_io_executor executor, asio::awaitable<T> op) {
  auto outcome = std::make_shared<Outcome<T>>();
  asio::co_spawn(executor, std::move(op), RecordOutcome<T>{outcome});
  return outcome;
}

// As above, cancellable through `signal` (emit it on the executor's thread).
template <class T>
std::shared_ptr<Outcome<T>> spawn(asio::any_io_executor executor, asio::awaitable<T> op,
                                  asio::cancellation_signal& signal) {
  auto outcome = std::make_shared<Outcome<T>>();
  asio::co_spawn(executor, std::move(op), asio::bind_cancellation_slot(signal.slot(), RecordOutcome<T>{outcome}));
  return outcome;
}

// Runs an operation on a single-threaded io_context together with everything it sets off that is
// ready, on the virtual clock's time; sleepers the operation leaves behind stay pending. Rethrows the
// operation's failure; throws logic_error when it did not finish.
template <class T>
T runUntilIdle(asio::io_context& io, kit::VirtualClock& clock, asio::awaitable<T> op) {
  auto outcome = spawn(io.get_executor(), std::move(op));
  io.restart();
  clock.runUntilIdle();
  if (!outcome->done) throw std::logic_error("operation did not finish");
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

}  // namespace orv::test
