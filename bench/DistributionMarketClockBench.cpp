// One step of the distribution center's market clock (archive synchronisation, prewarm check and the
// newest draw handed again) over a one-year ledger on disk: 402 periods a day, 10 accounts with one
// completed command each per period, every period's manual processing expired. Target: under 20 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "distribution/LedgerTestSupport.h"
#include "executor/V3AccountFactsHub.h"
#include "executor/V3DistributionCenter.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"

namespace {

using namespace orv;
using namespace orv::distribution;
using test::ledger::run;
namespace SI = DistributionStableIdentity;

constexpr int kPeriods = 365 * 402;
constexpr int kAccounts = 10;

struct MarketClockFolder {
  MarketClockFolder() {
    path = std::filesystem::temp_directory_path() / ("orv-market-clock-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
  }
  ~MarketClockFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path ledger() const { return path / "Global" / "Distribution" / "ledger.sqlite"; }
  std::filesystem::path path;
};

foundation::AccountSessionIdentity marketClockSession(const foundation::UserID& user, int account) {
  return {user, foundation::AccountID(SI::uuid("market-clock-bench/account/" + std::to_string(account))), 1,
          foundation::SessionInstanceID(SI::uuid("market-clock-bench/session/" + std::to_string(account)))};
}

void buildYearLedger(const std::filesystem::path& file, const foundation::UserID& user) {
  boost::asio::io_context io;
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::permissions(file.parent_path().parent_path(), std::filesystem::perms::owner_all);
  std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all);
  auto store = DistributionLedgerStore::openNow(io.get_executor(), file, user);
  for (int a = 0; a < kAccounts; ++a) run(io, store->registerAccount(marketClockSession(user, a), true, false));
  auto& db = DistributionLedgerStoreTestAccess::connection(*store);
  const std::string userText = user.rawValue().lowerString();
  std::vector<FrozenDistributionCycleContext> contexts;
  contexts.reserve(kPeriods);
  for (int p = 0; p < kPeriods; ++p) {
    contexts.push_back(test::ledger::sampleContext("market-clock/" + std::to_string(p), std::to_string(3'000'000 + p)));
  }
  using B = LedgerSQLiteBinding;
  db.transaction([&] {
    db.executeEach(
        "INSERT INTO period_cycles (cycle_id, user_id, strategy_instance_id, target_period, state, created_at, "
        "frozen_at, strategy_id, plan_identity, replay_seed_digest) VALUES (?1, ?2, ?3, ?4, 'frozen', 1, 2, ?5, "
        "?6, ?7);",
        contexts.size(),
        [&](std::size_t p) {
          const auto& c = contexts[p];
          return LedgerSQLiteBindings{B::text(c.cycleID.rawValue().lowerString()), B::text(userText),
                                      B::text(c.strategyInstanceID.rawValue().lowerString()),
                                      B::text(c.targetPeriod.rawValue()), B::text(c.strategyID.rawValue().lowerString()),
                                      B::text(c.planIdentity.rawValue()), B::text(c.replaySeedDigest.rawValue())};
        },
        [](std::size_t) {});
    db.executeEach(
        "INSERT INTO frozen_commands (command_id, cycle_id, account_id, target_period, strategy_id, "
        "strategy_instance_id, plan_identity, replay_seed_digest, session_generation, session_instance_id, "
        "product_id, play_id, item_key, original_real, target_real, allocated_real, share_ratio, "
        "virtual_before_rounding, final_virtual, market, frozen_odds, rebate, state, created_at) VALUES (?1, "
        "?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, 'orvane20', 'sum.13', ?10, '150.5', '150.5', '50', '2.5', '200', "
        "'200', 'A', '1.95', '0', 'completed', 2);",
        contexts.size() * kAccounts,
        [&](std::size_t row) {
          const auto& context = contexts[row / kAccounts];
          const auto s = marketClockSession(user, static_cast<int>(row % kAccounts));
          const auto c = test::ledger::sampleCommand(context, s.accountID, 1, s.sessionInstanceID, "K0");
          return LedgerSQLiteBindings{B::text(c.commandID.rawValue().lowerString()),
                                      B::text(context.cycleID.rawValue().lowerString()),
                                      B::text(s.accountID.rawValue().lowerString()), B::text(context.targetPeriod.rawValue()),
                                      B::text(context.strategyID.rawValue().lowerString()),
                                      B::text(context.strategyInstanceID.rawValue().lowerString()),
                                      B::text(context.planIdentity.rawValue()), B::text(context.replaySeedDigest.rawValue()),
                                      B::text(s.sessionInstanceID.rawValue().lowerString()), B::text(c.itemKey)};
        },
        [](std::size_t) {});
  });
  db.transaction([&] {
    db.executeEach(
        "INSERT INTO runtime_events (event_type, account_id, cycle_id, attempt_id, detail_code, created_at) "
        "VALUES ('manual_processing_expired', NULL, ?1, NULL, 'software_sealed', 3);",
        contexts.size(),
        [&](std::size_t p) { return LedgerSQLiteBindings{B::text(contexts[p].cycleID.rawValue().lowerString())}; },
        [](std::size_t) {});
  });
  run(io, store->shutdown());
}

// The year is built once per run of the program, not per repetition (building it takes minutes); the
// first step of the first repetition archives it, later repetitions step over the archived ledger.
const MarketClockFolder& yearLedger(const foundation::UserID& user) {
  static const MarketClockFolder folder;  // removed when the program ends
  static const bool built = (buildYearLedger(folder.ledger(), user), true);
  (void)built;
  return folder;
}

void BM_MarketClockStepOnAOneYearLedger(benchmark::State& state) {
  const foundation::UserID user(SI::uuid("market-clock-bench/user"));
  const auto& folder = yearLedger(user);

  boost::asio::io_context io;
  auto& clock = kit::SystemClock::instance();
  auto hub = executor::V3AccountFactsHub::create(io.get_executor(), user, clock);
  auto ports = executor::V3DistributionCenterPorts::disconnected();
  const auto onSale = std::to_string(3'000'000 + kPeriods);
  ports.currentMarketPeriod = [onSale]() -> asio::awaitable<std::optional<std::string>> { co_return onSale; };
  ports.sealInfo = [&clock]() -> asio::awaitable<executor::V3SealInfo> {
    co_return executor::V3SealInfo{clock.now().plus(120), 60, "正常"};
  };
  auto history = history::V3HistoryRuntimeConnection::disconnected();
  history::V3HistoryRecord newest;
  newest.period = 3'000'000 + kPeriods - 1;
  newest.openAt = clock.now();
  history.currentSnapshot = [newest]() -> asio::awaitable<history::V3HistoryRuntimeSnapshot> {
    history::V3HistoryRuntimeSnapshot snapshot;
    snapshot.latestRecord = newest;
    co_return snapshot;
  };
  auto settings = std::make_shared<executor::V3DistributionSettingsStore>(io.get_executor(), folder.path / "Users");
  executor::V3DistributionCenter::Arguments arguments{user,
                                                      folder.ledger(),
                                                      hub->port(),
                                                      std::move(history),
                                                      executor::V3OddsSettingsConnection::disconnected(),
                                                      settings,
                                                      std::nullopt,
                                                      std::move(ports),
                                                      executor::V3OddsCheckPromptPort::disconnected()};
  auto center =
      executor::V3DistributionCenter::create(io.get_executor(), clock, kit::FileSystem::real(), std::move(arguments));
  const auto step = [&] {
    bool done = false;
    asio::co_spawn(io, center->checkMarketClock(), [&](std::exception_ptr) { done = true; });
    io.restart();
    while (!done) io.run_one();
  };
  step();  // the first step archives the year; the clock then steps over an archived ledger
  for (auto _ : state) step();
  bool stopped = false;
  asio::co_spawn(io, center->stop(), [&](std::exception_ptr) { stopped = true; });
  io.restart();
  while (!stopped) io.run_one();
}
BENCHMARK(BM_MarketClockStepOnAOneYearLedger)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
