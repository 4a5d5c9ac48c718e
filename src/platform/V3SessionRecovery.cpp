#include "platform/V3SessionRecovery.h"

#include <boost/asio/this_coro.hpp>


namespace orv::platform {

asio::awaitable<bool> V3SessionRecoveryAttempt::run(Operation operation, kit::Clock::Duration timeout) {
  if (!isActive_) co_return false;
  auto self = shared_from_this();
  auto executor = co_await asio::this_coro::executor;
  const auto seen = answered_.generation();
  waiting_ = true;
  std::weak_ptr<V3SessionRecoveryAttempt> weak = self;
  work_ = kit::Task::start(
      executor,
      [](std::weak_ptr<V3SessionRecoveryAttempt> weak, Operation operation) -> asio::awaitable<void> {
        const bool result = co_await operation();
        if (auto attempt = weak.lock()) attempt->finish(result, Source::work);
      }(weak, std::move(operation)),
      "session.recovery.work");
  timer_ = kit::Task::start(
      executor,
      [](std::weak_ptr<V3SessionRecoveryAttempt> weak, kit::Clock& clock,
         kit::Clock::Duration timeout) -> asio::awaitable<void> {
        co_await clock.sleepFor(timeout);
        if (auto attempt = weak.lock()) attempt->finish(false, Source::timer);
      }(weak, clock_, timeout),
      "session.recovery.timer");
  try {
    if (isActive_) co_await answered_.waitChange(seen);
  } catch (...) {
    // The caller was cancelled: the attempt ends with false.
    waiting_ = false;
    cancel();
    co_return false;
  }
  waiting_ = false;
  co_return answer_;
}

void V3SessionRecoveryAttempt::finish(bool result, Source source) {
  if (!isActive_) return;
  isActive_ = false;
  answer_ = result;
  // The operation is not cancelled: it reads isActive() after each of its waits and stops there
  // (a cancellation could race its own end on the main thread). The timer, which only sleeps, is.
  // The handles stay until the attempt goes: a finished task's handle cancels nothing.
  if (source != Source::timer) timer_.cancel();
  answered_.notifyAll();
}

namespace V3SessionRecoveryPreferences {

std::string key(const kit::Uuid& accountID) {
  return "v3.account." + accountID.upperString() + ".loginPrefersRecovery";
}

bool prefersRecovery(const kit::SettingsStore& defaults, const kit::Uuid& accountID) {
  const auto value = defaults.string(key(accountID));
  return !(value && *value == "false");
}

void setPrefersRecovery(kit::SettingsStore& defaults, bool prefers, const kit::Uuid& accountID) {
  defaults.set(key(accountID), prefers ? "true" : "false");
}

}  // namespace V3SessionRecoveryPreferences
}  // namespace orv::platform
