#pragma once

// The two connectivity probes of a proxy node: a plain TCP connect to the proxy server itself, and one
// request for the latest keno draws through a proxy reserved for draw-history collection.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "history/URLSessionBCLCTransport.h"
#include "kit/Asio.h"
#include "kit/Clock.h"

namespace orv::executor {

// What a probe found, before it is shown or stored.
struct V3ProxyProbeResult {
  enum class Kind { connected, failed, timedOut };
  Kind kind = Kind::failed;
  std::int64_t milliseconds = 0;  // connected only

  friend bool operator==(const V3ProxyProbeResult&, const V3ProxyProbeResult&) = default;
};

// How a connector lets its attempt be abandoned (close the socket, cancel the resolver); the connector
// sets it, the probe calls it at most once, on the probe's strand. A connector that does not set it
// is simply left to finish on its own.
using V3ProxyTCPAbandon = std::function<void()>;

// Opens a TCP connection to host:port and returns once it is established; throws when it cannot be.
using V3ProxyTCPConnector = std::function<asio::awaitable<void>(std::string host, std::uint16_t port,
                                                                std::shared_ptr<V3ProxyTCPAbandon> abandon)>;

// The real connector: asio's resolver, then async_connect, no proxy, no TLS; the socket is closed
// when the attempt ends.
V3ProxyTCPConnector systemProxyTCPConnector();

inline constexpr std::chrono::seconds kProxyTCPProbeLimit{3};
inline constexpr double kProxyHistoryProbeTimeoutSeconds = 8.0;

// A TCP connect within kProxyTCPProbeLimit on the clock, name resolution included. The first of
// connected, error or limit decides; the others are dropped, and an attempt still busy at the limit
// is abandoned, never awaited. Connected carries the milliseconds from just before the attempt,
// truncated, at least 0. Every connect error (refused, unreachable, unresolvable) is failed at once.
asio::awaitable<V3ProxyProbeResult> probeProxyTCPConnect(std::string host, std::uint16_t port, kit::Clock& clock,
                                                         V3ProxyTCPConnector connector);

// The health probe of the keno results through the proxy with an 8 s request time-out: healthy is
// connected with its elapsed milliseconds, a time-out timedOut, everything else failed.
asio::awaitable<V3ProxyProbeResult> probeProxyHistoryRoute(history::BCLCEndpoints endpoints,
                                                           history::URLSessionBCLCTransport::Proxy proxy,
                                                           kit::Clock& clock);

}  // namespace orv::executor
