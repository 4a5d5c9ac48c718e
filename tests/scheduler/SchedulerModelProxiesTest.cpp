#include "SchedulerModelAccountEditsFixture.h"

namespace orv::scheduler::smodeltest {
namespace {

class SproxiesTest : public SaccountsFixture {
 protected:
  // Signs in with the draw clock started, so that the history runtime exists.
  void signInCollecting() {
    timing.snapshot = history::V3DrawTimingSnapshot{};
    timing.snapshot->currentPeriod = "3300001";
    signIn(/*startCollection=*/true);
    ASSERT_TRUE(model->hasHistory());
  }

  const config::V3LocalProxyRecord* proxyNamed(const std::string& name) const {
    for (const auto& record : model->proxies.get()) {
      if (record.displayName == name) return &record;
    }
    return nullptr;
  }

  config::V3LocalProxyRecord addStoredProxy(std::string name) {
    auto record = config::V3LocalProxyRecord::make(
        {kSmodelUser, kit::Uuid::random(), std::move(name), config::V3ProxyKind::httpConnect, "proxy.test", 8080});
    run(store().addProxy(record));
    return record;
  }

  V3LocalAccountRecord addBoundAccount(const AccountID& id, std::string name, bool disabled, const kit::Uuid& proxyID) {
    auto record = V3LocalAccountRecord::make(V3LocalAccountRecord{
        kSmodelUser, id, std::move(name), "orvane28", disabled, config::V3ConfiguredAccountLifecycle::active, proxyID,
        std::nullopt, 1, std::nullopt, saccountsSettings(id == kSmodelA ? "Player01" : "Player02")});
    run(store().addAccount(record));
    probe.scripted[id.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
    return record;
  }

  config::V3ProxySecret secretOf(const config::V3LocalProxyRecord& record) {
    std::optional<config::V3ProxySecret> secret;
    run([&]() -> asio::awaitable<void> {
      secret = co_await model->secrets()->readProxySecret(*record.credentialReference, kSmodelUser, record.proxyID);
    }());
    return *secret;
  }
};

TEST_F(SproxiesTest, AddingStoresCredentialsOnlyWhenSomethingWasTypedAndTellsTheCollection) {
  addUser();
  EXPECT_EQ(schedulerKind(model->addProxy("甲", config::V3ProxyKind::socks5, "p.test", 1080, "", "", false)),
            SchedulerError::Kind::accountUnavailable);
  signInCollecting();

  run(model->addProxy(" 甲 ", config::V3ProxyKind::socks5, " P.Test ", 1080, "", "", false));
  const auto* anonymous = proxyNamed("甲");
  ASSERT_TRUE(anonymous);
  EXPECT_FALSE(anonymous->credentialReference);
  EXPECT_EQ(anonymous->host, "p.test");
  EXPECT_EQ(historyCalls.calls, (std::vector<std::string>{"begin catalog", "end catalog"}));

  run(model->addProxy("乙", config::V3ProxyKind::httpConnect, "q.test", 3128, "user", "", true));
  const auto* named = proxyNamed("乙");
  ASSERT_TRUE(named && named->credentialReference);
  EXPECT_TRUE(named->historyDedicated);
  EXPECT_EQ(secretOf(*named), config::V3ProxySecret::make("user", ""));

  // Credentials and records that break the rules store nothing and tell nobody.
  historyCalls.calls.clear();
  EXPECT_EQ(configurationError(model->addProxy("丙", config::V3ProxyKind::socks5, "r.test", 1080,
                                               std::string(1025, 'u'), "", false)),
            config::V3LocalConfigurationError::invalidValue);
  EXPECT_EQ(configurationError(model->addProxy("丙", config::V3ProxyKind::socks5, "r.test", 1080, "u", "p\n", false)),
            config::V3LocalConfigurationError::invalidValue);
  EXPECT_EQ(configurationError(model->addProxy("丙", config::V3ProxyKind::socks5, "r.test", 0, "", "", false)),
            config::V3LocalConfigurationError::invalidValue);
  EXPECT_EQ(model->proxies->size(), 2u);
  EXPECT_TRUE(historyCalls.calls.empty());
}

TEST_F(SproxiesTest, AChangeStoresAFreshActiveRecordWithoutItsCheckTextAndEmptyFieldsDropTheCredentials) {
  addUser();
  signInCollecting();
  run(model->addProxy("甲", config::V3ProxyKind::socks5, "p.test", 1080, "user", "pass", false));
  auto proxy = *proxyNamed("甲");
  run(store().saveProxyCheck(kSmodelUser, proxy.proxyID, proxy.revision, "连通 120ms"));
  proxy = *storedProxy(proxy.proxyID);
  ASSERT_TRUE(proxy.checkedText);
  historyCalls.calls.clear();

  run(model->updateProxy(proxy, "甲改", config::V3ProxyKind::httpConnect, "q.test", 8080, "user2", "pass2", false));
  auto changed = *storedProxy(proxy.proxyID);
  EXPECT_EQ(changed.revision, proxy.revision + 1);
  EXPECT_EQ(changed.displayName, "甲改");
  EXPECT_EQ(changed.kind, config::V3ProxyKind::httpConnect);
  EXPECT_EQ(changed.host, "q.test");
  EXPECT_EQ(changed.port, 8080);
  EXPECT_FALSE(changed.checkedText);
  EXPECT_EQ(changed.lifecycle, config::V3ConfiguredAccountLifecycle::active);
  EXPECT_EQ(secretOf(changed), config::V3ProxySecret::make("user2", "pass2"));
  EXPECT_EQ(*proxyNamed("甲改"), changed);
  EXPECT_EQ(historyCalls.calls, std::vector<std::string>{"changed " + proxy.proxyID.upperString()});

  run(model->updateProxy(changed, "甲改", config::V3ProxyKind::httpConnect, "q.test", 8080, "", "", false));
  EXPECT_FALSE(storedProxy(proxy.proxyID)->credentialReference);

  // A stale copy is refused by the revision check.
  EXPECT_EQ(configurationError(model->updateProxy(proxy, "旧", config::V3ProxyKind::socks5, "p.test", 1080, "", "",
                                                  false)),
            config::V3LocalConfigurationError::revisionConflict);
}

TEST_F(SproxiesTest, OnlyAProxyOfDisabledIdleAccountsIsChangedOrDeletedAndDeletionUnbindsThem) {
  addUser();
  const auto bound = addStoredProxy("绑定");
  const auto loose = addStoredProxy("空闲");
  addBoundAccount(kSmodelA, "甲号", false, bound.proxyID);
  auto b = addBoundAccount(kSmodelB, "乙号", true, bound.proxyID);
  const auto change = [&](const config::V3LocalProxyRecord& proxy) {
    return model->updateProxy(proxy, proxy.displayName, proxy.kind, proxy.host, proxy.port, "", "", false);
  };
  EXPECT_EQ(schedulerKind(change(loose)), SchedulerError::Kind::accountMustBeDisabled);  // no coordinator
  signIn();

  EXPECT_EQ(schedulerKind(change(bound)), SchedulerError::Kind::accountMustBeDisabled);   // A is enabled
  EXPECT_EQ(schedulerKind(model->deleteProxy(bound)), SchedulerError::Kind::accountMustBeDisabled);
  // A proxy nobody uses is free while every account is enabled.
  run(change(loose));
  run(model->deleteProxy(*storedProxy(loose.proxyID)));
  EXPECT_FALSE(storedProxy(loose.proxyID));

  run(model->setEnabled(model->accounts.get()[0], false));
  model->runningAccounts.insert(kSmodelB.rawValue().lowerString());
  EXPECT_EQ(schedulerKind(change(bound)), SchedulerError::Kind::accountMustBeDisabled);  // B is executing
  EXPECT_EQ(schedulerKind(model->deleteProxy(bound)), SchedulerError::Kind::accountMustBeDisabled);
  model->runningAccounts.clear();

  run(change(bound));
  run(model->deleteProxy(*storedProxy(bound.proxyID)));
  EXPECT_FALSE(storedProxy(bound.proxyID));
  EXPECT_TRUE(model->proxies->empty());
  const auto unbound = *stored(kSmodelB);
  EXPECT_EQ(unbound.proxyID, std::nullopt);
  EXPECT_EQ(unbound.proxyBindingCleared, std::optional<bool>(true));
  EXPECT_EQ(unbound.revision, b.revision + 1);
  EXPECT_EQ(*listed(kSmodelB), unbound);
  EXPECT_FALSE(model->hasHistory());  // nothing to tell without a draw clock
}

TEST_F(SproxiesTest, NotificationsRefreshTheListsAndReachTheCollectionOneAtATimeWithinTheirSignIn) {
  addUser();
  signIn();
  // No draw clock yet: the lists are refreshed, nothing is queued.
  const auto first = addStoredProxy("甲");
  run(model->proxyCatalogChanged());
  EXPECT_TRUE(proxyNamed("甲"));
  run(model->logout());

  signInCollecting();
  historyCalls.catalogDelay = std::chrono::seconds(5);
  run(model->proxyCatalogChanged());
  run(model->proxyChanged(first.proxyID));
  run(model->proxyRemoved(first.proxyID));
  EXPECT_EQ(historyCalls.calls, std::vector<std::string>{"begin catalog"});  // the others wait their turn
  advance(5);
  EXPECT_EQ(historyCalls.calls, (std::vector<std::string>{"begin catalog", "end catalog",
                                                          "changed " + first.proxyID.upperString(),
                                                          "removed " + first.proxyID.upperString()}));

  // Queued before the sign-out: the running change ends, the waiting ones never arrive.
  historyCalls.calls.clear();
  run(model->proxyCatalogChanged());
  run(model->proxyRemoved(first.proxyID));
  auto leaving = begin(model->logout());
  EXPECT_FALSE(leaving->done);  // waits for the running change
  advance(5);
  ASSERT_TRUE(leaving->done);
  EXPECT_FALSE(leaving->error);
  EXPECT_EQ(historyCalls.calls, (std::vector<std::string>{"begin catalog", "end catalog"}));
  advance(60);
  EXPECT_EQ(historyCalls.calls.size(), 2u);
}

TEST_F(SproxiesTest, ChangesWaitingWhenTheModelIsReleasedNeverArrive) {
  addUser();
  signInCollecting();
  historyCalls.catalogDelay = std::chrono::seconds(5);
  run(model->proxyCatalogChanged());
  run(model->proxyChanged(kit::Uuid::random()));
  auto queue = model->proxyChanges();
  model.reset();
  advance(5);
  settle();
  EXPECT_EQ(historyCalls.calls, (std::vector<std::string>{"begin catalog", "end catalog"}));
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
