#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/TestCertificate.h"
#include "support/Patience.h"

namespace orv::test {

// A draw feed server for tests: TLS WebSocket on 127.0.0.1, port 0, presenting the given certificate,
// on a thread of its own. It records every frame a client sends and the close code it gets, and sends
// what the test asks to the newest connection.
class FakeDrawFeedServer {
 public:
  explicit FakeDrawFeedServer(const TestCertificate& certificate);
  ~FakeDrawFeedServer();
  FakeDrawFeedServer(const FakeDrawFeedServer&) = delete;
  FakeDrawFeedServer& operator=(const FakeDrawFeedServer&) = delete;

  std::uint16_t port() const;

  // Sends to the newest connection (once it is upgraded) as a text or a binary frame.
  void sendText(std::string message);
  void sendBinary(std::string message);
  // Drops the newest connection without a close frame.
  void dropConnection();

  // The client's frames so far, over all connections.
  std::vector<std::string> frames() const;
  // Waits (real time, bounded) until at least `count` frames arrived; true when they did.
  bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout = kPatience) const;
  // Upgraded connections so far.
  int connections() const;
  // Waits (real time, bounded) until at least `count` connections were upgraded; true when they were.
  bool waitForConnections(int count, std::chrono::milliseconds timeout = kPatience) const;
  // The close code of the last close frame a client sent, once one arrived.
  std::optional<int> lastCloseCode() const;
  bool waitForClose(std::chrono::milliseconds timeout = kPatience) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace orv::test
