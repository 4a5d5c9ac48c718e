#include "kit/VirtualClock.h"

#include "kit/WaitSet.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>

#include <stdexcept>

namespace orv::kit {

namespace {
std::int64_t rankOf(Clock::TimePoint point) { return point.time_since_epoch().count(); }
Clock::TimePoint pointOf(std::int64_t rank) { return Clock::TimePoint(Clock::Duration(rank)); }
}  // namespace

VirtualClock::VirtualClock(boost::asio::io_context& io, Instant wallStart) : VirtualClock(wallStart) {
  io_ = &io;
}

VirtualClock::VirtualClock(Instant wallStart) : sleepers_(detail::WaitSet::create()), wall_(wallStart) {}

VirtualClock::~VirtualClock() {
  std::vector<detail::WaitSet::Waiter> left;
  {
    auto l = sleepers_->lock();
    left = sleepers_->takeAllLocked();
  }
  for (auto& w : left) detail::WaitSet::complete(std::move(w), asio::error::operation_aborted);
}

Instant VirtualClock::now() const {
  auto l = sleepers_->lock();
  return wall_;
}

Clock::TimePoint VirtualClock::monotonicNow() const {
  auto l = sleepers_->lock();
  return monotonic_;
}

asio::awaitable<void> VirtualClock::sleepUntil(TimePoint deadline) {
  auto initiation = [this](auto handler, TimePoint due, asio::any_io_executor ex) {
    detail::WaitHandler h(std::move(handler));
    auto l = sleepers_->lock();
    if (due <= monotonic_) {
      l.unlock();
      detail::WaitSet::complete(detail::WaitSet::track(std::move(h), ex), {});
      return;
    }
    sleepers_->addLocked(rankOf(due), std::move(h), ex);
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void(boost::system::error_code)>(
      initiation, asio::use_awaitable, deadline, co_await asio::this_coro::executor);
}

void VirtualClock::advance(Duration duration) {
  if (duration < Duration::zero()) throw std::invalid_argument("VirtualClock::advance: negative duration");
  advanceTo(monotonicNow() + duration);
}

void VirtualClock::advanceTo(TimePoint target) {
  if (target < monotonicNow()) throw std::invalid_argument("VirtualClock::advanceTo: target in the past");
  // Coroutines started just before the call first reach their waits.
  runUntilIdle();
  for (;;) {
    std::optional<detail::WaitSet::Waiter> due;
    {
      auto l = sleepers_->lock();
      auto first = sleepers_->takeFirstLocked(rankOf(target));
      if (!first) break;
      const TimePoint at = pointOf(first->first.first);
      if (at > monotonic_) {
        wall_ = wall_.plus(toSeconds(at - monotonic_));
        monotonic_ = at;
      }
      due.emplace(std::move(first->second));
    }
    detail::WaitSet::complete(std::move(*due), {});
    runUntilIdle();
  }
  {
    auto l = sleepers_->lock();
    if (target > monotonic_) {
      wall_ = wall_.plus(toSeconds(target - monotonic_));
      monotonic_ = target;
    }
  }
  runUntilIdle();
}

void VirtualClock::setWallTime(Instant wall) {
  auto l = sleepers_->lock();
  wall_ = wall;
}

void VirtualClock::runUntilIdle() {
  if (io_ == nullptr) return;
  for (;;) {
    io_->restart();
    if (io_->poll() == 0) break;
  }
}

std::size_t VirtualClock::sleeperCount() const {
  auto l = sleepers_->lock();
  return sleepers_->sizeLocked();
}

std::optional<Clock::TimePoint> VirtualClock::nextDueTime() const {
  auto l = sleepers_->lock();
  auto rank = sleepers_->firstRankLocked();
  if (!rank) return std::nullopt;
  return pointOf(*rank);
}

}  // namespace orv::kit
