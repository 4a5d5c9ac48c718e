#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Error.h"

namespace orv::kit {

struct TlsWebSocketOptions {
  // Resolving, the TCP connect, the TLS handshake and the WebSocket upgrade together.
  std::chrono::milliseconds connectTimeout{8'000};
  // The certificates (DER) the server's leaf must be one of, byte for byte. They are the only trust
  // anchors (a partial chain ending at the leaf is enough, the system's store is never read), and the
  // leaf must still name the host and be within its dates. Empty: every server is refused.
  std::vector<std::vector<std::uint8_t>> pinnedLeaves;
  // The largest message accepted; a larger one fails the read with messageTooLarge.
  std::size_t maxMessageBytes = 1024 * 1024;
};

enum class TlsWebSocketErrorCode {
  connectTimeout,   // connect() did not finish within connectTimeout
  connectFailed,    // the name did not resolve or no address accepted the connection
  tlsFailed,        // the handshake failed: a leaf that is not pinned, expired or names another host
  upgradeFailed,    // the server did not accept the WebSocket upgrade
  closedByPeer,     // the server closed the connection or the WebSocket
  messageTooLarge,  // a message above maxMessageBytes arrived
  notConnected,     // not connected, or closed meanwhile
  ioFailed,         // any other read or write failure
};

std::string_view toString(TlsWebSocketErrorCode code);

class TlsWebSocketError : public Error {
 public:
  TlsWebSocketError(TlsWebSocketErrorCode code, std::string detail);
  TlsWebSocketErrorCode kind() const noexcept { return kind_; }

 private:
  TlsWebSocketErrorCode kind_;
};

// A WebSocket client over TLS with pinned server certificates. Use it from one strand: one read() and
// one write at a time. Messages go out as binary frames; text and binary frames are read alike.
class TlsWebSocket {
 public:
  struct Message {
    std::string data;
    bool binary = false;
  };

  explicit TlsWebSocket(boost::asio::any_io_executor executor);
  ~TlsWebSocket();
  TlsWebSocket(const TlsWebSocket&) = delete;
  TlsWebSocket& operator=(const TlsWebSocket&) = delete;

  // `target` is the request path ("/" when empty).
  boost::asio::awaitable<void> connect(std::string host, std::uint16_t port, std::string target,
                                       TlsWebSocketOptions options);
  boost::asio::awaitable<Message> read();
  boost::asio::awaitable<void> writeBinary(std::string data);
  // Sends a close frame with code 1001 (going away), waits for the server's answer and drops the
  // connection; never fails. A caller that cannot wait bounds it with a deadline and abort().
  boost::asio::awaitable<void> close();
  // Drops the connection at once; pending operations end with notConnected. Any thread-free caller on
  // the socket's strand.
  void abort();
  bool isOpen() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace orv::kit
