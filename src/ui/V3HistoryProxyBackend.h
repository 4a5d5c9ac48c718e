#pragma once

// The draw-collection proxy nodes as the history proxy pages see them: one node as shown, the result of
// a test through it, the errors of the store and the store's interface. Nothing in this program
// implements the store yet; the pages are built against it and say so when it is absent. No GTK.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/Asio.h"
#include "kit/Error.h"
#include "kit/Uuid.h"

namespace orv::ui {

// One collection proxy node. The password never leaves the store: `hasCredential` says whether one is
// kept.
struct V3HistoryProxyNodeSnapshot {
  kit::Uuid id;
  std::string name;
  std::string kind;  // "HTTP" (CONNECT) or "SOCKS5"
  std::string host;
  std::string port;  // as text; 1-65535 for a node that passed the form
  std::string username;
  bool hasCredential = false;

  friend bool operator==(const V3HistoryProxyNodeSnapshot&, const V3HistoryProxyNodeSnapshot&) = default;
};

// The result of one test through a node: the time it took, or the reason it failed (in Chinese).
class V3HistoryProxyTestOutcome {
 public:
  struct Connected {
    std::int64_t milliseconds = 0;
    friend bool operator==(const Connected&, const Connected&) = default;
  };
  struct Failed {
    std::string reason;
    friend bool operator==(const Failed&, const Failed&) = default;
  };

  static V3HistoryProxyTestOutcome connected(std::int64_t milliseconds) { return {Connected{milliseconds}}; }
  static V3HistoryProxyTestOutcome failed(std::string reason) { return {Failed{std::move(reason)}}; }

  const std::variant<Connected, Failed>& value() const { return value_; }
  friend bool operator==(const V3HistoryProxyTestOutcome&, const V3HistoryProxyTestOutcome&) = default;

 private:
  V3HistoryProxyTestOutcome(std::variant<Connected, Failed> value) : value_(std::move(value)) {}
  std::variant<Connected, Failed> value_;
};

// The store's errors; the value of each case is its position.
enum class V3HistoryProxyBackendError : int {
  invalidInput = 0,
  duplicateName = 1,
  notFound = 2,
  persistenceFailed = 3,
};

// The message the pages show for the error.
std::string_view userFacingReason(V3HistoryProxyBackendError error) noexcept;

// What the store throws.
class V3HistoryProxyBackendException : public kit::Error {
 public:
  explicit V3HistoryProxyBackendException(V3HistoryProxyBackendError error);
  V3HistoryProxyBackendError error() const noexcept { return error_; }

 private:
  V3HistoryProxyBackendError error_;
};

// The store behind the history proxy pages. Called only from main-thread tasks; calls may overlap.
// createNode and updateNode receive the texts as typed (the store trims and checks them).
class V3HistoryProxyBackend {
 public:
  virtual ~V3HistoryProxyBackend() = default;
  // In the order of the cards. Never fails.
  virtual asio::awaitable<std::vector<V3HistoryProxyNodeSnapshot>> listNodes() = 0;
  virtual asio::awaitable<void> createNode(std::string name, std::string kind, std::string host, std::string port,
                                           std::string username, std::string password) = 0;
  // `password` absent: keep the stored one; present (also empty): replace it.
  virtual asio::awaitable<void> updateNode(kit::Uuid id, std::string name, std::string kind, std::string host,
                                           std::string port, std::string username,
                                           std::optional<std::string> password) = 0;
  virtual asio::awaitable<void> deleteNode(kit::Uuid id) = 0;
  // A failed test is the outcome `failed`. Never throws.
  virtual asio::awaitable<V3HistoryProxyTestOutcome> testNode(kit::Uuid id) = 0;
};

}  // namespace orv::ui

template <>
struct std::hash<orv::ui::V3HistoryProxyBackendError> {
  std::size_t operator()(orv::ui::V3HistoryProxyBackendError error) const noexcept {
    return static_cast<std::size_t>(error);
  }
};
