#pragma once

#include "kit/Asio.h"
#include "kit/Task.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orv::kit {

// Whether an owner is still there. The owner holds the Lifeline (usually inside its TaskSet); the
// bodies of its tasks hold Tokens, and check one after every co_await before they touch the owner.
class Lifeline {
 public:
  class Token {
   public:
    Token() = default;  // never alive
    bool alive() const noexcept { return state_ && state_->load(std::memory_order_acquire); }
    explicit operator bool() const noexcept { return alive(); }

   private:
    friend class Lifeline;
    explicit Token(std::shared_ptr<const std::atomic<bool>> state) : state_(std::move(state)) {}
    std::shared_ptr<const std::atomic<bool>> state_;
  };

  Lifeline() : state_(std::make_shared<std::atomic<bool>>(true)) {}
  ~Lifeline() { end(); }
  Lifeline(const Lifeline&) = delete;
  Lifeline& operator=(const Lifeline&) = delete;

  // Marks the owner gone; every token says so from now on. Idempotent.
  void end() noexcept { state_->store(false, std::memory_order_release); }
  bool alive() const noexcept { return state_->load(std::memory_order_acquire); }
  Token token() const { return Token(state_); }

 private:
  std::shared_ptr<std::atomic<bool>> state_;
};

// Throws the error a task body ends with when it finds its owner gone: system_error with
// operation_aborted, so that a Task counts the end as a cancellation and reports nothing.
[[noreturn]] void throwOwnerGone();

// A pointer to an owner that gives the owner only while the owner's lifeline holds. A task body gets
// its owner through one of these, never through a raw `this`:
//
//   tasks_.spawn(this, "capture.saveGate", [](kit::OwnerRef<Runtime> self, Id id) -> asio::awaitable<void> {
//     auto value = co_await self->store().read(id);   // may suspend for long
//     if (!self) co_return;                            // the runtime went while we waited
//     self->apply(value);
//   }, id);
//
// get() and operator bool are checks; operator-> and operator* throw throwOwnerGone() once the owner
// is gone, so a step that forgot its check ends the task instead of touching freed memory.
//
// Thread rule: the check and the use that follows it are one step only if the owner is released on
// the executor the body runs on (the main thread for windows and browser runtimes, the owner's strand
// for an actor). An owner released from elsewhere is held by shared_ptr, and its tasks hold a
// weak_ptr that they lock for one step at a time (and let go before the next co_await).
template <class Owner>
class OwnerRef {
 public:
  OwnerRef() = default;
  OwnerRef(Owner* owner, Lifeline::Token token) : owner_(owner), token_(std::move(token)) {}

  Owner* get() const noexcept { return token_.alive() ? owner_ : nullptr; }
  explicit operator bool() const noexcept { return get() != nullptr; }
  Owner& operator*() const { return *checked(); }
  Owner* operator->() const { return checked(); }
  const Lifeline::Token& token() const noexcept { return token_; }

 private:
  Owner* checked() const {
    if (auto* owner = get()) return owner;
    throwOwnerGone();
  }

  Owner* owner_ = nullptr;
  Lifeline::Token token_;
};

// Awaits `operation`, then goes on only if `token` is still alive, else throws throwOwnerGone(): for
// a wait after which the body would touch its owner.
template <class T>
asio::awaitable<T> guarded(Lifeline::Token token, asio::awaitable<T> operation) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(operation);
    if (!token.alive()) throwOwnerGone();
  } else {
    auto result = co_await std::move(operation);
    if (!token.alive()) throwOwnerGone();
    co_return result;
  }
}

// Runs `body` while holding `keep`: the start of a task whose body is a member coroutine of a
// shared_ptr-managed owner that its tasks hold (see releaseHandle below), or a call into an owner from
// a port that holds it: `return kit::holding(self, self->snapshot(id));`.
template <class T>
asio::awaitable<T> holding(std::shared_ptr<const void> keep, asio::awaitable<T> body) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(body);
  } else {
    co_return co_await std::move(body);
  }
}

// A handle on `owner` for its users, for an owner whose tasks hold it strongly: its member coroutines
// touch it after every wait (the owner is never freed under them, so they need no re-checks), and
// its users' release must still end them. The returned pointer shares `owner`'s object; when its last
// copy goes, `release(*owner)` runs (it cancels the owner's tasks, typically by posting onto the
// owner's strand), and the owner itself goes once the last task holding it has unwound. Tasks and
// callbacks inside the owner hold it through shared_from_this() (which does not count as a user);
// whatever hands the owner out to users again keeps a weak copy of the handle.
//
//   static std::shared_ptr<Feed> create(...) {
//     auto feed = std::shared_ptr<Feed>(new Feed(...));
//     auto handle = kit::releaseHandle(feed, [](Feed& f) { f.release(); });
//     feed->handle_ = handle;
//     return handle;
//   }
//   void Feed::start() { task_ = kit::Task::start(strand(), kit::holding(shared_from_this(), run()), "feed.run"); }
template <class Owner, class Release>
std::shared_ptr<Owner> releaseHandle(std::shared_ptr<Owner> owner, Release release) {
  struct Handle {
    Handle(std::shared_ptr<Owner> o, Release r) : owner(std::move(o)), release(std::move(r)) {}
    ~Handle() { release(*owner); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    std::shared_ptr<Owner> owner;
    Release release;
  };
  Owner* raw = owner.get();
  auto handle = std::make_shared<Handle>(std::move(owner), std::move(release));
  return std::shared_ptr<Owner>(std::move(handle), raw);
}

// An owner's tasks and its lifeline, so that a released owner is never resumed into.
//
// Make it the owner's LAST member: members are destroyed in reverse order, so the set goes first. Its
// destruction ends the lifeline (no body finds the owner after that, whatever it was waiting for) and
// cancels every task (their waits end with operation_aborted and they unwind without the owner). A
// body that is suspended in a wait that ignores cancellation (a blocking read on another strand)
// still resumes later: that is why it re-checks its OwnerRef or token after every co_await.
//
// Thread-safe: tasks may be started and cancelled from any thread.
class TaskSet {
 public:
  explicit TaskSet(asio::any_io_executor executor);
  ~TaskSet();  // close()
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;

  const asio::any_io_executor& executor() const noexcept { return executor_; }
  Lifeline::Token token() const { return lifeline_.token(); }
  bool alive() const noexcept { return lifeline_.alive(); }
  template <class Owner>
  OwnerRef<Owner> ref(Owner* owner) const {
    return OwnerRef<Owner>(owner, lifeline_.token());
  }

  // Starts `body` as a task of this set on the set's executor (tasks that have ended are dropped as
  // new ones start). After close() nothing starts: the body is destroyed unrun.
  void start(asio::awaitable<void> body, std::string name = "task");
  // Starts `body(ref(owner), args...)`: a coroutine that reaches its owner only through an OwnerRef.
  // `body` is a captureless lambda or a function; arguments are taken by value.
  template <class Owner, class Body, class... Args>
  void spawn(Owner* owner, std::string name, Body body, Args... args) {
    start(body(ref(owner), std::move(args)...), std::move(name));
  }

  // Cancels every task started so far; the lifeline holds and new tasks may start.
  void cancelAll();
  // Ends the lifeline and cancels every task; later start() calls start nothing.
  void close();
  // How many tasks have not ended yet.
  std::size_t runningCount() const;
  // Returns once every task started before the call has ended.
  asio::awaitable<void> joinAll() const;

 private:
  asio::any_io_executor executor_;
  Lifeline lifeline_;
  mutable std::mutex mutex_;
  std::vector<Task> tasks_;  // guarded by mutex_
};

}  // namespace orv::kit
