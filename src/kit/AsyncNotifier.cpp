#include "kit/AsyncNotifier.h"

#include "kit/WaitSet.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>

namespace orv::kit {

AsyncNotifier::AsyncNotifier() : waiters_(detail::WaitSet::create()) {}

AsyncNotifier::~AsyncNotifier() {
  std::vector<detail::WaitSet::Waiter> left;
  {
    auto l = waiters_->lock();
    left = waiters_->takeAllLocked();
  }
  for (auto& w : left) detail::WaitSet::complete(std::move(w), asio::error::operation_aborted);
}

std::uint64_t AsyncNotifier::generation() const {
  auto l = waiters_->lock();
  return generation_;
}

std::size_t AsyncNotifier::waiterCount() const {
  auto l = waiters_->lock();
  return waiters_->sizeLocked();
}

asio::awaitable<void> AsyncNotifier::waitChange(std::uint64_t seen) {
  auto initiation = [this](auto handler, std::uint64_t seenGeneration, asio::any_io_executor ex) {
    detail::WaitHandler h(std::move(handler));
    auto l = waiters_->lock();
    if (generation_ != seenGeneration) {
      l.unlock();
      detail::WaitSet::complete(detail::WaitSet::track(std::move(h), ex), {});
      return;
    }
    waiters_->addLocked(0, std::move(h), ex);
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void(boost::system::error_code)>(
      initiation, asio::use_awaitable, seen, co_await asio::this_coro::executor);
}

void AsyncNotifier::notifyAll() {
  std::vector<detail::WaitSet::Waiter> woken;
  {
    auto l = waiters_->lock();
    ++generation_;
    woken = waiters_->takeAllLocked();
  }
  for (auto& w : woken) detail::WaitSet::complete(std::move(w), {});
}

}  // namespace orv::kit
