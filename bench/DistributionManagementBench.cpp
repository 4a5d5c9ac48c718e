// The management centre and the submission history over a ledger on disk holding 100 cycles of one
// period (one per account, as the assigned-plans mode freezes them), 10 commands each, every command
// completed with its receipt. Targets: the assigned-mode management presentation under 100 ms; the
// history page of those 100 cycles (archive synchronisation included) under 300 ms; a history
// snapshot with nothing changed under 5 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "distribution/AccountStateSnapshotStore.h"
#include "distribution/LedgerTestSupport.h"
#include "executor/ManagementPresentation.h"
#include "executor/V3DistributionCenter.h"
#include "kit/Clock.h"

namespace {

using namespace orv;
using namespace orv::distribution;
using test::ledger::run;
namespace SI = DistributionStableIdentity;

constexpr int kCycles = 100;
constexpr int kCommandsPerCycle = 10;

struct ManagementBenchFolder {
  ManagementBenchFolder() {
    path = std::filesystem::temp_directory_path() /
           ("orv-management-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(path);
  }
  ~ManagementBenchFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path ledger() const { return path / "Global" / "Distribution" / "ledger.sqlite"; }
  std::filesystem::path path;
  static inline int counter = 0;
};

const foundation::UserID& benchUser() {
  static const foundation::UserID user(SI::uuid("management-bench/user"));
  return user;
}

foundation::AccountSessionIdentity benchSession(int account) {
  return {benchUser(), foundation::AccountID(SI::uuid("management-bench/account/" + std::to_string(account))), 1,
          foundation::SessionInstanceID(SI::uuid("management-bench/session/" + std::to_string(account)))};
}

std::map<foundation::AccountID, std::string> benchNames() {
  std::map<foundation::AccountID, std::string> names;
  for (int a = 0; a < kCycles; ++a) names.emplace(benchSession(a).accountID, "账号" + std::to_string(a));
  return names;
}

// Writes the 100 cycles of period 3312345 into a new ledger at `path`; returns their identifiers in
// freeze order.
std::vector<DistributionCycleID> buildManagementLedger(const std::filesystem::path& path) {
  boost::asio::io_context io;
  std::filesystem::create_directories(path.parent_path());
  auto store = DistributionLedgerStore::openNow(io.get_executor(), path, benchUser());
  std::vector<DistributionCycleID> cycles;
  for (int a = 0; a < kCycles; ++a) {
    const auto session = benchSession(a);
    run(io, store->registerAccount(session, true, false));
    const auto context = test::ledger::sampleContext("management-bench/" + std::to_string(a), "3312345");
    std::vector<FrozenDistributionCommand> commands;
    for (int i = 0; i < kCommandsPerCycle; ++i) {
      commands.push_back(test::ledger::sampleCommand(context, session.accountID, 1, session.sessionInstanceID,
                                                     "K" + std::to_string(i)));
    }
    run(io, store->createDraftCycle(context));
    run(io, store->freezeCycle(context, commands, kit::Decimal(100)));
    std::vector<DistributionCommandID> ids;
    std::vector<LedgerReceiptItem> receipts;
    for (const auto& command : commands) {
      ids.push_back(command.commandID);
      receipts.push_back({command.commandID, std::to_string(1000 + receipts.size()), test::ledger::dec("1.96")});
    }
    const foundation::ActionID attempt(SI::uuid("management-bench/attempt/" + std::to_string(a)));
    run(io, store->recordSubmissionIntent(attempt, context.cycleID, session.accountID, ids));
    (void)run(io, store->markSendBoundary(attempt));
    run(io, store->armBoundaryAssistanceFallback(attempt));
    run(io, store->stageResponse(attempt, LedgerResponseKind::success, context.targetPeriod, std::nullopt, receipts));
    (void)run(io, store->classifyResponse(attempt));
    cycles.push_back(context.cycleID);
  }
  run(io, store->shutdown());
  return cycles;
}

executor::ManagementAccountNames benchNameSource() {
  return []() -> asio::awaitable<std::map<foundation::AccountID, std::string>> { co_return benchNames(); };
}

void BM_AssignedModeManagementPresentation(benchmark::State& state) {
  ManagementBenchFolder folder;
  const auto cycles = buildManagementLedger(folder.ledger());
  boost::asio::io_context io;
  auto ledger = DistributionLedgerStore::openNow(io.get_executor(), folder.ledger(), benchUser());
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto shown = run(io, executor::managementPresentation(
                                   ledger, benchNameSource(), cycles.back(),
                                   executor::ManagementPlanTotal{cycles.back(), kit::Decimal(100)}, [] { return true; }));
    rows = 0;
    for (const auto& section : shown.accounts) rows += section.rows.size();
  }
  if (rows != static_cast<std::size_t>(kCycles * kCommandsPerCycle)) state.SkipWithError("not every row was shown");
  run(io, ledger->shutdown());
}
BENCHMARK(BM_AssignedModeManagementPresentation)->Unit(benchmark::kMillisecond);

// A center over the ledger whose draw clock is already at the next period, so that the history's
// archive synchronisation moves the 100 cycles into the history.
struct HistoryBenchCenter {
  ManagementBenchFolder folder;
  boost::asio::io_context io;
  std::shared_ptr<executor::V3DistributionCenter> center;

  HistoryBenchCenter() {
    buildManagementLedger(folder.ledger());
    auto facts = AccountStateSnapshotStore::create(
        io.get_executor(), benchUser(),
        foundation::AccountPlatformFactsContract{
            {{*foundation::ProductID::make("orvane20"), {*foundation::PlayID::make("sum.13")}}}},
        {300, 5});
    auto ports = executor::V3DistributionCenterPorts::disconnected();
    ports.currentMarketPeriod = []() -> asio::awaitable<std::optional<std::string>> {
      co_return std::string("3312346");
    };
    ports.sealInfo = []() -> asio::awaitable<executor::V3SealInfo> {
      co_return executor::V3SealInfo{std::nullopt, 60, "正常"};
    };
    ports.onCycleChanged = []() -> asio::awaitable<void> { co_return; };
    ports.accountsProvider = []() -> asio::awaitable<std::vector<executor::V3AccountInfoSnapshot>> {
      std::vector<executor::V3AccountInfoSnapshot> accounts;
      for (const auto& [account, name] : benchNames()) {
        executor::V3AccountInfoSnapshot info;
        info.id = account.rawValue();
        info.name = name;
        accounts.push_back(std::move(info));
      }
      co_return accounts;
    };
    executor::V3DistributionCenter::Arguments arguments{
        benchUser(),
        folder.ledger(),
        executor::V3AccountFactsHubPort::disconnected(std::move(facts)),
        history::V3HistoryRuntimeConnection::disconnected(),
        executor::V3OddsSettingsConnection::disconnected(),
        std::make_shared<executor::V3DistributionSettingsStore>(io.get_executor(), folder.path / "Users"),
        std::nullopt,
        std::move(ports),
        executor::V3OddsCheckPromptPort::disconnected()};
    center = executor::V3DistributionCenter::create(io.get_executor(), kit::SystemClock::instance(),
                                                    kit::FileSystem::real(), std::move(arguments));
  }
  ~HistoryBenchCenter() {
    run(io, center->ledger()->shutdown());
    center.reset();
  }
};

void BM_HistoryPageOfOneHundredCycles(benchmark::State& state) {
  HistoryBenchCenter bench;
  std::size_t entries = 0;
  for (auto _ : state) {
    run(bench.io, bench.center->loadSubmissionHistory(executor::DistributionHistoryPageDirection::newest));
    state.PauseTiming();
    entries = run(bench.io, bench.center->submissionHistorySnapshot()).entries.size();
    state.ResumeTiming();
  }
  if (entries != static_cast<std::size_t>(kCycles * kCommandsPerCycle)) state.SkipWithError("the page is not whole");
}
BENCHMARK(BM_HistoryPageOfOneHundredCycles)->Unit(benchmark::kMillisecond);

void BM_UnchangedHistorySnapshot(benchmark::State& state) {
  HistoryBenchCenter bench;
  run(bench.io, bench.center->loadSubmissionHistory(executor::DistributionHistoryPageDirection::newest));
  std::size_t entries = 0;
  for (auto _ : state) entries = run(bench.io, bench.center->submissionHistorySnapshot()).entries.size();
  if (entries != static_cast<std::size_t>(kCycles * kCommandsPerCycle)) state.SkipWithError("the page is not whole");
}
BENCHMARK(BM_UnchangedHistorySnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
