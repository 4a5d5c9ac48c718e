#pragma once

// Runs one awaitable of the distributor's settings code to its end on an io_context.

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "kit/Asio.h"

namespace orv::distributor::settingstest {

template <class T>
using Outcome = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
asio::awaitable<void> capture(asio::awaitable<T> op, std::optional<Outcome<T>>* result,
                              std::exception_ptr* error) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(op);
      result->emplace();
    } else {
      result->emplace(co_await std::move(op));
    }
  } catch (...) {
    *error = std::current_exception();
  }
}

// The result of `op`, or its exception rethrown.
template <class T>
T runToEnd(boost::asio::io_context& io, asio::awaitable<T> op) {
  std::optional<Outcome<T>> result;
  std::exception_ptr error;
  asio::co_spawn(io, capture(std::move(op), &result, &error), asio::detached);
  io.restart();
  io.run();
  if (error) std::rethrow_exception(error);
  if (!result) throw std::logic_error("the operation did not finish");
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace orv::distributor::settingstest
