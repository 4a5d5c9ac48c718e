// The distributor node. Targets: 100 assigned plans for 100 accounts, each answered at once by the
// plan hook, to 100 plan receipts seen by a local test hub under 5 s (/Plans; fsyncs per round
// counted); one plan's journal writes on the main thread (accept, stage, begin, finish, enqueue,
// acknowledge) on disk, not tmpfs, goal under 16 ms per plan (/JournalRoad, reported); one dispatched
// message that writes nothing under 1 ms (/Dispatch, its fsyncs counted: none).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "distributor/DistributorJournal.h"
#include "distributor/DistributorModel.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/SettingsStore.h"
#include "kit/VirtualClock.h"
#include "support/LocalTestHub.h"
#include "support/MemorySecretItemStore.h"

namespace {
std::atomic<long> gNodeBenchFsyncs{0};
}

// Every fsync of the process (SQLite's and the atomic file writes') is counted on its way.
extern "C" int fsync(int fd) {
  static auto* real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  ++gNodeBenchFsyncs;
  return real(fd);
}
extern "C" int fdatasync(int fd) {
  static auto* real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
  ++gNodeBenchFsyncs;
  return real(fd);
}

namespace {

using namespace orv;
using namespace std::chrono_literals;
using distributor::DistributorModel;

// A folder on disk beside the program (the build folder), never tmpfs.
std::filesystem::path nodeBenchFolder(const std::string& name) {
  auto folder = std::filesystem::current_path() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

struct NodeBench {
  explicit NodeBench(bool withHub) : folder(nodeBenchFolder("orv-node-bench")) {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    DistributorModel::Options options;
    options.executor = io.get_executor();
    options.clock = &clock;
    options.root = folder;
    options.secrets = std::make_shared<test::MemorySecretItemStore>();
    options.clockSource = []() -> asio::awaitable<distributor::DistributorClockState> {
      co_return distributor::DistributorClockState(std::string("1000"), kit::Instant{1735689900.0}, "正常");
    };
    node = std::make_unique<DistributorModel>(options);
    node->acceptsAssignedPlans = true;
    node->sessionBinding = distributor::DistributorSessionBinding{"alice", "token"};
    if (!withHub) return;
    test::LocalTestHub::Options hubOptions;
    hubOptions.plain = true;
    testHub = std::make_unique<test::LocalTestHub>(hubOptions);
    auto c = node->configuration.get();
    c.port = testHub->port();
    c.group = "alice";
    c.node = "alice-node";
    run(node->saveConfiguration(c, false, true));
    pump([&] { return node->connected.get(); });
    testHub->sendRoster({{"distributor", "alice-node"}});
    pump([&] { return node->canStart(); });
    node->externalPlanHandler = [this](hub::HubMessage plan, bool) -> asio::awaitable<std::string> {
      co_await node->sendPlanReceipt(plan, 1, 1, "");
      co_return "ok";
    };
    node->start();
  }
  ~NodeBench() {
    run(node->shutdown());
    node.reset();
    testHub.reset();
    std::filesystem::remove_all(folder);
  }

  template <class Predicate>
  void pump(Predicate predicate) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!predicate() && std::chrono::steady_clock::now() < end) {
      io.restart();
      io.run_for(1ms);
      clock.advance(std::chrono::duration_cast<kit::Clock::Duration>(250ms));
    }
  }
  void run(asio::awaitable<void> operation) {
    bool done = false;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr) { done = true; });
    pump([&] { return done; });
  }

  std::filesystem::path folder;
  boost::asio::io_context io;
  kit::VirtualClock clock{io, kit::Instant{1735689600.0}};
  std::unique_ptr<test::LocalTestHub> testHub;
  std::unique_ptr<DistributorModel> node;
};

std::string nodeBenchPlan(int round, int account) {
  const std::string plan = "r" + std::to_string(round) + "-a" + std::to_string(account);
  return R"({"plan_id":")" + plan + R"(","source":"hub_aggregate","account_id":"acc-)" + std::to_string(account) +
         R"(","items":[{"item_key":"大","amount":"20"}]})";
}

void BM_NodePlans(benchmark::State& state) {
  NodeBench bench(true);
  int round = 0;
  std::int64_t id = 0;
  long fsyncs = 0;
  for (auto _ : state) {
    ++round;
    const std::size_t before = bench.testHub->linesOfType("plan_receipt").size();
    const long fsyncsBefore = gNodeBenchFsyncs.load();
    for (int account = 0; account < 100; ++account) {
      bench.testHub->sendEnvelope({"plan", "alice", "hub", "hub", ++id, "1000", nodeBenchPlan(round, account)});
    }
    // The receipts of one round, each seen once at least.
    bench.pump([&] { return bench.testHub->linesOfType("plan_receipt").size() >= before + 100; });
    fsyncs += gNodeBenchFsyncs.load() - fsyncsBefore;
  }
  state.counters["fsyncs_per_round"] = benchmark::Counter(static_cast<double>(fsyncs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NodePlans)->Name("DistributorNode/Plans")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_NodeJournalRoad(benchmark::State& state) {
  const auto folder = nodeBenchFolder("orv-node-road");
  {
    distributor::DistributorJournal journal(folder / "distributor.sqlite");
    int n = 0;
    for (auto _ : state) {
      const std::string planID = "road-" + std::to_string(++n);
      hub::HubMessage plan("plan", std::string("1000"), {{"plan_id", planID}, {"account_id", "A"}});
      plan.group = "alice";
      const auto cycle = journal.accept("alice", planID, "1000");
      journal.stageRuntime(cycle->id, plan, true);
      journal.beginRuntime(cycle->id);
      journal.finishRuntime(cycle->id, "ok");
      journal.enqueueResult(hub::HubMessage("plan_receipt", std::string("1000"), {{"plan_id", planID}}), "alice",
                            planID);
      const auto rows = journal.pendingResults("alice", 0);
      journal.acknowledgeResult(*rows.back().message.data.at("receipt_id").string(), "alice");
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_NodeJournalRoad)->Name("DistributorNode/JournalRoad")->Unit(benchmark::kMillisecond);

void BM_NodeDispatch(benchmark::State& state) {
  NodeBench bench(false);
  const auto& node = *bench.node;
  hub::HubMessage plan("plan", std::string("1000"),
                       {{"plan_id", "seen"}, {"source", "hub_aggregate"}, {"account_id", "A"}});
  plan.group = node.configuration->group;
  plan.role = "hub";
  plan.node = "hub";
  bench.node->journal().accept(*plan.group, "seen", "1000");  // a repeat: shown again, nothing written
  const long fsyncsBefore = gNodeBenchFsyncs.load();
  for (auto _ : state) {
    bool done = false;
    asio::co_spawn(bench.io, bench.node->receive(plan, bench.node->epoch()), [&](std::exception_ptr) { done = true; });
    while (!done) {
      bench.io.restart();
      bench.io.poll();
    }
  }
  state.counters["fsyncs"] = static_cast<double>(gNodeBenchFsyncs.load() - fsyncsBefore);
}
BENCHMARK(BM_NodeDispatch)->Name("DistributorNode/Dispatch")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
