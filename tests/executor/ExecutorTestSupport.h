#pragma once

// Runs coroutines to their end in tests of the executor library.

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "kit/Asio.h"

namespace orv::test::executor {

template <class T>
asio::awaitable<std::optional<T>> homepageInOptional(asio::awaitable<T> operation) {
  co_return std::optional<T>(co_await std::move(operation));
}

// Runs `operation` on `io` until `io` has no more work; returns its result or rethrows its error.
template <class T>
T runOn(boost::asio::io_context& io, asio::awaitable<T> operation) {
  std::exception_ptr error;
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e) {
      error = e;
      done = true;
    });
  } else {
    boost::asio::co_spawn(io, homepageInOptional(std::move(operation)),
                          [&](std::exception_ptr e, std::optional<T> value) {
                            error = e;
                            done = true;
                            result = std::move(value);
                          });
  }
  io.restart();
  io.run();
  if (!done) throw std::logic_error("the operation did not finish");
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <class T>
T runAlone(asio::awaitable<T> operation) {
  boost::asio::io_context io;
  return runOn(io, std::move(operation));
}

// The error `operation` fails with, as E; fails the test (by throwing) when it succeeds or fails otherwise.
template <class E, class T>
E failureOf(asio::awaitable<T> operation) {
  try {
    runAlone(std::move(operation));
  } catch (const E& e) {
    return e;
  }
  throw std::logic_error("the operation did not fail as expected");
}

}  // namespace orv::test::executor
