// The proxy operations of the scheduler model: adding, changing and deleting a proxy of the signed-in
// user, and the notifications that pass proxy changes on to the draw collection one at a time.

#include "config/V3LocalConfigurationService.h"
#include "history/V3ProxyChangeQueue.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModel.h"

namespace orv::scheduler {

namespace {

// The credentials the user typed: none when both texts are empty; neither text is trimmed.
std::optional<config::V3ProxySecret> sproxiesSecret(std::string username, std::string password) {
  if (username.empty() && password.empty()) return std::nullopt;
  return config::V3ProxySecret::make(std::move(username), std::move(password));
}

// One queued change: it runs only while the sign-in that queued it is current.
asio::awaitable<void> sproxiesRunChange(std::shared_ptr<SchedulerHistory> history,
                                        std::function<asio::awaitable<void>(SchedulerHistory&)> change,
                                        std::shared_ptr<SchedulerSessionLifetime> lifetime) {
  if (!lifetime->isActive()) co_return;
  auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none) co_return;
  try {
    co_await change(*history);
  } catch (...) {
    // The history runtime reports nothing back; a later change re-reads the proxies anyway.
  }
}

}  // namespace

bool SchedulerModel::proxyEditable(const kit::Uuid& proxyID) const {
  if (!lifecycle_) return false;
  for (const auto& account : accounts.get()) {
    if (account.proxyID != proxyID) continue;
    if (!account.userDisabled || runningAccounts.count(account.accountID.rawValue().lowerString()) != 0) return false;
  }
  return true;
}

asio::awaitable<void> SchedulerModel::addProxy(std::string name, config::V3ProxyKind kind, std::string host,
                                               std::uint16_t port, std::string username, std::string password,
                                               bool historyDedicated) {
  if (!userID.get()) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  const auto alive = tasks_.token();
  const auto user = *userID.get();
  auto secret = sproxiesSecret(std::move(username), std::move(password));
  auto service = service_;
  co_await kit::guarded(alive, service->createProxy(user, kit::Uuid::random(), std::move(name), kind, std::move(host),
                                                    port, std::move(secret), historyDedicated));
  co_await kit::guarded(alive, refreshAccounts());
  if (auto runtime = history_; runtime && runtime->proxyCatalogDidChange) {
    auto notify = runtime->proxyCatalogDidChange;
    co_await notify();
  }
}

asio::awaitable<void> SchedulerModel::updateProxy(config::V3LocalProxyRecord proxy, std::string name,
                                                  config::V3ProxyKind kind, std::string host, std::uint16_t port,
                                                  std::string username, std::string password, bool historyDedicated) {
  if (!proxyEditable(proxy.proxyID)) throw SchedulerError(SchedulerError::Kind::accountMustBeDisabled);
  const auto alive = tasks_.token();
  auto secret = sproxiesSecret(std::move(username), std::move(password));
  auto record = config::V3LocalProxyRecord::make(config::V3LocalProxyRecord{
      proxy.userID, proxy.proxyID, std::move(name), kind, std::move(host), port,
      secret ? proxy.credentialReference : std::nullopt, proxy.revision + 1, config::V3ConfiguredAccountLifecycle::active,
      std::nullopt, historyDedicated});
  if (!lifecycle_->updateProxy) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  auto update = lifecycle_->updateProxy;
  co_await kit::guarded(alive, update(std::move(record), proxy.revision, std::move(secret),
                                      config::V3LocalConfigurationService::port(service_), false));
  co_await kit::guarded(alive, refreshAccounts());
  if (auto runtime = history_; runtime && runtime->proxyNodeConfigurationChanged) {
    auto notify = runtime->proxyNodeConfigurationChanged;
    co_await notify(proxy.proxyID);
  }
}

asio::awaitable<void> SchedulerModel::deleteProxy(config::V3LocalProxyRecord proxy) {
  if (!proxyEditable(proxy.proxyID)) throw SchedulerError(SchedulerError::Kind::accountMustBeDisabled);
  if (!lifecycle_->deleteProxy) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  const auto alive = tasks_.token();
  auto remove = lifecycle_->deleteProxy;
  co_await kit::guarded(alive, remove(proxy.proxyID, config::V3LocalConfigurationService::port(service_)));
  co_await kit::guarded(alive, refreshAccounts());
  if (auto runtime = history_; runtime && runtime->proxyNodeWasRemoved) {
    auto notify = runtime->proxyNodeWasRemoved;
    co_await notify(proxy.proxyID);
  }
}

// ---- The proxy change queue ----

asio::awaitable<void> SchedulerModel::proxyCatalogChanged() {
  co_await queueProxyChange([](SchedulerHistory& history) -> asio::awaitable<void> {
    if (history.proxyCatalogDidChange) co_await history.proxyCatalogDidChange();
  });
}

asio::awaitable<void> SchedulerModel::proxyChanged(kit::Uuid proxyID) {
  co_await queueProxyChange([proxyID](SchedulerHistory& history) -> asio::awaitable<void> {
    if (history.proxyNodeConfigurationChanged) co_await history.proxyNodeConfigurationChanged(proxyID);
  });
}

asio::awaitable<void> SchedulerModel::proxyRemoved(kit::Uuid proxyID) {
  co_await queueProxyChange([proxyID](SchedulerHistory& history) -> asio::awaitable<void> {
    if (history.proxyNodeWasRemoved) co_await history.proxyNodeWasRemoved(proxyID);
  });
}

asio::awaitable<void> SchedulerModel::queueProxyChange(std::function<asio::awaitable<void>(SchedulerHistory&)> change) {
  const auto alive = tasks_.token();
  co_await kit::guarded(alive, refreshAccounts());
  auto runtime = history_;
  if (!runtime) co_return;
  auto lifetime = sessionLifetime_;
  proxyChanges_->enqueue([runtime, change = std::move(change), lifetime]() {
    return sproxiesRunChange(runtime, change, lifetime);
  });
}

}  // namespace orv::scheduler
