#include "foundation/Orvane28LocalClock.h"

#include <chrono>
#include <map>
#include <utility>

#include "kit/Task.h"

namespace orv::foundation {

namespace {

using Stream = kit::LatestValueStream<kit::Instant>;

struct NewSubscription {
  Stream::Subscription subscription;
  std::function<void()> unsubscribe;
};

}  // namespace

class Orvane28LocalClock::Core : public kit::Actor, public std::enable_shared_from_this<Core> {
 public:
  Core(asio::any_io_executor executor, kit::Clock& clock) : Actor(std::move(executor)), clock_(clock) {}

  // An optional because what crosses co_spawn must be default-constructible.
  asio::awaitable<std::optional<NewSubscription>> subscribe() { return onStrand(doSubscribe()); }
  asio::awaitable<void> stop() { return onStrand(doStop()); }
  asio::awaitable<std::size_t> subscriberCount() { return onStrand(doSubscriberCount()); }
  asio::awaitable<bool> isTicking() { return onStrand(doIsTicking()); }

  // Must run on the strand.
  void stopNow() {
    ticker_ = kit::Task();
    subscribers_.clear();  // each stream closes as it goes
  }

 private:
  asio::awaitable<std::optional<NewSubscription>> doSubscribe() {
    const auto id = kit::Uuid::random();
    auto stream = std::make_shared<Stream>(clock_.now());
    auto subscription = stream->subscribe();
    subscribers_.emplace(id, std::move(stream));
    if (!ticker_.valid()) {
      ticker_ = kit::Task::start(strand().get_inner_executor(), tickLoop(weak_from_this(), clock_), "local-clock.ticker");
    }
    // The subscription ends on the strand, later, when its holder drops it.
    auto unsubscribe = [weak = weak_from_this(), strand = strand(), id] {
      asio::post(strand, [weak, id] {
        if (auto core = weak.lock()) core->removeSubscriber(id);
      });
    };
    co_return NewSubscription{std::move(subscription), std::move(unsubscribe)};
  }

  asio::awaitable<void> doStop() {
    stopNow();
    co_return;
  }

  asio::awaitable<std::size_t> doSubscriberCount() { co_return subscribers_.size(); }
  asio::awaitable<bool> doIsTicking() { co_return ticker_.valid(); }

  asio::awaitable<void> broadcast(kit::Instant now) { return onStrand(doBroadcast(now)); }
  asio::awaitable<void> doBroadcast(kit::Instant now) {
    for (auto& [id, stream] : subscribers_) stream->publish(now);
    co_return;
  }

  void removeSubscriber(const kit::Uuid& id) {
    subscribers_.erase(id);
    if (subscribers_.empty()) ticker_ = kit::Task();
  }

  // Holds the clock weakly: the ticker never keeps it alive, and ends when it is gone.
  static asio::awaitable<void> tickLoop(std::weak_ptr<Core> weak, kit::Clock& clock) {
    for (;;) {
      co_await clock.sleepFor(std::chrono::seconds(1));
      const auto now = clock.now();
      auto core = weak.lock();
      if (!core) co_return;
      co_await core->broadcast(now);
    }
  }

  kit::Clock& clock_;
  // Touched only on the strand.
  std::map<kit::Uuid, std::shared_ptr<Stream>> subscribers_;
  kit::Task ticker_;  // valid while ticking; replacing or destroying it cancels the ticker
};

Orvane28LocalClockTicks::Orvane28LocalClockTicks(Orvane28LocalClockTicks&& other) noexcept
    : subscription_(std::move(other.subscription_)), unsubscribe_(std::exchange(other.unsubscribe_, nullptr)) {}

Orvane28LocalClockTicks& Orvane28LocalClockTicks::operator=(Orvane28LocalClockTicks&& other) noexcept {
  if (this != &other) {
    unsubscribe();
    subscription_ = std::move(other.subscription_);
    unsubscribe_ = std::exchange(other.unsubscribe_, nullptr);
  }
  return *this;
}

Orvane28LocalClockTicks::~Orvane28LocalClockTicks() { unsubscribe(); }

asio::awaitable<std::optional<kit::Instant>> Orvane28LocalClockTicks::next() {
  if (!subscription_) co_return std::nullopt;
  co_return co_await subscription_->next();
}

void Orvane28LocalClockTicks::unsubscribe() {
  if (auto release = std::exchange(unsubscribe_, nullptr)) release();
}

Orvane28LocalClock::Orvane28LocalClock(asio::any_io_executor executor, kit::Clock& clock)
    : core_(std::make_shared<Core>(std::move(executor), clock)) {}

Orvane28LocalClock::~Orvane28LocalClock() {
  asio::post(core_->strand(), [core = core_] { core->stopNow(); });
}

asio::awaitable<Orvane28LocalClockTicks> Orvane28LocalClock::ticks() {
  auto created = co_await core_->subscribe();
  co_return Orvane28LocalClockTicks(std::move(created->subscription), std::move(created->unsubscribe));
}

asio::awaitable<void> Orvane28LocalClock::stop() { return core_->stop(); }
asio::awaitable<std::size_t> Orvane28LocalClock::subscriberCount() { return core_->subscriberCount(); }
asio::awaitable<bool> Orvane28LocalClock::isTicking() { return core_->isTicking(); }

}  // namespace orv::foundation
