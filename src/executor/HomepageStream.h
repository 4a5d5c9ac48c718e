#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "kit/Asio.h"
#include "kit/Channel.h"
#include "kit/LatestValueStream.h"

namespace orv::executor {

// One reader's asynchronous stream of values handed out by a port. The handle is move-only and owned
// by its reader. Its end, whichever comes first (the reader reads it out, drops the handle or calls
// finish()), runs the termination handler given by the producer exactly once, on the thread that
// ends it. A pending next() holds what it needs, so moving the handle while it waits is safe.
template <class T>
class HomepageStream {
  struct State {
    std::function<asio::awaitable<std::optional<T>>()> next;
    std::function<void()> onTermination;
    std::atomic<bool> ended{false};

    void end() {
      if (ended.exchange(true)) return;
      auto handler = std::move(onTermination);
      onTermination = nullptr;
      if (handler) handler();
    }
  };

 public:
  // A stream whose newest value alone is kept (snapshots): ends when `source` is closed and read out.
  static HomepageStream latest(std::shared_ptr<kit::LatestValueStream<T>> source,
                               std::function<void()> onTermination = {}) {
    auto subscription = std::make_shared<typename kit::LatestValueStream<T>::Subscription>(source->subscribe());
    return HomepageStream(
        [source = std::move(source), subscription]() { return subscription->next(); }, std::move(onTermination));
  }
  // A stream of every value in order (announcements): ends when `source` is closed and drained.
  static HomepageStream queued(std::shared_ptr<kit::Channel<T>> source, std::function<void()> onTermination = {}) {
    return HomepageStream([source = std::move(source)]() { return source->receive(); }, std::move(onTermination));
  }
  // A stream that has already ended and yields nothing.
  static HomepageStream finished() {
    HomepageStream stream(nullptr, nullptr);
    stream.state_->ended = true;
    return stream;
  }

  HomepageStream(HomepageStream&&) noexcept = default;
  HomepageStream& operator=(HomepageStream&& other) noexcept {
    if (this != &other) {
      finish();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  HomepageStream(const HomepageStream&) = delete;
  HomepageStream& operator=(const HomepageStream&) = delete;
  ~HomepageStream() { finish(); }

  // The next value; nullopt once the stream has ended (and from then on).
  asio::awaitable<std::optional<T>> next() { return nextOf(state_); }

  // Ends the stream now; its termination handler runs unless it already has.
  void finish() {
    if (state_) state_->end();
  }
  bool isFinished() const { return !state_ || state_->ended.load(); }

 private:
  HomepageStream(std::function<asio::awaitable<std::optional<T>>()> next, std::function<void()> onTermination)
      : state_(std::make_shared<State>()) {
    state_->next = std::move(next);
    state_->onTermination = std::move(onTermination);
  }

  static asio::awaitable<std::optional<T>> nextOf(std::shared_ptr<State> state) {
    if (!state || state->ended.load()) co_return std::nullopt;
    auto next = state->next;
    if (!next) co_return std::nullopt;
    auto value = co_await next();
    if (!value) state->end();
    if (state->ended.load()) co_return std::nullopt;
    co_return value;
  }

  std::shared_ptr<State> state_;
};

}  // namespace orv::executor
