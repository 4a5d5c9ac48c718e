#include "kit/TlsWebSocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <optional>

#include "kit/TlsPeerVerifier.h"

namespace orv::kit {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// The pins of one connection, found again from the verify callback through the context's ex-data.
struct WebSocketPins {
  std::vector<std::vector<std::uint8_t>> leaves;
  bool leafRefused = false;
};

int pinsIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::vector<std::uint8_t> webSocketDerOf(X509* certificate) {
  std::vector<std::uint8_t> der;
  const int length = i2d_X509(certificate, nullptr);
  if (length <= 0) return der;
  der.resize(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  if (i2d_X509(certificate, &out) != length) der.clear();
  return der;
}

// OpenSSL's own verdict (the chain anchored at a pinned leaf, the host name, the dates) must hold, and
// the leaf must be one of the pins byte for byte.
extern "C" int webSocketVerify(int preverified, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* pins = ssl ? static_cast<WebSocketPins*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), pinsIndex())) : nullptr;
  if (pins == nullptr) return 0;
  if (X509_STORE_CTX_get_error_depth(store) != 0) return preverified;
  X509* leaf = X509_STORE_CTX_get_current_cert(store);
  const auto der = leaf ? webSocketDerOf(leaf) : std::vector<std::uint8_t>{};
  const bool pinned = !der.empty() && std::any_of(pins->leaves.begin(), pins->leaves.end(), [&](const auto& pin) {
    return tls::sameCertificate(pin, der);
  });
  if (!pinned) {
    pins->leafRefused = true;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  return preverified;
}

constexpr std::size_t kReadPieceBytes = 64 * 1024;

bool isPeerGone(const error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
         ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
}

}  // namespace

std::string_view toString(TlsWebSocketErrorCode code) {
  switch (code) {
    case TlsWebSocketErrorCode::connectTimeout:
      return "connectTimeout";
    case TlsWebSocketErrorCode::connectFailed:
      return "connectFailed";
    case TlsWebSocketErrorCode::tlsFailed:
      return "tlsFailed";
    case TlsWebSocketErrorCode::upgradeFailed:
      return "upgradeFailed";
    case TlsWebSocketErrorCode::closedByPeer:
      return "closedByPeer";
    case TlsWebSocketErrorCode::messageTooLarge:
      return "messageTooLarge";
    case TlsWebSocketErrorCode::notConnected:
      return "notConnected";
    case TlsWebSocketErrorCode::ioFailed:
      return "ioFailed";
  }
  return "ioFailed";
}

TlsWebSocketError::TlsWebSocketError(TlsWebSocketErrorCode code, std::string detail)
    : Error(std::string(toString(code)), std::move(detail)), kind_(code) {}

struct TlsWebSocket::Impl {
  explicit Impl(asio::any_io_executor executor) : executor(std::move(executor)) {}

  void closeNow() {
    open = false;
    if (stream) {
      error_code ignored;
      beast::get_lowest_layer(*stream).close(ignored);
    }
  }

  asio::any_io_executor executor;
  std::unique_ptr<asio::ssl::context> context;
  std::unique_ptr<WebSocketPins> pins;
  std::unique_ptr<websocket::stream<asio::ssl::stream<tcp::socket>>> stream;
  beast::flat_buffer buffer;
  std::size_t maxMessageBytes = 1024 * 1024;
  bool open = false;
};

TlsWebSocket::TlsWebSocket(asio::any_io_executor executor) : impl_(std::make_shared<Impl>(std::move(executor))) {}

TlsWebSocket::~TlsWebSocket() { impl_->closeNow(); }

bool TlsWebSocket::isOpen() const { return impl_->open; }

void TlsWebSocket::abort() { impl_->closeNow(); }

asio::awaitable<void> TlsWebSocket::connect(std::string host, std::uint16_t port, std::string target,
                                            TlsWebSocketOptions options) {
  impl_->closeNow();
  auto impl = std::make_shared<Impl>(impl_->executor);
  impl_ = impl;

  impl->context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* native = impl->context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  impl->pins = std::make_unique<WebSocketPins>();
  impl->pins->leaves = options.pinnedLeaves;
  // The pinned leaves are the whole trust store; a chain that reaches one of them is enough.
  X509_STORE* store = SSL_CTX_get_cert_store(native);
  for (const auto& pin : options.pinnedLeaves) {
    const unsigned char* in = pin.data();
    X509* certificate = d2i_X509(nullptr, &in, static_cast<long>(pin.size()));
    if (certificate == nullptr) continue;
    X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
  }
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  SSL_CTX_set_ex_data(native, pinsIndex(), impl->pins.get());
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, &webSocketVerify);

  impl->stream = std::make_unique<websocket::stream<asio::ssl::stream<tcp::socket>>>(impl->executor, *impl->context);
  SSL* ssl = impl->stream->next_layer().native_handle();
  if (!tls::isIpAddress(host)) SSL_set_tlsext_host_name(ssl, host.c_str());
  if (!tls::setExpectedHost(ssl, host)) throw TlsWebSocketError(TlsWebSocketErrorCode::tlsFailed, "invalid host name");
  impl->maxMessageBytes = options.maxMessageBytes;
  // The limit is counted by read(); the stream's own stays above it so that it never fires first.
  impl->stream->read_message_max(options.maxMessageBytes + 2 * kReadPieceBytes);
  impl->stream->binary(true);

  struct Deadline {
    bool armed = true;
    bool fired = false;
  };
  auto resolver = std::make_shared<tcp::resolver>(impl->executor);
  auto deadline = std::make_shared<Deadline>();
  asio::steady_timer timer(impl->executor);
  timer.expires_after(options.connectTimeout);
  timer.async_wait([deadline, resolver, impl](const error_code& ec) {
    if (ec || !deadline->armed) return;
    deadline->fired = true;
    resolver->cancel();
    impl->closeNow();
  });
  auto fail = [&](TlsWebSocketErrorCode code, const std::string& detail) {
    deadline->armed = false;
    timer.cancel();
    const bool timedOut = deadline->fired;
    impl->closeNow();
    if (timedOut) return TlsWebSocketError(TlsWebSocketErrorCode::connectTimeout, "connecting to " + host + " timed out");
    return TlsWebSocketError(code, detail);
  };

  error_code ec;
  auto endpoints =
      co_await resolver->async_resolve(host, std::to_string(port), asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) {
    co_await asio::async_connect(beast::get_lowest_layer(*impl->stream), endpoints,
                                 asio::redirect_error(asio::use_awaitable, ec));
  }
  if (ec || deadline->fired) throw fail(TlsWebSocketErrorCode::connectFailed, "cannot connect to " + host + ": " + ec.message());
  co_await impl->stream->next_layer().async_handshake(asio::ssl::stream_base::client,
                                                      asio::redirect_error(asio::use_awaitable, ec));
  if (ec || deadline->fired) {
    throw fail(TlsWebSocketErrorCode::tlsFailed,
               impl->pins->leafRefused ? "the server's certificate is not pinned"
                                       : "TLS handshake with " + host + " failed: " + ec.message());
  }
  const std::string hostHeader = host.find(':') != std::string::npos ? "[" + host + "]:" + std::to_string(port)
                                                                      : host + ":" + std::to_string(port);
  co_await impl->stream->async_handshake(hostHeader, target.empty() ? "/" : target,
                                         asio::redirect_error(asio::use_awaitable, ec));
  if (ec || deadline->fired) {
    throw fail(TlsWebSocketErrorCode::upgradeFailed, "WebSocket upgrade with " + host + " failed: " + ec.message());
  }
  deadline->armed = false;
  timer.cancel();
  impl->open = true;
}

asio::awaitable<TlsWebSocket::Message> TlsWebSocket::read() {
  auto impl = impl_;
  if (!impl->open) throw TlsWebSocketError(TlsWebSocketErrorCode::notConnected, "not connected");
  impl->buffer.clear();
  error_code ec;
  // Read in bounded pieces and count: a message above the limit is refused as soon as its size shows,
  // with at most one piece beyond the limit ever buffered.
  do {
    co_await impl->stream->async_read_some(impl->buffer, kReadPieceBytes, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec && impl->buffer.size() > impl->maxMessageBytes) {
      impl->closeNow();
      impl->buffer.clear();
      throw TlsWebSocketError(TlsWebSocketErrorCode::messageTooLarge, "a message above the size limit arrived");
    }
  } while (!ec && !impl->stream->is_message_done());
  if (ec) {
    const bool wasOpen = impl->open;
    impl->closeNow();
    if (!wasOpen) throw TlsWebSocketError(TlsWebSocketErrorCode::notConnected, "the connection was closed");
    if (isPeerGone(ec)) throw TlsWebSocketError(TlsWebSocketErrorCode::closedByPeer, "the server closed the connection");
    throw TlsWebSocketError(TlsWebSocketErrorCode::ioFailed, "read failed: " + ec.message());
  }
  Message message{beast::buffers_to_string(impl->buffer.data()), impl->stream->got_binary()};
  impl->buffer.clear();
  co_return message;
}

asio::awaitable<void> TlsWebSocket::writeBinary(std::string data) {
  auto impl = impl_;
  if (!impl->open) throw TlsWebSocketError(TlsWebSocketErrorCode::notConnected, "not connected");
  error_code ec;
  impl->stream->binary(true);
  co_await impl->stream->async_write(asio::buffer(data), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    const bool wasOpen = impl->open;
    impl->closeNow();
    if (!wasOpen) throw TlsWebSocketError(TlsWebSocketErrorCode::notConnected, "the connection was closed");
    if (isPeerGone(ec)) throw TlsWebSocketError(TlsWebSocketErrorCode::closedByPeer, "the server closed the connection");
    throw TlsWebSocketError(TlsWebSocketErrorCode::ioFailed, "write failed: " + ec.message());
  }
}

asio::awaitable<void> TlsWebSocket::close() {
  auto impl = impl_;
  if (!impl->open) co_return;
  impl->open = false;
  // A failed close changes nothing: the connection is dropped either way.
  error_code ec;
  const websocket::close_reason reason(websocket::close_code::going_away);
  co_await impl->stream->async_close(reason, asio::redirect_error(asio::use_awaitable, ec));
  error_code ignored;
  beast::get_lowest_layer(*impl->stream).close(ignored);
}

}  // namespace orv::kit
