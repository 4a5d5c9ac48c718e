#include <gtest/gtest.h>

#include "LifecycleDoubles.h"
#include "StoreTestSupport.h"
#include "config/V3LocalAccountLifecycleCoordinator.h"
#include "kit/VirtualClock.h"

namespace orv::test::config {
namespace {

using E = V3LocalConfigurationError;
using Lifecycle = V3ConfiguredAccountLifecycle;

// The lifecycle coordinator over the real store and service, through their ports, on a document in a
// temporary data root: a login, a logout whose revocation fails (quarantine in the file), recovery.
// The account had a proxy: recovery leaves it without one and marked, so its next login asks for a
// proxy again instead of going out directly.
TEST(LocalConfigurationLifecycleBindingTest, LoginFailedRevocationAndRecoveryThroughThePorts) {
  StoreFixture f;
  kit::VirtualClock clock{f.io};
  auto store = f.open();
  auto vault = std::make_shared<VaultDouble>();
  auto service = std::make_shared<V3LocalConfigurationService>(store, vault);
  f.run(service->createUser(kUser, "用户", "pw"));
  f.run(service->createProxy(kUser, kProxyP, "节点", V3ProxyKind::socks5, "127.0.0.1", 1080, std::nullopt, false));
  f.run(service->createAccount(kUser, kAccountA, "主账号", "orvane28", "platform-pw", std::nullopt, kProxyP));

  auto sessions = ScriptedSessions::create();
  auto coordinator = V3LocalAccountLifecycleCoordinator::create(
      f.io.get_executor(), kUser, V3LocalConfigurationStore::port(store), sessions->port(), nullptr, clock);
  auto drive = [&](auto op) { return f.run(std::move(op)); };

  drive(coordinator->recoverQuarantinedAccountsAfterStopped());
  const auto identity = drive(coordinator->login(kAccountA));
  EXPECT_EQ(sessions->logins.back().configuration.proxy()->proxyID, kProxyP);

  sessions->failingRevokes.insert(kAccountA);
  EXPECT_EQ(awaitError(f.io, coordinator->logout(kAccountA)), E::sessionUnavailable);
  auto onDisk = V3LocalConfigurationFile::read(f.file());
  EXPECT_EQ(onDisk.accounts[0].lifecycle, Lifecycle::quarantined);
  ASSERT_EQ(onDisk.pendingSessionRevocations.size(), 1u);
  EXPECT_EQ(onDisk.pendingSessionRevocations[0].identity, identity);
  EXPECT_EQ(awaitError(f.io, coordinator->login(kAccountA)), E::accountRevoking);

  // A restart: a new store reads the quarantine from the file, and recovery clears it.
  store = f.open();
  service = std::make_shared<V3LocalConfigurationService>(store, vault);
  coordinator = V3LocalAccountLifecycleCoordinator::create(f.io.get_executor(), kUser,
                                                           V3LocalConfigurationStore::port(store), sessions->port(),
                                                           nullptr, clock);
  sessions->failingRevokes.clear();
  drive(coordinator->recoverQuarantinedAccountsAfterStopped());
  onDisk = V3LocalConfigurationFile::read(f.file());
  EXPECT_EQ(onDisk.accounts[0].lifecycle, Lifecycle::active);
  EXPECT_TRUE(onDisk.pendingSessionRevocations.empty());
  EXPECT_EQ(onDisk.accounts[0].proxyBindingCleared, true);

  EXPECT_EQ(awaitError(f.io, coordinator->login(kAccountA)), E::proxyBindingRequiresReconfiguration);
  const auto account = *f.run(store->account(kUser, kAccountA));
  drive(coordinator->bindProxy(kAccountA, kProxyP, account.revision));
  drive(coordinator->login(kAccountA));
  EXPECT_EQ(sessions->logins.back().configuration.proxy()->proxyID, kProxyP);
  EXPECT_FALSE(f.run(store->isQuarantined()));
}

}  // namespace
}  // namespace orv::test::config
