#pragma once

// The bridge between the service threads and the main thread, which runs the GLib main loop
// (windows, view models, prompts). Services hand results to the main thread only through here and
// never touch a widget themselves. This header does not include GLib.

#include "kit/Asio.h"
#include "kit/RunElsewhere.h"

#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/executor.hpp>
#include <boost/asio/execution_context.hpp>

#include <functional>
#include <type_traits>
#include <utility>

namespace orv::kit::mainthread {

namespace detail {
// Queues call(data) on the GLib default main context; destroy(data) runs after it, or when the
// context drops the job. Both run on the main thread.
void postRaw(void (*call)(void*), void* data, void (*destroy)(void*));

template <class Fn>
void postMoveOnly(Fn fn) {
  postRaw([](void* p) { (*static_cast<Fn*>(p))(); }, new Fn(std::move(fn)),
          [](void* p) { delete static_cast<Fn*>(p); });
}
}  // namespace detail

// Runs `fn` on the main thread at the next turn of the GLib main loop (default priority), from any
// thread, the main thread too (never inline). An exception thrown by `fn` stops there and goes to
// reportUncaught().
void post(std::function<void()> fn);

// Runs `f` on the main thread and resumes the calling coroutine on its own executor (an actor's
// strand stays the strand) with f's result; an exception thrown by f is rethrown in the caller.
// The call cannot be withdrawn: cancelling the caller takes effect after f has run. The main loop
// must be running (or about to run) for the call to complete.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> run(F f) {
  auto submit = [](auto job) { detail::postMoveOnly(std::move(job)); };
  return kit::detail::runElsewhere(std::move(submit), std::move(f));
}

// The execution context of the main thread. Its executor's handlers run on the main thread; a timer
// made on it (a clock's sleep) waits on a reactor thread of its own and completes on the main thread.
asio::execution_context& context();

// An Asio executor of the main thread: coroutines spawned on it (the browser's, which touch WebKit
// and GTK) run and resume on the main thread. Handing a function over never runs it inline.
class Executor {
 public:
  asio::execution_context& query(asio::execution::context_t) const noexcept { return context(); }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  Executor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

  template <class F>
  void execute(F f) const {
    detail::postMoveOnly(std::move(f));
  }

  friend bool operator==(const Executor&, const Executor&) noexcept { return true; }
  friend bool operator!=(const Executor&, const Executor&) noexcept { return false; }
};

inline Executor executor() { return {}; }

// True on the thread that owns the GLib default main context, i.e. the main thread while its main
// loop runs.
bool isMainThread();

}  // namespace orv::kit::mainthread
