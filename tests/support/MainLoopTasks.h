#pragma once

// Coroutines of a display test run on the main thread's executor while the test turns the GLib main
// loop, with the virtual clock moved along at the real pace (logins and page reads take real time).

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "kit/Asio.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "support/MainLoop.h"

namespace orv::test {

template <class T>
struct MainOutcome {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
};

// Starts `operation` on the main thread; its outcome is filled in when it ends.
template <class T>
std::shared_ptr<MainOutcome<T>> spawnOnMain(asio::awaitable<T> operation) {
  auto outcome = std::make_shared<MainOutcome<T>>();
  asio::co_spawn(
      kit::mainthread::executor(),
      [](asio::awaitable<T> operation, std::shared_ptr<MainOutcome<T>> outcome) -> asio::awaitable<void> {
        try {
          outcome->value.emplace(co_await std::move(operation));
        } catch (...) {
          outcome->error = std::current_exception();
        }
        outcome->done = true;
      }(std::move(operation), outcome),
      asio::detached);
  return outcome;
}

// The value of an ended operation, or its failure thrown.
template <class T>
T takeOutcome(MainOutcome<T>& outcome) {
  if (!outcome.done) throw std::runtime_error("the operation did not end");
  if (outcome.error) std::rethrow_exception(outcome.error);
  return std::move(*outcome.value);
}

// A void operation as one with a value, for spawnOnMain.
inline asio::awaitable<bool> finished(asio::awaitable<void> operation) {
  co_await std::move(operation);
  co_return true;
}

// Turns the main loop until `condition` holds or `limit` passes, moving `clock` along at the real
// pace (never ahead of it).
inline bool driveWithClock(kit::VirtualClock& clock, const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = kPatience) {
  const auto end = std::chrono::steady_clock::now() + limit;
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    if (runUntil(condition, std::chrono::milliseconds(40))) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    clock.advance(std::chrono::duration_cast<kit::Clock::Duration>(now - last));
    last = now;
  }
}

}  // namespace orv::test
