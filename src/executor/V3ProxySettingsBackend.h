#pragma once

// A proxy node as the settings pages show it, and the port through which they list, change and test
// the signed-in user's proxy nodes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/Asio.h"
#include "kit/Error.h"
#include "kit/Uuid.h"

namespace orv::executor {

struct V3ProxyNodeSnapshot {
  kit::Uuid id;
  std::string name;
  std::string kind;  // "HTTP" or "SOCKS5"
  std::string host;
  std::string port;  // decimal text
  std::string username;
  bool hasCredential = false;
  bool credentialMissing = false;  // recorded, but its secret can no longer be read
  bool isHistoryDedicated = false;
  std::optional<std::string> checkedText;  // "<n>ms", "连接失败" or "检测超时"; absent when untested

  // Every field given, `credentialMissing` last.
  static V3ProxyNodeSnapshot make(kit::Uuid id, std::string name, std::string kind, std::string host,
                                  std::string port, std::string username, bool hasCredential,
                                  bool isHistoryDedicated, std::optional<std::string> checkedText,
                                  bool credentialMissing);

  friend bool operator==(const V3ProxyNodeSnapshot&, const V3ProxyNodeSnapshot&) = default;
};

// The outcome of a connectivity test as the cards show it.
class V3ProxyConnectivityDisplayOutcome {
 public:
  struct Connected {
    std::int64_t milliseconds = 0;
    friend bool operator==(const Connected&, const Connected&) = default;
  };
  struct ResultNotSaved {
    friend bool operator==(const ResultNotSaved&, const ResultNotSaved&) = default;
  };
  struct Failed {
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct TimedOut {
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };

  static V3ProxyConnectivityDisplayOutcome connected(std::int64_t milliseconds) { return {Connected{milliseconds}}; }
  static V3ProxyConnectivityDisplayOutcome resultNotSaved() { return {ResultNotSaved{}}; }
  static V3ProxyConnectivityDisplayOutcome failed() { return {Failed{}}; }
  static V3ProxyConnectivityDisplayOutcome timedOut() { return {TimedOut{}}; }

  bool isConnected() const { return std::holds_alternative<Connected>(value_); }
  bool isResultNotSaved() const { return std::holds_alternative<ResultNotSaved>(value_); }
  bool isFailed() const { return std::holds_alternative<Failed>(value_); }
  bool isTimedOut() const { return std::holds_alternative<TimedOut>(value_); }
  // The measured milliseconds of a connected outcome.
  std::optional<std::int64_t> milliseconds() const;

  const std::variant<Connected, ResultNotSaved, Failed, TimedOut>& value() const { return value_; }

  friend bool operator==(const V3ProxyConnectivityDisplayOutcome&, const V3ProxyConnectivityDisplayOutcome&) = default;

 private:
  V3ProxyConnectivityDisplayOutcome(std::variant<Connected, ResultNotSaved, Failed, TimedOut> value)
      : value_(value) {}
  std::variant<Connected, ResultNotSaved, Failed, TimedOut> value_;
};

// The errors of the proxy port; the value of each case is its position.
enum class V3ProxySettingsBackendError : int {
  invalidInput = 0,
  duplicateName = 1,
  notFound = 2,
  persistenceFailed = 3,
};

// The text shown to the user for the error.
std::string_view userFacingReason(V3ProxySettingsBackendError error) noexcept;
// The error's stable code ("invalidInput", …).
std::string_view code(V3ProxySettingsBackendError error) noexcept;

// What the port throws: the case, its code and its reason text.
class V3ProxySettingsBackendException : public kit::Error {
 public:
  explicit V3ProxySettingsBackendException(V3ProxySettingsBackendError error);

  V3ProxySettingsBackendError error() const noexcept { return error_; }
  std::string_view userFacingReason() const noexcept { return executor::userFacingReason(error_); }

 private:
  V3ProxySettingsBackendError error_;
};

// The proxy port. Every operation is asynchronous; the throwing ones throw a
// V3ProxySettingsBackendException for bad input, a taken name, an unknown node or a failed write
// (a conformer may also throw its own error when it is no longer usable).
class V3ProxySettingsBackend {
 public:
  virtual ~V3ProxySettingsBackend() = default;

  // All nodes of the signed-in user in the conformer's order; empty when there is nothing to read.
  // Never fails.
  virtual asio::awaitable<std::vector<V3ProxyNodeSnapshot>> listProxies() = 0;
  virtual asio::awaitable<void> createProxy(std::string name, std::string kind, std::string host, std::string port,
                                            std::string username, std::string password, bool historyDedicated) = 0;
  virtual asio::awaitable<void> updateProxy(kit::Uuid id, std::string name, std::string kind, std::string host,
                                            std::string port, std::string username, std::string password,
                                            bool historyDedicated) = 0;
  // As above; with `replacingMissingCredential` the entered user name and password take the place of a
  // credential that can no longer be read. The default refuses that (persistenceFailed, nothing
  // called) and otherwise performs the plain update.
  virtual asio::awaitable<void> updateProxy(kit::Uuid id, std::string name, std::string kind, std::string host,
                                            std::string port, std::string username, std::string password,
                                            bool historyDedicated, bool replacingMissingCredential);
  virtual asio::awaitable<void> deleteProxy(kit::Uuid id) = 0;
  // Tests the node once. Never fails.
  virtual asio::awaitable<V3ProxyConnectivityDisplayOutcome> testConnectivity(kit::Uuid id) = 0;
};

}  // namespace orv::executor

template <>
struct std::hash<orv::executor::V3ProxySettingsBackendError> {
  std::size_t operator()(orv::executor::V3ProxySettingsBackendError error) const noexcept {
    return std::hash<int>{}(static_cast<int>(error));
  }
};
