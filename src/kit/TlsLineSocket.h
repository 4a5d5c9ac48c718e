#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Error.h"

namespace orv::kit {

// TCP keep-alive probes: after `idle` without traffic, a probe every `interval`, and the connection is
// dropped after `count` unanswered probes.
struct TcpKeepAlive {
  std::chrono::seconds idle{10};
  std::chrono::seconds interval{5};
  int count = 3;
};

struct TlsLineOptions {
  // Plain TCP, no TLS at all: the trust fields below are ignored. Only for peers that cannot speak TLS;
  // the caller decides where that is acceptable.
  bool plainTcp = false;
  // Resolving, the TCP connect and the TLS handshake together.
  std::chrono::milliseconds connectTimeout{10'000};
  // Trusted certificates (PEM) instead of the system's store.
  std::optional<std::string> caPem;
  // The server's whole leaf certificate (DER). Rules in TlsPeerVerifier.h: without caPem the pin alone
  // decides (no chain, no host name check); with caPem, both.
  std::optional<std::vector<std::uint8_t>> pinnedLeafDer;
  // The name sent as SNI and checked against the certificate; defaults to the host given to connect().
  // No SNI is sent for an IP address.
  std::optional<std::string> serverName;
  // The longest line accepted, without its "\n". Nothing larger is ever buffered.
  std::size_t maxLineBytes = 64 * 1024;
  // readLine() fails with readTimeout when no complete line arrives within this time.
  std::optional<std::chrono::milliseconds> idleReadTimeout;
  // TCP keep-alive on the connection; none leaves the system's default (off).
  std::optional<TcpKeepAlive> keepAlive;
  // Told the size of every chunk of bytes that arrives, on the socket's executor, before the chunk is
  // cut into lines (so a caller sees a slow half line arrive, not only whole lines). Must not call
  // back into the socket.
  std::function<void(std::size_t)> onBytesReceived;
};

enum class TlsLineErrorCode {
  connectTimeout,  // connect() did not finish within connectTimeout
  connectFailed,   // the name did not resolve or no address accepted the connection
  networkDown,     // the network is down or has no route to the host (ENETDOWN, ENETUNREACH)
  tlsFailed,       // the handshake failed (including a certificate that does not verify)
  pinMismatch,     // the server's leaf certificate is not the pinned one
  closedByPeer,    // the server closed the connection (a partial last line is dropped)
  lineTooLong,     // a line longer than maxLineBytes arrived; the connection has been closed
  readTimeout,     // idleReadTimeout passed without a complete line
  notConnected,    // the socket is not connected (never, or closed after an error or close())
  ioFailed,        // any other read or write failure
};

std::string_view toString(TlsLineErrorCode code);

class TlsLineError : public Error {
 public:
  TlsLineError(TlsLineErrorCode code, std::string detail);
  TlsLineErrorCode kind() const noexcept { return kind_; }

 private:
  TlsLineErrorCode kind_;
};

// A TLS (or, when asked, plain TCP) client for newline-delimited protocols. Use it from one strand (an actor, or a single-threaded
// io_context): one readLine() and any number of writeLine() may be pending at once; writes are sent
// whole, one after another, in the order they were asked for. Any read failure closes the connection.
class TlsLineSocket {
 public:
  explicit TlsLineSocket(boost::asio::any_io_executor executor);
  ~TlsLineSocket();
  TlsLineSocket(const TlsLineSocket&) = delete;
  TlsLineSocket& operator=(const TlsLineSocket&) = delete;

  boost::asio::awaitable<void> connect(std::string host, std::uint16_t port, TlsLineOptions options);
  // The next line without its "\n" (a "\r" before it is kept).
  boost::asio::awaitable<std::string> readLine();
  // Sends the line followed by "\n". The line must not contain "\n".
  boost::asio::awaitable<void> writeLine(std::string line);
  // Closes at once (no TLS close_notify is awaited); pending operations end with notConnected.
  void close();
  bool isOpen() const;
  // The addresses of the open connection: this end's and the server's (numeric text).
  struct Endpoints {
    std::string localAddress;
    std::string remoteAddress;
  };
  std::optional<Endpoints> endpoints() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace orv::kit
