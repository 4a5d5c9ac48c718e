// One homepage display snapshot of an executor root with 200 accounts, every one online in the real
// account facts hub with display facts of both products, grouped and bound to a checked proxy (goal:
// under 10 ms; the window asks for one about every 300 ms on the main thread).
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "distributor/DistributorModel.h"
#include "executor/ExecutorRoot.h"
#include "executor/V3AccountFactsHub.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/SettingsStore.h"
#include "kit/VirtualClock.h"
#include "scheduler/SchedulerModel.h"
#include "strategy/StrategyPlayCatalog.h"
#include "support/MemorySecretItemStore.h"

namespace {

using namespace orv;

foundation::DecimalAmount benchAmount(const char* text) { return foundation::DecimalAmount(kit::Decimal::fromText(text)); }

foundation::AccountPlatformFacts benchFacts(int i) {
  foundation::AccountPlatformFacts facts{"m" + std::to_string(i), "credit", benchAmount("12345.67"), benchAmount("88.5"),
                                         {}, kit::VirtualClock::kDefaultStart, benchAmount("-25.5"), std::string("A")};
  for (const char* name : {"orvane20", "orvane_disk"}) {
    foundation::AccountProductFacts product{*foundation::ProductID::make(name), benchAmount("50000"), {}};
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
      product.plays.push_back(foundation::AccountPlayFacts{entry.playID, benchAmount("5"), benchAmount("2000"),
                                                           benchAmount("9.8"), std::nullopt});
    }
    facts.products.emplace(product.productID, std::move(product));
  }
  return facts;
}

// Runs the operation to its end on the virtual clock, which does not move.
template <class T>
T benchRun(asio::io_context& io, kit::VirtualClock& clock, asio::awaitable<T> op) {
  std::optional<T> result;
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, T value) {
    if (e) std::rethrow_exception(e);
    result = std::move(value);
  });
  clock.runUntilIdle();
  return std::move(*result);
}

void BM_ExecutorDisplaySnapshot200Accounts(benchmark::State& state) {
  asio::io_context io;
  kit::VirtualClock clock(io);
  const auto folder = std::filesystem::temp_directory_path() / ("orv-display-bench-" + kit::Uuid::random().upperString());
  hub::useHubSettings(std::make_shared<kit::SettingsStore>());
  hub::HubServerDirectory::setShared(std::nullopt);
  auto nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  const foundation::UserID user(kit::Uuid::random());
  {
    executor::ExecutorRoot::Options options;
    options.support = folder;
    options.executor = io.get_executor();
    options.clock = &clock;
    options.makeScheduler = [&](const std::filesystem::path& dataRoot) {
      scheduler::SchedulerModel::Options o;
      o.executor = io.get_executor();
      o.blockingPool = io.get_executor();
      o.clock = &clock;
      o.root = dataRoot;
      o.keyItems = std::make_shared<test::MemorySecretItemStore>();
      o.applicationSupport = folder / "appsupport";
      o.makeBrowsers = [](auto, auto) {
        scheduler::SchedulerBrowsers port;
        port.sessionPort = [] { return config::V3ConfiguredAccountSessionPort::disconnected(); };
        return port;
      };
      o.probe = [](auto, auto, auto, auto) -> asio::awaitable<platform::SchedulerSessionRestore::Outcome> {
        co_return platform::SchedulerSessionRestore::Outcome{};
      };
      o.presentLowQuotaNotices = [](const auto&) {};
      return std::make_shared<scheduler::SchedulerModel>(std::move(o));
    };
    options.makeNode = [&](const std::filesystem::path& base, distributor::DistributorModel::ClockSource source) {
      distributor::DistributorModel::Options n;
      n.executor = io.get_executor();
      n.clock = &clock;
      n.root = base;
      n.secrets = nodeSecrets;
      n.clockSource = std::move(source);
      return std::make_shared<distributor::DistributorModel>(std::move(n));
    };
    auto root = executor::ExecutorRoot::create(std::move(options));
    auto& model = *root->scheduler();

    const auto proxyID = kit::Uuid::random();
    model.proxies = std::vector<config::V3LocalProxyRecord>{config::V3LocalProxyRecord{
        user, proxyID, "节点一", config::V3ProxyKind::httpConnect, "127.0.0.1", 8080, std::nullopt, 1,
        config::V3ConfiguredAccountLifecycle::active, std::string("85ms"), false}};
    auto hub = executor::V3AccountFactsHub::create(io.get_executor(), user, clock);
    std::vector<config::V3LocalAccountRecord> records;
    std::set<kit::Uuid> online;
    auto preferences = model.preferences.get();
    for (int i = 0; i < 200; ++i) {
      const foundation::AccountID id(kit::Uuid::random());
      config::V3LocalAccountSettings settings;
      settings.share = i % 2 ? "7.5" : "5";
      records.push_back(config::V3LocalAccountRecord{user, id, "账号" + std::to_string(i), "orvane28", false,
                                                     config::V3ConfiguredAccountLifecycle::active, proxyID,
                                                     std::nullopt, 1, std::nullopt, settings});
      online.insert(id.rawValue());
      scheduler::SchedulerAssignment assignment;
      assignment.group = "alice";
      preferences.assignments[id.rawValue().upperString()] = assignment;
      auto facts = benchFacts(i);
      const foundation::AccountSessionIdentity identity{user, id, 1,
                                                        foundation::SessionInstanceID(kit::Uuid::random())};
      benchRun(io, clock, hub->accountOnline(identity, true,
                                      [facts]() -> asio::awaitable<foundation::AccountPlatformFacts> { co_return facts; }));
    }
    model.accounts = std::move(records);
    model.online = std::move(online);
    model.preferences = std::move(preferences);
    model.currentPeriod = std::optional<std::string>("3312346");

    executor::ExecutorRoot::FactsHub installed;
    installed.port = hub->port();
    installed.displayFacts = [hub](foundation::AccountID id) { return hub->displayFacts(id); };
    installed.factsStatusText = [hub](foundation::AccountID id) { return hub->factsStatusText(id); };
    root->v3Hub = std::move(installed);

    for (auto _ : state) {
      auto snapshot = benchRun(io, clock, root->displaySnapshot());
      if (snapshot.accounts.size() != 200 || snapshot.accounts.back().platformQuotaText != "12345.67") {
        state.SkipWithError("the snapshot lacks the accounts' facts");
        break;
      }
      benchmark::DoNotOptimize(snapshot);
    }
    root->v3Hub.reset();
    if (root->distributor) benchRun(io, clock, [](auto node) -> asio::awaitable<int> {
      co_await node->shutdown();
      co_return 0;
    }(root->distributor));
  }
  clock.runUntilIdle();
  hub::useHubSettings(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_ExecutorDisplaySnapshot200Accounts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
