#include "support/LoopbackServer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orv::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

LoopbackServer::LoopbackServer() : acceptor_(io_) {}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start(OnAccept onAccept, const std::string& address) {
  onAccept_ = std::move(onAccept);
  acceptor_.open(tcp::v4());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(tcp::endpoint(asio::ip::make_address_v4(address), 0));
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  asio::co_spawn(io_, acceptLoop(), asio::detached);
  thread_ = std::thread([this] {
    try {
      io_.run();
    } catch (...) {
      // A test server must not take the test program down; the test sees what did not happen.
    }
  });
}

void LoopbackServer::stop() {
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

asio::awaitable<void> LoopbackServer::acceptLoop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (!acceptor_.is_open()) co_return;
      continue;
    }
    try {
      onAccept_(std::move(socket));
    } catch (...) {
      // The connection is dropped; the server goes on.
    }
  }
}

}  // namespace orv::test
