#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::test {

class TestCertificate;

// What a route answers.
struct HttpRoute {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Waits this long before answering (time-out and cancellation tests).
  std::chrono::milliseconds delay{0};
  // Answers with a JSON object of the request instead of `body`:
  // {"method": "...", "path": "...", "headers": {"lower-case-name": "value", ...}, "body": "..."}.
  bool echo = false;
  // No Content-Length: the body ends when the connection closes.
  bool omitContentLength = false;
  // Reads the request, then closes the connection without any answer.
  bool closeWithoutAnswer = false;
};

struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// An HTTP/1.1 server on 127.0.0.1, port 0, with its own thread: HTTPS with a test certificate, or
// plain HTTP. Every answer closes its connection. Unknown paths get 404. The destructor stops it.
class LocalHttpsServer {
 public:
  explicit LocalHttpsServer(const TestCertificate& certificate);  // HTTPS
  // HTTPS on another loopback address ("127.0.0.2"), so that servers of one test differ by host.
  LocalHttpsServer(const TestCertificate& certificate, std::string bindAddress);
  LocalHttpsServer();                                             // plain HTTP
  ~LocalHttpsServer();
  LocalHttpsServer(const LocalHttpsServer&) = delete;
  LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

  // Path without the query ("/slow"); replaces an earlier route of that path.
  void route(std::string path, HttpRoute route);
  // Answers the path with what `answer` makes of each request (called on the server's thread);
  // replaces an earlier route of that path.
  void handle(std::string path, std::function<HttpRoute(const ReceivedRequest&)> answer);
  // The address it listens on ("127.0.0.1" unless given).
  const std::string& host() const;
  // Answers a request that no fixed route names (no value: 404). Runs on the server's thread; replaces
  // an earlier handler.
  using Handler = std::function<std::optional<HttpRoute>(const ReceivedRequest&)>;
  void handle(Handler handler);

  std::uint16_t port() const;
  bool isTls() const;
  // "https://<host>:<port><path>" (or http://).
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

  // Requests read completely (whatever their path).
  std::size_t requestCount() const;
  std::size_t requestCount(std::string_view path) const;
  std::vector<ReceivedRequest> requests() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::test
