#pragma once

// A real executor root on a temporary data root (scheduler model with its page seam scripted, no
// WebKit; configuration store; a distributor node; the user's account facts hub installed as the
// runtime assembly installs it), on a virtual clock, for the account roster, the hub account control
// and the account synchronisation.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "distribution/AccountFactsFixtures.h"
#include "executor/AccountRoster.h"
#include "executor/ExecutorRoot.h"
#include "executor/ExecutorRootTestOptions.h"
#include "executor/V3AccountFactsHub.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/SettingsStore.h"
#include "scheduler/SchedulerModelAccountEditsFixture.h"
#include "strategy/StrategyPlayCatalog.h"
#include "support/MemorySecretItemStore.h"

namespace orv::executor::rostertest {

using config::V3LocalAccountRecord;
using foundation::AccountID;
using scheduler::smodeltest::kSmodelA;
using scheduler::smodeltest::kSmodelB;
using scheduler::smodeltest::kSmodelUser;
namespace rff = distribution::facts_fixtures;

// Facts with one product "orvane20" (total 300) of one play "P" (single 200, period 500, odds 9.8).
inline foundation::AccountPlatformFacts rosterFacts(const char* quota = "1000") {
  foundation::AccountPlatformFacts facts{"m01", "credit", rff::amount(quota), rff::amount("0"), {}, rff::kStart,
                                         std::nullopt, std::nullopt};
  foundation::AccountProductFacts product{rff::product("orvane20"), rff::amount("300"), {}};
  product.plays.push_back(foundation::AccountPlayFacts{rff::play("P"), rff::amount("200"), rff::amount("500"),
                                                       rff::amount("9.8"), std::nullopt});
  facts.products.emplace(product.productID, std::move(product));
  return facts;
}

// Facts the facts hub accepts as display facts: both products with every catalog play.
inline foundation::AccountPlatformFacts rosterFullFacts(const char* quota = "1000") {
  foundation::AccountPlatformFacts facts{"m01", "credit", rff::amount(quota), rff::amount("0"), {}, rff::kStart,
                                         std::nullopt, std::nullopt};
  for (const char* productName : {"orvane20", "orvane_disk"}) {
    foundation::AccountProductFacts product{rff::product(productName), rff::amount("50000"), {}};
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
      product.plays.push_back(foundation::AccountPlayFacts{entry.playID, rff::amount("5"), rff::amount("2000"),
                                                           rff::amount("9.8"), std::nullopt});
    }
    facts.products.emplace(product.productID, std::move(product));
  }
  return facts;
}

class RosterRootFixture : public scheduler::smodeltest::SaccountsFixture {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    root = ExecutorRoot::create(roottest::rootTestOptions(
        temp.path() / "support", io.get_executor(), clock,
        [this](const std::filesystem::path& dataRoot) { return makeModel(dataRoot); }, nodeSecrets));
    run(sched()->store()->addUser(config::V3LocalUserRecord::make({kSmodelUser, "alice"})));
  }
  void TearDown() override {
    if (root) root->v3Hub.reset();
    factsHub.reset();
    if (root && root->distributor) run(root->distributor->shutdown());
    root.reset();
    settle();
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
  }

  const std::shared_ptr<scheduler::SchedulerModel>& sched() const { return root->scheduler(); }
  void login() { run(root->login(kSmodelUser.rawValue(), "", true, std::string("hub-token"))); }

  V3LocalAccountRecord account(const AccountID& id, std::string name, bool disabled = false,
                               std::optional<std::string> share = std::nullopt) {
    std::optional<config::V3LocalAccountSettings> settings;
    if (share) {
      settings.emplace();
      settings->share = *share;
    }
    auto record = V3LocalAccountRecord::make(V3LocalAccountRecord{kSmodelUser, id, std::move(name), "orvane28", disabled,
                                                                  config::V3ConfiguredAccountLifecycle::active,
                                                                  std::nullopt, std::nullopt, 1, std::nullopt,
                                                                  std::move(settings)});
    run(sched()->store()->addAccount(record));
    probe.scripted[id.rawValue()] = {scheduler::smodeltest::Outcome{scheduler::smodeltest::Outcome::Kind::skipped, {}}};
    if (sched()->userID.get()) run(sched()->refreshAccounts());
    return record;
  }

  // The user's facts hub, installed as the runtime assembly does, with the synchronisation hook.
  void installFactsHub() {
    factsHub = V3AccountFactsHub::create(io.get_executor(), kSmodelUser, clock);
    ExecutorRoot::FactsHub installed;
    installed.port = factsHub->port();
    std::weak_ptr<V3AccountFactsHub> weak = factsHub;
    installed.displayFacts = [weak](AccountID id) -> asio::awaitable<std::optional<foundation::AccountPlatformFacts>> {
      auto hub = weak.lock();
      if (!hub) co_return std::nullopt;
      co_return co_await hub->displayFacts(id);
    };
    root->v3Hub = std::move(installed);
    root->syncV3Accounts = accountSynchronisation(root, factsHub);
  }

  // The account's session live in the model (its page reads `facts`) and online in the facts hub.
  foundation::AccountSessionIdentity online(const AccountID& id, foundation::AccountPlatformFacts facts) {
    const auto who = identity(id, ++generation);
    browsers.facts.insert_or_assign(id.rawValue(), facts);
    reportOnline(who);
    sched()->online.modify([&](auto& set) { set.insert(id.rawValue()); });
    auto reader = [facts]() -> asio::awaitable<foundation::AccountPlatformFacts> { co_return facts; };
    run(factsHub->accountOnline(who, true, reader));
    return who;
  }

  std::string executorLog() const {
    std::ifstream in(*root->userRoot / "logs" / "executor.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  std::shared_ptr<kit::SecretItemStore> nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::shared_ptr<ExecutorRoot> root;
  std::shared_ptr<V3AccountFactsHub> factsHub;
  std::uint64_t generation = 0;
};

}  // namespace orv::executor::rostertest
