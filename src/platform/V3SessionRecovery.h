#pragma once

// One attempt to bring a dropped account session back, raced against a time limit, and the per-account
// preference for automatic recovery at login.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "kit/Asio.h"
#include "kit/AsyncNotifier.h"
#include "kit/Clock.h"
#include "kit/SettingsStore.h"
#include "kit/Task.h"
#include "kit/Uuid.h"

namespace orv::platform {

// Gives exactly one answer: the operation's result when it ends first, false when the time limit
// passes first or the attempt is cancelled first. Main thread only (the caller's executor). An
// operation that outlives its attempt is not cancelled; it reads isActive() after its waits, and its
// result is ignored.
class V3SessionRecoveryAttempt : public std::enable_shared_from_this<V3SessionRecoveryAttempt> {
 public:
  static constexpr std::chrono::seconds defaultTimeout{25};
  using Operation = std::function<asio::awaitable<bool>()>;

  explicit V3SessionRecoveryAttempt(kit::Clock& clock) : clock_(clock) {}

  // Runs at most once; a finished attempt answers false at once without starting the operation. A
  // cancelled caller cancels the attempt and gets false.
  asio::awaitable<bool> run(Operation operation, kit::Clock::Duration timeout = defaultTimeout);
  void cancel() { finish(false, Source::caller); }
  bool isActive() const { return isActive_; }

 private:
  enum class Source { caller, work, timer };
  void finish(bool result, Source source);

  kit::Clock& clock_;
  kit::AsyncNotifier answered_;
  bool waiting_ = false;
  bool answer_ = false;
  kit::Task work_;
  kit::Task timer_;
  bool isActive_ = true;
};

// "v3.account.<UPPER UUID>.loginPrefersRecovery" in the user-defaults store: "true" or "false"; an
// absent key or any other value reads as true.
namespace V3SessionRecoveryPreferences {
std::string key(const kit::Uuid& accountID);
bool prefersRecovery(const kit::SettingsStore& defaults, const kit::Uuid& accountID);
void setPrefersRecovery(kit::SettingsStore& defaults, bool prefers, const kit::Uuid& accountID);
}  // namespace V3SessionRecoveryPreferences

}  // namespace orv::platform
