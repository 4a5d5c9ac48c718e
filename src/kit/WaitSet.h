#pragma once

// Internal machinery of the kit's awaitable waits (VirtualClock sleepers, AsyncNotifier): a set of
// suspended completion handlers, each with a rank (due time or 0), completed in (rank, arrival)
// order, and completed with operation_aborted when its own cancellation slot is emitted.
// Include only from .cpp files: it brings in any_completion_handler.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orv::kit::detail {

using WaitHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

class WaitSet : public std::enable_shared_from_this<WaitSet> {
 public:
  using Key = std::pair<std::int64_t, std::uint64_t>;  // (rank, arrival)

  static std::shared_ptr<WaitSet> create() { return std::shared_ptr<WaitSet>(new WaitSet()); }

  // The mutex that guards the set; owners may guard their own state with it too, so that a check of
  // that state and the registration of a waiter are one step. `...Locked` members need it held.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex_); }

  // Registers `handler`, which runs on `executor` (the waiting coroutine's); if it carries a connected cancellation slot, emitting that slot (any
  // cancellation type) removes the waiter and completes it with operation_aborted. Like any pending
  // Asio operation, a waiter counts as outstanding work of its executor's context.
  void addLocked(std::int64_t rank, WaitHandler handler, const boost::asio::any_io_executor& executor);
  // Removes the first waiter in (rank, arrival) order whose rank is at most `maxRank`.
  struct Waiter {
    WaitHandler handler;
    boost::asio::any_io_executor work;  // the handler's executor, tracking outstanding work
  };
  std::optional<std::pair<Key, Waiter>> takeFirstLocked(std::int64_t maxRank);
  std::vector<Waiter> takeAllLocked();
  std::optional<std::int64_t> firstRankLocked() const;
  std::size_t sizeLocked() const { return waiters_.size(); }

  // Wraps a handler that completes at once, without being registered.
  static Waiter track(WaitHandler handler, const boost::asio::any_io_executor& executor);
  // Completes the waiter with `ec` by posting its handler to its executor (never inline).
  // Call without holding the lock.
  static void complete(Waiter waiter, boost::system::error_code ec);

 private:
  WaitSet() = default;
  void cancel(Key key);

  mutable std::mutex mutex_;
  std::map<Key, Waiter> waiters_;
  std::uint64_t nextArrival_ = 0;
};

}  // namespace orv::kit::detail
