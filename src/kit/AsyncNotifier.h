#pragma once

#include "kit/Asio.h"

#include <cstdint>
#include <memory>

namespace orv::kit {

namespace detail {
class WaitSet;
}

// A condition variable for coroutines, by generation number. The building block of Channel,
// LatestValueStream and Task::join.
//
//   waiting side:   for (;;) { auto g = n.generation(); { lock; if (ready) return ...; }
//                              co_await n.waitChange(g); }
//   changing side:  { lock; change state; } n.notifyAll();
//
// Reading the generation before checking the state makes the pair free of lost wake-ups. Every
// member is thread-safe. A waiter resumes on its own executor (never inline in notifyAll), and a
// waiter whose coroutine is cancelled throws system_error(operation_aborted).
class AsyncNotifier {
 public:
  AsyncNotifier();
  ~AsyncNotifier();  // completes remaining waiters with operation_aborted
  AsyncNotifier(const AsyncNotifier&) = delete;
  AsyncNotifier& operator=(const AsyncNotifier&) = delete;

  std::uint64_t generation() const;
  // Returns once the generation differs from `seen` (at once if it already does).
  asio::awaitable<void> waitChange(std::uint64_t seen);
  // Moves to the next generation and resumes every waiter.
  void notifyAll();
  std::size_t waiterCount() const;

 private:
  std::shared_ptr<detail::WaitSet> waiters_;
  std::uint64_t generation_ = 0;  // guarded by waiters_->lock()
};

}  // namespace orv::kit
