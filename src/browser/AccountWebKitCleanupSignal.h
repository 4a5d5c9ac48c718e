#pragma once

// The one-shot completion signal of one profile clean-up run: it takes one outcome, once, and hands
// it to every caller that waits on it; each wait is bounded by its own time limit and ends with no
// outcome when the limit runs out first. Confined to one serial executor (the main thread in the
// web-session runtime).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include <boost/asio/any_completion_handler.hpp>

#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Uuid.h"

namespace orv::browser {

class AccountWebKitCleanupSignal : public std::enable_shared_from_this<AccountWebKitCleanupSignal> {
 public:
  // success: the profile was destroyed and its data store removed; failure: the removal failed;
  // timedOut: the run did not end within its deadline.
  enum class Outcome { success, failure, timedOut };

  // `clock` must outlive every wait.
  static std::shared_ptr<AccountWebKitCleanupSignal> create(asio::any_io_executor executor, kit::Clock& clock);

  // The outcome at once when there is one; else waits until resolve() or until `timeoutMilliseconds`
  // pass on the clock, whichever comes first (none then). The caller's cancellation does not end
  // the wait. On the signal's executor.
  asio::awaitable<std::optional<Outcome>> wait(std::uint64_t timeoutMilliseconds);
  // Sets the outcome and resumes every waiter with it; nothing once an outcome is set.
  void resolve(Outcome outcome);
  // Resumes the waiter of that id with no outcome; nothing when it was resumed already.
  void expire(const kit::Uuid& waiterID);

  const std::optional<Outcome>& outcome() const noexcept { return outcome_; }
  std::size_t waiterCount() const noexcept { return waiters_.size(); }

 private:
  struct Waiter {
    boost::asio::any_completion_handler<void(std::optional<Outcome>)> handler;
    asio::any_io_executor work;
  };

  AccountWebKitCleanupSignal(asio::any_io_executor executor, kit::Clock& clock)
      : executor_(std::move(executor)), clock_(&clock) {}
  static void complete(Waiter waiter, std::optional<Outcome> outcome);

  asio::any_io_executor executor_;
  kit::Clock* clock_;
  std::optional<Outcome> outcome_;
  std::map<kit::Uuid, Waiter> waiters_;
};

}  // namespace orv::browser
