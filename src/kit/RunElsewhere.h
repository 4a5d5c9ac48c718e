#pragma once

// Internal helper of runBlocking() and mainthread::run(): runs a function somewhere else (a thread
// pool, the GLib main thread) and resumes the awaiting coroutine on its own executor with the
// function's result or exception.

#include "kit/Asio.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace orv::kit::detail {

template <class R>
using ResultBox = std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>>;

// `submit(job)` hands a move-only `void()` job to whatever runs it. The awaiting coroutine's
// executor counts the call as outstanding work until the result is back.
template <class Submit, class F, class R = std::invoke_result_t<F&>>
asio::awaitable<R> runElsewhere(Submit submit, F f) {
  static_assert(!std::is_reference_v<R>, "the function must return a value, not a reference");
  auto initiation = [](auto handler, Submit submitJob, F fn) {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    submitJob([fn = std::move(fn), handler = std::move(handler), work = std::move(work)]() mutable {
      std::exception_ptr error;
      ResultBox<R> result;
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          result.emplace();
        } else {
          result.emplace(fn());
        }
      } catch (...) {
        error = std::current_exception();
      }
      auto ex = work.get_executor();
      asio::post(ex, [handler = std::move(handler), error, result = std::move(result)]() mutable {
        std::move(handler)(error, std::move(result));
      });
      work.reset();
    });
  };
  auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, ResultBox<R>)>(
      initiation, asio::use_awaitable, std::move(submit), std::move(f));
  if constexpr (!std::is_void_v<R>) co_return std::move(*result);
}

}  // namespace orv::kit::detail
