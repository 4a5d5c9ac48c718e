#include "kit/WaitSet.h"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

namespace orv::kit::detail {

namespace {

// Installed in a waiter's cancellation slot. It holds the set weakly: a set that is gone has
// already completed all its waiters.
struct CancelWaiter {
  std::weak_ptr<WaitSet> set;
  WaitSet::Key key;
  void (*cancel)(WaitSet&, WaitSet::Key);

  void operator()(boost::asio::cancellation_type_t type) const {
    if ((type & (boost::asio::cancellation_type::terminal | boost::asio::cancellation_type::partial |
                 boost::asio::cancellation_type::total)) == boost::asio::cancellation_type::none) {
      return;
    }
    if (auto s = set.lock()) cancel(*s, key);
  }
};

}  // namespace

void WaitSet::addLocked(std::int64_t rank, WaitHandler handler, const boost::asio::any_io_executor& executor) {
  const Key key{rank, nextArrival_++};
  auto slot = handler.get_cancellation_slot();
  if (slot.is_connected()) {
    slot.template emplace<CancelWaiter>(
        CancelWaiter{weak_from_this(), key, [](WaitSet& s, Key k) { s.cancel(k); }});
  }
  waiters_.emplace(key, track(std::move(handler), executor));
}

std::optional<std::pair<WaitSet::Key, WaitSet::Waiter>> WaitSet::takeFirstLocked(std::int64_t maxRank) {
  auto it = waiters_.begin();
  if (it == waiters_.end() || it->first.first > maxRank) return std::nullopt;
  std::pair<Key, Waiter> out{it->first, std::move(it->second)};
  waiters_.erase(it);
  return out;
}

std::vector<WaitSet::Waiter> WaitSet::takeAllLocked() {
  std::vector<Waiter> out;
  out.reserve(waiters_.size());
  for (auto& [key, waiter] : waiters_) out.push_back(std::move(waiter));
  waiters_.clear();
  return out;
}

std::optional<std::int64_t> WaitSet::firstRankLocked() const {
  if (waiters_.empty()) return std::nullopt;
  return waiters_.begin()->first.first;
}

void WaitSet::cancel(Key key) {
  std::optional<Waiter> waiter;
  {
    auto l = lock();
    auto it = waiters_.find(key);
    if (it == waiters_.end()) return;  // already completed
    waiter.emplace(std::move(it->second));
    waiters_.erase(it);
  }
  // Last action: the slot that invoked us may be reused once the handler has run.
  complete(std::move(*waiter), boost::asio::error::operation_aborted);
}

WaitSet::Waiter WaitSet::track(WaitHandler handler, const boost::asio::any_io_executor& executor) {
  return Waiter{std::move(handler), boost::asio::prefer(executor, boost::asio::execution::outstanding_work.tracked)};
}

void WaitSet::complete(Waiter waiter, boost::system::error_code ec) {
  auto ex = std::move(waiter.work);  // keeps the context busy until the handler has been posted
  boost::asio::post(ex, [handler = std::move(waiter.handler), ec]() mutable { std::move(handler)(ec); });
}

}  // namespace orv::kit::detail
