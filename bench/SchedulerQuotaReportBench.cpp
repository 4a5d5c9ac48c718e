// The scheduler's quota report: the account entries of 200 accounts with 2 products × 87 plays each
// (every third play without platform odds, so that the presets answer) and the eligibility filter
// that runs over them before the report leaves. Target: under 50 ms per report.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "kit/SecretItemStore.h"
#include "scheduler/SchedulerModel.h"
#include "strategy/StrategyPlayCatalog.h"

namespace {

using namespace orv;

class SquotaBenchKeys : public kit::SecretItemStore {
 public:
  void add(const std::string& s, const std::string& a, std::string_view d) override { items_[{s, a}] = std::string(d); }
  std::optional<std::string> copy(const std::string& s, const std::string& a) override {
    auto found = items_.find({s, a});
    return found == items_.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  bool update(const std::string& s, const std::string& a, std::string_view d) override {
    items_[{s, a}] = std::string(d);
    return true;
  }
  void remove(const std::string& s, const std::string& a) override { items_.erase({s, a}); }

 private:
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

foundation::AccountPlatformFacts squotaBenchFacts() {
  foundation::AccountPlatformFacts facts{"member", "credit", foundation::DecimalAmount(kit::Decimal(50000)),
                                         foundation::DecimalAmount(kit::Decimal(0)), {}, kit::Instant{}, {}, std::string("1")};
  for (const char* productText : {"orvane20", "orvane_disk"}) {
    foundation::AccountProductFacts product{*foundation::ProductID::make(productText),
                                            foundation::DecimalAmount(*kit::Decimal::parse("20000")),
                                            {}};
    int i = 0;
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
      std::optional<foundation::DecimalAmount> odds;
      if (++i % 3 != 0) odds = foundation::DecimalAmount(*kit::Decimal::parse("1.953"));
      product.plays.push_back({entry.playID, foundation::DecimalAmount(*kit::Decimal::parse("500")),
                               foundation::DecimalAmount(*kit::Decimal::parse("2000.5")), odds,
                               foundation::DecimalAmount(*kit::Decimal::parse("0.019"))});
    }
    facts.products.insert_or_assign(product.productID, product);
  }
  return facts;
}

void BM_QuotaValueAndFilter(benchmark::State& state) {
  boost::asio::io_context io;
  const auto root = std::filesystem::temp_directory_path() / ("orv-quota-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  {
    scheduler::SchedulerModel::Options options;
    options.executor = io.get_executor();
    options.root = root;
    options.keyItems = std::make_shared<SquotaBenchKeys>();
    options.makeBrowsers = [](auto, auto) { return scheduler::SchedulerBrowsers{}; };
    options.probe = [](auto, auto, auto, auto) -> asio::awaitable<platform::SchedulerSessionRestore::Outcome> {
      co_return platform::SchedulerSessionRestore::Outcome{platform::SchedulerSessionRestore::Outcome::Kind::failed, {}};
    };
    options.presentLowQuotaNotices = [](const std::vector<browser::V3LowQuotaNotice>&) {};
    scheduler::SchedulerModel model(std::move(options));
    const foundation::UserID user(kit::Uuid::random());
    std::vector<config::V3LocalAccountRecord> accounts;
    std::set<kit::Uuid> online;
    auto preferences = model.preferences.get();
    preferences.presets = scheduler::SchedulerPresets::factory();
    for (int i = 0; i < 200; ++i) {
      config::V3LocalAccountSettings settings;
      settings.share = std::to_string(1 + i % 10);
      const foundation::AccountID id(kit::Uuid::random());
      accounts.push_back(config::V3LocalAccountRecord::make(config::V3LocalAccountRecord{
          user, id, "账号" + std::to_string(i), "orvane28", i % 7 == 0, config::V3ConfiguredAccountLifecycle::active,
          std::nullopt, std::nullopt, 1, std::nullopt, settings}));
      if (i % 5 != 0) online.insert(id.rawValue());
      preferences.assignments.insert_or_assign(id.rawValue().upperString(), scheduler::SchedulerAssignment::to(i % 2 ? "U" : "V"));
    }
    model.accounts = accounts;
    model.online = online;
    model.preferences = preferences;
    const auto facts = squotaBenchFacts();

    for (auto _ : state) {
      std::vector<hub::JSONValue> entries;
      for (const auto& account : model.accounts.get()) entries.push_back(model.quotaValue(account, facts));
      // The filter before the report leaves.
      auto kept = model.keepEligible(std::move(entries), "U", "3300002");
      benchmark::DoNotOptimize(kept);
    }
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_QuotaValueAndFilter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
