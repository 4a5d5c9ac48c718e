#pragma once

// A distribution center over a real facts hub, its snapshot store, ledger and scheduler on a
// single-threaded io_context and a virtual clock, with scripted ports; shared by the cycle and the
// period distribution tests.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "distribution/AccountFactsFixtures.h"
#include "executor/V3AccountFactsHub.h"
#include "executor/V3DistributionCenter.h"
#include "kit/AsyncTestSupport.h"
#include "kit/Error.h"
#include "kit/LatestValueStream.h"
#include "kit/VirtualClock.h"
#include "strategy/StrategyPlayCatalog.h"
#include "support/TempDir.h"
#include "SubmissionFixture.h"

namespace orv::executor {

// The center's private cycle state and steps, for tests.
struct V3DistributionCycleTestAccess {
  using Center = V3DistributionCenter;
  static std::string factsDigest(const foundation::AccountPlatformFacts& facts) { return Center::factsDigest(facts); }
  static std::string timestamp(kit::Instant at) { return Center::timestamp(at); }
  static std::optional<std::string> prepared(const Center& c) { return c.preparedFactsPeriod_; }
  static void setPrepared(Center& c, std::string period) { c.preparedFactsPeriod_ = std::move(period); }
  static std::optional<std::int64_t> lastPeriod(const Center& c) { return c.lastPeriod_; }
  static std::optional<foundation::PeriodID> frozen(const Center& c) { return c.frozenPeriod_; }
  static void setFrozen(Center& c, const char* period) { c.frozenPeriod_ = *foundation::PeriodID::make(period); }
  static std::set<std::string>& handed(Center& c) { return c.handedPeriods_; }
  static void setCycleInProgress(Center& c, bool on) { c.cycleInProgress_ = on; }
  static void markSubmitting(Center& c, foundation::AccountID id) { c.submissionAccounts_.insert_or_assign(kit::Uuid::random(), id); }
  static void scheduleSealPrepare(Center& c, const char* period) {
    c.scheduleSealPrepare(*foundation::PeriodID::make(period));
  }
  static bool sealPrepareRunning(const Center& c) { return c.sealPrepareTask_.isRunning(); }
  static bool prewarmStarted(const Center& c) { return c.prewarmStarted_; }
  static bool drawTaskRunning(const Center& c) { return c.drawTask_.isRunning(); }
  static bool marketTaskRunning(const Center& c) { return c.marketTask_.isRunning(); }
  static bool lockFree(const Center& c) { return !c.preparationLocked_ && c.preparationWaiters_.empty(); }
  static const std::string& planName(const Center& c) { return c.remotePlanName_; }
  static const std::string& progress(const Center& c) { return c.progress_; }
  static std::optional<distribution::DistributionCycleID> currentCycle(const Center& c) { return c.currentCycleID_; }
  static std::optional<std::pair<distribution::DistributionCycleID, kit::Decimal>> planTotal(const Center& c) {
    if (!c.frozenPlanTotal_) return std::nullopt;
    return std::pair(c.frozenPlanTotal_->cycleID, c.frozenPlanTotal_->amount);
  }
  static std::size_t submissionTasks(const Center& c) { return c.submissionTasks_.size(); }
  static asio::awaitable<bool> beforeSeal(std::shared_ptr<Center> c, std::int64_t extra) {
    co_return co_await c->onStrand(c->beforeSeal(c, extra));
  }
  static asio::awaitable<bool> diagnostics(std::shared_ptr<Center> c, strategy::StrategyPlan plan,
                                           distribution::DistributionAllocatorSettings settings) {
    co_return co_await c->onStrand(c->logAllocationDiagnostics(c, std::move(plan), std::move(settings)));
  }
  static std::vector<std::string> exclusionSummary(const distribution::DistributionAllocatorOutput& output) {
    return Center::exclusionSummary(output);
  }
  static std::string base36(std::uint64_t value) { return Center::base36(value); }
  static std::string replaySeed(const Center& c, const strategy::StrategyPlan& plan, const char* draw) {
    return c.replaySeed(plan, *foundation::PeriodID::make(draw));
  }
  static asio::awaitable<bool> shouldPauseAt(std::shared_ptr<Center> c, kit::Instant at) {
    return c->shouldPauseAt(c, at);
  }
};

namespace cycle_fixture {

using namespace std::chrono_literals;
namespace cff = distribution::facts_fixtures;
using history::V3HistoryRecord;
using history::V3HistoryRuntimeSnapshot;

// Facts that satisfy the hub's contract: both products with every catalog play.
inline foundation::AccountPlatformFacts cyclePageFacts(kit::Instant observedAt, const std::string& quota,
                                                       const std::string& singleLimit = "5",
                                                       std::optional<std::string> rebate = std::nullopt) {
  foundation::AccountPlatformFacts facts{"m01", "credit", cff::amount(quota), cff::amount("0"), {}, observedAt,
                                         std::nullopt, std::nullopt};
  for (const char* productName : {"orvane20", "orvane_disk"}) {
    foundation::AccountProductFacts product{cff::product(productName), cff::amount("50000"), {}};
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
      product.plays.push_back(foundation::AccountPlayFacts{
          entry.playID, cff::amount(singleLimit), cff::amount("2000"), cff::amount("9.8"),
          rebate ? std::optional(cff::amount(*rebate)) : std::nullopt});
    }
    facts.products.emplace(product.productID, std::move(product));
  }
  return facts;
}

inline V3HistoryRecord cycleDraw(std::int64_t period, kit::Instant openAt) {
  V3HistoryRecord record;
  record.period = period;
  record.openAt = openAt;
  return record;
}

inline strategy::StrategyPlan cyclePlan(const char* target, std::uint8_t tag) {
  return strategy::StrategyPlan{foundation::StrategyID(cff::filledUuid(tag)),
                                foundation::StrategyInstanceID(cff::filledUuid(0x77)),
                                *foundation::PeriodID::make(target),
                                {}};
}

// A center over a real facts hub, its snapshot store, ledger and scheduler on a single-threaded
// io_context and a virtual clock, with scripted ports.
struct CycleRig {
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  test::TempDir dir;
  std::shared_ptr<V3AccountFactsHub> hub = V3AccountFactsHub::create(io.get_executor(), cff::theUser(), clock);
  std::shared_ptr<V3DistributionSettingsStore> settings =
      std::make_shared<V3DistributionSettingsStore>(io.get_executor(), dir.path() / "Users");

  // Scripts.
  V3SealInfo seal{std::nullopt, 60, "正常"};
  kit::Clock::Duration sealDelay{};
  std::optional<std::string> marketPeriod;
  std::vector<kit::Clock::TimePoint> marketPeriodAsked;
  std::string minimum = "0";
  bool minimumFails = false;
  std::vector<V3AccountInfoSnapshot> accounts;
  bool hasDisable = true;
  int disableFailures = 0;  // the next n disables fail
  std::vector<foundation::AccountID> disabled;
  std::vector<std::vector<browser::V3LowQuotaNotice>> notices;
  int cycleChanges = 0;
  std::string pageSingleLimit = "5";        // every play's single limit on the page
  std::optional<std::string> pageRebate;    // every play's rebate on the page
  std::vector<std::string> progressSeen;  // the progress text at each onCycleChanged
  std::vector<std::string> sealAskedBy;   // the plan name in reception at each sealInfo call
  std::int64_t delayMilliseconds = 0;
  std::shared_ptr<submission_fixture::PageScript> page = std::make_shared<submission_fixture::PageScript>();
  std::map<foundation::AccountID, std::string> quota;
  std::map<foundation::AccountID, int> reads;
  std::vector<std::set<kit::Uuid>> promptCancels;
  std::vector<distribution::DistributionRuntimeState> runStates;
  int idlePermissionAsked = 0;
  bool idleAllowed = false;
  std::map<foundation::AccountID, int> closingReads;
  std::vector<std::string> logs;
  std::shared_ptr<kit::LatestValueStream<V3HistoryRuntimeSnapshot>> draws =
      std::make_shared<kit::LatestValueStream<V3HistoryRuntimeSnapshot>>();
  V3HistoryRuntimeSnapshot current;
  std::shared_ptr<V3DistributionCenter> center;

  CycleRig() {
    V3DistributionCenter::setLogSink([this](std::string_view line) { logs.emplace_back(line); });
    auto hubPort = hub->port();
    auto realState = hubPort.setDistributionRunState;
    hubPort.setDistributionRunState = [this, realState](distribution::DistributionRuntimeState state) {
      runStates.push_back(state);
      return realState(state);
    };
    hubPort.canRefreshIdleDisplay = [this]() -> asio::awaitable<bool> {
      ++idlePermissionAsked;
      co_return idleAllowed;
    };
    hubPort.refreshClosingDisplay = [this](foundation::AccountID id, V3AccountFactsReader) -> asio::awaitable<bool> {
      ++closingReads[id];
      co_return true;
    };

    auto historyPort = history::V3HistoryRuntimeConnection::disconnected();
    historyPort.snapshots = [draws = draws] { return history::V3HistorySnapshotStream::over(draws); };
    historyPort.currentSnapshot = [this]() -> asio::awaitable<V3HistoryRuntimeSnapshot> { co_return current; };

    auto ports = V3DistributionCenterPorts::disconnected();
    ports.sealInfo = [this]() -> asio::awaitable<V3SealInfo> {
      if (center) sealAskedBy.push_back(V3DistributionCycleTestAccess::planName(*center));
      if (sealDelay > kit::Clock::Duration{}) co_await clock.sleepFor(sealDelay);
      co_return seal;
    };
    ports.currentMarketPeriod = [this]() -> asio::awaitable<std::optional<std::string>> {
      marketPeriodAsked.push_back(clock.monotonicNow());
      co_return marketPeriod;
    };
    ports.minimumActualQuota = [this]() -> asio::awaitable<kit::Decimal> {
      if (minimumFails) throw kit::Error("quotaUnavailable", "最低额度不可用");
      co_return *kit::Decimal::parse(minimum);
    };
    ports.accountsProvider = [this]() -> asio::awaitable<std::vector<V3AccountInfoSnapshot>> { co_return accounts; };
    ports.sessionReader = [this](foundation::AccountID id) { return reader(id); };
    ports.disableAccount = [this](foundation::AccountID id) -> asio::awaitable<void> {
      if (disableFailures > 0) {
        --disableFailures;
        throw kit::Error("pageClosed", "账号页面已关闭");
      }
      disabled.push_back(id);
      co_return;
    };
    ports.lowQuotaNotice = [this](std::vector<browser::V3LowQuotaNotice> list) -> asio::awaitable<void> {
      notices.push_back(std::move(list));
      co_return;
    };
    ports.onCycleChanged = [this]() -> asio::awaitable<void> {
      ++cycleChanges;
      progressSeen.push_back(center ? V3DistributionCycleTestAccess::progress(*center) : std::string());
      co_return;
    };
    ports.submissionDelay = [this]() -> asio::awaitable<std::int64_t> { co_return delayMilliseconds; };
    ports.platformSubmitter = [page = page, clock = &clock](foundation::AccountID account,
                                                            platform::V3PlatformSubmissionRequest request,
                                                            V3DistributionCenterPorts::BoundaryCallback arm,
                                                            V3DistributionCenterPorts::BoundaryCallback started) {
      return submission_fixture::scriptedPage(page, clock, std::move(account), std::move(request), std::move(arm),
                                              std::move(started));
    };
    auto prompts = V3OddsCheckPromptPort::disconnected();
    prompts.cancelPrompts = [this](std::set<kit::Uuid> ids) -> asio::awaitable<void> {
      promptCancels.push_back(std::move(ids));
      co_return;
    };
    portsTemplate = std::move(ports);
    arguments = V3DistributionCenter::Arguments{cff::theUser(),
                                                dir.path() / "Global" / "Distribution" / "ledger.sqlite",
                                                std::move(hubPort),
                                                std::move(historyPort),
                                                V3OddsSettingsConnection::disconnected(),
                                                settings,
                                                std::nullopt,
                                                portsTemplate,
                                                std::move(prompts)};
  }
  ~CycleRig() {
    if (center) {
      (void)test::runUntilIdle(io, clock, center->stop());
    }
    V3DistributionCenter::setLogSink(nullptr);
  }

  V3DistributionCenter& make() {
    if (!hasDisable) arguments.ports.disableAccount = nullptr;
    center = V3DistributionCenter::create(io.get_executor(), clock, kit::FileSystem::real(), arguments);
    return *center;
  }

  V3AccountFactsReader reader(foundation::AccountID id) {
    return [this, id]() -> asio::awaitable<foundation::AccountPlatformFacts> {
      ++reads[id];
      const auto found = quota.find(id);
      co_return cyclePageFacts(clock.now(), found == quota.end() ? std::string("100") : found->second, pageSingleLimit,
                               pageRebate);
    };
  }
  // Logs the account in through the hub and waits for its first display read.
  void online(const foundation::AccountSessionIdentity& identity) {
    ASSERT_TRUE(run(hub->accountOnline(identity, true, reader(identity.accountID))));
  }
  void row(const foundation::AccountID& id, std::string name, std::string share, bool enabled = true) {
    V3AccountInfoSnapshot info;
    info.id = id.rawValue();
    info.name = std::move(name);
    info.share = std::move(share);
    info.enabled = enabled;
    accounts.push_back(std::move(info));
  }

  template <class T>
  static asio::awaitable<std::optional<T>> inOptional(asio::awaitable<T> op) {
    co_return std::optional<T>(co_await std::move(op));
  }
  template <class T>
  T run(asio::awaitable<T> op) {
    if constexpr (std::is_void_v<T> || std::is_default_constructible_v<T>) {
      return test::runUntilIdle(io, clock, std::move(op));
    } else {
      return *test::runUntilIdle(io, clock, inOptional(std::move(op)));
    }
  }
  void advance(double seconds) { clock.advance(kit::durationFromSeconds(seconds)); }
  std::vector<std::string> logsWith(const std::string& piece) const {
    std::vector<std::string> found;
    for (const auto& line : logs)
      if (line.find(piece) != std::string::npos) found.push_back(line);
    return found;
  }

  V3DistributionCenterPorts portsTemplate;
  V3DistributionCenter::Arguments arguments{cff::theUser(),
                                            {},
                                            V3AccountFactsHubPort::disconnected(hub->store()),
                                            history::V3HistoryRuntimeConnection::disconnected(),
                                            V3OddsSettingsConnection::disconnected(),
                                            settings,
                                            std::nullopt,
                                            V3DistributionCenterPorts::disconnected(),
                                            V3OddsCheckPromptPort::disconnected()};
};

inline const foundation::AccountSessionIdentity kCycleA = cff::sessionOf(cff::accountA(), 1);
inline const foundation::AccountSessionIdentity kCycleB = cff::sessionOf(cff::accountB(), 1);

}  // namespace cycle_fixture
}  // namespace orv::executor
