// Asio SSL: slow to compile, keep this file to the server alone.
#include "support/LocalTlsLineServer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "support/LoopbackServer.h"
#include "support/TestCertificate.h"

namespace orv::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Kind = TlsLineScript::Step::Kind;

TlsLineScript& TlsLineScript::sendLine(std::string line) { return sendRaw(std::move(line) + "\n"); }

TlsLineScript& TlsLineScript::sendRaw(std::string bytes) {
  steps_.push_back(Step{Kind::send, std::move(bytes), 0, {}});
  return *this;
}

TlsLineScript& TlsLineScript::sendSplitLine(std::string line, std::size_t at,
                                            std::chrono::milliseconds pauseFor) {
  line += "\n";
  at = std::min(at, line.size());
  sendRaw(line.substr(0, at));
  pause(pauseFor);
  return sendRaw(line.substr(at));
}

TlsLineScript& TlsLineScript::sendLongLine(std::size_t length) {
  return sendRaw(std::string(length, 'x') + "\n");
}

TlsLineScript& TlsLineScript::readLines(std::size_t count) {
  steps_.push_back(Step{Kind::readLines, {}, count, {}});
  return *this;
}

TlsLineScript& TlsLineScript::echoLines(std::size_t count) {
  steps_.push_back(Step{Kind::echoLines, {}, count, {}});
  return *this;
}

TlsLineScript& TlsLineScript::pause(std::chrono::milliseconds duration) {
  steps_.push_back(Step{Kind::pause, {}, 0, duration});
  return *this;
}

TlsLineScript& TlsLineScript::close() {
  steps_.push_back(Step{Kind::close, {}, 0, {}});
  return *this;
}

TlsLineScript& TlsLineScript::abort() {
  steps_.push_back(Step{Kind::abort, {}, 0, {}});
  return *this;
}

struct LocalTlsLineServer::Impl {
  using Stream = asio::ssl::stream<tcp::socket>;

  // Declared before the io_context: connections still pending when it is destroyed use it.
  asio::ssl::context tls{asio::ssl::context::tls_server};
  TlsLineScript script;
  LoopbackServer loop;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> lines;
  std::size_t accepted = 0;
  std::size_t ended = 0;
  std::size_t handshakeFailures = 0;

  template <class F>
  void update(F f) {
    {
      std::lock_guard lock(mutex);
      f();
    }
    changed.notify_all();
  }

  void start() {
    loop.start([this](tcp::socket socket) {
      update([&] { ++accepted; });
      asio::co_spawn(loop.io(), session(std::move(socket)), asio::detached);
    });
  }

  static asio::awaitable<std::optional<std::string>> readOne(Stream& stream, std::string& buffer) {
    auto [ec, length] = co_await asio::async_read_until(
        stream, asio::dynamic_buffer(buffer, 16 * 1024 * 1024), '\n', asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
    std::string line = buffer.substr(0, length - 1);
    buffer.erase(0, length);
    co_return line;
  }

  // Runs the script; returns false when the connection ended early or was closed by a step.
  asio::awaitable<bool> runScript(Stream& stream, std::string& buffer) {
    for (const auto& step : script.steps()) {
      switch (step.kind) {
        case Kind::send: {
          auto [ec, count] = co_await asio::async_write(stream, asio::buffer(step.bytes),
                                                        asio::as_tuple(asio::use_awaitable));
          (void)count;
          if (ec) co_return false;
          break;
        }
        case Kind::readLines:
        case Kind::echoLines:
          for (std::size_t i = 0; i < step.count; ++i) {
            auto line = co_await readOne(stream, buffer);
            if (!line) co_return false;
            update([&] { lines.push_back(*line); });
            if (step.kind == Kind::echoLines) {
              std::string out = *line + "\n";
              auto [ec, count] =
                  co_await asio::async_write(stream, asio::buffer(out), asio::as_tuple(asio::use_awaitable));
              (void)count;
              if (ec) co_return false;
            }
          }
          break;
        case Kind::pause: {
          asio::steady_timer timer(loop.io());
          timer.expires_after(step.duration);
          co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
          break;
        }
        case Kind::close:
          co_await closeTls(stream);
          co_return false;
        case Kind::abort: {
          error_code ignored;
          stream.lowest_layer().close(ignored);
          co_return false;
        }
      }
    }
    co_return true;
  }

  asio::awaitable<void> session(tcp::socket socket) {
    Stream stream(std::move(socket), tls);
    auto [ec] =
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      update([&] {
        ++handshakeFailures;
        ++ended;
      });
      co_return;
    }
    std::string buffer;
    if (co_await runScript(stream, buffer)) {
      // Keep the connection, recording what arrives, until the client closes it.
      while (auto line = co_await readOne(stream, buffer)) update([&] { lines.push_back(*line); });
      error_code ignored;
      stream.lowest_layer().close(ignored);
    }
    update([&] { ++ended; });
  }
};

LocalTlsLineServer::LocalTlsLineServer(const TestCertificate& certificate, TlsLineScript script)
    : impl_(std::make_unique<Impl>()) {
  impl_->tls.use_certificate_chain(asio::buffer(certificate.certificatePem()));
  impl_->tls.use_private_key(asio::buffer(certificate.privateKeyPem()), asio::ssl::context::pem);
  impl_->script = std::move(script);
  impl_->start();
}

LocalTlsLineServer::~LocalTlsLineServer() { impl_->loop.stop(); }

std::uint16_t LocalTlsLineServer::port() const { return impl_->loop.port(); }

std::vector<std::string> LocalTlsLineServer::receivedLines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lines;
}

bool LocalTlsLineServer::waitForLines(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->lines.size() >= count; });
}

bool LocalTlsLineServer::waitForConnectionsEnded(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->ended >= count; });
}

std::size_t LocalTlsLineServer::acceptedConnections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

std::size_t LocalTlsLineServer::failedHandshakes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->handshakeFailures;
}

}  // namespace orv::test
