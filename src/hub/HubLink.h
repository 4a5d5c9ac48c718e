#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Asio.h"
#include "kit/Error.h"

namespace orv::hub {

// Where one connection goes and how.
struct HubLinkTarget {
  std::string host;
  std::uint16_t port = 0;
  // The only certificate accepted (the pin alone decides); none means plain TCP.
  std::optional<std::vector<std::uint8_t>> pinnedCertificate;
  std::size_t maxLineBytes = 4 * 1024 * 1024;
  double connectTimeout = 3.0;  // seconds
};

enum class HubLinkErrorKind {
  tls,            // the TLS handshake failed or the certificate is not the pinned one
  connectFailed,  // refused, unresolvable, unreachable host or timed out
  networkDown,    // no network at all (down, or no route): the connection waits for one
  closedByPeer,   // the stream ended
  receive,        // any other failure while reading, a line over the limit included
  write,          // a write failed
  closed,         // the link was closed by this end
};

class HubLinkError : public kit::Error {
 public:
  HubLinkError(HubLinkErrorKind kind, std::string description)
      : kit::Error("hubLinkError", description), kind_(kind), description_(std::move(description)) {}
  HubLinkErrorKind kind() const { return kind_; }
  const std::string& description() const { return description_; }

 private:
  HubLinkErrorKind kind_;
  std::string description_;
};

// One connection to a hub server carrying lines. Used from one strand. Any read failure ends the
// link; close() ends pending reads and writes with `closed`.
class HubLink {
 public:
  virtual ~HubLink() = default;
  virtual asio::awaitable<void> connect() = 0;
  // The next line without its "\n".
  virtual asio::awaitable<std::string> readLine() = 0;
  // Sends the line and "\n"; lines go out in the order their writes began.
  virtual asio::awaitable<void> writeLine(std::string line) = 0;
  virtual void close() = 0;
  // The numeric addresses of both ends once connected.
  virtual std::optional<std::pair<std::string, std::string>> localAndRemoteAddress() const { return std::nullopt; }
};

// Makes the link of one attempt. `onBytes` is told the size of every chunk received, on the link's
// strand, before it is cut into lines.
using HubLinkFactory = std::function<std::shared_ptr<HubLink>(asio::any_io_executor executor, HubLinkTarget target,
                                                              std::function<void(std::size_t)> onBytes)>;

// Links over kit::TlsLineSocket: TLS pinned to the target's certificate, or plain TCP without one;
// keep-alive 10/5/3 s, no delay.
HubLinkFactory socketLinkFactory();

// True for a host that names this machine: "localhost", 127.0.0.0/8 and ::1.
bool isLoopbackHost(std::string_view host);

// Path events of the network under a connection.
class HubPathMonitor {
 public:
  enum class Event { notViable, betterPath };
  virtual ~HubPathMonitor() = default;
  // Watches the route between the two addresses (local, remote) of one connection. `onEvent` may be
  // called from any thread until the returned handle is released.
  virtual std::shared_ptr<void> watch(std::optional<std::pair<std::string, std::string>> addresses,
                                      std::function<void(Event)> onEvent) = 0;
};

// GIO's network monitor: no network → notViable; a change after which the route to the server leaves
// from another local address → betterPath. Its events come on the GLib main context that is current
// where it was made.
std::shared_ptr<HubPathMonitor> makeNetworkPathMonitor();

}  // namespace orv::hub
