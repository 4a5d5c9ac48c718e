#include "executor/V3AccountFactsHub.h"

#include <cstdio>
#include <limits>
#include <utility>
#include <algorithm>
#include <variant>

#include "distribution/AccountInitialFactsCoordinator.h"
#include "distribution/AccountRuntimeClock.h"
#include "distribution/AccountSnapshotUpdates.h"
#include "distribution/AccountStateSnapshotStore.h"
#include "executor/V3AccountFactsStatus.h"
#include "executor/V3LateTolerantWait.h"
#include "foundation/AccountFactsValidator.h"

namespace orv::executor {

namespace {

using distribution::AccountConnectionState;
using foundation::AccountFactsRequestPhase;
using foundation::AccountSessionIdentity;

constexpr std::chrono::seconds kFirstReadTimeout{45};

// Seconds as "%.1f".
std::string oneDecimal(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

foundation::AccountExecutionFreshnessPolicy displayFreshness() {
  foundation::AccountExecutionFreshnessPolicy policy;
  policy.ttl = 300;
  policy.maximumClockSkew = 5;
  return policy;
}

std::string phaseText(const AccountFactsRequestPhase& phase) {
  struct Visitor {
    std::string operator()(const AccountFactsRequestPhase::InFlight&) const { return "inFlight"; }
    std::string operator()(const AccountFactsRequestPhase::Succeeded&) const { return "succeeded"; }
    std::string operator()(const AccountFactsRequestPhase::Failed& failed) const {
      return "failed(reasonCode: \"" + failed.reasonCode + "\")";
    }
    std::string operator()(const AccountFactsRequestPhase::Cancelled&) const { return "cancelled"; }
    std::string operator()(const AccountFactsRequestPhase::TimedOut&) const { return "timedOut"; }
    std::string operator()(const AccountFactsRequestPhase::Superseded&) const { return "superseded"; }
  };
  return std::visit(Visitor{}, phase.value);
}

bool isInFlight(const std::optional<foundation::AccountFactsRequestState>& request) {
  return request && std::holds_alternative<AccountFactsRequestPhase::InFlight>(request->phase.value);
}

bool hasCurrentDisplay(const distribution::AccountDistributionSnapshot& snapshot) {
  return snapshot.connection == AccountConnectionState::online && snapshot.displayProjection &&
         snapshot.displayProjection->status == distribution::AccountDisplayFactsProjectionStatus::currentValidated;
}

asio::awaitable<bool> cancellationRequested() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

std::shared_ptr<V3AccountFactsHub> V3AccountFactsHub::create(asio::any_io_executor executor, foundation::UserID userID,
                                                             kit::Clock& clock) {
  return std::shared_ptr<V3AccountFactsHub>(new V3AccountFactsHub(std::move(executor), std::move(userID), clock));
}

V3AccountFactsHub::V3AccountFactsHub(asio::any_io_executor executor, foundation::UserID userID, kit::Clock& clock)
    : Actor(executor), userID_(std::move(userID)), clock_(clock) {
  store_ = distribution::AccountStateSnapshotStore::create(executor, userID_, v3FactsContract(), displayFreshness(),
                                                           distribution::AccountRuntimeClock(clock));
  coordinator_ = distribution::AccountInitialFactsCoordinator::create(executor, store_);
}

// ---- observers ----

asio::awaitable<kit::Uuid> V3AccountFactsHub::observe(Observer observer) {
  return onStrand(doObserve(std::move(observer)));
}

asio::awaitable<void> V3AccountFactsHub::removeObserver(kit::Uuid token) { return onStrand(doRemoveObserver(token)); }

asio::awaitable<kit::Uuid> V3AccountFactsHub::doObserve(Observer observer) {
  const auto token = kit::Uuid::random();
  observers_.emplace(token, std::move(observer));
  co_return token;
}

asio::awaitable<void> V3AccountFactsHub::doRemoveObserver(kit::Uuid token) {
  observers_.erase(token);
  co_return;
}

asio::awaitable<void> V3AccountFactsHub::notify(std::shared_ptr<V3AccountFactsHub> self) {
  // A copy: observers added or removed meanwhile count from the next notification on.
  const auto observers = self->observers_;
  for (const auto& [token, observer] : observers) {
    if (observer) co_await observer();
  }
}

// ---- online and offline events ----

asio::awaitable<bool> V3AccountFactsHub::accountOnline(AccountSessionIdentity identity, bool waitForRefresh,
                                                       V3AccountFactsReader reader) {
  return onStrand(doAccountOnline(shared_from_this(), std::move(identity), waitForRefresh, std::move(reader)));
}

asio::awaitable<bool> V3AccountFactsHub::doAccountOnline(std::shared_ptr<V3AccountFactsHub> self,
                                                         AccountSessionIdentity identity, bool waitForRefresh,
                                                         V3AccountFactsReader reader) {
  const auto tag = v3FactsAccountTag(identity.accountID);
  auto port = v3SessionAccountReadPort(identity, std::move(reader));
  const auto snapshot = co_await self->store_->snapshot(identity.accountID);
  bool started = false;
  if (snapshot && snapshot->identity == identity && snapshot->connection != AccountConnectionState::online) {
    if (snapshot->connectionRevision == std::numeric_limits<std::uint64_t>::max()) {
      v3FactsLog(tag + " 重新在线事件被拒，取数未启动");
      co_return false;
    }
    distribution::AccountConnectionUpdate update{identity, AccountConnectionState::online,
                                                 snapshot->connectionRevision + 1, self->clock_.now()};
    if (!co_await self->store_->applyConnection(update)) {
      v3FactsLog(tag + " 重新在线事件被拒，取数未启动");
      co_return false;
    }
    started = co_await self->coordinator_->refreshInitialDisplay(identity, port, kFirstReadTimeout);
  } else {
    foundation::AccountLoginSucceededEvent event{identity, self->clock_.now()};
    started = co_await self->coordinator_->handleLoginSucceeded(event, port, kFirstReadTimeout);
  }
  co_await self->notify(self);
  if (started) {
    v3FactsLog(tag + " 登录成功，首次取数开始（上限 45 秒）");
    if (waitForRefresh) co_await self->doWaitForInitialRefresh(self, identity);
    co_return true;
  }
  const auto after = co_await self->store_->snapshot(identity.accountID);
  std::string state = "nil";
  if (after) state = std::to_string(after->identity.generation) + "/" + std::string(toString(after->connection));
  v3FactsLog(tag + " 取数未启动 snapshot=" + state);
  co_return false;
}

asio::awaitable<void> V3AccountFactsHub::waitForInitialRefresh(AccountSessionIdentity identity) {
  return onStrand(doWaitForInitialRefresh(shared_from_this(), std::move(identity)));
}

asio::awaitable<void> V3AccountFactsHub::doWaitForInitialRefresh(std::shared_ptr<V3AccountFactsHub> self,
                                                                 AccountSessionIdentity identity) {
  co_await self->coordinator_->waitForRefresh(identity.accountID);
  const auto snapshot = co_await self->store_->snapshot(identity.accountID);
  if (snapshot && snapshot->initialDisplayRequest) {
    const auto& request = *snapshot->initialDisplayRequest;
    const auto end = request.completedAt.value_or(self->clock_.now());
    const double elapsed = end.secondsSince(request.request.startedAt);
    v3FactsLog(v3FactsAccountTag(identity.accountID) + " 首次取数阶段：" + phaseText(request.phase) +
               " 耗时=" + oneDecimal(elapsed) + "s");
  }
  co_await self->notify(self);
}

asio::awaitable<void> V3AccountFactsHub::accountOffline(AccountSessionIdentity identity,
                                                        AccountConnectionState connection) {
  return onStrand(doAccountOffline(shared_from_this(), std::move(identity), connection));
}

asio::awaitable<void> V3AccountFactsHub::doAccountOffline(std::shared_ptr<V3AccountFactsHub> self,
                                                          AccountSessionIdentity identity,
                                                          AccountConnectionState connection) {
  if (auto it = self->supervisors_.find(identity.accountID);
      it != self->supervisors_.end() && it->second.identity == identity) {
    it->second.task.cancel();
    self->supervisors_.erase(it);
  }
  co_await self->coordinator_->invalidateSession(identity, connection);
  co_await self->notify(self);
}

// ---- supervisors ----

asio::awaitable<void> V3AccountFactsHub::ensureOnline(AccountSessionIdentity identity, IsCurrent isCurrent,
                                                      V3AccountFactsReader reader) {
  return onStrand(doEnsureOnline(shared_from_this(), std::move(identity), std::move(isCurrent), std::move(reader)));
}

asio::awaitable<void> V3AccountFactsHub::doEnsureOnline(std::shared_ptr<V3AccountFactsHub> self,
                                                        AccountSessionIdentity identity, IsCurrent isCurrent,
                                                        V3AccountFactsReader reader) {
  const auto accountID = identity.accountID;
  if (auto it = self->supervisors_.find(accountID); it != self->supervisors_.end()) {
    if (it->second.identity == identity) co_return;
    it->second.task.cancel();
  }
  self->supervisors_.insert_or_assign(accountID, Supervisor{identity, kit::Task(), false});

  const bool started = co_await self->doAccountOnline(self, identity, false, reader);

  auto it = self->supervisors_.find(accountID);
  if (it == self->supervisors_.end() || !(it->second.identity == identity) || it->second.task.valid()) co_return;
  it->second.task = kit::Task::start(self->strand(),
                                     runSupervisor(std::weak_ptr<V3AccountFactsHub>(self), identity, started,
                                                   std::move(isCurrent), std::move(reader)),
                                     "v3-facts-supervisor");
}

asio::awaitable<void> V3AccountFactsHub::runSupervisor(std::weak_ptr<V3AccountFactsHub> weak,
                                                       AccountSessionIdentity identity, bool firstStarted,
                                                       IsCurrent isCurrent, V3AccountFactsReader reader) {
  auto self = weak.lock();
  if (!self) co_return;
  co_await self->supervise(self, std::move(identity), firstStarted, std::move(isCurrent), std::move(reader));
}

asio::awaitable<void> V3AccountFactsHub::supervise(std::shared_ptr<V3AccountFactsHub> self,
                                                   AccountSessionIdentity identity, bool firstStarted,
                                                   IsCurrent isCurrent, V3AccountFactsReader reader) {
  const auto tag = v3FactsAccountTag(identity.accountID);
  const auto startedAt = self->clock_.now();
  try {
    if (firstStarted) co_await self->doWaitForInitialRefresh(self, identity);
    std::int64_t failedRounds = 0;
    kit::Task pending;
    while (!co_await cancellationRequested()) {
      if (!co_await isCurrent()) {
        v3FactsLog(tag + " 停止补取：账号已掉线或退出");
        break;
      }
      if (co_await self->hasDisplay(self, identity)) {
        if (failedRounds > 0) {
          v3FactsLog(tag + " 补取成功，总耗时=" + oneDecimal(self->clock_.now().secondsSince(startedAt)) +
                     "s");
        }
        break;
      }
      const std::int64_t round = failedRounds + 1;
      if (auto it = self->supervisors_.find(identity.accountID); it != self->supervisors_.end()) {
        it->second.retrying = true;
      }
      co_await self->notify(self);
      const auto delay = v3FactsRoundDelay(round);
      const auto reason = co_await self->failureReason(self, identity.accountID);
      v3FactsLog(tag + " 首次取数未完成（" + reason + "），" +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) + " 秒后第 " +
                 std::to_string(round) + " 次补取");
      co_await self->clock_.sleepFor(std::chrono::duration_cast<kit::Clock::Duration>(delay));

      if (!co_await isCurrent()) {
        v3FactsLog(tag + " 停止补取：账号已掉线或退出");
        break;
      }
      if (co_await self->hasDisplay(self, identity)) {
        failedRounds = round;
        continue;
      }
      const auto snapshot = co_await self->store_->snapshot(identity.accountID);
      if (snapshot && snapshot->identity == identity && snapshot->connection == AccountConnectionState::online) {
        if (isInFlight(snapshot->initialDisplayRequest)) {
          co_await self->coordinator_->waitForRefresh(identity.accountID);
        } else {
          kit::Task read = pending.valid() ? std::move(pending)
                                           : kit::Task::start(self->strand(), runDisplayRead(self, identity, reader),
                                                              "v3-facts-display-read");
          if (!co_await v3LateTolerantWait(read, self->clock_, kV3FactsRetryReadTimeout)) {
            pending = std::move(read);
            v3FactsLog(tag + " 补取超过 " + std::to_string(kV3FactsRetryReadTimeout.count()) +
                       " 秒未返回，迟到结果仍写入展示");
          }
        }
      } else if (!co_await self->doAccountOnline(self, identity, true, reader)) {
        v3FactsLog(tag + " 取数启动失败，退避后再试");
      }
      failedRounds = round;
    }
  } catch (...) {
    // Cancelled (in a sleep or a wait): the supervisor ends without a line.
  }
  // The exit rule: the entry goes only while it is still this session's. Its task handle is this very
  // task; it is let go after the body has ended, so that releasing it cancels nothing.
  if (auto it = self->supervisors_.find(identity.accountID);
      it != self->supervisors_.end() && it->second.identity == identity) {
    auto task = std::make_shared<kit::Task>(std::move(it->second.task));
    self->supervisors_.erase(it);
    asio::post(self->strand(), [task] {});
  }
}

asio::awaitable<void> V3AccountFactsHub::runDisplayRead(std::shared_ptr<V3AccountFactsHub> self,
                                                        AccountSessionIdentity identity, V3AccountFactsReader reader) {
  co_await self->displayRead(self, std::move(identity), std::move(reader));
}

asio::awaitable<bool> V3AccountFactsHub::hasDisplay(std::shared_ptr<V3AccountFactsHub> self,
                                                    AccountSessionIdentity identity) {
  const auto snapshot = co_await self->store_->snapshot(identity.accountID);
  co_return snapshot && snapshot->identity == identity && hasCurrentDisplay(*snapshot);
}

asio::awaitable<std::string> V3AccountFactsHub::failureReason(std::shared_ptr<V3AccountFactsHub> self,
                                                              foundation::AccountID accountID) {
  const auto snapshot = co_await self->store_->snapshot(accountID);
  co_return factsFailureReason(snapshot ? &*snapshot : nullptr);
}

// ---- display reads and queries ----

asio::awaitable<std::optional<foundation::AccountPlatformFacts>> V3AccountFactsHub::displayRead(
    std::shared_ptr<V3AccountFactsHub> self, AccountSessionIdentity identity, V3AccountFactsReader reader) {
  const auto startedAt = self->clock_.now();
  const auto tag = v3FactsAccountTag(identity.accountID);
  std::optional<foundation::AccountPlatformFacts> facts;
  std::exception_ptr failure;
  try {
    facts = co_await reader();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!facts) {
    if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    v3FactsLog(tag + " 补取失败：" + factsErrorReason(failure));
    co_return std::nullopt;
  }
  const auto completedAt = self->clock_.now();
  if (const auto invalid =
          foundation::AccountFactsValidator::validateDisplayFacts(*facts, v3FactsContract(), startedAt, completedAt, displayFreshness())) {
    v3FactsLog(tag + " 补取数据未通过校验：" + std::string(foundation::toString(*invalid)));
    co_return std::nullopt;
  }
  const bool accepted = co_await self->store_->refreshDisplayFacts(
      *facts, foundation::RequestID(kit::Uuid::random()), startedAt, identity, std::nullopt, true);
  if (!accepted) co_return std::nullopt;
  if (auto it = self->supervisors_.find(identity.accountID); it != self->supervisors_.end()) {
    it->second.retrying = false;
  }
  v3FactsLog(tag + " 补取成功，耗时=" + oneDecimal(self->clock_.now().secondsSince(startedAt)) + "s");
  co_await self->notify(self);
  co_return facts;
}

asio::awaitable<std::optional<foundation::AccountPlatformFacts>> V3AccountFactsHub::displayFacts(
    foundation::AccountID accountID) {
  return onStrand(doDisplayFacts(shared_from_this(), accountID));
}

asio::awaitable<std::optional<foundation::AccountPlatformFacts>> V3AccountFactsHub::doDisplayFacts(
    std::shared_ptr<V3AccountFactsHub> self, foundation::AccountID accountID) {
  // The facts alone are copied out of the store, not the whole snapshot.
  co_return co_await self->store_->readSnapshot(
      accountID, [](const distribution::AccountDistributionSnapshot* snapshot) {
        std::optional<foundation::AccountPlatformFacts> facts;
        if (snapshot && hasCurrentDisplay(*snapshot)) facts = snapshot->displayProjection->facts;
        return facts;
      });
}

asio::awaitable<std::optional<std::string>> V3AccountFactsHub::factsStatusText(foundation::AccountID accountID) {
  return onStrand(doFactsStatusText(shared_from_this(), accountID));
}

asio::awaitable<std::optional<std::string>> V3AccountFactsHub::doFactsStatusText(
    std::shared_ptr<V3AccountFactsHub> self, foundation::AccountID accountID) {
  std::optional<bool> retrying;
  if (auto it = self->supervisors_.find(accountID); it != self->supervisors_.end()) retrying = it->second.retrying;
  // The text is made in the store: no copy of the snapshot.
  co_return co_await self->store_->readSnapshot(
      accountID, [retrying](const distribution::AccountDistributionSnapshot* snapshot) {
        return executor::factsStatusText(snapshot, snapshot && hasCurrentDisplay(*snapshot), retrying);
      });
}

// ---- refreshes ----

asio::awaitable<bool> V3AccountFactsHub::displayWrite(std::shared_ptr<V3AccountFactsHub> self,
                                                      foundation::AccountPlatformFacts facts, kit::Instant startedAt,
                                                      AccountSessionIdentity identity,
                                                      std::optional<std::uint64_t> expectedConnectionRevision) {
  const bool accepted = co_await self->store_->refreshDisplayFacts(std::move(facts), foundation::RequestID(kit::Uuid::random()),
                                                                   startedAt, identity, expectedConnectionRevision, true);
  if (accepted) co_await self->notify(self);
  co_return accepted;
}

asio::awaitable<bool> V3AccountFactsHub::refreshExecutionFacts(foundation::AccountID accountID,
                                                               foundation::PeriodID targetPeriod,
                                                               foundation::AccountExecutionFactsRequirements requirements,
                                                               kit::Clock::Duration timeout, V3AccountFactsReader reader) {
  return onStrand(doRefreshExecutionFacts(shared_from_this(), accountID, std::move(targetPeriod),
                                          std::move(requirements), timeout, std::move(reader)));
}

asio::awaitable<bool> V3AccountFactsHub::doRefreshExecutionFacts(
    std::shared_ptr<V3AccountFactsHub> self, foundation::AccountID accountID, foundation::PeriodID targetPeriod,
    foundation::AccountExecutionFactsRequirements requirements, kit::Clock::Duration timeout,
    V3AccountFactsReader reader) {
  const auto snapshot = co_await self->store_->snapshot(accountID);
  if (!snapshot || snapshot->connection != AccountConnectionState::online) co_return false;
  auto port = v3SessionAccountReadPort(snapshot->identity, std::move(reader));
  if (!co_await self->coordinator_->refreshExecutionFacts(snapshot->identity, port, targetPeriod,
                                                          std::move(requirements), timeout)) {
    co_return false;
  }
  co_await self->coordinator_->waitForRefresh(accountID, foundation::AccountFactsRequestKind::execution(targetPeriod));
  co_await self->notify(self);
  const auto after = co_await self->store_->snapshot(accountID);
  co_return after && after->executionFacts && after->executionFacts->targetPeriod == targetPeriod;
}

asio::awaitable<bool> V3AccountFactsHub::syncFailed(foundation::AccountID accountID) {
  return onStrand(doSyncFailed(shared_from_this(), accountID));
}

asio::awaitable<bool> V3AccountFactsHub::doSyncFailed(std::shared_ptr<V3AccountFactsHub> self,
                                                      foundation::AccountID accountID) {
  const auto snapshot = co_await self->store_->snapshot(accountID);
  co_return snapshot && snapshot->connection == AccountConnectionState::online && !snapshot->displayProjection &&
      snapshot->initialDisplayRequest &&
      std::holds_alternative<AccountFactsRequestPhase::Failed>(snapshot->initialDisplayRequest->phase.value);
}

asio::awaitable<bool> V3AccountFactsHub::refreshDisplayFacts(foundation::AccountID accountID,
                                                             V3AccountFactsReader reader) {
  return onStrand(doRefreshDisplayFacts(shared_from_this(), accountID, std::move(reader)));
}

asio::awaitable<bool> V3AccountFactsHub::doRefreshDisplayFacts(std::shared_ptr<V3AccountFactsHub> self,
                                                               foundation::AccountID accountID,
                                                               V3AccountFactsReader reader) {
  const auto snapshot = co_await self->store_->snapshot(accountID);
  if (!snapshot || snapshot->connection != AccountConnectionState::online) co_return false;
  const auto startedAt = self->clock_.now();
  std::optional<foundation::AccountPlatformFacts> facts;
  try {
    facts = co_await reader();
  } catch (...) {
    co_return false;
  }
  if (co_await cancellationRequested()) co_return false;
  // Written as read: the store's identity, revision and newer-projection rules are the only guard.
  co_return co_await self->displayWrite(self, std::move(*facts), startedAt, snapshot->identity,
                                        snapshot->connectionRevision);
}

asio::awaitable<void> V3AccountFactsHub::setUserEnabled(foundation::AccountID accountID, bool enabled) {
  return onStrand(doSetUserEnabled(shared_from_this(), accountID, enabled));
}

asio::awaitable<void> V3AccountFactsHub::doSetUserEnabled(std::shared_ptr<V3AccountFactsHub> self,
                                                          foundation::AccountID accountID, bool enabled) {
  const auto snapshot = co_await self->store_->snapshot(accountID);
  if (!snapshot) co_return;
  const auto state = enabled ? distribution::UserParticipationState::enabled
                             : distribution::UserParticipationState::disabled;
  if (snapshot->userParticipation == state) co_return;
  std::uint64_t last = snapshot->userParticipationRevision;
  if (auto it = self->participationRevisions_.find(accountID); it != self->participationRevisions_.end()) {
    last = std::max(last, it->second);
  }
  // A revision past the largest value cannot be sent: the store would take nothing newer.
  if (last == std::numeric_limits<std::uint64_t>::max()) co_return;
  const std::uint64_t revision = last + 1;
  self->participationRevisions_[accountID] = revision;
  co_await self->store_->applyUserParticipation(
      distribution::AccountUserParticipationUpdate{snapshot->identity, state, revision, self->clock_.now()});
  co_await self->notify(self);
}

asio::awaitable<std::vector<AccountSessionIdentity>> V3AccountFactsHub::participatingIdentities() {
  return onStrand(doIdentities(shared_from_this(), true));
}

asio::awaitable<std::vector<AccountSessionIdentity>> V3AccountFactsHub::onlineIdentities() {
  return onStrand(doIdentities(shared_from_this(), false));
}

asio::awaitable<std::vector<AccountSessionIdentity>> V3AccountFactsHub::doIdentities(
    std::shared_ptr<V3AccountFactsHub> self, bool participatingOnly) {
  std::vector<AccountSessionIdentity> identities;
  for (const auto& snapshot : co_await self->store_->allSnapshots()) {
    if (snapshot.connection != AccountConnectionState::online) continue;
    if (participatingOnly && snapshot.userParticipation != distribution::UserParticipationState::enabled) continue;
    identities.push_back(snapshot.identity);
  }
  co_return identities;
}

asio::awaitable<void> V3AccountFactsHub::setDistributionRunState(distribution::DistributionRuntimeState state) {
  return onStrand(doSetDistributionRunState(shared_from_this(), state));
}

asio::awaitable<void> V3AccountFactsHub::doSetDistributionRunState(std::shared_ptr<V3AccountFactsHub> self,
                                                                   distribution::DistributionRuntimeState state) {
  const bool allowed = state == distribution::DistributionRuntimeState::stopped;
  if (allowed != self->idleRefreshAllowed_) {
    self->idleRefreshAllowed_ = allowed;
    ++self->idleRefreshRevision_;
    auto reads = std::exchange(self->idleReads_, {});
    for (auto& [accountID, read] : reads) read->cancel();
  }
  co_await self->coordinator_->setDistributionRunState(state);
}

asio::awaitable<bool> V3AccountFactsHub::canRefreshIdleDisplay() { return onStrand(doCanRefreshIdleDisplay()); }

asio::awaitable<bool> V3AccountFactsHub::doCanRefreshIdleDisplay() { co_return idleRefreshAllowed_; }

asio::awaitable<std::uint64_t> V3AccountFactsHub::idleDisplayGeneration() {
  return onStrand(doIdleDisplayGeneration());
}

asio::awaitable<std::uint64_t> V3AccountFactsHub::doIdleDisplayGeneration() { co_return idleRefreshRevision_; }

asio::awaitable<std::optional<foundation::AccountPlatformFacts>> V3AccountFactsHub::refreshIdleDisplay(
    foundation::AccountID accountID, kit::Clock::Duration timeout, V3AccountFactsReader reader) {
  return onStrand(doRefreshIdleDisplay(shared_from_this(), accountID, timeout, std::move(reader)));
}

asio::awaitable<std::optional<foundation::AccountPlatformFacts>> V3AccountFactsHub::doRefreshIdleDisplay(
    std::shared_ptr<V3AccountFactsHub> self, foundation::AccountID accountID, kit::Clock::Duration timeout,
    V3AccountFactsReader reader) {
  if (!self->idleRefreshAllowed_ || self->idleReads_.contains(accountID)) co_return std::nullopt;
  const auto snapshot = co_await self->store_->snapshot(accountID);
  if (!snapshot || snapshot->connection != AccountConnectionState::online) co_return std::nullopt;
  if (isInFlight(snapshot->initialDisplayRequest)) co_return std::nullopt;
  // The store was awaited: the gate, the registry and the caller may have changed.
  if (!self->idleRefreshAllowed_ || self->idleReads_.contains(accountID) || co_await cancellationRequested()) {
    co_return std::nullopt;
  }
  const auto generation = self->idleRefreshRevision_;
  const auto startedAt = self->clock_.now();
  auto read = std::make_shared<V3IdleDisplayRead>(self->strand(), self->clock_);
  self->idleReads_[accountID] = read;
  auto facts = co_await read->run(timeout, std::move(reader));
  auto it = self->idleReads_.find(accountID);
  if (it == self->idleReads_.end() || it->second != read) co_return std::nullopt;  // by identity, not equality
  self->idleReads_.erase(it);
  if (co_await cancellationRequested() || !self->idleRefreshAllowed_ || self->idleRefreshRevision_ != generation ||
      !facts) {
    co_return std::nullopt;
  }
  if (foundation::AccountFactsValidator::validateDisplayFacts(*facts, v3FactsContract(), startedAt, self->clock_.now(),
                                                              displayFreshness())) {
    co_return std::nullopt;
  }
  if (!co_await self->displayWrite(self, *facts, startedAt, snapshot->identity, snapshot->connectionRevision)) {
    co_return std::nullopt;
  }
  co_return facts;
}

asio::awaitable<bool> V3AccountFactsHub::refreshClosingDisplay(foundation::AccountID accountID,
                                                               V3AccountFactsReader reader) {
  return onStrand(doRefreshClosingDisplay(shared_from_this(), accountID, std::move(reader)));
}

asio::awaitable<bool> V3AccountFactsHub::doRefreshClosingDisplay(std::shared_ptr<V3AccountFactsHub> self,
                                                                 foundation::AccountID accountID,
                                                                 V3AccountFactsReader reader) {
  if (co_await cancellationRequested()) co_return false;
  const auto snapshot = co_await self->store_->snapshot(accountID);
  if (!snapshot || snapshot->connection != AccountConnectionState::online) co_return false;
  if (isInFlight(snapshot->initialDisplayRequest) || isInFlight(snapshot->executionRequest)) co_return false;
  const auto startedAt = self->clock_.now();
  V3IdleDisplayRead read(self->strand(), self->clock_);
  auto facts = co_await read.run(std::chrono::seconds(5), std::move(reader));
  if (!facts || co_await cancellationRequested()) co_return false;
  if (foundation::AccountFactsValidator::validateDisplayFacts(*facts, v3FactsContract(), startedAt, self->clock_.now(),
                                                              displayFreshness())) {
    co_return false;
  }
  co_return co_await self->displayWrite(self, std::move(*facts), startedAt, snapshot->identity,
                                        snapshot->connectionRevision);
}

V3AccountFactsHubPort V3AccountFactsHub::port() {
  auto off = V3AccountFactsHubPort::disconnected(store_);
  std::weak_ptr<V3AccountFactsHub> weak = shared_from_this();
  V3AccountFactsHubPort port;
  port.store = store_;
  port.onlineIdentities = [weak, fallback = off.onlineIdentities] {
    auto hub = weak.lock();
    return hub ? hub->onlineIdentities() : fallback();
  };
  port.participatingIdentities = [weak, fallback = off.participatingIdentities] {
    auto hub = weak.lock();
    return hub ? hub->participatingIdentities() : fallback();
  };
  port.refreshExecutionFacts = [weak, fallback = off.refreshExecutionFacts](
                                   foundation::AccountID accountID, foundation::PeriodID period,
                                   foundation::AccountExecutionFactsRequirements requirements,
                                   kit::Clock::Duration timeout, V3AccountFactsReader reader) {
    auto hub = weak.lock();
    return hub ? hub->refreshExecutionFacts(accountID, std::move(period), std::move(requirements), timeout,
                                            std::move(reader))
               : fallback(accountID, std::move(period), std::move(requirements), timeout, std::move(reader));
  };
  port.refreshDisplayFacts = [weak, fallback = off.refreshDisplayFacts](foundation::AccountID accountID,
                                                                         V3AccountFactsReader reader) {
    auto hub = weak.lock();
    return hub ? hub->refreshDisplayFacts(accountID, std::move(reader)) : fallback(accountID, std::move(reader));
  };
  port.refreshClosingDisplay = [weak, fallback = off.refreshClosingDisplay](foundation::AccountID accountID,
                                                                             V3AccountFactsReader reader) {
    auto hub = weak.lock();
    return hub ? hub->refreshClosingDisplay(accountID, std::move(reader)) : fallback(accountID, std::move(reader));
  };
  port.setDistributionRunState = [weak, fallback = off.setDistributionRunState](
                                     distribution::DistributionRuntimeState state) {
    auto hub = weak.lock();
    return hub ? hub->setDistributionRunState(state) : fallback(state);
  };
  port.canRefreshIdleDisplay = [weak, fallback = off.canRefreshIdleDisplay] {
    auto hub = weak.lock();
    return hub ? hub->canRefreshIdleDisplay() : fallback();
  };
  port.idleDisplayGeneration = [weak, fallback = off.idleDisplayGeneration] {
    auto hub = weak.lock();
    return hub ? hub->idleDisplayGeneration() : fallback();
  };
  port.refreshIdleDisplay = [weak, fallback = off.refreshIdleDisplay](foundation::AccountID accountID,
                                                                       kit::Clock::Duration timeout,
                                                                       V3AccountFactsReader reader) {
    auto hub = weak.lock();
    return hub ? hub->refreshIdleDisplay(accountID, timeout, std::move(reader))
               : fallback(accountID, timeout, std::move(reader));
  };
  return port;
}

asio::awaitable<bool> V3AccountFactsHub::isSupervised(foundation::AccountID accountID) {
  return onStrand(doIsSupervised(accountID));
}

asio::awaitable<bool> V3AccountFactsHub::doIsSupervised(foundation::AccountID accountID) {
  co_return supervisors_.contains(accountID);
}

}  // namespace orv::executor
