#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <type_traits>

#include "kit/Asio.h"

namespace orv::scheduler::testing {

// Runs one awaitable on a single-threaded io_context to its end; its exception is rethrown.
template <class T>
T runToEnd(boost::asio::io_context& io, asio::awaitable<T> operation) {
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e) {
      failure = e;
    });
    io.restart();
    io.run();
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> result;
    boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e, T value) {
      failure = e;
      if (!e) result.emplace(std::move(value));
    });
    io.restart();
    io.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
}

}  // namespace orv::scheduler::testing
