#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

class TestCertificate;

// A relay hub for tests on 127.0.0.1, port 0, with its own thread: TLS with a certificate made at
// test time, or plain TCP. It records every line it reads (without "\n"), answers "hello" with
// "welcome", "register" with "registered" and "ping" with "pong" (each can be withheld or given other
// data), and the test pushes any bytes to the newest connection: application messages with ids in
// order, with gaps, repeats or none, rosters, errors, redirects, and badly framed bytes. It can stop
// reading, and reset a connection.
class LocalTestHub {
 public:
  struct Options {
    bool plain = false;
    bool answerWelcome = true;
    std::string welcomeData = "{}";  // JSON object text
    bool answerRegistered = true;
    std::string registeredData = R"({"ok":true})";
    bool answerPong = true;
    std::string pongData = "{}";
  };

  // TLS with `certificate` (which must outlive the hub).
  LocalTestHub(const TestCertificate& certificate, Options options);
  // Plain TCP.
  explicit LocalTestHub(Options options);
  ~LocalTestHub();
  LocalTestHub(const LocalTestHub&) = delete;
  LocalTestHub& operator=(const LocalTestHub&) = delete;

  std::uint16_t port() const;

  // Changes what the hub answers from now on.
  void setAnswerWelcome(bool answer, std::string data = "{}");
  void setAnswerPong(bool answer, std::string data = "{}");
  // Stops (or resumes) reading from every connection.
  void setReading(bool reading);

  // Bytes exactly as given, in one write to the newest connection.
  void sendRaw(std::string bytes);
  void sendLine(const std::string& line) { sendRaw(line + "\n"); }
  // line + "\n" in two writes split after `at` bytes, with a short pause between them.
  void sendSplit(const std::string& line, std::size_t at);
  // One application envelope, as the hub relays it: members left out when not given, `data` a JSON
  // object text. Pushed as one line to the newest connection.
  struct Envelope {
    std::string type;
    std::optional<std::string> group;
    std::optional<std::string> role;
    std::optional<std::string> node;
    std::optional<std::int64_t> id;
    std::optional<std::string> period;
    std::string data = "{}";
  };
  void sendEnvelope(const Envelope& envelope);
  // A "roster" push listing these (role, node) peers online.
  void sendRoster(const std::vector<std::pair<std::string, std::string>>& online);
  // The "since" of the newest "hello" read so far; none before one was read.
  std::optional<std::int64_t> helloSince() const;

  // Closes the newest connection with a TCP reset.
  void reset();

  // Lines read from every connection, in order.
  std::vector<std::string> lines() const;
  // Lines of a message type (read from the JSON; lines that are not JSON never match).
  std::vector<std::string> linesOfType(const std::string& type) const;
  std::size_t connections() const;
  // Waits (real time, short) until `predicate` holds over the recorded lines; false on time-out.
  bool waitFor(const std::function<bool(const std::vector<std::string>&, std::size_t connections)>& predicate,
               std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::test
