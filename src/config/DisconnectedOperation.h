#pragma once

// The operations of a configuration port that is not connected: each fails, when awaited, with one
// fixed configuration error (the only error this library throws).

#include <functional>

#include "config/V3LocalConfigurationError.h"
#include "kit/Asio.h"

namespace orv::config {

namespace detail {

template <class T>
asio::awaitable<T> failWithConfigurationError(V3LocalConfigurationError error) {
  (void)co_await asio::this_coro::executor;  // throws on first resume, not when called
  throw V3LocalConfigurationException(error);
}

template <class Function>
struct DisconnectedConfigurationOperation;
template <class T, class... Args>
struct DisconnectedConfigurationOperation<std::function<asio::awaitable<T>(Args...)>> {
  static std::function<asio::awaitable<T>(Args...)> make(V3LocalConfigurationError error) {
    return [error](Args...) { return failWithConfigurationError<T>(error); };
  }
};

}  // namespace detail

// An operation of the port field's type whose awaitable throws V3LocalConfigurationException(error).
template <class Function>
Function disconnectedOperation(V3LocalConfigurationError error) {
  return detail::DisconnectedConfigurationOperation<Function>::make(error);
}

}  // namespace orv::config
