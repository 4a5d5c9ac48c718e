#include "browser/AccountWebKitCleanupSignal.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include <chrono>
#include <utility>

namespace orv::browser {

namespace {

asio::awaitable<void> expireAfter(std::weak_ptr<AccountWebKitCleanupSignal> signal, kit::Clock* clock,
                                  kit::Uuid waiterID, std::uint64_t milliseconds) {
  try {
    co_await clock->sleepFor(std::chrono::milliseconds(milliseconds));
  } catch (const boost::system::system_error&) {
    // A cancelled sleep still ends the wait.
  }
  if (auto alive = signal.lock()) alive->expire(waiterID);
}

}  // namespace

std::shared_ptr<AccountWebKitCleanupSignal> AccountWebKitCleanupSignal::create(asio::any_io_executor executor,
                                                                               kit::Clock& clock) {
  return std::shared_ptr<AccountWebKitCleanupSignal>(new AccountWebKitCleanupSignal(std::move(executor), clock));
}

void AccountWebKitCleanupSignal::complete(Waiter waiter, std::optional<Outcome> outcome) {
  auto executor = std::move(waiter.work);
  asio::post(executor, [handler = std::move(waiter.handler), outcome]() mutable { std::move(handler)(outcome); });
}

asio::awaitable<std::optional<AccountWebKitCleanupSignal::Outcome>> AccountWebKitCleanupSignal::wait(
    std::uint64_t timeoutMilliseconds) {
  // The waiter holds the signal until it is resumed; the time limit holds it only weakly.
  std::shared_ptr<AccountWebKitCleanupSignal> self = shared_from_this();
  if (self->outcome_.has_value()) co_return self->outcome_;
  const kit::Uuid waiterID = kit::Uuid::random();
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::optional<Outcome>)>(
      [self, waiterID, timeoutMilliseconds](auto handler) {
        auto work = asio::prefer(asio::get_associated_executor(handler, self->executor_),
                                 asio::execution::outstanding_work.tracked);
        self->waiters_.emplace(waiterID, Waiter{std::move(handler), asio::any_io_executor(work)});
        asio::co_spawn(self->executor_,
                       expireAfter(std::weak_ptr<AccountWebKitCleanupSignal>(self), self->clock_, waiterID,
                                   timeoutMilliseconds),
                       asio::detached);
      },
      asio::use_awaitable);
}

void AccountWebKitCleanupSignal::resolve(Outcome outcome) {
  if (outcome_.has_value()) return;
  outcome_ = outcome;
  std::map<kit::Uuid, Waiter> taken = std::exchange(waiters_, {});
  for (auto& [id, waiter] : taken) complete(std::move(waiter), outcome);
}

void AccountWebKitCleanupSignal::expire(const kit::Uuid& waiterID) {
  auto it = waiters_.find(waiterID);
  if (it == waiters_.end()) return;
  Waiter waiter = std::move(it->second);
  waiters_.erase(it);
  complete(std::move(waiter), std::nullopt);
}

}  // namespace orv::browser
