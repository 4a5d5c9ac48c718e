#pragma once

// The start-up gate: whether the preparation that follows a sign-in (signing the root in, binding the
// user's connections, installing the runtimes) is still running, has finished, or has failed with a
// reason the user is told, and a wait for its outcome with a time-out. The root owns one gate, created
// ready so that every check passes before anyone has signed in; the shell resets it before the
// preparation and marks it ready or failed afterwards.
//
// Thread-safe: called from the main thread and from any task. One mutex guards the state and the
// waiters, held only for those fields; every waiter is completed exactly once, outside the lock, on
// its own coroutine's executor.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/Asio.h"
#include "kit/Error.h"

namespace orv::kit {
class Clock;
}

namespace orv::executor {

// The refusal of an operation that needs the preparation finished.
class V3StartupError : public kit::Error {
 public:
  enum class Case { notReady, failed };

  // "程序还在准备数据（已等 N 秒），请稍后再试": still preparing after the requested time-out.
  static V3StartupError notReady(std::int64_t seconds);
  // "登录后的准备没有完成：<reason>".
  static V3StartupError failed(std::string reason);

  Case kind() const { return kind_; }
  std::int64_t seconds() const { return seconds_; }
  const std::string& reason() const { return reason_; }

  friend bool operator==(const V3StartupError& a, const V3StartupError& b) {
    return a.kind_ == b.kind_ && a.seconds_ == b.seconds_ && a.reason_ == b.reason_;
  }

 private:
  V3StartupError(Case kind, std::int64_t seconds, std::string reason, std::string message);

  Case kind_;
  std::int64_t seconds_ = 0;
  std::string reason_;
};

class V3StartupGate {
 public:
  struct State {
    enum class Case { failed, preparing, ready };
    Case kind = Case::preparing;
    std::string reason;  // failed only

    static State preparing() { return {Case::preparing, {}}; }
    static State ready() { return {Case::ready, {}}; }
    static State failed(std::string reason) { return {Case::failed, std::move(reason)}; }
    friend bool operator==(const State&, const State&) = default;
  };

  static constexpr double defaultTimeout = 60;
  // The longest wait a time-out asks for; a longer one waits this long.
  static constexpr double maximumTimeout = 24 * 60 * 60;

  // Ready or preparing, with no waiters. Time-outs are slept on `clock` (monotonic time), which must
  // outlive every wait.
  explicit V3StartupGate(bool ready);
  V3StartupGate(bool ready, kit::Clock& clock);
  // Waiters still suspended end with false.
  ~V3StartupGate();
  V3StartupGate(const V3StartupGate&) = delete;
  V3StartupGate& operator=(const V3StartupGate&) = delete;

  State state() const;
  bool isReady() const;
  bool isPreparing() const;

  // Back to preparing from any state; every waiter returns false.
  void reset();
  // Preparing → ready (every waiter returns true); ignored in any other state.
  void markReady();
  // Preparing → failed(reason) (every waiter returns false); ignored in any other state.
  void markFailed(std::string reason);

  // True once the gate is ready; false when it fails, is reset, the time-out passes or the waiting
  // coroutine is cancelled (cancellation ends the wait, it throws nothing). No time-out waits without
  // limit. A time-out that is NaN or negative counts as 0, one over a day as a day.
  asio::awaitable<bool> waitUntilReady(std::optional<double> timeout);
  // Returns once ready within the time-out; throws V3StartupError::failed(reason) when the preparation
  // failed, else V3StartupError::notReady(the time-out in whole seconds, truncated).
  asio::awaitable<void> requireReady(double timeout = defaultTimeout);

  // Suspended waiters now (for tests).
  std::size_t waiterCount() const;

  // The state and its waiters, shared with the time-out tasks (which hold it weakly).
  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace orv::executor
