// The distribution ledger on disk. Targets: freezing 2,000 commands of 50 accounts (registrations
// included) under 1 s; opening a 30-day ledger (402 periods a day, 10 accounts × 5 commands each, with
// its integrity checks) under 3 s. Reported: the intent and send boundary of a 5-command attempt,
// in fsync-equivalents (the time of one empty committed write transaction). The send path of a
// 5-command attempt (intent, boundary, arming) in units of a raw 4 KiB write and fsync in the same
// folder (median): at most 3; the whole attempt with staging and classification reported beside it.
// The assistance refresh of an account and the unfinished-work question on a 30-day ledger: under
// 50 ms each.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <filesystem>

#include "distribution/LedgerTestSupport.h"

namespace {

using namespace orv;
using namespace orv::distribution;
using test::ledger::run;
namespace SI = DistributionStableIdentity;

// A fresh folder per use, removed afterwards.
struct Folder {
  Folder() {
    path = std::filesystem::temp_directory_path() /
           ("orv-ledger-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path file() const { return path / "Distribution" / "ledger.sqlite"; }
  std::filesystem::path path;
  static inline int counter = 0;
};

foundation::AccountSessionIdentity session(const foundation::UserID& user, int account) {
  return {user, foundation::AccountID(SI::uuid("bench/account/" + std::to_string(account))), 1,
          foundation::SessionInstanceID(SI::uuid("bench/session/" + std::to_string(account)))};
}

void BM_FreezeTwoThousandCommandsOfFiftyAccounts(benchmark::State& state) {
  const foundation::UserID user(kit::Uuid::random());
  for (auto _ : state) {
    state.PauseTiming();
    Folder folder;
    boost::asio::io_context io;
    auto store = DistributionLedgerStore::openNow(io.get_executor(), folder.file(), user);
    const auto context = test::ledger::sampleContext("bench", "1001");
    std::vector<FrozenDistributionCommand> commands;
    for (int a = 0; a < 50; ++a) {
      const auto s = session(user, a);
      for (int i = 0; i < 40; ++i) {
        commands.push_back(test::ledger::sampleCommand(context, s.accountID, 1, s.sessionInstanceID,
                                                       "K" + std::to_string(i)));
      }
    }
    state.ResumeTiming();
    run(io, store->createDraftCycle(context));
    for (int a = 0; a < 50; ++a) run(io, store->registerAccount(session(user, a), true, false));
    run(io, store->freezeCycle(context, commands, kit::Decimal(2000)));
    state.PauseTiming();
    run(io, store->shutdown());
    store.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FreezeTwoThousandCommandsOfFiftyAccounts)->Unit(benchmark::kMillisecond)->Iterations(5);

// One 30-day ledger (402 periods a day, 10 accounts × 5 commands a period, all completed), built once
// for the benchmarks that read it.
struct ThirtyDayLedger {
  Folder folder;
  foundation::UserID user{kit::Uuid::random()};
};

const ThirtyDayLedger& thirtyDayLedger() {
  static const ThirtyDayLedger* ledger = [] {
    auto* built = new ThirtyDayLedger;
    const auto& folder = built->folder;
    const auto& user = built->user;
    {
      boost::asio::io_context io;
      auto store = DistributionLedgerStore::openNow(io.get_executor(), folder.file(), user);
      for (int a = 0; a < 10; ++a) run(io, store->registerAccount(session(user, a), true, false));
      auto& db = DistributionLedgerStoreTestAccess::connection(*store);
      const std::string userText = user.rawValue().lowerString();
      constexpr int kPeriods = 30 * 402;
      std::vector<FrozenDistributionCycleContext> contexts;
      for (int p = 0; p < kPeriods; ++p) {
        contexts.push_back(test::ledger::sampleContext("bench/" + std::to_string(p), std::to_string(3'000'000 + p)));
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
            contexts.size() * 50,
            [&](std::size_t row) {
              const auto& context = contexts[row / 50];
              const auto s = session(user, static_cast<int>(row % 50 / 5));
              const auto c = test::ledger::sampleCommand(context, s.accountID, 1, s.sessionInstanceID,
                                                         "K" + std::to_string(row % 5));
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
      // As in use, the draw clock has moved past every one of these periods: their manual processing
      // has expired.
      db.transaction([&] {
        db.executeEach(
            "INSERT INTO runtime_events (event_type, account_id, cycle_id, attempt_id, detail_code, created_at) "
            "VALUES ('manual_processing_expired', NULL, ?1, NULL, 'software_sealed', 3);",
            contexts.size(),
            [&](std::size_t p) { return LedgerSQLiteBindings{B::text(contexts[p].cycleID.rawValue().lowerString())}; },
            [](std::size_t) {});
      });
      // One attempt of account 3 waits for a person, so its refresh has an incident to weigh.
      const auto s3 = session(user, 3);
      const auto context = test::ledger::sampleContext("bench/pending", "4000000");
      std::vector<FrozenDistributionCommand> commands;
      std::vector<DistributionCommandID> ids;
      for (int i = 0; i < 5; ++i) {
        commands.push_back(test::ledger::sampleCommand(context, s3.accountID, 1, s3.sessionInstanceID, "P" + std::to_string(i)));
        ids.push_back(commands.back().commandID);
      }
      run(io, store->createDraftCycle(context));
      run(io, store->freezeCycle(context, commands, std::nullopt));
      const foundation::ActionID attempt(kit::Uuid::random());
      run(io, store->recordSubmissionIntent(attempt, context.cycleID, s3.accountID, ids));
      run(io, store->markSendBoundary(attempt));
      run(io, store->armBoundaryAssistanceFallback(attempt));
      run(io, store->stageResponse(attempt, LedgerResponseKind::timeout, std::nullopt, std::nullopt, {}));
      run(io, store->classifyResponse(attempt));
      run(io, store->shutdown());
    }
    return built;
  }();
  return *ledger;
}

void BM_OpenAThirtyDayLedger(benchmark::State& state) {
  const auto& ledger = thirtyDayLedger();
  const auto& folder = ledger.folder;
  const auto& user = ledger.user;
  for (auto _ : state) {
    boost::asio::io_context io;
    auto store = DistributionLedgerStore::openNow(io.get_executor(), folder.file(), user);
    benchmark::DoNotOptimize(store.get());
    state.PauseTiming();
    run(io, store->shutdown(LedgerCheckpointMode::passive));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAThirtyDayLedger)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IntentAndBoundaryOfAFiveCommandAttempt(benchmark::State& state) {
  Folder folder;
  const foundation::UserID user(kit::Uuid::random());
  boost::asio::io_context io;
  auto store = DistributionLedgerStore::openNow(io.get_executor(), folder.file(), user);
  const auto s = session(user, 0);
  run(io, store->registerAccount(s, true, false));
  const auto context = test::ledger::sampleContext("bench", "1001");
  constexpr int kAttempts = 200;
  std::vector<FrozenDistributionCommand> commands;
  for (int i = 0; i < 5 * kAttempts; ++i) {
    commands.push_back(test::ledger::sampleCommand(context, s.accountID, 1, s.sessionInstanceID, "K" + std::to_string(i)));
  }
  run(io, store->createDraftCycle(context));
  run(io, store->freezeCycle(context, commands, std::nullopt));

  // One fsync-equivalent: an empty committed write transaction.
  auto& db = DistributionLedgerStoreTestAccess::connection(*store);
  const auto syncStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    db.transaction([&] { db.execute("UPDATE runtime_session SET updated_at = updated_at + 1;"); });
  }
  const double fsync = std::chrono::duration<double>(std::chrono::steady_clock::now() - syncStart).count() / 50;

  int next = 0;
  double total = 0;
  for (auto _ : state) {
    std::vector<DistributionCommandID> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(commands[static_cast<std::size_t>(next * 5 + i)].commandID);
    const foundation::ActionID attempt(kit::Uuid::random());
    const auto start = std::chrono::steady_clock::now();
    run(io, store->recordSubmissionIntent(attempt, context.cycleID, s.accountID, ids));
    run(io, store->markSendBoundary(attempt));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++next;
  }
  state.counters["fsync_equivalents"] = total / next / fsync;
}
BENCHMARK(BM_IntentAndBoundaryOfAFiveCommandAttempt)->Unit(benchmark::kMillisecond)->Iterations(200);

// The unit of durability: a raw 4 KiB write and fsync of a file in `folder`, the median of 51.
double rawSyncSeconds(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto path = folder / "sync-unit";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open the sync unit file");
  const std::string page(4096, 'x');
  std::vector<double> times;
  for (int i = 0; i < 51; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (::pwrite(fd, page.data(), page.size(), 0) != 4096 || ::fsync(fd) != 0) throw std::runtime_error("sync failed");
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  ::close(fd);
  std::filesystem::remove(path);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void BM_SendPathOfAFiveCommandAttempt(benchmark::State& state) {
  Folder folder;
  const foundation::UserID user(kit::Uuid::random());
  boost::asio::io_context io;
  auto store = DistributionLedgerStore::openNow(io.get_executor(), folder.file(), user);
  const auto s = session(user, 0);
  run(io, store->registerAccount(s, true, false));
  const auto context = test::ledger::sampleContext("bench/send", "1001");
  constexpr int kAttempts = 100;
  std::vector<FrozenDistributionCommand> commands;
  for (int i = 0; i < 5 * kAttempts; ++i) {
    commands.push_back(test::ledger::sampleCommand(context, s.accountID, 1, s.sessionInstanceID, "K" + std::to_string(i)));
  }
  run(io, store->createDraftCycle(context));
  run(io, store->freezeCycle(context, commands, std::nullopt));
  const double unit = rawSyncSeconds(folder.file().parent_path());

  int next = 0;
  double beforeSend = 0;
  double whole = 0;
  for (auto _ : state) {
    std::vector<DistributionCommandID> ids;
    std::vector<LedgerReceiptItem> receipts;
    for (int i = 0; i < 5; ++i) {
      ids.push_back(commands[static_cast<std::size_t>(next * 5 + i)].commandID);
      receipts.push_back({ids.back(), "NO-" + std::to_string(next) + "-" + std::to_string(i), test::ledger::dec("1.95")});
    }
    const foundation::ActionID attempt(kit::Uuid::random());
    const auto start = std::chrono::steady_clock::now();
    run(io, store->recordSubmissionIntent(attempt, context.cycleID, s.accountID, ids));
    run(io, store->markSendBoundary(attempt));
    run(io, store->armBoundaryAssistanceFallback(attempt));
    const auto sent = std::chrono::steady_clock::now();
    run(io, store->stageResponse(attempt, LedgerResponseKind::success, context.targetPeriod, std::nullopt, receipts));
    run(io, store->classifyResponse(attempt));
    const auto end = std::chrono::steady_clock::now();
    beforeSend += std::chrono::duration<double>(sent - start).count();
    whole += std::chrono::duration<double>(end - start).count();
    ++next;
  }
  state.counters["before_send_syncs"] = beforeSend / next / unit;
  state.counters["whole_attempt_syncs"] = whole / next / unit;
  state.counters["sync_unit_ms"] = unit * 1000;
}
BENCHMARK(BM_SendPathOfAFiveCommandAttempt)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_RefreshAssistanceOnAThirtyDayLedger(benchmark::State& state) {
  const auto& ledger = thirtyDayLedger();
  boost::asio::io_context io;
  auto store = DistributionLedgerStore::openNow(io.get_executor(), ledger.folder.file(), ledger.user);
  const auto account = session(ledger.user, 3).accountID;
  for (auto _ : state) DistributionLedgerStoreTestAccess::refreshAssistance(*store, account);
  run(io, store->shutdown(LedgerCheckpointMode::passive));
}
BENCHMARK(BM_RefreshAssistanceOnAThirtyDayLedger)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_HasUnfinishedWorkOnAThirtyDayLedger(benchmark::State& state) {
  const auto& ledger = thirtyDayLedger();
  boost::asio::io_context io;
  auto store = DistributionLedgerStore::openNow(io.get_executor(), ledger.folder.file(), ledger.user);
  for (auto _ : state) benchmark::DoNotOptimize(run(io, store->hasUnfinishedWork(std::nullopt)));
  run(io, store->shutdown(LedgerCheckpointMode::passive));
}
BENCHMARK(BM_HasUnfinishedWorkOnAThirtyDayLedger)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
BENCHMARK_MAIN();
