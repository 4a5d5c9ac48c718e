// The distribution cycle of the center: start and stop with the run tasks, the market clock and the
// account prewarm, draw handling with the closing and idle refreshes, the seal preparation, the
// period facts refresh with the low-quota rule, and the allocator settings and facts decoration.

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <cstdio>
#include <limits>
#include <utility>

#include "distribution/AccountStateSnapshotStore.h"
#include "distribution/QuorvelPlatformReadPort.h"
#include "executor/V3AccountFactsHubSupport.h"
#include "executor/V3DistributionCenter.h"
#include "foundation/AccountFactsValidator.h"
#include "history/V3DrawTimingRuntime.h"
#include "kit/Error.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::executor {

namespace {

using namespace std::chrono_literals;

constexpr const char* kCycleNormal = "正常";
constexpr const char* kCycleWarmUp = "平台预热";

// Whether the running coroutine's task was asked to stop.
asio::awaitable<bool> cycleCancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// Sleeps on the monotonic clock; false when the sleep was cancelled.
asio::awaitable<bool> cycleSleep(kit::Clock& clock, kit::Clock::Duration duration) {
  try {
    co_await clock.sleepFor(duration);
  } catch (const boost::system::system_error& e) {
    if (e.code() != asio::error::operation_aborted) throw;
    co_return false;
  }
  co_return true;
}

// Sleeps until a wall-clock instant, as the remaining duration on the monotonic clock; an instant
// already passed means no wait. False when the sleep was cancelled.
asio::awaitable<bool> cycleSleepUntilWall(kit::Clock& clock, kit::Instant deadline) {
  const double seconds = deadline.secondsSince(clock.now());
  if (!(seconds > 0)) co_return true;
  co_return co_await cycleSleep(clock, kit::durationFromSeconds(seconds));
}

// Waits, on the center's strand, for the task the member holds now.
template <class Center>
asio::awaitable<void> cycleJoin(std::shared_ptr<Center> center, kit::Task Center::*member) {
  co_await ((*center).*member).join();
}

// Runs `step` where it is awaited (the center's strand, through onStrand).
asio::awaitable<void> cycleStep(std::function<void()> step) {
  step();
  co_return;
}

// Seconds with three decimals (the C library's "%.3f": this standard library has no <format>).
std::string cycleFixed3(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// A period text as an unsigned 64-bit decimal number.
std::optional<std::uint64_t> cyclePeriodNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Runs every child at once and waits for all of them; a child that fails counts as false. A
// cancellation of the caller reaches every child.
asio::awaitable<std::vector<bool>> cycleJoinAll(std::vector<asio::awaitable<bool>> children) {
  std::vector<bool> results(children.size(), false);
  if (children.empty()) co_return results;
  auto executor = co_await asio::this_coro::executor;
  using Operation = decltype(asio::co_spawn(executor, std::move(children.front()), asio::deferred));
  std::vector<Operation> operations;
  operations.reserve(children.size());
  for (auto& child : children) operations.push_back(asio::co_spawn(executor, std::move(child), asio::deferred));
  auto [order, errors, values] = co_await asio::experimental::make_parallel_group(std::move(operations))
                                     .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  for (std::size_t i = 0; i < results.size(); ++i) results[i] = !errors[i] && values[i];
  co_return results;
}

V3AccountFactsReader cycleReaderOf(const V3DistributionCenterPorts::SessionReader& reader,
                                   const foundation::AccountID& id) {
  return reader ? reader(id) : V3AccountFactsReader{};
}

asio::awaitable<bool> cycleDisplayRead(V3AccountFactsHubPort hub, foundation::AccountID id,
                                       V3AccountFactsReader reader) {
  if (co_await cycleCancelled()) co_return false;
  co_return co_await hub.refreshDisplayFacts(id, std::move(reader));
}

asio::awaitable<bool> cycleClosingRead(V3AccountFactsHubPort hub, foundation::AccountID id,
                                       V3AccountFactsReader reader) {
  co_return co_await hub.refreshClosingDisplay(id, std::move(reader));
}

asio::awaitable<bool> cycleExecutionRead(V3AccountFactsHubPort hub, foundation::AccountID id,
                                         foundation::PeriodID period,
                                         foundation::AccountExecutionFactsRequirements requirements,
                                         V3AccountFactsReader reader) {
  co_return co_await hub.refreshExecutionFacts(id, std::move(period), std::move(requirements),
                                               std::chrono::duration_cast<kit::Clock::Duration>(5s), std::move(reader));
}


// The last six characters of the account's upper-case UUID text.
std::string cycleShortAccount(const foundation::AccountID& id) {
  const auto text = id.rawValue().upperString();
  return text.size() <= 6 ? text : text.substr(text.size() - 6);
}

std::string cyclePhaseText(const std::optional<foundation::AccountFactsRequestState>& request) {
  if (!request) return "missing_request";
  struct Visitor {
    std::string operator()(const foundation::AccountFactsRequestPhase::InFlight&) const { return "inFlight"; }
    std::string operator()(const foundation::AccountFactsRequestPhase::Succeeded&) const { return "succeeded"; }
    std::string operator()(const foundation::AccountFactsRequestPhase::Failed& f) const {
      return "failed(reasonCode: \"" + f.reasonCode + "\")";
    }
    std::string operator()(const foundation::AccountFactsRequestPhase::Cancelled&) const { return "cancelled"; }
    std::string operator()(const foundation::AccountFactsRequestPhase::TimedOut&) const { return "timedOut"; }
    std::string operator()(const foundation::AccountFactsRequestPhase::Superseded&) const { return "superseded"; }
  };
  return std::visit(Visitor{}, request->phase.value);
}

// The read requirements of the seal preparation: every catalog play of both products, 300 s fresh.
foundation::AccountExecutionFactsRequirements cycleSealRequirements() {
  std::set<foundation::PlayID> plays;
  for (const auto& entry : strategy::StrategyPlayCatalog::all()) plays.insert(entry.playID);
  foundation::AccountExecutionFactsRequirements requirements;
  for (const char* product : {"orvane20", "orvane_disk"}) {
    requirements.playsByProduct.emplace(*foundation::ProductID::make(product), plays);
  }
  requirements.freshness = foundation::AccountExecutionFreshnessPolicy{300, 5};
  return requirements;
}

std::optional<kit::Decimal> cycleDecimal(std::string_view text) { return kit::Decimal::parse(text); }

std::string cycleMarketLetter(std::string_view text) {
  if (text == "B盘") return "B";
  if (text == "C盘") return "C";
  if (text == "D盘") return "D";
  return "A";
}

}  // namespace

std::string V3DistributionCenter::errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const kit::Error& e) {
    return e.code().empty() ? e.message() : e.code();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// ---- Start and stop

asio::awaitable<void> V3DistributionCenter::start() { return onStrand(doStart(shared_from_this())); }

asio::awaitable<void> V3DistributionCenter::doStart(Self self) {
  // 1: recovery; a failure is dropped.
  std::exception_ptr failure;
  try {
    (void)co_await self->scheduler_->recoverAtStartup();
  } catch (...) {
    failure = std::current_exception();
  }
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
  // 2-3: the archive and the cycle in management.
  co_await self->doSynchronizeManagementArchive(self);
  co_await self->doRestoreManagement(self, std::nullopt);

  // 4: the account read port.
  Weak weak = self;
  // The scheduler keeps the port: the port holds it weakly, or neither would ever be released.
  std::weak_ptr<distribution::UnifiedDistributionScheduler> weakScheduler = self->scheduler_;
  auto hub = self->hub_;
  distribution::QuorvelPlatformReadPort port(
      self->userID_, self->hub_.store, foundation::AccountExecutionFreshnessPolicy{120, 5},
      [weak](foundation::PeriodID period, foundation::AccountExecutionFactsRequirements requirements)
          -> asio::awaitable<void> {
        auto center = weak.lock();
        if (!center) co_return;
        co_await center->onStrand(center->refreshFacts(center, std::move(period), std::move(requirements)));
      },
      [weak, weakScheduler, hub]() -> asio::awaitable<void> {
        const auto scheduler = weakScheduler.lock();
        if (!scheduler) co_return;
        const auto state = (co_await scheduler->runtimeSnapshot()).state;
        std::exception_ptr failure;
        try {
          co_await hub.setDistributionRunState(state);
        } catch (...) {
          failure = std::current_exception();
        }
        if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
        if (state != distribution::DistributionRuntimeState::stopped) co_return;
        if (auto center = weak.lock()) co_await center->onStrand(center->distributionStopped(center));
      });
  failure = nullptr;
  try {
    co_await self->scheduler_->installAccountReadPort(std::move(port));
  } catch (...) {
    failure = std::current_exception();
  }
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);

  // 5-6: the draw task and the market task, replacing any earlier pair.
  const auto executor = self->strand().get_inner_executor();
  self->drawTask_ = kit::Task::start(executor, followDraws(weak), "center.draws");
  self->marketTask_ = kit::Task::start(executor, runMarketClock(weak), "center.market");
}

asio::awaitable<void> V3DistributionCenter::followDraws(Weak weak) {
  // The draw task keeps the center until it is cancelled.
  auto self = weak.lock();
  if (!self) co_return;
  auto stream = self->history_.snapshots();
  while (auto snapshot = co_await stream.next()) {
    if (co_await cycleCancelled()) co_return;
    if (!snapshot->latestRecord) continue;
    std::exception_ptr failure;
    try {
      co_await self->onStrand(self->handleDraw(self, *snapshot->latestRecord));
    } catch (...) {
      failure = std::current_exception();
    }
    // A port that failed this draw does not end the task: the next snapshot is handled as usual.
    if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
  }
}

asio::awaitable<void> V3DistributionCenter::runMarketClock(Weak weak) {
  kit::Clock* clock = nullptr;
  for (;;) {
    if (co_await cycleCancelled()) co_return;
    if (auto self = weak.lock()) {
      clock = &self->clock_;
      std::exception_ptr failure;
      try {
        co_await self->onStrand(self->doCheckMarketClock(self));
      } catch (...) {
        failure = std::current_exception();
      }
      // A step that failed is not retried early; the next second steps again.
      if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    }
    if (!clock) co_return;
    if (!co_await cycleSleep(*clock, std::chrono::duration_cast<kit::Clock::Duration>(1s))) co_return;
  }
}

asio::awaitable<void> V3DistributionCenter::stop() { return onStrand(doStop(shared_from_this())); }

asio::awaitable<void> V3DistributionCenter::doStop(Self self) {
  self->prewarmTask_ = kit::Task();
  self->prewarmStarted_ = false;
  self->idleAccountRefreshTask_ = kit::Task();
  self->closingRefreshTask_ = kit::Task();
  self->closingRefreshPeriod_.reset();
  self->sealPrepareTask_ = kit::Task();
  self->marketTask_ = kit::Task();
  self->drawTask_ = kit::Task();
  std::exception_ptr failure;
  try {
    co_await self->scheduler_->stop();
  } catch (...) {
    failure = std::current_exception();
  }
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
  failure = nullptr;
  try {
    co_await self->ledger_->shutdown(distribution::LedgerCheckpointMode::truncate);
  } catch (...) {
    failure = std::current_exception();
  }
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
}

asio::awaitable<void> V3DistributionCenter::distributionStopped(Self self) {
  self->preparedFactsPeriod_.reset();
  self->prewarmTask_ = kit::Task();
  self->prewarmStarted_ = false;
  self->sealPrepareTask_ = kit::Task();
  std::vector<V3AccountInfoSnapshot> accounts;
  std::exception_ptr failure;
  try {
    accounts = co_await self->ports_.accountsProvider();
  } catch (...) {
    failure = std::current_exception();
  }
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
  std::set<kit::Uuid> ids;
  for (const auto& account : accounts) ids.insert(account.id);
  if (!self->prompts_.cancelPrompts) co_return;
  failure = nullptr;
  try {
    co_await self->prompts_.cancelPrompts(std::move(ids));
  } catch (...) {
    failure = std::current_exception();
  }
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
}

// ---- Market clock and prewarm

asio::awaitable<void> V3DistributionCenter::checkMarketClock() { return onStrand(doCheckMarketClock(shared_from_this())); }

asio::awaitable<void> V3DistributionCenter::doCheckMarketClock(Self self) {
  if (co_await cycleCancelled()) co_return;
  co_await self->doSynchronizeManagementArchive(self);
  co_await self->checkAccountPrewarm(self);
  if (self->cycleInProgress_) co_return;
  const auto snapshot = co_await self->history_.currentSnapshot();
  if (snapshot.latestRecord) co_await self->handleDraw(self, *snapshot.latestRecord);
}

asio::awaitable<void> V3DistributionCenter::checkAccountPrewarm(Self self) {
  const auto phase = (co_await self->ports_.sealInfo()).marketPhase;
  if (phase != kCycleNormal) {
    self->preparedFactsPeriod_.reset();
    self->sealPrepareTask_ = kit::Task();
  }
  const bool stopMode = co_await self->softwareStopMode(self);
  const bool warmUp = phase == kCycleWarmUp &&
                      (history::V3DrawTimingRuntime::officialPhase(self->clock_.now()) == kCycleWarmUp || stopMode);
  if (!warmUp) {
    self->prewarmTask_ = kit::Task();
    self->prewarmStarted_ = false;
    co_return;
  }
  if (self->prewarmStarted_) co_return;
  if ((co_await self->scheduler_->runtimeSnapshot()).state != distribution::DistributionRuntimeState::running) co_return;
  const auto text = co_await self->ports_.currentMarketPeriod();
  if (!text) co_return;
  auto period = foundation::PeriodID::make(*text);
  if (!period) co_return;
  if (self->prewarmStarted_) co_return;
  self->prewarmStarted_ = true;
  self->prewarmTask_ = kit::Task::start(self->strand().get_inner_executor(),
                                        prewarmAccounts(self->hub_, self->ports_.sessionReader, std::move(*period)),
                                        "center.prewarm");
}

asio::awaitable<void> V3DistributionCenter::prewarmAccounts(V3AccountFactsHubPort hub,
                                                            V3DistributionCenterPorts::SessionReader reader,
                                                            foundation::PeriodID period) {
  std::vector<foundation::AccountID> selected;
  for (const auto& snapshot : co_await hub.store->allSnapshots()) {
    if (snapshot.connection == distribution::AccountConnectionState::online &&
        snapshot.userParticipation == distribution::UserParticipationState::enabled) {
      selected.push_back(snapshot.identity.accountID);
    }
  }
  if (co_await cycleCancelled()) co_return;
  std::vector<asio::awaitable<bool>> children;
  for (const auto& id : selected) children.push_back(cycleDisplayRead(hub, id, cycleReaderOf(reader, id)));
  (void)co_await cycleJoinAll(std::move(children));
  log("账户预热完成 period=" + period.rawValue() + " accounts=" + std::to_string(selected.size()));
}

asio::awaitable<void> V3DistributionCenter::waitForPrewarmForValidation() {
  return onStrand(cycleJoin(shared_from_this(), &V3DistributionCenter::prewarmTask_));
}

asio::awaitable<bool> V3DistributionCenter::softwareStopMode(Self self) {
  const auto values = co_await self->settings_->values(self->userID_);
  co_return values.stopModeText == "软件停盘";
}

asio::awaitable<bool> V3DistributionCenter::shouldPauseAt(Self self, kit::Instant at) {
  if (history::V3DrawTimingRuntime::officialPhase(at) != kCycleNormal) co_return true;
  if (!co_await self->softwareStopMode(self)) co_return false;
  co_return co_await self->ports_.phaseAt(at) != kCycleNormal;
}

// ---- Draw handling and refresh scheduling

asio::awaitable<void> V3DistributionCenter::handleDrawForValidation(history::V3HistoryRecord draw) {
  auto self = shared_from_this();
  return onStrand(self->handleDraw(self, std::move(draw)));
}

asio::awaitable<void> V3DistributionCenter::handleDraw(Self self, history::V3HistoryRecord draw) {
  while (self->cycleInProgress_) {
    if (!co_await cycleSleep(self->clock_, std::chrono::duration_cast<kit::Clock::Duration>(20ms))) co_return;
  }
  if (co_await cycleCancelled()) co_return;
  if (!self->lastPeriod_ || *self->lastPeriod_ < draw.period) {
    self->lastPeriod_ = draw.period;
    if (self->frozenPeriod_) {
      const auto frozen = *self->frozenPeriod_;
      const auto number = cyclePeriodNumber(frozen.rawValue());
      if (number && draw.period >= 0 && static_cast<std::uint64_t>(draw.period) >= *number) {
        std::exception_ptr failure;
        try {
          co_await self->scheduler_->closePeriod(frozen);
        } catch (...) {
          failure = std::current_exception();
        }
        // A freeze of a later period while the close ran is kept.
        if (self->frozenPeriod_ == frozen) self->frozenPeriod_.reset();
        if (kit::isOperationAborted(failure)) co_return;
      }
    }
    self->scheduleClosingAccountRefresh(draw);
    self->scheduleIdleAccountRefresh(draw);
    if (draw.period >= 0 && draw.period < std::numeric_limits<std::int64_t>::max()) {
      if (auto after = foundation::PeriodID::make(std::to_string(draw.period + 1))) self->scheduleSealPrepare(*after);
    }
    self->trimRuntimeHistory();
    co_return;
  }
  if (*self->lastPeriod_ == draw.period && co_await self->isClosingMarket(self)) {
    self->scheduleClosingAccountRefresh(draw);
  }
}

asio::awaitable<bool> V3DistributionCenter::isClosingMarket(Self self) {
  const auto phase = (co_await self->ports_.sealInfo()).marketPhase;
  co_return phase == "平台停盘" || phase == "软件停盘";
}

void V3DistributionCenter::scheduleClosingAccountRefresh(const history::V3HistoryRecord& draw) {
  if (closingRefreshPeriod_ == draw.period) return;
  closingRefreshPeriod_ = draw.period;
  closingRefreshTask_ = kit::Task::start(strand().get_inner_executor(), closingRefresh(weak_from_this(), draw),
                                         "center.closingRefresh");
}

void V3DistributionCenter::clearSkippedClosingRefresh(std::int64_t period) {
  if (closingRefreshPeriod_ == period) closingRefreshPeriod_.reset();
}

asio::awaitable<void> V3DistributionCenter::closingRefresh(Weak weak, history::V3HistoryRecord draw) {
  kit::Clock* clock = nullptr;
  if (auto self = weak.lock()) clock = &self->clock_;
  if (!clock) co_return;
  if (!co_await cycleSleepUntilWall(*clock, draw.openAt.plus(10))) co_return;

  std::set<foundation::AccountID> pending;
  {
    auto self = weak.lock();
    if (!self || co_await cycleCancelled()) co_return;
    if (!co_await self->onStrand(self->isClosingMarket(self))) {
      const auto period = draw.period;
      co_await self->onStrand(cycleStep([self, period] { self->clearSkippedClosingRefresh(period); }));
      co_return;
    }
    for (const auto& identity : co_await self->hub_.onlineIdentities()) pending.insert(identity.accountID);
  }

  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1) {
      {
        auto self = weak.lock();
        if (!self || co_await cycleCancelled() || !co_await self->onStrand(self->isClosingMarket(self))) co_return;
      }
      if (!co_await cycleSleep(*clock, std::chrono::duration_cast<kit::Clock::Duration>(5s))) co_return;
    }
    auto self = weak.lock();
    if (!self || co_await cycleCancelled() || !co_await self->onStrand(self->isClosingMarket(self))) co_return;
    std::vector<foundation::AccountID> batch;
    for (const auto& id : pending) {
      if (!co_await self->isSubmitting(id)) batch.push_back(id);
    }
    std::vector<asio::awaitable<bool>> children;
    for (const auto& id : batch) {
      children.push_back(cycleClosingRead(self->hub_, id, cycleReaderOf(self->ports_.sessionReader, id)));
    }
    const auto results = co_await cycleJoinAll(std::move(children));
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (results[i]) pending.erase(batch[i]);
    }
    if (pending.empty()) break;
  }
  if (co_await cycleCancelled()) co_return;
  log("停盘末期 " + std::to_string(draw.period) + " 开奖后额度收尾：未完成 " + std::to_string(pending.size()) + " 个账号");
}

asio::awaitable<void> V3DistributionCenter::waitForClosingRefreshForValidation() {
  return onStrand(cycleJoin(shared_from_this(), &V3DistributionCenter::closingRefreshTask_));
}

void V3DistributionCenter::scheduleIdleAccountRefresh(const history::V3HistoryRecord& draw) {
  idleAccountRefreshTask_ = kit::Task::start(strand().get_inner_executor(),
                                             idleRefresh(weak_from_this(), hub_, idleAccountRefresh_, draw),
                                             "center.idleRefresh");
}

asio::awaitable<void> V3DistributionCenter::idleRefresh(Weak weak, V3AccountFactsHubPort hub,
                                                        std::shared_ptr<V3IdleAccountRefresh> refresh,
                                                        history::V3HistoryRecord draw) {
  if (!co_await hub.canRefreshIdleDisplay()) co_return;
  kit::Clock* clock = nullptr;
  if (auto self = weak.lock()) clock = &self->clock_;
  if (!clock) co_return;
  if (!co_await cycleSleepUntilWall(*clock, draw.openAt.plus(10))) co_return;
  {
    auto self = weak.lock();
    if (!self || co_await cycleCancelled()) co_return;
    if (co_await self->onStrand(self->isClosingMarket(self))) co_return;
  }
  co_await refresh->refresh(draw.period, draw.openAt);
}

void V3DistributionCenter::trimRuntimeHistory() {
  if (handedPeriods_.size() <= 256) return;
  std::vector<std::pair<std::uint64_t, std::string>> sorted;
  sorted.reserve(handedPeriods_.size());
  for (const auto& text : handedPeriods_) sorted.emplace_back(cyclePeriodNumber(text).value_or(0), text);
  std::sort(sorted.begin(), sorted.end());
  std::set<std::string> kept;
  for (std::size_t i = sorted.size() - 256; i < sorted.size(); ++i) kept.insert(sorted[i].second);
  handedPeriods_ = std::move(kept);
}

// ---- Seal preparation

void V3DistributionCenter::scheduleSealPrepare(foundation::PeriodID after) {
  sealPrepareTask_ = kit::Task();
  sealPrepareTask_ =
      kit::Task::start(strand().get_inner_executor(), sealPrepare(weak_from_this(), std::move(after)), "center.seal");
}

asio::awaitable<void> V3DistributionCenter::sealPrepare(Weak weak, foundation::PeriodID period) {
  kit::Clock* clock = nullptr;
  V3SealInfo seal;
  {
    auto self = weak.lock();
    if (!self) co_return;
    clock = &self->clock_;
    if ((co_await self->settings_->values(self->userID_)).preparation() != "封盘准备") co_return;
    seal = co_await self->ports_.sealInfo();
  }
  if (seal.marketPhase != kCycleNormal || !seal.scheduledOpenAt) co_return;
  const double wait = seal.scheduledOpenAt->secondsSince(clock->now()) - static_cast<double>(seal.sealSeconds);
  if (wait > 0) (void)co_await cycleSleep(*clock, kit::durationFromSeconds(wait));
  if (co_await cycleCancelled()) co_return;

  auto self = weak.lock();
  if (!self) co_return;
  if ((co_await self->ports_.sealInfo()).marketPhase != kCycleNormal) co_return;
  if ((co_await self->scheduler_->runtimeSnapshot()).state != distribution::DistributionRuntimeState::running) co_return;
  const auto number = cyclePeriodNumber(period.rawValue());
  if (!number || *number == std::numeric_limits<std::uint64_t>::max()) co_return;
  const auto following = foundation::PeriodID::make(std::to_string(*number + 1));
  if (!following) co_return;
  co_await self->onStrand(self->refreshFacts(self, *following, cycleSealRequirements()));
  if (co_await cycleCancelled()) co_return;
  if ((co_await self->scheduler_->runtimeSnapshot()).state != distribution::DistributionRuntimeState::running) co_return;
  if ((co_await self->ports_.sealInfo()).marketPhase != kCycleNormal) co_return;
  const auto prepared = *following;
  co_await self->onStrand(cycleStep([self, prepared] { self->markPrepared(prepared); }));
  log("封盘准备：" + period.rawValue() + " 期封盘时已读取账号额度，供 " + following->rawValue() + " 期分配用");
}

asio::awaitable<void> V3DistributionCenter::waitForSealPreparationForValidation() {
  return onStrand(cycleJoin(shared_from_this(), &V3DistributionCenter::sealPrepareTask_));
}

// ---- Period facts refresh and low-quota handling

std::string V3DistributionCenter::factsDigest(const foundation::AccountPlatformFacts& facts) {
  const auto text = [](const foundation::DecimalAmount& amount) { return browser::plainAmountText(amount.value()); };
  std::string digest = text(facts.platformQuota) + "|" + text(facts.unsettledAmount) + "|" +
                       (facts.todayProfit ? text(*facts.todayProfit) : std::string("-")) + "|" +
                       facts.marketCode.value_or("-");
  std::vector<const foundation::AccountProductFacts*> products;
  for (const auto& [key, product] : facts.products) products.push_back(&product);
  std::sort(products.begin(), products.end(),
            [](const auto* a, const auto* b) { return a->productID.rawValue() < b->productID.rawValue(); });
  for (const auto* product : products) {
    digest += "|" + product->productID.rawValue() + ":" +
              (product->totalPeriodLimit ? text(*product->totalPeriodLimit) : std::string("-"));
    std::vector<const foundation::AccountPlayFacts*> plays;
    for (const auto& play : product->plays) plays.push_back(&play);
    std::sort(plays.begin(), plays.end(),
              [](const auto* a, const auto* b) { return a->playID.rawValue() < b->playID.rawValue(); });
    for (const auto* play : plays) {
      digest += "|" + play->playID.rawValue() + "=" + text(play->singleLimit) + "/" + text(play->periodLimit);
    }
  }
  return digest;
}

std::string V3DistributionCenter::timestamp(kit::Instant at) { return at.iso8601(); }

asio::awaitable<void> V3DistributionCenter::refreshAccountFactsForValidation(foundation::PeriodID period) {
  foundation::AccountExecutionFactsRequirements requirements;
  requirements.playsByProduct = v3FactsContract().expectedPlaysByProduct;
  requirements.freshness = foundation::AccountExecutionFreshnessPolicy{300, 5};
  auto self = shared_from_this();
  return onStrand(self->refreshFacts(self, std::move(period), std::move(requirements)));
}

asio::awaitable<void> V3DistributionCenter::refreshFacts(Self self, foundation::PeriodID period,
                                                         foundation::AccountExecutionFactsRequirements requirements) {
  const auto& periodText = period.rawValue();
  // 1: outside the assigned-plans mode the seal preparation's read is reused.
  if (!self->assignedPlansOnly() && self->preparedFactsPeriod_ == periodText) {
    log(periodText + " 期额度已在封盘时取过，不重取");
    co_return;
  }
  // 2-4: the online accounts, their settled state and the read list.
  std::vector<foundation::AccountID> reads;
  std::map<foundation::AccountID, std::optional<foundation::RequestID>> requestBefore;
  for (const auto& snapshot : co_await self->hub_.store->allSnapshots()) {
    if (snapshot.connection != distribution::AccountConnectionState::online) continue;
    const auto& id = snapshot.identity.accountID;
    const auto versions = self->disabledRefreshVersions_.find(id);
    if (versions == self->disabledRefreshVersions_.end() || std::get<0>(versions->second) != snapshot.identity ||
        std::get<1>(versions->second) != snapshot.connectionRevision ||
        std::get<2>(versions->second) != snapshot.userParticipationRevision) {
      self->disabledSettled_.erase(id);
      if (snapshot.displayProjection) {
        self->lastFactsDigest_.insert_or_assign(id, factsDigest(snapshot.displayProjection->facts));
      } else {
        self->lastFactsDigest_.erase(id);
      }
      self->disabledRefreshVersions_.insert_or_assign(
          id, std::make_tuple(snapshot.identity, snapshot.connectionRevision, snapshot.userParticipationRevision));
    }
    if (self->assignedPlansOnly() && snapshot.executionFacts && snapshot.executionFacts->requirements == requirements &&
        !foundation::AccountFactsValidator::validateExecutionLease(*snapshot.executionFacts, snapshot.identity, period,
                                                                   snapshot.executionRequest,
                                                                   snapshot.platformFactsContract, self->clock_.now())) {
      continue;
    }
    if (snapshot.userParticipation == distribution::UserParticipationState::disabled) {
      if (self->disabledSettled_.contains(id)) continue;
    } else {
      self->disabledSettled_.erase(id);
    }
    reads.push_back(id);
    requestBefore[id] = snapshot.executionRequest ? std::optional(snapshot.executionRequest->request.requestID)
                                                  : std::nullopt;
  }

  // 5-7: every listed account at once.
  const auto startedAt = self->clock_.now();
  const auto startedMonotonic = self->clock_.monotonicNow();
  log(periodText + " 期开始一次额度读取 accounts=" + std::to_string(reads.size()) + " at=" + timestamp(startedAt) +
      " timeout=5s");
  std::vector<asio::awaitable<bool>> children;
  for (const auto& id : reads) {
    children.push_back(
        cycleExecutionRead(self->hub_, id, period, requirements, cycleReaderOf(self->ports_.sessionReader, id)));
  }
  (void)co_await cycleJoinAll(std::move(children));
  log(periodText + " 期额度读取结束 elapsed=" +
      cycleFixed3(kit::toSeconds(self->clock_.monotonicNow() - startedMonotonic)) + "s");

  // 8-9: what the reads left.
  std::map<foundation::AccountID, distribution::AccountDistributionSnapshot> after;
  for (auto& snapshot : co_await self->hub_.store->allSnapshots()) {
    auto id = snapshot.identity.accountID;
    after.insert_or_assign(std::move(id), std::move(snapshot));
  }
  for (const auto& id : reads) {
    const auto found = after.find(id);
    if (found == after.end() || !found->second.executionFacts || found->second.executionFacts->targetPeriod != period) {
      const auto reason = found == after.end() ? std::string("missing_request") : cyclePhaseText(found->second.executionRequest);
      log(periodText + " 期账号 " + cycleShortAccount(id) + " 未取得本期执行数据：" + reason);
      continue;
    }
    const auto& request = found->second.executionRequest;
    if (!request || !request->phase.isSucceeded() || request->request.requestID == requestBefore[id]) continue;
    const auto digest = factsDigest(found->second.executionFacts->facts);
    const auto last = self->lastFactsDigest_.find(id);
    if (found->second.userParticipation == distribution::UserParticipationState::disabled &&
        last != self->lastFactsDigest_.end() && last->second == digest) {
      self->disabledSettled_.insert(id);
      log("停用账号 " + cycleShortAccount(id) + " 取回数据与上次一致，停止取数");
    }
    self->lastFactsDigest_.insert_or_assign(id, digest);
  }

  // 10: the low-quota rule.
  co_await self->applyLowQuotaRule(self, std::move(period), std::move(after));
}

asio::awaitable<void> V3DistributionCenter::applyLowQuotaRule(
    Self self, foundation::PeriodID period, std::map<foundation::AccountID, distribution::AccountDistributionSnapshot> after) {
  kit::Decimal minimum;
  std::exception_ptr failure;
  try {
    minimum = co_await self->ports_.minimumActualQuota();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    log("统一最低额度读取失败，本次不产生额度提醒");
    co_return;
  }
  std::vector<V3AccountInfoSnapshot> accounts;
  try {
    accounts = co_await self->ports_.accountsProvider();
  } catch (...) {
    failure = std::current_exception();
  }
  // Without the account list the tracker is left as it was.
  if (failure) {
    if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    co_return;
  }

  std::vector<browser::V3LowQuotaObservation> observations;
  observations.reserve(accounts.size());
  const kit::Decimal ten = *kit::Decimal::parse("10");
  for (const auto& row : accounts) {
    browser::V3LowQuotaObservation observation{row.id, row.name, row.enabled, std::nullopt, minimum};
    const auto found = after.find(foundation::AccountID(row.id));
    if (found != after.end() && found->second.executionFacts && found->second.executionFacts->targetPeriod == period) {
      const auto share = cycleDecimal(row.share).value_or(kit::Decimal::zero());
      try {
        observation.actual = found->second.executionFacts->facts.platformQuota.value() * share / ten;
      } catch (const std::exception&) {
        // A product that does not fit leaves the account without an actual quota.
      }
    }
    observations.push_back(std::move(observation));
  }

  const auto notices = self->lowQuotaTracker_.update(observations);
  std::vector<browser::V3LowQuotaNotice> kept;
  for (const auto& notice : notices) {
    std::optional<std::string> error;
    if (!self->ports_.disableAccount) {
      error = "sessionUnavailable";
    } else {
      failure = nullptr;
      try {
        co_await self->ports_.disableAccount(foundation::AccountID(notice.accountID));
      } catch (...) {
        failure = std::current_exception();
      }
      if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
      if (failure) error = errorText(failure);
    }
    if (error) {
      log("账号 " + notice.name + " 额度不足自动停用失败：" + *error);
      // Not disabled: the next refresh tries again.
      self->lowQuotaTracker_.forget(notice.accountID);
      continue;
    }
    log("账号 " + notice.name + " 实际额度 " + browser::plainAmountText(notice.actual) + " 低于最低实际额度 " +
        browser::plainAmountText(notice.minimum) + "，已自动停用");
    kept.push_back(notice);
  }
  if (kept.empty()) co_return;
  co_await self->ports_.onCycleChanged();
  co_await self->ports_.lowQuotaNotice(std::move(kept));
}

// ---- Allocator settings and facts decoration

distribution::DistributionVirtualRoundingRule V3DistributionCenter::virtualRoundingRule(std::string_view text) {
  if (text == "祛除小数") return distribution::DistributionVirtualRoundingRule::truncate;
  if (text == "四舍五入") return distribution::DistributionVirtualRoundingRule::halfUp;
  return distribution::DistributionVirtualRoundingRule::roundUp;
}

asio::awaitable<distribution::DistributionVirtualRoundingRule> V3DistributionCenter::virtualRoundingRule() {
  const auto values = co_await settings_->values(userID_);
  co_return virtualRoundingRule(values.finalRoundingText);
}

std::string V3DistributionCenter::next(const foundation::PeriodID& period) {
  const auto number = cyclePeriodNumber(period.rawValue());
  if (!number || *number == std::numeric_limits<std::uint64_t>::max()) return "下一";
  return std::to_string(*number + 1);
}

asio::awaitable<distribution::DistributionAllocatorSettings> V3DistributionCenter::allocatorSettingsForValidation() {
  auto self = shared_from_this();
  return onStrand(self->allocatorSettings(self, std::nullopt));
}

asio::awaitable<distribution::DistributionAllocatorSettings> V3DistributionCenter::allocatorSettings(
    Self self, std::optional<foundation::ProductID> primaryProduct) {
  using distribution::DistributionInputAmountMode;
  const auto values = co_await self->settings_->values(self->userID_);
  DistributionInputAmountMode mode = DistributionInputAmountMode::roundUp;
  if (values.amountModeText == "祛除小数") {
    mode = DistributionInputAmountMode::truncate;
  } else if (values.amountModeText == "四舍五入") {
    mode = DistributionInputAmountMode::halfUp;
  } else if (values.amountModeText == "按实际金额分销") {
    mode = DistributionInputAmountMode::actual;
  }
  const auto rounding = virtualRoundingRule(values.finalRoundingText);

  const auto quota = co_await self->ports_.minimumActualQuota();
  std::optional<foundation::DecimalAmount> minimum;
  if (quota > kit::Decimal::zero()) minimum = foundation::DecimalAmount(quota);

  std::map<foundation::AccountID, distribution::DistributionAccountAllocationSettings> accounts;
  for (const auto& row : co_await self->ports_.accountsProvider()) {
    const auto share = cycleDecimal(row.share);
    if (!share || !(*share > kit::Decimal::zero())) continue;
    accounts.insert_or_assign(foundation::AccountID(row.id), distribution::DistributionAccountAllocationSettings{
                                                                 foundation::DecimalAmount(*share), rounding, minimum});
  }

  const auto orvane20 = *foundation::ProductID::make("orvane20");
  const auto orvaneDisk = *foundation::ProductID::make("orvane_disk");
  const std::map<foundation::ProductID, std::string> markets{
      {orvane20, cycleMarketLetter(values.orvane20RebateText)},
      {orvaneDisk, cycleMarketLetter(values.orvaneDiskRebateText)}};
  std::map<foundation::PlayID, distribution::DistributionPlayRouting> routing;
  for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
    routing.insert_or_assign(entry.playID, distribution::DistributionPlayRouting(true, markets));
  }
  const auto primary = primaryProduct.value_or(orvane20);
  const auto fallback = primary == orvaneDisk ? orvane20 : orvaneDisk;
  if (self->assignedPlansOnly()) mode = DistributionInputAmountMode::actual;
  const auto weighting = values.method() == "额度均分" ? distribution::DistributionWeightingMethod::equal
                                                       : distribution::DistributionWeightingMethod::random;
  co_return distribution::DistributionAllocatorSettings(mode, primary, fallback,
                                                        distribution::DistributionPlayCatalogVersion::v1,
                                                        std::move(accounts), std::move(routing), weighting);
}

asio::awaitable<foundation::AccountPlatformFacts> V3DistributionCenter::decorate(foundation::AccountPlatformFacts facts) {
  V3OddsSettingsSnapshot snapshot;
  std::exception_ptr failure;
  try {
    snapshot = co_await odds_.snapshot();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    co_return facts;
  }
  for (auto& [key, product] : facts.products) {
    product.productID = key;
    const auto boards = snapshot.odds.find(key.rawValue());
    for (auto& play : product.plays) {
      if (play.odds) continue;
      const auto entry = strategy::StrategyPlayCatalog::entryByPlayID(play.playID);
      if (!entry || boards == snapshot.odds.end()) continue;
      const auto board = boards->second.find(std::string(strategy::toString(entry->board)));
      if (board == boards->second.end()) continue;
      const auto text = board->second.find(entry->oddsKey);
      if (text == board->second.end()) continue;
      const auto value = cycleDecimal(text->second);
      if (!value) continue;
      try {
        play.odds = foundation::DecimalAmount(*value);
      } catch (const std::exception&) {
        // Not a number: the play stays without odds.
      }
    }
  }
  co_return facts;
}

}  // namespace orv::executor
