#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace orv::test {

// The accepting half of a local test server: an io_context on its own thread and an acceptor on
// 127.0.0.1 (or another address of 127.0.0.0/8), port 0, that hands each connection to `onAccept`
// (called on the server's thread).
class LoopbackServer {
 public:
  using OnAccept = std::function<void(boost::asio::ip::tcp::socket)>;

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void start(OnAccept onAccept, const std::string& address = "127.0.0.1");
  // Stops the loop and joins its thread; connections still open are dropped. The owner calls it
  // first in its destructor, before anything that the connections use goes away.
  void stop();

  boost::asio::io_context& io() { return io_; }
  std::uint16_t port() const { return port_; }

 private:
  boost::asio::awaitable<void> acceptLoop();

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  OnAccept onAccept_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Sends TLS close_notify, waits at most a second for the peer's, then closes the socket.
template <class SslStream>
boost::asio::awaitable<void> closeTls(SslStream& stream) {
  boost::asio::steady_timer guard(stream.get_executor());
  guard.expires_after(std::chrono::seconds(1));
  guard.async_wait([&stream](const boost::system::error_code& ec) {
    if (ec) return;
    boost::system::error_code ignored;
    stream.lowest_layer().close(ignored);
  });
  co_await stream.async_shutdown(boost::asio::as_tuple(boost::asio::use_awaitable));
  guard.cancel();
  boost::system::error_code ignored;
  stream.lowest_layer().close(ignored);
}

}  // namespace orv::test
