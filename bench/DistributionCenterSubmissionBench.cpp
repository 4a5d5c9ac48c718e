// The distribution center submitting a frozen cycle of 50 accounts × 2 products through pages that
// answer at once, over a real ledger on disk. Targets: from the hand-over to the 50th account's first
// page request under 300 ms; every account's section of the period's record written within 2 s.
// Reported: both times and the ledger time per account. Both are bound by the ledger's commits (three
// before each account's first request): with the ledger on tmpfs they were 179 ms and 479 ms, on the
// development machine's ext4 disk 500 to 640 ms and 3.3 s (its scheduler benchmark: 26 ms per attempt).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "distribution/AccountFactsFixtures.h"
#include "distribution/LedgerTestSupport.h"
#include "executor/V3DistributionCenter.h"
#include "kit/AsyncTestSupport.h"
#include "kit/VirtualClock.h"

namespace orv::distribution {

// Takes a cycle frozen straight into the ledger into the scheduler, as if it had frozen it.
struct UnifiedDistributionSchedulerTestAccess {
  static void adopt(UnifiedDistributionScheduler& s, PreparedUnifiedDistributionCycle cycle) {
    s.frozenCycles_.insert_or_assign(cycle.context.cycleID, cycle);
    s.phase_ = UnifiedSchedulerPhase::frozen(cycle.context.targetPeriod);
    s.prepared_ = std::move(cycle);
  }
};

}  // namespace orv::distribution

namespace {

using namespace orv;
using namespace orv::distribution;
namespace SI = DistributionStableIdentity;
using Steady = std::chrono::steady_clock;

constexpr int kAccounts = 50;

struct PageTimes {
  std::set<foundation::AccountID> seen;
  Steady::time_point fiftieth;
};

asio::awaitable<platform::V3PlatformSubmissionResult> instantPage(std::shared_ptr<PageTimes> times, kit::Clock* clock,
                                                                  foundation::AccountID account,
                                                                  platform::V3PlatformSubmissionRequest request,
                                                                  executor::V3DistributionCenterPorts::BoundaryCallback arm,
                                                                  executor::V3DistributionCenterPorts::BoundaryCallback) {
  if (times->seen.insert(account).second && times->seen.size() == kAccounts) times->fiftieth = Steady::now();
  co_await arm(clock->now());
  platform::V3PlatformSubmissionResult r;
  r.sendInvoked = r.transportOK = r.recognized = r.accepted = true;
  r.status = 200;
  r.responsePeriod = request.period;
  r.reason = "accepted_receipt";
  int n = 0;
  for (const auto& row : request.rows) r.receiptItems.push_back({"NO" + std::to_string(++n), row.odds});
  co_return r;
}

template <class T>
T runOn(asio::io_context& io, kit::VirtualClock& clock, asio::awaitable<T> op) {
  return *test::runUntilIdle(io, clock, detail::resultInOptional(std::move(op)));
}
void runVoid(asio::io_context& io, kit::VirtualClock& clock, asio::awaitable<void> op) {
  test::runUntilIdle(io, clock, std::move(op));
}

void BM_CenterSubmitsFiftyAccountsOfTwoProducts(benchmark::State& state) {
  double handOver = 0, sections = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = std::filesystem::temp_directory_path() / ("orv-center-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
      asio::io_context io;
      kit::VirtualClock clock(io);
      const foundation::UserID user(SI::uuid("bench/user"));
      const foundation::AccountPlatformFactsContract contract{
          {{*foundation::ProductID::make("orvane20"), {*foundation::PlayID::make("sum.13")}},
           {*foundation::ProductID::make("orvane_disk"), {*foundation::PlayID::make("sum.13")}}}};
      auto store = AccountStateSnapshotStore::create(io.get_executor(), user, contract, {300, 5},
                                                     AccountRuntimeClock(clock));
      auto times = std::make_shared<PageTimes>();
      auto ports = executor::V3DistributionCenterPorts::disconnected();
      std::vector<executor::V3AccountInfoSnapshot> infos;
      const auto openAt = clock.now().plus(600);
      ports.accountsProvider = [&infos]() -> asio::awaitable<std::vector<executor::V3AccountInfoSnapshot>> {
        co_return infos;
      };
      ports.sealInfo = [openAt]() -> asio::awaitable<executor::V3SealInfo> { co_return executor::V3SealInfo{openAt, 60, "正常"}; };
      ports.currentMarketPeriod = []() -> asio::awaitable<std::optional<std::string>> { co_return std::string("3301"); };
      kit::Clock* pageClock = &clock;
      ports.platformSubmitter = [times, pageClock](foundation::AccountID account, platform::V3PlatformSubmissionRequest request,
                                                   executor::V3DistributionCenterPorts::BoundaryCallback arm,
                                                   executor::V3DistributionCenterPorts::BoundaryCallback started) {
        return instantPage(times, pageClock, std::move(account), std::move(request), std::move(arm), std::move(started));
      };
      ports.onCycleChanged = []() -> asio::awaitable<void> { co_return; };
      auto settings = std::make_shared<executor::V3DistributionSettingsStore>(io.get_executor(), folder / "Users");
      executor::V3DistributionCenter::Arguments arguments{user,
                                                          folder / "Global" / "Distribution" / "ledger.sqlite",
                                                          executor::V3AccountFactsHubPort::disconnected(store),
                                                          history::V3HistoryRuntimeConnection::disconnected(),
                                                          executor::V3OddsSettingsConnection::disconnected(),
                                                          settings,
                                                          folder / "reports",
                                                          std::move(ports),
                                                          executor::V3OddsCheckPromptPort::disconnected()};
      auto center = executor::V3DistributionCenter::create(io.get_executor(), clock, kit::FileSystem::real(),
                                                           std::move(arguments));
      center->setAssignedPlansOnly(true);
      auto& ledger = *center->ledger();
      const auto context = test::ledger::sampleContext("bench/center", "3301");
      std::vector<FrozenDistributionCommand> commands;
      runVoid(io, clock, ledger.createDraftCycle(context));
      for (int a = 0; a < kAccounts; ++a) {
        const foundation::AccountSessionIdentity session{
            user, foundation::AccountID(SI::uuid("bench/account/" + std::to_string(a))), 1,
            foundation::SessionInstanceID(SI::uuid("bench/session/" + std::to_string(a)))};
        (void)runOn(io, clock, store->acceptLoginSucceeded({session, clock.now()}));
        runVoid(io, clock, ledger.registerAccount(session, true, false));
        executor::V3AccountInfoSnapshot info;
        info.id = session.accountID.rawValue();
        info.name = "账号" + std::to_string(a);
        infos.push_back(info);
        for (const char* product : {"orvane20", "orvane_disk"}) {
          auto command = test::ledger::sampleCommand(context, session.accountID, 1, session.sessionInstanceID,
                                                     std::string("K-") + product);
          command.productID = *foundation::ProductID::make(product);
          commands.push_back(command);
        }
      }
      runVoid(io, clock, ledger.freezeCycle(context, commands, std::nullopt));
      runVoid(io, clock, center->scheduler()->start());
      const PreparedUnifiedDistributionCycle cycle{
          context,
          DistributionAllocatorOutput{context.targetPeriod, context.strategyID, context.strategyInstanceID, std::nullopt,
                                      std::nullopt, {}},
          commands};
      UnifiedDistributionSchedulerTestAccess::adopt(*center->scheduler(), cycle);

      state.ResumeTiming();
      const auto started = Steady::now();
      runVoid(io, clock, center->submitPlatform(cycle, context.cycleID, *foundation::PeriodID::make("3300")));
      const auto summary = runOn(io, clock, center->planReceiptSummary(context.cycleID));
      const auto ended = Steady::now();
      state.PauseTiming();
      if (summary.ok != kAccounts * 2 || times->seen.size() != kAccounts) state.SkipWithError("not every command completed");
      handOver = std::chrono::duration<double, std::milli>(times->fiftieth - started).count();
      sections = std::chrono::duration<double, std::milli>(ended - started).count();
      runVoid(io, clock, center->scheduler()->stop());
      runVoid(io, clock, ledger.shutdown());
    }
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["handOverTo50thMs"] = handOver;
  state.counters["allSectionsMs"] = sections;
  state.counters["msPerAccount"] = sections / kAccounts;
}
BENCHMARK(BM_CenterSubmitsFiftyAccountsOfTwoProducts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
