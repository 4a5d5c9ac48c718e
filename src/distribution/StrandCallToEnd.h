#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "kit/Actor.h"
#include "kit/Asio.h"

namespace orv::distribution::detail {

template <class T>
asio::awaitable<std::optional<T>> resultInOptional(asio::awaitable<T> operation) {
  co_return std::optional<T>(co_await std::move(operation));
}

// Runs `operation` on `strand` and resumes the caller with its result, like kit::Actor's onStrand,
// except that a cancellation of the caller does not reach into the operation: an operation that
// checks, changes state and records its event runs to its end, and the cancellation takes effect at
// the caller's next wait. A caller that is already cancelled fails with operation_aborted before the
// operation starts.
template <class T>
asio::awaitable<T> callToEndOnStrand(const kit::Actor::Strand& strand, asio::awaitable<T> operation) {
  auto token = asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
  if constexpr (std::is_void_v<T>) {
    co_await asio::co_spawn(strand, std::move(operation), std::move(token));
  } else if constexpr (std::is_default_constructible_v<T>) {
    co_return co_await asio::co_spawn(strand, std::move(operation), std::move(token));
  } else {
    auto result = co_await asio::co_spawn(strand, resultInOptional(std::move(operation)), std::move(token));
    co_return std::move(*result);
  }
}

}  // namespace orv::distribution::detail
