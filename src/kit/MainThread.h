#pragma once

// The bridge between the service threads and the main thread, which runs the GLib main loop
// (windows, view models, prompts). Services hand results to the main thread only through here and
// never touch a widget themselves. This header does not include GLib.

#include "kit/Asio.h"
#include "kit/RunElsewhere.h"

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

// True on the thread that owns the GLib default main context, i.e. the main thread while its main
// loop runs.
bool isMainThread();

}  // namespace orv::kit::mainthread
