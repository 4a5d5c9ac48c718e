#include "kit/Task.h"

#include "kit/AsyncNotifier.h"
#include "kit/Uncaught.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include <mutex>

namespace orv::kit {

struct Task::State {
  State(asio::any_io_executor executor, std::string taskName)
      : name(std::move(taskName)), strand(asio::make_strand(std::move(executor))) {}

  const std::string name;
  const asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal signal;  // touched on the strand only

  mutable std::mutex mutex;
  bool done = false;
  bool cancelRequested = false;
  std::exception_ptr failure;
  AsyncNotifier ended;
};

bool isOperationAborted(std::exception_ptr error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

struct Task::BodyEnded {
  std::shared_ptr<State> state;

  void operator()(std::exception_ptr error) const {
    // On the strand: no cancellation can be emitted concurrently, and none will be after `done`.
    // The slot is cleared behind the strand's queue, not here: a cancellation emitted just before the
    // body ended may have queued co_spawn's own relay of it, which reads the handler in this slot.
    asio::post(state->strand, [state = state] { state->signal.slot().clear(); });
    bool report = false;
    {
      std::lock_guard lock(state->mutex);
      state->done = true;
      if (error && !(state->cancelRequested && isOperationAborted(error))) {
        state->failure = error;
        report = true;
      }
    }
    if (report) reportUncaught("task " + state->name, error);
    state->ended.notifyAll();
  }
};

Task Task::start(asio::any_io_executor executor, asio::awaitable<void> body, std::string name) {
  auto state = std::make_shared<State>(std::move(executor), std::move(name));
  asio::co_spawn(state->strand, std::move(body),
                 asio::bind_cancellation_slot(state->signal.slot(), asio::bind_executor(state->strand, BodyEnded{state})));
  return Task(std::move(state));
}

Task::~Task() { cancel(); }

Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

void Task::cancel() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->done || state_->cancelRequested) return;
    state_->cancelRequested = true;
  }
  asio::post(state_->strand, [state = state_] {
    bool done;
    {
      std::lock_guard lock(state->mutex);
      done = state->done;
    }
    if (done) return;
    state->signal.emit(asio::cancellation_type::terminal);
    // The spawned body's handler may queue work of its own that holds a raw pointer into `signal`
    // (on an executor that never runs work inline, like the main thread): keep the state alive
    // until that has run (work posted to one strand runs in order).
    asio::post(state->strand, [state] {});
  });
}

bool Task::isRunning() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return !state_->done;
}

bool Task::wasCancelled() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->cancelRequested;
}

std::exception_ptr Task::failure() const {
  if (!state_) return nullptr;
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

const std::string& Task::name() const {
  static const std::string none;
  return state_ ? state_->name : none;
}

asio::awaitable<void> Task::join() const { return joinState(state_); }

asio::awaitable<void> Task::joinState(std::shared_ptr<State> state) {
  if (!state) co_return;
  for (;;) {
    const auto seen = state->ended.generation();
    {
      std::lock_guard lock(state->mutex);
      if (state->done) co_return;
    }
    co_await state->ended.waitChange(seen);
  }
}

}  // namespace orv::kit
