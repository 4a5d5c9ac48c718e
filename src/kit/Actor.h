#pragma once

#include "kit/Asio.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <memory>
#include <optional>
#include <type_traits>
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
  // result (or exception). Cancelling the caller cancels the operation.
  //
  // The caller's cancellation reaches the operation through a signal that both sides share. Asio
  // 1.81's co_spawn forwards it to the strand with a raw pointer into the caller's slot, which the
  // caller frees as soon as the operation's completion reaches it: with the strand on another
  // thread, a cancellation that crosses the completion was a use after free.
  template <class T>
  asio::awaitable<T> onStrand(asio::awaitable<T> operation) const {
    auto forward = std::make_shared<asio::cancellation_signal>();
    if (auto slot = (co_await asio::this_coro::cancellation_state).slot(); slot.is_connected()) {
      slot.assign([forward, strand = strand_](asio::cancellation_type_t type) {
        asio::post(strand, [forward, type] { forward->emit(type); });
      });
    }
    if constexpr (std::is_void_v<T>) {
      co_await asio::co_spawn(strand_, std::move(operation), forwarded(*forward));
    } else if constexpr (std::is_default_constructible_v<T>) {
      co_return co_await asio::co_spawn(strand_, std::move(operation), forwarded(*forward));
    } else {
      // co_spawn hands its result over through a default-constructed value; a result type without
      // a default travels inside an optional instead.
      auto result = co_await asio::co_spawn(strand_, inOptional(std::move(operation)), forwarded(*forward));
      co_return std::move(*result);
    }
  }

 private:
  static asio::cancellation_slot_binder<asio::use_awaitable_t<>, asio::cancellation_slot> forwarded(
      asio::cancellation_signal& signal) {
    return asio::bind_cancellation_slot(signal.slot(), asio::use_awaitable);
  }
  template <class T>
  static asio::awaitable<std::optional<T>> inOptional(asio::awaitable<T> operation) {
    co_return std::optional<T>(co_await std::move(operation));
  }

  Strand strand_;
};

}  // namespace orv::kit
