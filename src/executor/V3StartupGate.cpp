#include "executor/V3StartupGate.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/Clock.h"
#include "kit/Task.h"

namespace orv::executor {

namespace {

using WaitHandler = boost::asio::any_completion_handler<void(bool)>;

// A suspended waitUntilReady: its completion handler and its executor, tracked as outstanding work
// so that the executor's context keeps running until the waiter has its answer.
struct Waiter {
  WaitHandler handler;
  asio::any_io_executor work;
};

// Completes a waiter on its own executor (never inline). Call without holding the lock.
void complete(Waiter waiter, bool value) {
  auto executor = std::move(waiter.work);
  asio::post(executor, [handler = std::move(waiter.handler), value]() mutable { std::move(handler)(value); });
}

// The time-out of one waiter, cancelled once the waiter has its answer (whichever path gave it).
struct TimeoutControl {
  std::mutex mutex;
  bool waitEnded = false;  // guarded by mutex
  kit::Task task;          // guarded by mutex
};

double clampedTimeout(double seconds) {
  if (std::isnan(seconds) || seconds < 0) return 0;
  return std::min(seconds, V3StartupGate::maximumTimeout);
}

}  // namespace

struct V3StartupGate::Core : std::enable_shared_from_this<Core> {
  explicit Core(State initial, kit::Clock& c) : clock(&c), current(std::move(initial)) {}

  // Removes the waiter of `key` and completes it with `value`; nothing when another path got there first.
  void resume(std::uint64_t key, bool value) {
    std::optional<Waiter> waiter;
    {
      std::lock_guard lock(mutex);
      auto it = waiters.find(key);
      if (it == waiters.end()) return;
      waiter.emplace(std::move(it->second));
      waiters.erase(it);
    }
    complete(std::move(*waiter), value);
  }

  std::vector<Waiter> takeAllLocked() {
    std::vector<Waiter> taken;
    taken.reserve(waiters.size());
    for (auto& [key, waiter] : waiters) taken.push_back(std::move(waiter));
    waiters.clear();
    return taken;
  }

  kit::Clock* clock;
  mutable std::mutex mutex;
  State current;                                // guarded by mutex
  std::map<std::uint64_t, Waiter> waiters;      // guarded by mutex
  std::uint64_t nextKey = 0;                    // guarded by mutex
};

namespace {

// Installed in a waiter's cancellation slot; holds the gate's state weakly (a state that is gone has
// completed its waiters already).
struct CancelWaiter {
  std::weak_ptr<V3StartupGate::Core> core;
  std::uint64_t key;
  void operator()(asio::cancellation_type_t type) const {
    if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                 asio::cancellation_type::total)) == asio::cancellation_type::none) {
      return;
    }
    if (auto c = core.lock()) c->resume(key, false);
  }
};

asio::awaitable<void> expire(std::weak_ptr<V3StartupGate::Core> core, kit::Clock* clock, std::uint64_t key,
                             kit::Clock::Duration after) {
  co_await clock->sleepFor(after);
  if (auto c = core.lock()) c->resume(key, false);
}

}  // namespace

V3StartupError::V3StartupError(Case kind, std::int64_t seconds, std::string reason, std::string message)
    : kit::Error(kind == Case::notReady ? "notReady" : "failed", std::move(message)),
      kind_(kind),
      seconds_(seconds),
      reason_(std::move(reason)) {}

V3StartupError V3StartupError::notReady(std::int64_t seconds) {
  return V3StartupError(Case::notReady, seconds, {},
                        "程序还在准备数据（已等 " + std::to_string(seconds) + " 秒），请稍后再试");
}

V3StartupError V3StartupError::failed(std::string reason) {
  std::string message = "登录后的准备没有完成：" + reason;
  return V3StartupError(Case::failed, 0, std::move(reason), std::move(message));
}

V3StartupGate::V3StartupGate(bool ready) : V3StartupGate(ready, kit::SystemClock::instance()) {}

V3StartupGate::V3StartupGate(bool ready, kit::Clock& clock)
    : core_(std::make_shared<Core>(ready ? State::ready() : State::preparing(), clock)) {}

V3StartupGate::~V3StartupGate() {
  std::vector<Waiter> left;
  {
    std::lock_guard lock(core_->mutex);
    left = core_->takeAllLocked();
  }
  for (auto& waiter : left) complete(std::move(waiter), false);
}

V3StartupGate::State V3StartupGate::state() const {
  std::lock_guard lock(core_->mutex);
  return core_->current;
}

bool V3StartupGate::isReady() const { return state().kind == State::Case::ready; }

bool V3StartupGate::isPreparing() const { return state().kind == State::Case::preparing; }

std::size_t V3StartupGate::waiterCount() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiters.size();
}

void V3StartupGate::reset() {
  std::vector<Waiter> released;
  {
    std::lock_guard lock(core_->mutex);
    core_->current = State::preparing();
    released = core_->takeAllLocked();
  }
  for (auto& waiter : released) complete(std::move(waiter), false);
}

void V3StartupGate::markReady() {
  std::vector<Waiter> released;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->current.kind != State::Case::preparing) return;
    core_->current = State::ready();
    released = core_->takeAllLocked();
  }
  for (auto& waiter : released) complete(std::move(waiter), true);
}

void V3StartupGate::markFailed(std::string reason) {
  std::vector<Waiter> released;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->current.kind != State::Case::preparing) return;
    core_->current = State::failed(std::move(reason));
    released = core_->takeAllLocked();
  }
  for (auto& waiter : released) complete(std::move(waiter), false);
}

asio::awaitable<bool> V3StartupGate::waitUntilReady(std::optional<double> timeout) {
  // The wait holds the state (never the gate object): a gate destroyed meanwhile has answered false.
  auto core = core_;
  const bool cancelledAlready =
      (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
  if (cancelledAlready) {
    // Answered without suspending (a cancelled coroutine's next wait would throw): never stored.
    std::lock_guard lock(core->mutex);
    co_return core->current.kind == State::Case::ready;
  }
  auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<TimeoutControl> control;
  if (timeout) control = std::make_shared<TimeoutControl>();
  const auto after = kit::durationFromSeconds(timeout ? clampedTimeout(*timeout) : 0.0);

  // Once the waiter is stored it may be completed on another thread and this coroutine resumed and
  // finished before the initiation returns: from then on the initiation uses only its own stack.
  auto initiation = [core, control, executor, after](auto handler) {
    auto gate = core;
    auto timeoutControl = control;
    const auto waitFor = after;
    Waiter waiter{WaitHandler(std::move(handler)), asio::prefer(executor, asio::execution::outstanding_work.tracked)};
    const auto taskExecutor = executor;
    std::optional<bool> answer;
    std::uint64_t key = 0;
    {
      std::lock_guard lock(gate->mutex);
      switch (gate->current.kind) {
        case State::Case::ready:
          answer = true;
          break;
        case State::Case::failed:
          answer = false;
          break;
        case State::Case::preparing:
          key = gate->nextKey++;
          if (auto slot = waiter.handler.get_cancellation_slot(); slot.is_connected()) {
            slot.template emplace<CancelWaiter>(CancelWaiter{gate, key});
          }
          gate->waiters.emplace(key, std::move(waiter));
          break;
      }
    }
    if (answer) {
      complete(std::move(waiter), *answer);
      return;
    }
    if (timeoutControl) {
      std::lock_guard lock(timeoutControl->mutex);
      if (!timeoutControl->waitEnded) {
        timeoutControl->task =
            kit::Task::start(taskExecutor, expire(gate, gate->clock, key, waitFor), "startupGate.timeout");
      }
    }
  };
  const bool ready = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(bool)>(initiation,
                                                                                              asio::use_awaitable);
  if (control) {
    std::lock_guard lock(control->mutex);
    control->waitEnded = true;
    control->task.cancel();
  }
  co_return ready;
}

asio::awaitable<void> V3StartupGate::requireReady(double timeout) {
  if (isReady()) co_return;
  const double seconds = clampedTimeout(timeout);
  // The gate may be gone when the wait ends: read its state through the shared core, never `this`.
  const auto core = core_;
  if (co_await waitUntilReady(seconds)) co_return;
  const State now = [&] {
    std::lock_guard lock(core->mutex);
    return core->current;
  }();
  if (now.kind == State::Case::failed) throw V3StartupError::failed(now.reason);
  throw V3StartupError::notReady(static_cast<std::int64_t>(seconds));
}

}  // namespace orv::executor
