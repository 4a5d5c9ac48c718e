#pragma once

#include "kit/Asio.h"
#include "kit/AsyncNotifier.h"
#include "kit/Error.h"

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace orv::kit {

// Thrown by Channel::send on a closed channel.
class ChannelClosed : public Error {
 public:
  ChannelClosed() : Error("channelClosed") {}
};

// An ordered channel where every item matters: items arrive in the order they were sent, none is
// dropped or merged. Any number of producers on any threads; one consumer (more are safe, but then
// which of them gets an item is unspecified).
//
// Capacity: unbounded by default. A bounded channel applies back-pressure: send() waits while the
// channel holds `capacity` items, trySend() returns false at once and leaves the item with the caller.
//
// Close: close() is final. Sends after it (and sends still waiting for room) throw ChannelClosed;
// the consumer still receives every item queued before close(), then receive() returns nullopt.
//
// Cancellation: a cancelled receive() or send() throws system_error(operation_aborted) and takes or
// puts nothing, so no item is lost. Destroying the channel closes it; waiting coroutines keep what
// they need alive.
template <class T>
class Channel {
  struct State {
    explicit State(std::size_t cap) : capacity(cap) {}
    const std::size_t capacity;
    mutable std::mutex mutex;
    std::deque<T> items;
    bool closed = false;
    AsyncNotifier changed;  // items added or taken, or closed
  };

 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  explicit Channel(std::size_t capacity = kUnbounded) : state_(std::make_shared<State>(capacity)) {
    if (capacity == 0) throw std::invalid_argument("Channel: capacity must be at least 1");
  }
  ~Channel() {
    if (state_) close();
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Appends `item`, waiting while a bounded channel is full. Throws ChannelClosed when closed.
  asio::awaitable<void> send(T item) { return sendTo(state_, std::move(item)); }

  // Appends `item` if the channel is open and has room; otherwise returns false and leaves `item`
  // untouched. Thread-safe and never waits, so callable from callbacks and other threads.
  bool trySend(T&& item) { return offer(*state_, item); }
  bool trySend(const T& item) {
    T copy(item);
    return offer(*state_, copy);
  }

  // The next item, waiting while the channel is empty; nullopt once it is closed and drained.
  asio::awaitable<std::optional<T>> receive() { return receiveFrom(state_); }

  // The next item if one is queued.
  std::optional<T> tryReceive() { return take(*state_); }

  void close() {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return;
      state_->closed = true;
    }
    state_->changed.notifyAll();
  }

  bool isClosed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }
  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }
  std::size_t capacity() const { return state_->capacity; }

 private:
  // Moves from `item` only when it is queued.
  static bool offer(State& state, T& item) {
    {
      std::lock_guard lock(state.mutex);
      if (state.closed || state.items.size() >= state.capacity) return false;
      state.items.push_back(std::move(item));
    }
    state.changed.notifyAll();
    return true;
  }

  static std::optional<T> take(State& state) {
    std::optional<T> out;
    {
      std::lock_guard lock(state.mutex);
      if (state.items.empty()) return std::nullopt;
      out.emplace(std::move(state.items.front()));
      state.items.pop_front();
    }
    state.changed.notifyAll();  // room for a waiting sender
    return out;
  }

  static asio::awaitable<void> sendTo(std::shared_ptr<State> state, T item) {
    for (;;) {
      const auto generation = state->changed.generation();
      {
        std::lock_guard lock(state->mutex);
        if (state->closed) throw ChannelClosed();
      }
      if (offer(*state, item)) co_return;
      co_await state->changed.waitChange(generation);
    }
  }

  static asio::awaitable<std::optional<T>> receiveFrom(std::shared_ptr<State> state) {
    for (;;) {
      const auto generation = state->changed.generation();
      if (auto item = take(*state)) co_return item;
      {
        std::lock_guard lock(state->mutex);
        if (state->closed && state->items.empty()) co_return std::nullopt;
      }
      co_await state->changed.waitChange(generation);
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace orv::kit
