#pragma once

#include <memory>
#include <optional>
#include <string>

#include "history/BCLCTransport.h"
#include "kit/Clock.h"

namespace orv::history {

// Where the public keno results are read: the next-draw document at `nextDrawBase` + "nextdraw/",
// pages at `latestDrawsBase` + count + "/" + offset. Both are HTTPS addresses under "/services2/keno/"
// on two host names of the service; tests point them at a local server with its own CA.
struct BCLCEndpoints {
  std::string nextDrawBase;     // "https://<next-draw host>/services2/keno/"
  std::string latestDrawsBase;  // "https://<latest-draws host>/services2/keno/draw/latest/"
  // Trusted certificates (PEM) instead of the system's store.
  std::optional<std::string> caPem;

  // The service's own addresses.
  static BCLCEndpoints production();
};

// One HTTPS route to the keno results: direct, or through one SOCKS5 or HTTP proxy. Copies share one
// session; any number of requests may be in flight at once, each on its own thread, so a race of
// routes never waits behind another request.
//
// Time-outs for a request time-out t (seconds, default 25): reaching the server (or the proxy) and the
// longest pause without data are t, the whole request max(t, 30 s). Proxy credentials are offered
// only when the user name or the password is not empty; a proxy that refuses or demands credentials
// fails the request with userAuthenticationRequired.
class URLSessionBCLCTransport final : public BCLCTransport {
 public:
  struct Proxy {
    enum class Kind { http, socks5 };
    Kind kind = Kind::http;
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
  };

  static constexpr double kDefaultTimeout = 25;

  URLSessionBCLCTransport(BCLCEndpoints endpoints, std::optional<Proxy> proxy, double timeout = kDefaultTimeout,
                          kit::Clock& clock = kit::SystemClock::instance());

  using BCLCTransport::latestPageJSON;
  using BCLCTransport::nextDrawXML;
  asio::awaitable<std::string> nextDrawXML() override;
  asio::awaitable<std::string> latestPageJSON(int count, int offset) override;
  // The same request as nextDrawXML(); waits for it and discards answer and failure.
  asio::awaitable<void> warmUpConnection() override;

  // The request and whole-request time-outs in seconds.
  double requestTimeout() const;
  double resourceTimeout() const;

 private:
  struct SessionBox;
  asio::awaitable<std::string> get(std::string url);
  std::string cacheBuster() const;

  std::shared_ptr<const SessionBox> box_;
};

}  // namespace orv::history
