#pragma once

#include "kit/Asio.h"
#include "kit/CallOn.h"

#include <boost/asio/strand.hpp>

#include <utility>

namespace orv::kit {

// Base of a service with mutable state: the state lives on one strand of the service io_context,
// and every public operation hops onto it first.
//
//   class Gate : public kit::Actor {
//    public:
//     using Actor::Actor;
//     asio::awaitable<bool> take(long amount) { return onStrand(doTake(amount)); }
//    private:
//     asio::awaitable<bool> doTake(long amount) {   // member coroutine, arguments by value
//       const bool allow = used_ + amount <= budget_;
//       if (allow) used_ += amount;                  // read-modify-write with no co_await inside
//       co_return allow;
//     }
//     long used_ = 0, budget_ = 100;                 // touched only on the strand
//   };
//
// Rules (PLATFORM-NOTES §4.1):
// - A strand serialises handlers, not whole coroutines: between two co_awaits the actor runs alone,
//   across one anything may have changed. Re-check generations and run epochs after every await;
//   never keep a reference into the state across one.
// - `co_await asio::post(strand, use_awaitable)` is not a hop (the coroutine resumes on its own
//   executor afterwards); onStrand() uses co_spawn onto the strand, where every resumption of the
//   operation stays.
// - Pass onStrand() the awaitable of a member coroutine that takes its arguments by value; never
//   co_spawn a capturing lambda temporary inside a co_await (GCC 11/12 destroy it twice).
class Actor {
 public:
  using Strand = asio::strand<asio::any_io_executor>;

  explicit Actor(asio::any_io_executor executor) : strand_(asio::make_strand(std::move(executor))) {}
  virtual ~Actor() = default;
  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;

  const Strand& strand() const { return strand_; }
  // True while the calling code runs on this actor's strand.
  bool isOnStrand() const { return strand_.running_in_this_thread(); }

 protected:
  // Runs `operation` on the strand and resumes the caller on the caller's own executor with its
  // result (or exception). Cancelling the caller cancels the operation (see kit::callOn).
  template <class T>
  asio::awaitable<T> onStrand(asio::awaitable<T> operation) const {
    return callOn(strand_, std::move(operation));
  }

 private:
  Strand strand_;
};

}  // namespace orv::kit
