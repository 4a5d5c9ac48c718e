#pragma once

#include "kit/Asio.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace orv::kit {

namespace detail {
template <class T>
asio::awaitable<std::optional<T>> callOnInOptional(asio::awaitable<T> operation) {
  co_return std::optional<T>(co_await std::move(operation));
}
}  // namespace detail

// Runs `operation` on `executor` (a strand, the main thread, a single-threaded context) and resumes
// the caller on the caller's own executor with its result or exception. Cancelling the caller
// cancels the operation.
//
// Use this instead of `co_await asio::co_spawn(executor, operation, asio::use_awaitable)`: Asio
// 1.81's co_spawn forwards the caller's cancellation into the spawned operation with a raw pointer
// into the caller's slot, which the caller frees as soon as the operation's completion reaches it;
// with the two on different threads, a cancellation that crosses the completion is a use after
// free. Here the cancellation travels through a signal both sides share, posted to `executor`.
//
// Results without a default constructor travel inside an optional (co_spawn hands its result over
// through a default-constructed value).
template <class T, class Executor>
asio::awaitable<T> callOn(Executor executor, asio::awaitable<T> operation) {
  auto forward = std::make_shared<asio::cancellation_signal>();
  if (auto slot = (co_await asio::this_coro::cancellation_state).slot(); slot.is_connected()) {
    slot.assign([forward, executor](asio::cancellation_type_t type) {
      asio::post(executor, [forward, executor, type] {
        forward->emit(type);
        // On an executor that never runs work inline (the main thread), the spawned operation's handler
        // queues its own emit holding a raw pointer into `forward`: keep `forward` alive until that has
        // run (work posted to one executor runs in order).
        asio::post(executor, [forward] {});
      });
    });
  }
  auto token = asio::bind_cancellation_slot(forward->slot(), asio::use_awaitable);
  if constexpr (std::is_void_v<T>) {
    co_await asio::co_spawn(executor, std::move(operation), std::move(token));
  } else if constexpr (std::is_default_constructible_v<T>) {
    co_return co_await asio::co_spawn(executor, std::move(operation), std::move(token));
  } else {
    auto result = co_await asio::co_spawn(executor, detail::callOnInOptional(std::move(operation)), std::move(token));
    co_return std::move(*result);
  }
}

}  // namespace orv::kit
