#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/Asio.h"
#include "kit/Error.h"

// HTTP(S) requests over libcurl. No curl header here: everything curl lives in Http.cpp.
namespace orv::kit::http {

enum class HttpMethod { get, head, post, put, patch, del };

// "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE".
std::string_view toString(HttpMethod method);

// Header fields in the order given; names compare without regard to ASCII case.
class HttpHeaders {
 public:
  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<std::pair<std::string, std::string>> fields);

  void add(std::string name, std::string value);
  // Replaces every field of that name with one.
  void set(std::string name, std::string value);
  // The first value of that name.
  std::optional<std::string> get(std::string_view name) const;
  std::vector<std::string> getAll(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  std::size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

struct HttpProxy {
  enum class Kind {
    httpConnect,  // an HTTP proxy asked with CONNECT, for https and http URLs alike
    socks5,       // SOCKS5 with host names resolved by the proxy (socks5h)
  };
  Kind kind = Kind::httpConnect;
  std::string host;
  std::uint16_t port = 0;
  // Given to curl as the proxy's user name and password (never in a URL, never logged): Basic
  // authentication for an HTTP proxy, RFC 1929 for SOCKS5.
  std::optional<std::string> username;
  std::optional<std::string> password;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;  // http:// or https:// only
  HttpHeaders headers;
  std::string body;  // sent for post, put, patch and del, and for any method when not empty

  // Whole transfer, from the start to the last byte of the answer.
  std::chrono::milliseconds timeout{30'000};
  // Reaching the server or the proxy, including the proxy's handshake and TLS.
  std::chrono::milliseconds connectTimeout{10'000};
  // When set: the request fails with timeout once no byte has come or gone for this long (a stalled
  // answer), even while the whole-transfer time-out has not passed.
  std::optional<std::chrono::milliseconds> stallTimeout;

  std::optional<HttpProxy> proxy;

  // Trusted certificates instead of the system's store: PEM text or a PEM file. With either, only
  // these are trusted.
  std::optional<std::string> caPem;
  std::optional<std::string> caFile;
  // The server's whole leaf certificate (DER). See TlsPeerVerifier.h for the rules: without a CA the
  // pin alone decides (no chain, no host name check); with a CA, both the normal checks and the pin.
  std::optional<std::vector<std::uint8_t>> pinnedLeafDer;

  // A larger answer is refused with bodyTooLarge; nothing bigger is ever buffered.
  std::size_t maxResponseBodyBytes = 8 * 1024 * 1024;
  // The answer's header block together (a fixed, generous limit against endless headers).
  std::size_t maxResponseHeaderBytes = 256 * 1024;
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final answer (no proxy CONNECT or 1xx headers)
  std::string body;
};

enum class HttpErrorCode {
  timeout,         // the request's time-out (or its connect time-out) passed
  cancelled,       // the cancellation token was triggered
  connectFailed,   // the server could not be reached (no proxy in the way)
  proxyFailed,     // the proxy could not be reached, refused the request, or could not reach the server
  proxyAuthenticationRefused,  // the proxy demanded or refused credentials: an HTTP proxy's CONNECT
                               // answered 407 (or 401), or a SOCKS5 proxy rejected the user or offered
                               // no method we could use
  tlsFailed,       // handshake or certificate verification failed
  pinMismatch,     // the server's leaf certificate is not the pinned one
  bodyTooLarge,    // the answer exceeded maxResponseBodyBytes or maxResponseHeaderBytes
  badUrl,          // malformed URL or a scheme other than http/https
  badRequest,      // a header field that cannot be sent (CR, LF, NUL; a bad name), or a pin that is not DER
  transferFailed,  // any other failure of the transfer (reset connection, malformed answer, ...)
};

// The stored word of a code: "timeout", "cancelled", "connectFailed", ...
std::string_view toString(HttpErrorCode code);

class HttpError : public Error {
 public:
  HttpError(HttpErrorCode code, std::string detail);
  HttpErrorCode kind() const noexcept { return kind_; }

 private:
  HttpErrorCode kind_;
};

// A token that stops requests: copies share one state, and cancel() may be called from any thread.
// A running perform() ends promptly (its wait is woken) with HttpErrorCode::cancelled; a perform()
// started after cancel() fails at once. A token is not reset; make a new one.
class HttpCancellation {
 public:
  HttpCancellation();
  void cancel() const;
  bool isCancelled() const;

  struct State;  // defined in Http.cpp

 private:
  friend class HttpClient;
  std::shared_ptr<State> state_;
};

// Initialises libcurl once per process. perform() may be called from many threads at once: each
// call has its own curl handles (no connection or TLS session is shared between requests, so a pinned
// request never resumes a session that skipped the pin check).
class HttpClient {
 public:
  HttpClient();

  // Blocks until the answer is complete; throws HttpError. Any status is an answer (a 404 or a 500 is
  // returned, not thrown); only the proxy's own refusals are errors.
  HttpResponse perform(const HttpRequest& request) const;
  HttpResponse perform(const HttpRequest& request, const HttpCancellation& cancellation) const;

  // The same as an awaitable. The transfer runs on a thread of its own, never on a shared pool, so
  // any number of requests run at once and none waits behind another. Cancelling the awaiting
  // coroutine (its cancellation slot) cancels the transfer, which then ends with
  // HttpErrorCode::cancelled; the coroutine resumes on its own executor.
  asio::awaitable<HttpResponse> performAsync(HttpRequest request) const;
};

}  // namespace orv::kit::http
