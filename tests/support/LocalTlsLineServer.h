#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv::test {

class TestCertificate;

// What the server does on each connection, in order. After the last step the server keeps reading
// (and recording) lines until the client closes, unless the script closed the connection itself.
class TlsLineScript {
 public:
  struct Step {
    enum class Kind { send, readLines, echoLines, pause, close, abort };
    Kind kind;
    std::string bytes;
    std::size_t count = 0;
    std::chrono::milliseconds duration{0};
  };

  // One write of line + "\n".
  TlsLineScript& sendLine(std::string line);
  // One write of exactly these bytes.
  TlsLineScript& sendRaw(std::string bytes);
  // line + "\n" in two writes, split after `at` bytes, with a pause between them.
  TlsLineScript& sendSplitLine(std::string line, std::size_t at,
                               std::chrono::milliseconds pause = std::chrono::milliseconds(50));
  // `length` bytes of 'x' and "\n" in one write.
  TlsLineScript& sendLongLine(std::size_t length);
  // Reads `count` lines (recorded).
  TlsLineScript& readLines(std::size_t count = 1);
  // Reads `count` lines (recorded) and sends each back as it arrives.
  TlsLineScript& echoLines(std::size_t count);
  TlsLineScript& pause(std::chrono::milliseconds duration);
  // TLS close_notify, then the TCP connection is closed.
  TlsLineScript& close();
  // The TCP connection is closed with no close_notify.
  TlsLineScript& abort();

  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// A TLS server for newline-delimited protocols on 127.0.0.1, port 0, with its own thread, running the
// script on every connection it accepts. The destructor stops it.
class LocalTlsLineServer {
 public:
  LocalTlsLineServer(const TestCertificate& certificate, TlsLineScript script);
  ~LocalTlsLineServer();
  LocalTlsLineServer(const LocalTlsLineServer&) = delete;
  LocalTlsLineServer& operator=(const LocalTlsLineServer&) = delete;

  std::uint16_t port() const;

  // Lines the server read, from every connection, in arrival order (without "\n").
  std::vector<std::string> receivedLines() const;
  // Waits until at least `count` lines have arrived; false on time-out.
  bool waitForLines(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until `count` connections have ended (script done and connection closed); false on time-out.
  bool waitForConnectionsEnded(std::size_t count, std::chrono::milliseconds timeout) const;

  std::size_t acceptedConnections() const;
  std::size_t failedHandshakes() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::test
