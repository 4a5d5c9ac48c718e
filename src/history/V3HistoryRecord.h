#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kit/Error.h"
#include "kit/Instant.h"

namespace orv::history {

// One draw of the game as the public draw history hands it out: collected, pushed by the feed server
// or entered by hand. The labels follow from the balls; the record itself checks nothing.
struct V3HistoryRecord {
  std::int64_t period = 0;
  kit::Instant openAt;
  std::string bizDay;               // official business day "YYYY-MM-DD"
  std::vector<std::int64_t> raw20;  // the keno numbers; empty for a draw entered by hand
  int ball1 = 0;
  int ball2 = 0;
  int ball3 = 0;
  int sum = 0;
  std::string size;     // "大" or "小"
  std::string parity;   // "单" or "双"
  std::string extreme;  // "极小", "普通" or "极大"
  std::string combo;    // "小单和", "大双和", or size followed by parity
  bool isLeopard = false;
  std::string source;   // "server", "live", …, "manual-pending", "manual-verified", "manual-corrected"

  friend bool operator==(const V3HistoryRecord&, const V3HistoryRecord&) = default;
};

// How serious an engine error is.
enum class V3HistoryRuntimeErrorSeverity { transient, data };

std::string_view toString(V3HistoryRuntimeErrorSeverity severity);
// The severity of exactly "transient" or "data"; no value for any other text.
std::optional<V3HistoryRuntimeErrorSeverity> severityFromString(std::string_view text);

// What the runtime is doing, as its snapshots show it.
struct V3HistoryRuntimePhase {
  struct OfficialBreak {
    kit::Instant resumeAt;
    friend bool operator==(const OfficialBreak&, const OfficialBreak&) = default;
  };
  struct Error {
    V3HistoryRuntimeErrorSeverity severity = V3HistoryRuntimeErrorSeverity::transient;
    std::string code;
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
  };
  struct NotStarted {
    friend bool operator==(const NotStarted&, const NotStarted&) = default;
  };
  struct CheckingProxies {
    friend bool operator==(const CheckingProxies&, const CheckingProxies&) = default;
  };
  struct Running {
    friend bool operator==(const Running&, const Running&) = default;
  };
  struct WaitingForDraw {
    friend bool operator==(const WaitingForDraw&, const WaitingForDraw&) = default;
  };
  struct Paused {
    friend bool operator==(const Paused&, const Paused&) = default;
  };
  struct Stopped {
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };
  using Value = std::variant<OfficialBreak, Error, NotStarted, CheckingProxies, Running, WaitingForDraw, Paused, Stopped>;

  Value value = NotStarted{};

  V3HistoryRuntimePhase() = default;
  template <class Case>
    requires std::is_constructible_v<Value, Case>
  V3HistoryRuntimePhase(Case c) : value(std::move(c)) {}  // NOLINT: a phase is any of its cases

  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }
  static V3HistoryRuntimePhase error(V3HistoryRuntimeErrorSeverity severity, std::string code, std::string message) {
    return Error{severity, std::move(code), std::move(message)};
  }

  friend bool operator==(const V3HistoryRuntimePhase&, const V3HistoryRuntimePhase&) = default;
};

// The errors the runtime and its port throw. They carry no text: whoever reports one to the user
// chooses the words.
enum class V3HistoryRuntimeFailure { noActiveUser, noSoftwareProxySelected, noHealthyRoute, invalidProxy, storeUnavailable, superseded };

std::string_view toString(V3HistoryRuntimeFailure failure);  // the case's name

// code() is the case's name; no message.
class V3HistoryRuntimeException : public kit::Error {
 public:
  explicit V3HistoryRuntimeException(V3HistoryRuntimeFailure failure);
  V3HistoryRuntimeFailure failure() const noexcept { return failure_; }

 private:
  V3HistoryRuntimeFailure failure_;
};

// How the shared official draw facts took a draw the runtime published.
enum class V3HistoryOfficialDrawPublishOutcome { accepted, alreadyCurrent, rejectedStale, rejectedConflict };

}  // namespace orv::history
