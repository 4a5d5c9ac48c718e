#pragma once

#include "kit/Asio.h"

#include <exception>
#include <memory>
#include <string>

namespace orv::kit {

// An owned, cancellable coroutine: nothing the program starts is fire-and-forget.
//
//   task_ = kit::Task::start(strand(), pollLoop(), "history.poll");   // member coroutine
//   ...
//   task_.cancel();                    // or let the Task go: destruction cancels
//   co_await task_.join();             // when the owner must know that the body has ended
//
// The body runs on a strand of the given executor (so a cancel from any thread is delivered in
// order with the body's own steps). cancel() emits a terminal cancellation: the wait the body is in
// (a clock sleep, a socket read, a channel receive...) ends with operation_aborted, and so does the
// body's next co_await if it is not waiting at that moment. An exception that ends the body is
// caught, kept (failure()) and handed to reportUncaught(), except the operation_aborted that
// follows cancel().
//
// cancel() posts the cancellation onto the body's strand instead of emitting it inline. Asio 1.81
// (still so upstream, chriskohlhoff/asio#1452) rethrows operation_aborted out of io_context::run()
// when a cancellation reaches a co_spawned coroutine before it first suspends and the spawn's
// completion handler has no associated executor; posted behind the body's start, it never does.
// Code that binds its own cancellation_signal to a co_spawn follows the same rule: give the
// completion handler an executor (bind_executor) or emit only after the coroutine has started.
//
// Destruction cancels but cannot wait: a body that is cancelled while it is suspended resumes later
// to unwind, so it must not touch its owner after a failed wait. An owner that is about to be
// destroyed while the body uses it first does `task.cancel(); co_await task.join();`.
// The executor's context must outlive the Task.
class Task {
 public:
  Task() = default;  // no task
  static Task start(asio::any_io_executor executor, asio::awaitable<void> body, std::string name = "task");

  ~Task();  // cancels
  Task(Task&& other) noexcept = default;
  Task& operator=(Task&& other) noexcept;  // cancels the task this one held
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Requests cancellation; thread-safe, returns at once, does nothing once the body has ended.
  void cancel();
  // Whether this object holds a task (started and not moved from).
  bool valid() const { return state_ != nullptr; }
  // Whether the body has not ended yet.
  bool isRunning() const;
  // Whether cancel() was called before the body ended.
  bool wasCancelled() const;
  // The exception that ended the body, if any other than the operation_aborted after cancel().
  std::exception_ptr failure() const;
  const std::string& name() const;
  // Returns once the body has ended, however it ended (never throws the body's failure); at once
  // for an empty Task. Cancelling the joining coroutine ends the join with operation_aborted.
  asio::awaitable<void> join() const;

 private:
  struct State;
  struct BodyEnded;
  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static asio::awaitable<void> joinState(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

// True if `error` holds a system_error with asio::error::operation_aborted (a cancelled wait).
bool isOperationAborted(std::exception_ptr error);

}  // namespace orv::kit
