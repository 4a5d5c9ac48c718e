#include "history/URLSessionBCLCTransport.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "hub/BrowserUserAgentIdentity.h"
#include "kit/Http.h"
#include "kit/Text.h"

namespace orv::history {

namespace {

std::chrono::milliseconds millisecondsOf(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.001) return std::chrono::milliseconds(1);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(seconds, 86400.0 * 365) * 1000.0));
}

BCLCURLError urlErrorOf(const kit::http::HttpError& error) {
  using kit::http::HttpErrorCode;
  switch (error.kind()) {
    case HttpErrorCode::timeout:
      return BCLCURLError(BCLCURLErrorCode::timedOut, error.message());
    case HttpErrorCode::cancelled:
      return BCLCURLError(BCLCURLErrorCode::cancelled, error.message());
    case HttpErrorCode::connectFailed:
    case HttpErrorCode::proxyFailed:
      return BCLCURLError(BCLCURLErrorCode::cannotConnectToHost, error.message());
    case HttpErrorCode::proxyAuthenticationRefused:
      return BCLCURLError(BCLCURLErrorCode::userAuthenticationRequired, error.message());
    case HttpErrorCode::tlsFailed:
    case HttpErrorCode::pinMismatch:
      return BCLCURLError(BCLCURLErrorCode::secureConnectionFailed, error.message());
    case HttpErrorCode::bodyTooLarge:
      return BCLCURLError(BCLCURLErrorCode::cannotParseResponse, error.message());
    case HttpErrorCode::badUrl:
    case HttpErrorCode::badRequest:
      return BCLCURLError(BCLCURLErrorCode::badURL, error.message());
    case HttpErrorCode::transferFailed:
      return BCLCURLError(BCLCURLErrorCode::networkConnectionLost, error.message());
  }
  return BCLCURLError(BCLCURLErrorCode::networkConnectionLost, error.message());
}

}  // namespace

BCLCEndpoints BCLCEndpoints::production() {
  return BCLCEndpoints{"https://www.playnow.com/services2/keno/",
                       "https://www.playnow.com/services2/keno/draw/latest/", std::nullopt};
}

struct URLSessionBCLCTransport::SessionBox {
  BCLCEndpoints endpoints;
  std::optional<Proxy> proxy;
  double timeout = kDefaultTimeout;
  kit::Clock* clock = nullptr;
  kit::http::HttpClient client;
};

URLSessionBCLCTransport::URLSessionBCLCTransport(BCLCEndpoints endpoints, std::optional<Proxy> proxy, double timeout,
                                                 kit::Clock& clock) {
  auto box = std::make_shared<SessionBox>();
  box->endpoints = std::move(endpoints);
  box->proxy = std::move(proxy);
  box->timeout = timeout;
  box->clock = &clock;
  box_ = std::move(box);
}

double URLSessionBCLCTransport::requestTimeout() const { return box_->timeout; }

double URLSessionBCLCTransport::resourceTimeout() const { return std::max(box_->timeout, 30.0); }

std::string URLSessionBCLCTransport::cacheBuster() const {
  const double ms = std::floor(box_->clock->now().secondsSince1970 * 1000.0);
  return "?_=" + std::to_string(static_cast<std::int64_t>(ms));
}

asio::awaitable<std::string> URLSessionBCLCTransport::get(std::string url) {
  const auto box = box_;  // the session lives as long as a request uses it
  kit::http::HttpRequest request;
  request.url = std::move(url);
  request.headers.add("User-Agent", hub::BrowserUserAgentIdentity::fullUserAgent());
  request.headers.add("Cache-Control", "no-cache");
  if (request.url.find("draw/latest/") != std::string::npos) request.headers.add("Accept", "application/json");
  request.connectTimeout = millisecondsOf(requestTimeout());
  request.stallTimeout = millisecondsOf(requestTimeout());
  request.timeout = millisecondsOf(resourceTimeout());
  request.caPem = box->endpoints.caPem;
  if (box->proxy) {
    const Proxy& proxy = *box->proxy;
    if (proxy.port < 1 || proxy.port > 65535) throw BCLCURLError(BCLCURLErrorCode::badURL, "proxy port out of range");
    kit::http::HttpProxy httpProxy;
    httpProxy.kind =
        proxy.kind == Proxy::Kind::socks5 ? kit::http::HttpProxy::Kind::socks5 : kit::http::HttpProxy::Kind::httpConnect;
    httpProxy.host = proxy.host;
    httpProxy.port = static_cast<std::uint16_t>(proxy.port);
    if (!proxy.user.empty() || !proxy.password.empty()) {
      httpProxy.username = proxy.user;
      httpProxy.password = proxy.password;
    }
    request.proxy = std::move(httpProxy);
  }

  std::exception_ptr failure;
  kit::http::HttpResponse response;
  try {
    response = co_await box->client.performAsync(std::move(request));
  } catch (const kit::http::HttpError& error) {
    if (error.kind() == kit::http::HttpErrorCode::cancelled) {
      failure = std::current_exception();
    } else {
      throw urlErrorOf(error);
    }
  }
  if (failure) {
    // The transfer is only ever cancelled through the caller's own cancellation.
    if (isCancelled(co_await asio::this_coro::cancellation_state)) throwCancellation();
    throw BCLCURLError(BCLCURLErrorCode::cancelled);
  }
  if (response.status < 200 || response.status > 299) throw BCLCURLError::badServerResponse(response.status);
  co_return std::move(response.body);
}

asio::awaitable<std::string> URLSessionBCLCTransport::nextDrawXML() {
  std::string body = co_await get(box_->endpoints.nextDrawBase + "nextdraw/" + cacheBuster());
  if (!kit::text::isValidUtf8(body)) throw Orvane2BCLCParsingFailure::badNextDraw();
  co_return body;
}

asio::awaitable<std::string> URLSessionBCLCTransport::latestPageJSON(int count, int offset) {
  co_return co_await get(box_->endpoints.latestDrawsBase + std::to_string(count) + "/" + std::to_string(offset) +
                         cacheBuster());
}

asio::awaitable<void> URLSessionBCLCTransport::warmUpConnection() {
  try {
    co_await get(box_->endpoints.nextDrawBase + "nextdraw/" + cacheBuster());
  } catch (...) {
    // A warm-up never fails; the next real request reports what is wrong.
  }
}

}  // namespace orv::history
