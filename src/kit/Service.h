#pragma once

#include "kit/Asio.h"
#include "kit/RunElsewhere.h"

#include <cstddef>
#include <memory>
#include <type_traits>

namespace boost::asio {
class io_context;
}

namespace orv::kit {

// Runs `f` on `pool` (an executor of a thread pool for blocking calls: flock, fsync of large files,
// SQLite integrity checks) and resumes the calling coroutine on its own executor with f's result;
// an exception thrown by f is rethrown in the caller. The call cannot be interrupted: cancelling the
// caller takes effect at its next wait after f has returned.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> runBlocking(asio::any_io_executor pool, F f) {
  auto submit = [pool](auto job) { asio::post(pool, std::move(job)); };
  return detail::runElsewhere(std::move(submit), std::move(f));
}

// The service io_context, run by a small pool of threads, and the blocking pool beside it. Actors'
// strands live on executor(). Started by the constructor; stop() (or the destructor) stops both and
// joins their threads. Owners of tasks and actors cancel and drop them before the Service goes.
class Service {
 public:
  struct Options {
    std::size_t ioThreads = defaultIoThreads();
    std::size_t blockingThreads = 2;
  };
  // Half the machine's cores, at least 2 and at most 4.
  static std::size_t defaultIoThreads();

  Service();
  explicit Service(Options options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  asio::any_io_executor executor() const;
  boost::asio::io_context& ioContext();
  asio::any_io_executor blockingExecutor() const;

  // runBlocking() on this service's blocking pool.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> runBlocking(F f) const {
    return kit::runBlocking(blockingExecutor(), std::move(f));
  }

  // Stops the io_context (handlers not yet run are dropped) and the blocking pool, then joins all
  // their threads. Idempotent; must not be called from one of the service's own threads.
  void stop();
  bool isStopped() const;
  std::size_t ioThreadCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::kit
