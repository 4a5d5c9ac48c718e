#pragma once

#include "kit/Asio.h"
#include "kit/AsyncNotifier.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orv::kit {

// A value that changes over time, for subscribers that want the newest value and never a backlog
// (states, snapshots, progress). publish() may be called from any thread; a subscriber that is slow
// skips the values published in between and sees only the newest.
//
//   auto sub = stream.subscribe();
//   while (auto value = co_await sub.next()) { show(*value); }   // ends when the stream closes
//
// next() returns the value newer than the one this subscription saw last; a subscription made
// after values were published gets the current value first. close() ends every subscription: a
// subscriber first gets a value published before close() that it has not seen yet, then nullopt.
// A cancelled next() throws system_error(operation_aborted) and loses nothing: the next call still
// returns the newest value. Destroying the stream closes it; subscriptions may outlive it.
// A subscription belongs to one consumer: at most one next() of it waits at a time.
template <class T>
class LatestValueStream {
  struct State {
    mutable std::mutex mutex;
    std::optional<T> value;
    std::uint64_t version = 0;  // 0: nothing published yet
    bool closed = false;
    AsyncNotifier changed;
  };

 public:
  class Subscription {
   public:
    // Waits for a value newer than the last one this subscription returned; nullopt once the stream
    // is closed and the newest value has been seen.
    asio::awaitable<std::optional<T>> next() { return nextOf(state_, seen_); }
    // The newest value without waiting; marks it seen. Nullopt if none is newer than the last seen.
    std::optional<T> tryNext() {
      std::lock_guard lock(state_->mutex);
      if (state_->version == *seen_ || !state_->value) return std::nullopt;
      *seen_ = state_->version;
      return state_->value;
    }

   private:
    friend class LatestValueStream;
    explicit Subscription(std::shared_ptr<State> state)
        : state_(std::move(state)), seen_(std::make_shared<std::uint64_t>(0)) {}

    static asio::awaitable<std::optional<T>> nextOf(std::shared_ptr<State> state,
                                                    std::shared_ptr<std::uint64_t> seen) {
      for (;;) {
        const auto generation = state->changed.generation();
        {
          std::lock_guard lock(state->mutex);
          if (state->version != *seen && state->value) {
            *seen = state->version;
            co_return state->value;
          }
          if (state->closed) co_return std::nullopt;
        }
        co_await state->changed.waitChange(generation);
      }
    }

    std::shared_ptr<State> state_;
    std::shared_ptr<std::uint64_t> seen_;  // shared with a pending next(), so moving is safe
  };

  LatestValueStream() : state_(std::make_shared<State>()) {}
  explicit LatestValueStream(T initial) : LatestValueStream() { publish(std::move(initial)); }
  ~LatestValueStream() {
    if (state_) close();
  }
  LatestValueStream(const LatestValueStream&) = delete;
  LatestValueStream& operator=(const LatestValueStream&) = delete;

  // Replaces the current value; ignored once the stream is closed. Thread-safe.
  void publish(T value) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return;
      state_->value = std::move(value);
      ++state_->version;
    }
    state_->changed.notifyAll();
  }

  void close() {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return;
      state_->closed = true;
    }
    state_->changed.notifyAll();
  }

  std::optional<T> current() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }
  bool isClosed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }

  Subscription subscribe() const { return Subscription(state_); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orv::kit
