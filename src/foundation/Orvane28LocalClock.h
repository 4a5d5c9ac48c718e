#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/Instant.h"
#include "kit/LatestValueStream.h"
#include "kit/Uuid.h"

namespace orv::foundation {

class Orvane28LocalClock;

// One subscriber's stream of wall-clock instants: the time of subscribing at once, then one about
// every second. A subscriber that falls behind skips to the newest instant. Dropping it ends the
// subscription (the ticker stops soon after the last one goes).
class Orvane28LocalClockTicks {
 public:
  // No subscription: next() gives nullopt at once.
  Orvane28LocalClockTicks() = default;
  Orvane28LocalClockTicks(Orvane28LocalClockTicks&& other) noexcept;
  Orvane28LocalClockTicks& operator=(Orvane28LocalClockTicks&& other) noexcept;
  Orvane28LocalClockTicks(const Orvane28LocalClockTicks&) = delete;
  Orvane28LocalClockTicks& operator=(const Orvane28LocalClockTicks&) = delete;
  ~Orvane28LocalClockTicks();

  // The next instant; nullopt once the clock has stopped this subscription.
  asio::awaitable<std::optional<kit::Instant>> next();

 private:
  friend class Orvane28LocalClock;
  Orvane28LocalClockTicks(kit::LatestValueStream<kit::Instant>::Subscription subscription,
                          std::function<void()> unsubscribe)
      : subscription_(std::move(subscription)), unsubscribe_(std::move(unsubscribe)) {}
  void unsubscribe();

  std::optional<kit::LatestValueStream<kit::Instant>::Subscription> subscription_;
  std::function<void()> unsubscribe_;  // empty once called or moved from
};

// A one-second ticker of wall-clock time for any number of subscribers. One ticker task serves them
// all and runs only while at least one subscription lives. It keeps no offset or calibration:
// consumers derive countdowns and phases from the instants. An actor.
//
// The ticker sleeps one second of monotonic time on the given clock after each tick, so a change of
// the wall clock neither stretches nor shortens the spacing, while the instants follow the wall clock.
class Orvane28LocalClock {
 public:
  Orvane28LocalClock(asio::any_io_executor executor, kit::Clock& clock);
  ~Orvane28LocalClock();  // stops the ticker and ends every subscription
  Orvane28LocalClock(const Orvane28LocalClock&) = delete;
  Orvane28LocalClock& operator=(const Orvane28LocalClock&) = delete;

  // A new subscription; starts the ticker if it is idle.
  asio::awaitable<Orvane28LocalClockTicks> ticks();
  // Ends every subscription and stops the ticker. Not final: a later ticks() starts afresh.
  asio::awaitable<void> stop();

  asio::awaitable<std::size_t> subscriberCount();
  asio::awaitable<bool> isTicking();

 private:
  class Core;
  std::shared_ptr<Core> core_;
};

}  // namespace orv::foundation
