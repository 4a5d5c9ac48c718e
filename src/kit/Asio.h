#pragma once

// The Asio pieces that awaitable interfaces need, and the `asio` alias for the whole program
// (`orv::asio` is visible from every `orv::<library>` namespace). Sockets, timers, io_context,
// SSL and Beast are not included here: a source file that needs them includes them itself.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orv {
namespace asio = boost::asio;
}  // namespace orv
