// A hub plan received by the distribution center until its account's first page request, with 50 and
// 200 accounts online in a real facts hub whose page reads answer at once, over a real ledger on disk:
// the gates, the period facts refresh of every account, the allocation, the freeze and the hand-over,
// with no submit-time wait. Target: under 1 s from reception to the first page request. Measured in
// the assigned-plans mode (one account's plan, as every running scheduler machine receives them) and,
// for comparison, with the whole plan split over every account.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "distribution/AccountFactsFixtures.h"
#include "distribution/DistributionStableIdentity.h"
#include "executor/V3AccountFactsHub.h"
#include "executor/V3DistributionCenter.h"
#include "kit/AsyncTestSupport.h"
#include "kit/VirtualClock.h"
#include "strategy/StrategyPlayCatalog.h"

namespace {

using namespace orv;
namespace SI = distribution::DistributionStableIdentity;
namespace ff = distribution::facts_fixtures;
using Steady = std::chrono::steady_clock;

foundation::AccountPlatformFacts receptionPageFacts(kit::Instant observedAt) {
  foundation::AccountPlatformFacts facts{"m01", "credit", ff::amount("100000"), ff::amount("0"), {}, observedAt,
                                         std::nullopt, std::nullopt};
  for (const char* productName : {"orvane20", "orvane_disk"}) {
    foundation::AccountProductFacts product{ff::product(productName), ff::amount("500000"), {}};
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
      product.plays.push_back(foundation::AccountPlayFacts{entry.playID, ff::amount("5000"), ff::amount("20000"),
                                                           ff::amount("1.98"), ff::amount("0")});
    }
    facts.products.emplace(product.productID, std::move(product));
  }
  return facts;
}

template <class T>
T receptionRun(asio::io_context& io, kit::VirtualClock& clock, asio::awaitable<T> op) {
  if constexpr (std::is_void_v<T>) {
    test::runUntilIdle(io, clock, std::move(op));
  } else {
    return *test::runUntilIdle(io, clock, distribution::detail::resultInOptional(std::move(op)));
  }
}

// state.range(0): accounts online; state.range(1): 1 for the assigned-plans mode.
void BM_ReceptionToTheFirstPageRequest(benchmark::State& state) {
  const int accounts = static_cast<int>(state.range(0));
  const bool assigned = state.range(1) != 0;
  double slowest = 0, total = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder =
        std::filesystem::temp_directory_path() / ("orv-reception-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
      asio::io_context io;
      kit::VirtualClock clock(io);
      const foundation::UserID user(SI::uuid("bench/reception/user"));
      auto hub = executor::V3AccountFactsHub::create(io.get_executor(), user, clock);
      std::optional<Steady::time_point> firstRequest;
      std::vector<executor::V3AccountInfoSnapshot> infos;
      kit::Clock* pageClock = &clock;
      const auto reader = [pageClock]() -> executor::V3AccountFactsReader {
        return [pageClock]() -> asio::awaitable<foundation::AccountPlatformFacts> {
          co_return receptionPageFacts(pageClock->now());
        };
      };

      auto ports = executor::V3DistributionCenterPorts::disconnected();
      const auto openAt = clock.now().plus(120);
      ports.accountsProvider = [&infos]() -> asio::awaitable<std::vector<executor::V3AccountInfoSnapshot>> {
        co_return infos;
      };
      ports.sessionReader = [reader](foundation::AccountID) { return reader(); };
      ports.sealInfo = [openAt]() -> asio::awaitable<executor::V3SealInfo> {
        co_return executor::V3SealInfo{openAt, 60, "正常"};
      };
      ports.currentMarketPeriod = []() -> asio::awaitable<std::optional<std::string>> { co_return std::string("3301"); };
      ports.platformSubmitter = [&firstRequest](foundation::AccountID, platform::V3PlatformSubmissionRequest request,
                                                executor::V3DistributionCenterPorts::BoundaryCallback,
                                                executor::V3DistributionCenterPorts::BoundaryCallback)
          -> asio::awaitable<platform::V3PlatformSubmissionResult> {
        if (!firstRequest) firstRequest = Steady::now();
        platform::V3PlatformSubmissionResult r;
        r.reason = "script_failed";  // never sent: the benchmark ends at the request
        co_return r;
      };
      ports.onCycleChanged = []() -> asio::awaitable<void> { co_return; };
      auto settings = std::make_shared<executor::V3DistributionSettingsStore>(io.get_executor(), folder / "Users");
      executor::V3DistributionCenter::Arguments arguments{user,
                                                          folder / "Global" / "Distribution" / "ledger.sqlite",
                                                          hub->port(),
                                                          history::V3HistoryRuntimeConnection::disconnected(),
                                                          executor::V3OddsSettingsConnection::disconnected(),
                                                          settings,
                                                          folder / "reports",
                                                          std::move(ports),
                                                          executor::V3OddsCheckPromptPort::disconnected()};
      auto center = executor::V3DistributionCenter::create(io.get_executor(), clock, kit::FileSystem::real(),
                                                           std::move(arguments));
      if (assigned) center->useAssignedPlans();
      std::optional<foundation::AccountID> first;
      for (int a = 0; a < accounts; ++a) {
        const foundation::AccountSessionIdentity session{
            user, foundation::AccountID(SI::uuid("bench/reception/account/" + std::to_string(a))), 1,
            foundation::SessionInstanceID(SI::uuid("bench/reception/session/" + std::to_string(a)))};
        if (!first) first = session.accountID;
        (void)receptionRun(io, clock, hub->accountOnline(session, true, reader()));
        executor::V3AccountInfoSnapshot info;
        info.id = session.accountID.rawValue();
        info.name = "账号" + std::to_string(a);
        info.share = "10";
        infos.push_back(info);
      }
      receptionRun(io, clock, center->start());
      receptionRun(io, clock, center->scheduler()->start());
      const strategy::StrategyPlan plan{executor::PendingPlanSource::hubStrategyID(),
                                        foundation::StrategyInstanceID(SI::uuid("bench/reception/instance")),
                                        *foundation::PeriodID::make("3301"),
                                        {{"大", ff::product("orvane20"), ff::play("big"), ff::amount("1000"), {}},
                                         {"小", ff::product("orvane20"), ff::play("small"), ff::amount("500"), {}}}};
      const strategy::DrawFact draw{*foundation::PeriodID::make("3300"), clock.now(), {1, 2, 3}};

      state.ResumeTiming();
      const auto started = Steady::now();
      const auto cycle = receptionRun(
          io, clock,
          center->receiveRemotePlan(plan, draw, "中转站计划", false, assigned ? first : std::nullopt));
      state.PauseTiming();
      if (!cycle || !firstRequest) {
        state.SkipWithError("the plan was not handed over");
      } else {
        const double ms = std::chrono::duration<double, std::milli>(*firstRequest - started).count();
        slowest = std::max(slowest, ms);
        total += ms;
        ++runs;
      }
      receptionRun(io, clock, center->planReceiptSummary(cycle));
      receptionRun(io, clock, center->stop());
    }
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["toFirstRequestMs"] = runs ? total / runs : 0;
  state.counters["slowestMs"] = slowest;
}
BENCHMARK(BM_ReceptionToTheFirstPageRequest)
    ->ArgNames({"accounts", "assigned"})
    ->Args({50, 1})
    ->Args({200, 1})
    ->Args({50, 0})
    ->Args({200, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
