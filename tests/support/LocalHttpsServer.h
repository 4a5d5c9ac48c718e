#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
  LocalHttpsServer();                                             // plain HTTP
  ~LocalHttpsServer();
  LocalHttpsServer(const LocalHttpsServer&) = delete;
  LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

  // Path without the query ("/slow"); replaces an earlier route of that path.
  void route(std::string path, HttpRoute route);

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
