#include "support/FakeDrawFeedServer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orv::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using FeedStream = websocket::stream<asio::ssl::stream<tcp::socket>>;

struct FakeDrawFeedServer::Impl {
  asio::io_context io;
  asio::ssl::context context{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> frames;
  std::optional<int> closeCode;
  int connections = 0;
  std::shared_ptr<FeedStream> newest;

  void record(std::string frame) {
    std::lock_guard lock(mutex);
    frames.push_back(std::move(frame));
    changed.notify_all();
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    auto stream = std::make_shared<FeedStream>(std::move(socket), context);
    error_code ec;
    co_await stream->next_layer().async_handshake(asio::ssl::stream_base::server,
                                                  asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    co_await stream->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    {
      std::lock_guard lock(mutex);
      ++connections;
      newest = stream;
      changed.notify_all();
    }
    beast::flat_buffer buffer;
    while (true) {
      co_await stream->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (ec == websocket::error::closed) {
          std::lock_guard lock(mutex);
          closeCode = static_cast<int>(stream->reason().code);
          changed.notify_all();
        }
        co_return;
      }
      record(beast::buffers_to_string(buffer.data()));
      buffer.clear();
    }
  }

  asio::awaitable<void> acceptLoop() {
    while (true) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }

  void send(std::string message, bool binary) {
    // Waits for a connection, so that a test may queue its first message before the client connects.
    std::shared_ptr<FeedStream> stream;
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(5), [&] { return newest != nullptr; });
      stream = newest;
    }
    if (!stream) return;
    auto payload = std::make_shared<std::string>(std::move(message));
    asio::post(io, [stream, payload, binary] {
      stream->binary(binary);
      error_code ignored;
      // Writes are rare and small in tests; a blocking write on the server thread keeps the order.
      stream->write(asio::buffer(*payload), ignored);
    });
  }
};

FakeDrawFeedServer::FakeDrawFeedServer(const TestCertificate& certificate) : impl_(std::make_shared<Impl>()) {
  impl_->context.use_certificate_chain(asio::buffer(certificate.certificatePem()));
  impl_->context.use_private_key(asio::buffer(certificate.privateKeyPem()), asio::ssl::context::pem);
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

FakeDrawFeedServer::~FakeDrawFeedServer() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t FakeDrawFeedServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void FakeDrawFeedServer::sendText(std::string message) { impl_->send(std::move(message), false); }
void FakeDrawFeedServer::sendBinary(std::string message) { impl_->send(std::move(message), true); }

void FakeDrawFeedServer::dropConnection() {
  std::shared_ptr<FeedStream> stream;
  {
    std::lock_guard lock(impl_->mutex);
    stream = impl_->newest;
  }
  if (!stream) return;
  asio::post(impl_->io, [stream] {
    error_code ignored;
    beast::get_lowest_layer(*stream).close(ignored);
  });
}

std::vector<std::string> FakeDrawFeedServer::frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

bool FakeDrawFeedServer::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->frames.size() >= count; });
}

int FakeDrawFeedServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

bool FakeDrawFeedServer::waitForConnections(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->connections >= count; });
}

std::optional<int> FakeDrawFeedServer::lastCloseCode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->closeCode;
}

bool FakeDrawFeedServer::waitForClose(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->closeCode.has_value(); });
}

}  // namespace orv::test
