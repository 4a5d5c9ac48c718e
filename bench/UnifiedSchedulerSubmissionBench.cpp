// The unified scheduler sending a frozen cycle of 50 accounts × 2 products through ports that answer at
// once, over a real ledger on disk. Target: under 50 ms of ledger time per product attempt (intent,
// boundary, arming, staging and classification must fit well inside a write time-out of 1 to 20 s).
// Reported: the milliseconds per product attempt.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "distribution/LedgerTestSupport.h"
#include "distribution/UnifiedDistributionScheduler.h"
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
using WriteResult = foundation::AccountPlatformWriteResult;

constexpr int kAccounts = 50;

asio::awaitable<WriteResult> receipting(foundation::AccountSubmissionCommand command,
                                        foundation::AccountPlatformWritePort::BoundaryCallback crossed) {
  const auto identity = command.identity;
  try {
    co_await crossed(kit::Instant::fromSecondsSince1970(0));
  } catch (...) {
    co_return WriteResult::DefinitelyNotSent{identity, "boundary_refused"};
  }
  WriteResult::Response response{identity, true, identity.targetPeriod, {}};
  int n = 0;
  for (const auto& item : command.items) response.items.push_back({item.itemID, "NO" + std::to_string(++n), item.frozenOdds});
  co_return response;
}

template <class T>
T runOn(asio::io_context& io, kit::VirtualClock& clock, asio::awaitable<T> op) {
  return *test::runUntilIdle(io, clock, detail::resultInOptional(std::move(op)));
}

void BM_SubmitFiftyAccountsOfTwoProducts(benchmark::State& state) {
  double perAttempt = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = std::filesystem::temp_directory_path() / ("orv-scheduler-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
      asio::io_context io;
      kit::VirtualClock clock(io);
      const foundation::UserID user(SI::uuid("bench/user"));
      const foundation::AccountPlatformFactsContract contract{
          {{*foundation::ProductID::make("orvane20"), {*foundation::PlayID::make("sum.13")}},
           {*foundation::ProductID::make("orvane_disk"), {*foundation::PlayID::make("sum.13")}}}};
      auto ledger = DistributionLedgerStore::openNow(io.get_executor(), folder / "ledger.sqlite", user);
      auto store = AccountStateSnapshotStore::create(io.get_executor(), user, contract, {300, 5},
                                                     AccountRuntimeClock(clock));
      const auto context = test::ledger::sampleContext("bench/submission", "3301");
      std::vector<FrozenDistributionCommand> commands;
      UnifiedDistributionScheduler::WritePorts ports;
      UnifiedDistributionScheduler::AttemptIDs attempts;
      runOn(io, clock, [](std::shared_ptr<DistributionLedgerStore> l, FrozenDistributionCycleContext c)
                           -> asio::awaitable<bool> {
        co_await l->createDraftCycle(c);
        co_return true;
      }(ledger, context));
      for (int a = 0; a < kAccounts; ++a) {
        const foundation::AccountSessionIdentity session{
            user, foundation::AccountID(SI::uuid("bench/account/" + std::to_string(a))), 1,
            foundation::SessionInstanceID(SI::uuid("bench/session/" + std::to_string(a)))};
        (void)runOn(io, clock, store->acceptLoginSucceeded({session, clock.now()}));
        runOn(io, clock, [](std::shared_ptr<DistributionLedgerStore> l, foundation::AccountSessionIdentity s)
                             -> asio::awaitable<bool> {
          co_await l->registerAccount(s, true, false);
          co_return true;
        }(ledger, session));
        for (const char* product : {"orvane20", "orvane_disk"}) {
          auto command = test::ledger::sampleCommand(context, session.accountID, 1, session.sessionInstanceID,
                                                     std::string("K-") + product);
          command.productID = *foundation::ProductID::make(product);
          commands.push_back(command);
        }
        ports.emplace(session.accountID, foundation::AccountPlatformWritePort{session, receipting});
        attempts.emplace(session.accountID, foundation::ActionID(SI::uuid("bench/attempt/" + std::to_string(a))));
      }
      runOn(io, clock, [](std::shared_ptr<DistributionLedgerStore> l, FrozenDistributionCycleContext c,
                          std::vector<FrozenDistributionCommand> all) -> asio::awaitable<bool> {
        co_await l->freezeCycle(c, all, std::nullopt);
        co_return true;
      }(ledger, context, commands));
      const strategy::StrategyDescriptor descriptor(context.strategyID, 1, "bench",
                                                    {*foundation::ProductID::make("orvane20")});
      auto scheduler = std::make_shared<UnifiedDistributionScheduler>(
          io.get_executor(), user, StrategyPlanSource::disconnected(descriptor), store, ledger,
          UserSchedulerLeaseFactory::standard(folder), std::make_shared<BoundedUnifiedSchedulerEventRecorder>(io.get_executor()),
          clock);
      runOn(io, clock, [](std::shared_ptr<UnifiedDistributionScheduler> s) -> asio::awaitable<bool> {
        co_await s->start();
        co_return true;
      }(scheduler));
      UnifiedDistributionSchedulerTestAccess::adopt(
          *scheduler, {context,
                       DistributionAllocatorOutput{context.targetPeriod, context.strategyID, context.strategyInstanceID,
                                                   std::nullopt, std::nullopt, {}},
                       commands});

      state.ResumeTiming();
      const auto started = std::chrono::steady_clock::now();
      const auto report = runOn(io, clock, scheduler->submitFrozenCycle(ports, attempts));
      const auto elapsed = std::chrono::steady_clock::now() - started;
      state.PauseTiming();
      if (report.states.size() != kAccounts) state.SkipWithError("not every account was submitted");
      perAttempt = std::chrono::duration<double, std::milli>(elapsed).count() / (kAccounts * 2);
      runOn(io, clock, [](std::shared_ptr<UnifiedDistributionScheduler> s) -> asio::awaitable<bool> {
        co_await s->stop();
        co_return true;
      }(scheduler));
      runOn(io, clock, [](std::shared_ptr<DistributionLedgerStore> l) -> asio::awaitable<bool> {
        co_await l->shutdown();
        co_return true;
      }(ledger));
    }
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["ms_per_product_attempt"] = perAttempt;
}
BENCHMARK(BM_SubmitFiftyAccountsOfTwoProducts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
