#include "executor/V3IdleAccountRefresh.h"

#include <set>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>

namespace orv::executor {

namespace {
// True when the coroutine's cancellation state says it was asked to stop.
asio::awaitable<bool> idleRefreshCancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}
}  // namespace

V3IdleAccountRefresh::Hub V3IdleAccountRefresh::Hub::of(const V3AccountFactsHubPort& hub) {
  Hub out;
  out.canRefreshIdleDisplay = hub.canRefreshIdleDisplay;
  out.idleDisplayGeneration = hub.idleDisplayGeneration;
  out.refreshIdleDisplay = hub.refreshIdleDisplay;
  out.allSnapshots = [store = hub.store]() -> asio::awaitable<std::vector<distribution::AccountDistributionSnapshot>> {
    if (!store) co_return std::vector<distribution::AccountDistributionSnapshot>{};
    co_return co_await store->allSnapshots();
  };
  return out;
}

V3IdleAccountRefresh::V3IdleAccountRefresh(asio::any_io_executor executor, Hub hub,
                                           V3DistributionCenterPorts::SessionReader reader)
    : Actor(std::move(executor)), hub_(std::move(hub)), reader_(std::move(reader)) {}

std::shared_ptr<V3IdleAccountRefresh> V3IdleAccountRefresh::create(asio::any_io_executor executor, Hub hub,
                                                                   V3DistributionCenterPorts::SessionReader reader) {
  return std::shared_ptr<V3IdleAccountRefresh>(
      new V3IdleAccountRefresh(std::move(executor), std::move(hub), std::move(reader)));
}

foundation::AccountPlatformFacts V3IdleAccountRefresh::comparable(foundation::AccountPlatformFacts facts) {
  facts.observedAt = distribution::kDistantPast;
  return facts;
}

std::optional<foundation::AccountPlatformFacts> V3IdleAccountRefresh::shownFacts(
    const distribution::AccountDistributionSnapshot& snapshot) {
  if (!snapshot.displayProjection) return std::nullopt;
  return comparable(snapshot.displayProjection->facts);
}

asio::awaitable<void> V3IdleAccountRefresh::refresh(std::int64_t period, kit::Instant drawnAt) {
  return onStrand(doRefresh(shared_from_this(), period, drawnAt));
}

asio::awaitable<std::optional<V3IdleAccountRefresh::Result>> V3IdleAccountRefresh::readOne(Hub hub, foundation::AccountID accountID,
                                                                            V3AccountFactsReader reader) {
  std::optional<foundation::AccountPlatformFacts> facts;
  try {
    facts = co_await hub.refreshIdleDisplay(accountID, kReadTimeLimit, std::move(reader));
  } catch (...) {
    // A hub that cannot be reached delivers nothing; the account is tried again at the next draw.
  }
  co_return Result{std::move(accountID), std::move(facts)};  // never empty: the group needs a default
}

asio::awaitable<void> V3IdleAccountRefresh::doRefresh(std::shared_ptr<V3IdleAccountRefresh> self, std::int64_t period,
                                                      kit::Instant drawnAt) {
  try {
    if (co_await idleRefreshCancelled()) co_return;
    if (!co_await self->hub_.canRefreshIdleDisplay()) co_return;
    const std::uint64_t passGeneration = co_await self->hub_.idleDisplayGeneration();
    if (self->generation_ != passGeneration) {
      self->states_.clear();
      self->lastPeriod_.reset();
      self->generation_ = passGeneration;
    }
    if (self->lastPeriod_ && *self->lastPeriod_ >= period) co_return;
    self->lastPeriod_ = period;

    auto snapshots = co_await self->hub_.allSnapshots();
    std::vector<distribution::AccountDistributionSnapshot> online;
    std::set<foundation::AccountID> onlineIDs;
    for (auto& snapshot : snapshots) {
      if (snapshot.connection != distribution::AccountConnectionState::online) continue;
      onlineIDs.insert(snapshot.identity.accountID);
      online.push_back(std::move(snapshot));
    }
    std::erase_if(self->states_, [&](const auto& entry) { return !onlineIDs.contains(entry.first); });

    std::vector<foundation::AccountID> candidates;
    for (const auto& snapshot : online) {
      const auto& id = snapshot.identity.accountID;
      auto found = self->states_.find(id);
      if (found == self->states_.end() || found->second.identity != snapshot.identity ||
          found->second.connectionRevision != snapshot.connectionRevision ||
          found->second.participationRevision != snapshot.userParticipationRevision) {
        State fresh{snapshot.identity, snapshot.connectionRevision, snapshot.userParticipationRevision,
                    shownFacts(snapshot)};
        found = self->states_.insert_or_assign(id, std::move(fresh)).first;
      }
      auto& state = found->second;
      if (!state.hasRead) state.previous = shownFacts(snapshot);
      if (state.settled) continue;
      if (snapshot.displayProjection && snapshot.displayProjection->requestCompletedAt >= drawnAt) continue;
      if (snapshot.initialDisplayRequest &&
          snapshot.initialDisplayRequest->phase == foundation::AccountFactsRequestPhase::inFlight()) {
        continue;
      }
      candidates.push_back(id);
    }

    if (co_await idleRefreshCancelled()) co_return;
    if (co_await self->hub_.idleDisplayGeneration() != passGeneration) co_return;

    std::vector<Result> results;
    if (!candidates.empty()) {
      auto executor = co_await asio::this_coro::executor;
      using Operation = decltype(asio::co_spawn(executor, readOne(self->hub_, candidates.front(), {}), asio::deferred));
      std::vector<Operation> operations;
      operations.reserve(candidates.size());
      for (const auto& id : candidates) {
        operations.push_back(
            asio::co_spawn(executor, readOne(self->hub_, id, self->reader_ ? self->reader_(id) : V3AccountFactsReader{}),
                           asio::deferred));
      }
      auto [order, errors, values] = co_await asio::experimental::make_parallel_group(std::move(operations))
                                         .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
      (void)order;
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (!errors[i] && values[i]) results.push_back(std::move(*values[i]));
      }
    }

    if (co_await idleRefreshCancelled()) co_return;
    if (self->generation_ != passGeneration) co_return;
    if (!co_await self->hub_.canRefreshIdleDisplay()) co_return;
    if (co_await self->hub_.idleDisplayGeneration() != passGeneration) co_return;

    for (auto& [id, facts] : results) {
      if (!facts) continue;
      auto found = self->states_.find(id);
      if (found == self->states_.end()) continue;
      auto read = comparable(std::move(*facts));
      found->second.settled = found->second.previous && *found->second.previous == read;
      found->second.previous = std::move(read);
      found->second.hasRead = true;
    }
  } catch (...) {
    // A pass never fails: a cancelled wait or an unreachable hub ends it with nothing applied.
  }
}

}  // namespace orv::executor
