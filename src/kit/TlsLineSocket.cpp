// The one file of kit that includes Asio SSL for the line protocol (slow to compile: keep it small).
#include "kit/TlsLineSocket.h"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "kit/TlsPeerVerifier.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace orv::kit {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

std::string_view toString(TlsLineErrorCode code) {
  switch (code) {
    case TlsLineErrorCode::connectTimeout:
      return "connectTimeout";
    case TlsLineErrorCode::connectFailed:
      return "connectFailed";
    case TlsLineErrorCode::networkDown:
      return "networkDown";
    case TlsLineErrorCode::tlsFailed:
      return "tlsFailed";
    case TlsLineErrorCode::pinMismatch:
      return "pinMismatch";
    case TlsLineErrorCode::closedByPeer:
      return "closedByPeer";
    case TlsLineErrorCode::lineTooLong:
      return "lineTooLong";
    case TlsLineErrorCode::readTimeout:
      return "readTimeout";
    case TlsLineErrorCode::notConnected:
      return "notConnected";
    case TlsLineErrorCode::ioFailed:
      return "ioFailed";
  }
  return "ioFailed";
}

TlsLineError::TlsLineError(TlsLineErrorCode code, std::string detail)
    : Error(std::string(toString(code)), std::move(detail)), kind_(code) {}

namespace {

// A time limit on an operation: when the timer fires while the limit is still armed, `onExpiry` runs
// (it cancels the operation). Shared so that a late timer handler never touches a finished frame.
struct Deadline {
  bool armed = true;
  bool fired = false;
};

bool isPeerClose(const error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
         ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::connection_aborted;
}

bool isNetworkDown(const error_code& ec) {
  return ec == asio::error::network_down || ec == asio::error::network_unreachable;
}

void applyKeepAlive(tcp::socket& socket, const TcpKeepAlive& keepAlive) {
  error_code ignored;
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
  int fd = socket.native_handle();
  int idle = static_cast<int>(keepAlive.idle.count());
  int interval = static_cast<int>(keepAlive.interval.count());
  int count = keepAlive.count;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace

struct TlsLineSocket::Impl {
  explicit Impl(asio::any_io_executor ex) : executor(ex), writeTurn(ex) {
    writeTurn.expires_at(asio::steady_timer::time_point::max());
  }

  void closeNow() {
    open = false;
    if (stream) {
      error_code ignored;
      stream->lowest_layer().cancel(ignored);
      stream->lowest_layer().close(ignored);
    }
    writeTurn.cancel();
  }

  asio::any_io_executor executor;
  std::unique_ptr<asio::ssl::context> context;
  std::unique_ptr<tls::PeerVerifier> verifier;
  std::unique_ptr<asio::ssl::stream<tcp::socket>> stream;
  bool open = false;
  bool plain = false;
  std::function<void(std::size_t)> onBytesReceived;

  std::string readBuffer;   // never longer than maxLineBytes + 1
  std::size_t scanned = 0;  // bytes of readBuffer already searched for "\n"
  bool reading = false;
  std::size_t maxLineBytes = 64 * 1024;
  std::optional<std::chrono::milliseconds> idleReadTimeout;

  // Writes go one at a time, in ticket order; writeTurn never expires and is cancelled to wake waiters.
  std::uint64_t nextTicket = 0;
  std::uint64_t serving = 0;
  asio::steady_timer writeTurn;
};

TlsLineSocket::TlsLineSocket(asio::any_io_executor executor)
    : impl_(std::make_shared<Impl>(std::move(executor))) {}

TlsLineSocket::~TlsLineSocket() { impl_->closeNow(); }

void TlsLineSocket::close() { impl_->closeNow(); }

bool TlsLineSocket::isOpen() const { return impl_->open; }

std::optional<TlsLineSocket::Endpoints> TlsLineSocket::endpoints() const {
  if (!impl_->open || !impl_->stream) return std::nullopt;
  error_code localError;
  error_code remoteError;
  auto local = impl_->stream->lowest_layer().local_endpoint(localError);
  auto remote = impl_->stream->lowest_layer().remote_endpoint(remoteError);
  if (localError || remoteError) return std::nullopt;
  return Endpoints{local.address().to_string(), remote.address().to_string()};
}

asio::awaitable<void> TlsLineSocket::connect(std::string host, std::uint16_t port, TlsLineOptions options) {
  // Every connection gets fresh state; operations still pending on an earlier one keep theirs.
  impl_->closeNow();
  auto impl = std::make_shared<Impl>(impl_->executor);
  impl_ = impl;
  impl->maxLineBytes = std::max<std::size_t>(1, options.maxLineBytes);
  impl->idleReadTimeout = options.idleReadTimeout;
  impl->plain = options.plainTcp;
  impl->onBytesReceived = options.onBytesReceived;

  // The TLS context: trust, pin, protocol floor. A plain connection still builds its stream over an
  // unused context, so that both kinds share one socket type.
  bool customCa = options.caPem.has_value() && !impl->plain;
  impl->context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* native = impl->context->native_handle();
  if (impl->plain) options.pinnedLeafDer.reset();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  if (customCa) {
    if (!tls::addTrustedPem(native, *options.caPem)) {
      throw TlsLineError(TlsLineErrorCode::tlsFailed, "the CA text holds no usable certificate");
    }
  } else if (!options.pinnedLeafDer) {
    SSL_CTX_set_default_verify_paths(native);
  }
  impl->verifier = std::make_unique<tls::PeerVerifier>(options.pinnedLeafDer, customCa);
  if (!impl->plain) impl->verifier->installOn(native);

  impl->stream = std::make_unique<asio::ssl::stream<tcp::socket>>(impl->executor, *impl->context);
  std::string serverName = options.serverName.value_or(host);
  SSL* ssl = impl->stream->native_handle();
  if (!impl->plain && !tls::isIpAddress(serverName)) SSL_set_tlsext_host_name(ssl, serverName.c_str());
  if (!impl->plain && impl->verifier->verifiesChain() && !tls::setExpectedHost(ssl, serverName)) {
    throw TlsLineError(TlsLineErrorCode::tlsFailed, "invalid server name");
  }

  // One deadline for resolving, connecting and the handshake.
  auto resolver = std::make_shared<tcp::resolver>(impl->executor);
  auto deadline = std::make_shared<Deadline>();
  asio::steady_timer timer(impl->executor);
  timer.expires_after(options.connectTimeout);
  timer.async_wait([deadline, resolver, impl](const error_code& ec) {
    if (ec || !deadline->armed) return;
    deadline->fired = true;
    resolver->cancel();
    error_code ignored;
    impl->stream->lowest_layer().close(ignored);
  });
  auto disarm = [&] {
    deadline->armed = false;
    timer.cancel();
  };

  error_code ec;
  auto endpoints = co_await resolver->async_resolve(host, std::to_string(port),
                                                    asio::redirect_error(asio::use_awaitable, ec));
  if (!ec)
    co_await asio::async_connect(impl->stream->lowest_layer(), endpoints,
                                 asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    disarm();
    bool timedOut = deadline->fired;
    impl->closeNow();
    if (timedOut)
      throw TlsLineError(TlsLineErrorCode::connectTimeout, "connecting to " + host + " timed out");
    if (isNetworkDown(ec))
      throw TlsLineError(TlsLineErrorCode::networkDown, "no network to " + host + ": " + ec.message());
    throw TlsLineError(TlsLineErrorCode::connectFailed, "cannot connect to " + host + ": " + ec.message());
  }
  error_code ignored;
  impl->stream->lowest_layer().set_option(tcp::no_delay(true), ignored);
  if (options.keepAlive) applyKeepAlive(impl->stream->next_layer(), *options.keepAlive);
  if (impl->plain) {
    disarm();
    if (deadline->fired) {
      impl->closeNow();
      throw TlsLineError(TlsLineErrorCode::connectTimeout, "connecting to " + host + " timed out");
    }
    impl->open = true;
    co_return;
  }
  co_await impl->stream->async_handshake(asio::ssl::stream_base::client,
                                         asio::redirect_error(asio::use_awaitable, ec));
  disarm();
  if (ec) {
    bool timedOut = deadline->fired;
    impl->closeNow();
    if (impl->verifier->pinMismatched()) {
      throw TlsLineError(TlsLineErrorCode::pinMismatch, "the server's certificate is not the pinned one");
    }
    if (timedOut)
      throw TlsLineError(TlsLineErrorCode::connectTimeout, "the TLS handshake with " + host + " timed out");
    throw TlsLineError(TlsLineErrorCode::tlsFailed,
                       "TLS handshake with " + host + " failed: " + ec.message());
  }
  if (deadline->fired) {
    impl->closeNow();
    throw TlsLineError(TlsLineErrorCode::connectTimeout, "connecting to " + host + " timed out");
  }
  impl->open = true;
}

asio::awaitable<std::string> TlsLineSocket::readLine() {
  auto impl = impl_;
  if (!impl->open) throw TlsLineError(TlsLineErrorCode::notConnected, "not connected");
  if (impl->reading) throw TlsLineError(TlsLineErrorCode::ioFailed, "another readLine() is pending");
  impl->reading = true;
  struct ReadingFlag {
    Impl* impl;
    ~ReadingFlag() { impl->reading = false; }
  } readingFlag{impl.get()};

  const std::size_t limit = impl->maxLineBytes;
  auto fail = [&](TlsLineErrorCode code, std::string detail) {
    impl->closeNow();
    impl->readBuffer.clear();
    impl->scanned = 0;
    return TlsLineError(code, std::move(detail));
  };

  std::shared_ptr<Deadline> deadline;
  std::optional<asio::steady_timer> timer;
  if (impl->idleReadTimeout) {
    deadline = std::make_shared<Deadline>();
    timer.emplace(impl->executor);
    timer->expires_after(*impl->idleReadTimeout);
    timer->async_wait([deadline, impl](const error_code& ec) {
      if (ec || !deadline->armed) return;
      deadline->fired = true;
      error_code ignored;
      impl->stream->lowest_layer().cancel(ignored);
    });
  }
  struct Disarm {
    std::shared_ptr<Deadline>& deadline;
    std::optional<asio::steady_timer>& timer;
    ~Disarm() {
      if (deadline) deadline->armed = false;
      if (timer) timer->cancel();
    }
  } disarm{deadline, timer};

  for (;;) {
    std::string& buffer = impl->readBuffer;
    std::size_t newline = buffer.find('\n', impl->scanned);
    if (newline != std::string::npos) {
      if (newline > limit)
        throw fail(TlsLineErrorCode::lineTooLong, "a line exceeds " + std::to_string(limit) + " bytes");
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      impl->scanned = 0;
      co_return line;
    }
    impl->scanned = buffer.size();
    if (buffer.size() > limit)
      throw fail(TlsLineErrorCode::lineTooLong, "a line exceeds " + std::to_string(limit) + " bytes");

    // The time-out may have fired just as the previous read completed: its cancel found nothing.
    if (deadline && deadline->fired)
      throw fail(TlsLineErrorCode::readTimeout, "no complete line within the idle time-out");

    // Read no more than the longest allowed line (with its "\n") can need.
    std::size_t old = buffer.size();
    std::size_t chunk = std::min<std::size_t>(limit + 1 - old, 16 * 1024);
    buffer.resize(old + chunk);
    auto target = asio::buffer(buffer.data() + old, chunk);
    auto [ec, count] = impl->plain
                           ? co_await impl->stream->next_layer().async_read_some(target, asio::as_tuple(asio::use_awaitable))
                           : co_await impl->stream->async_read_some(target, asio::as_tuple(asio::use_awaitable));
    buffer.resize(old + count);
    if (count > 0 && impl->onBytesReceived) impl->onBytesReceived(count);
    if (!ec) continue;
    if (deadline && deadline->fired) {
      throw fail(TlsLineErrorCode::readTimeout, "no complete line within the idle time-out");
    }
    if (!impl->open) throw fail(TlsLineErrorCode::notConnected, "the connection was closed");
    if (isPeerClose(ec)) throw fail(TlsLineErrorCode::closedByPeer, "the server closed the connection");
    throw fail(TlsLineErrorCode::ioFailed, "read failed: " + ec.message());
  }
}

asio::awaitable<void> TlsLineSocket::writeLine(std::string line) {
  auto impl = impl_;
  if (line.find('\n') != std::string::npos)
    throw TlsLineError(TlsLineErrorCode::ioFailed, "a line must not contain \"\\n\"");
  if (!impl->open) throw TlsLineError(TlsLineErrorCode::notConnected, "not connected");
  line.push_back('\n');

  std::uint64_t ticket = impl->nextTicket++;
  while (impl->open && impl->serving != ticket) {
    error_code ignored;
    co_await impl->writeTurn.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  struct NextTurn {
    Impl* impl;
    ~NextTurn() {
      ++impl->serving;
      impl->writeTurn.cancel();
    }
  } nextTurn{impl.get()};
  if (!impl->open) throw TlsLineError(TlsLineErrorCode::notConnected, "the connection was closed");

  auto [ec, count] =
      impl->plain ? co_await asio::async_write(impl->stream->next_layer(), asio::buffer(line),
                                               asio::as_tuple(asio::use_awaitable))
                  : co_await asio::async_write(*impl->stream, asio::buffer(line), asio::as_tuple(asio::use_awaitable));
  (void)count;
  if (!ec) co_return;
  bool wasOpen = impl->open;
  impl->closeNow();
  if (!wasOpen) throw TlsLineError(TlsLineErrorCode::notConnected, "the connection was closed");
  if (isPeerClose(ec)) throw TlsLineError(TlsLineErrorCode::closedByPeer, "the server closed the connection");
  throw TlsLineError(TlsLineErrorCode::ioFailed, "write failed: " + ec.message());
}

}  // namespace orv::kit
