#include "config/V3LocalConfigurationStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "StoreTestSupport.h"
#include "config/V3LocalConfigurationFile.h"
#include "foundation/AccountSessionIdentity.h"
#include "support/FaultyFileSystem.h"

namespace orv::test::config {
namespace {

using E = V3LocalConfigurationError;
using Code = V3LocalEventCode;
using Lifecycle = V3ConfiguredAccountLifecycle;
using Reason = V3SecretCleanupReason;
using Kind = V3SecretCleanupKind;

V3SecretReference storedPlatformRef(char n) {
  return *V3SecretReference::make(std::string("platform-password.v1.3f2504e0-4f89-41d3-9a0c-0305e82c330") + n);
}
V3SecretReference storedProxyRef(char n) {
  return *V3SecretReference::make(std::string("proxy-credentials.v1.3f2504e0-4f89-41d3-9a0c-0305e82c330") + n);
}

V3LocalUserRecord userRecord(UserID id = kUser, std::string name = "用户") {
  return V3LocalUserRecord::make({.userID = id, .displayName = std::move(name)});
}

V3PendingSessionRevocation pendingRevocation(AccountID account, UserID user = kUser) {
  foundation::AccountSessionIdentity identity{user, account, 1,
                                              foundation::SessionInstanceID(kit::Uuid::random())};
  return V3PendingSessionRevocation{user, account, identity, kit::Uuid::random(), V3SessionRevocationOutcome::failed};
}

class ConfigurationStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = f_.open(); }

  // One user with account A (with a platform password) bound to proxy P (with credentials), and
  // account B without either.
  void addUserWithAccounts() {
    f_.run(store_->addUser(userRecord()));
    auto p = proxy(kProxyP);
    p.credentialReference = storedProxyRef('2');
    f_.run(store_->addProxy(p));
    auto a = account(kAccountA, kProxyP);
    a.platformCredentialReference = storedPlatformRef('1');
    f_.run(store_->addAccount(a));
    auto b = account(kAccountB);
    b.displayName = "第二";
    f_.run(store_->addAccount(b));
    f_.events->clear();
  }
  V3LocalConfigurationSnapshot snap() { return f_.run(store_->snapshot()); }
  V3LocalAccountRecord acct(AccountID id) { return *f_.run(store_->account(kUser, id)); }
  V3LocalProxyRecord prx(kit::Uuid id) { return *f_.run(store_->proxy(kUser, id)); }

  StoreFixture f_;
  std::shared_ptr<V3LocalConfigurationStore> store_;
};

TEST_F(ConfigurationStoreTest, OpensAnEmptyFolderAtRevisionOneAndCommitsRevisionTwo) {
  EXPECT_EQ(snap(), V3LocalConfigurationSnapshot{});
  ASSERT_EQ(f_.events->events().size(), 1u);
  EXPECT_EQ(f_.events->events()[0], (V3LocalEvent{Code::storageOpenedStopped}));
  f_.run(store_->addUser(userRecord()));
  EXPECT_EQ(snap().revision, 2u);
  EXPECT_EQ(V3LocalConfigurationFile::read(f_.file()), snap());
  EXPECT_EQ(f_.events->events().back(), (V3LocalEvent{Code::userAdded, kUser}));
  // A second store over the same folder reads what the first wrote.
  auto second = f_.open();
  EXPECT_EQ(f_.run(second->snapshot()), snap());
}

TEST_F(ConfigurationStoreTest, ARefusedChangeLeavesStateFileAndRevision) {
  f_.run(store_->addUser(userRecord()));
  const auto bytes = f_.fileBytes();
  f_.events->clear();
  EXPECT_EQ(f_.error(store_->addUser(userRecord())), E::duplicateIdentity);
  EXPECT_EQ(f_.error(store_->queueSecretCleanup(V3PendingSecretCleanup{kit::Uuid::random(), kUser, kAccountA, std::nullopt,
                                                                       Kind::secretReference, storedPlatformRef('1'),
                                                                       Reason::deleteAccount})),
            E::corruptStorage);
  EXPECT_EQ(snap().revision, 2u);
  EXPECT_EQ(f_.fileBytes(), bytes);
  EXPECT_TRUE(f_.events->events().empty());
  EXPECT_FALSE(f_.run(store_->isQuarantined()));
}

TEST_F(ConfigurationStoreTest, AChangeCommittedElsewhereIsAConflictForEveryLaterChange) {
  auto other = f_.open();
  f_.run(other->addUser(userRecord(kOtherUser)));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(f_.error(store_->addUser(userRecord())), E::revisionConflict);
  }
  EXPECT_FALSE(f_.run(store_->isQuarantined()));
  EXPECT_TRUE(snap().users.empty());
}

// Changes started together: each waits for the one before to commit (or to end without a change) and
// then builds on it.
TEST_F(ConfigurationStoreTest, ConcurrentChangesDoNotInterleave) {
  f_.run(store_->addUser(userRecord(kUser)));
  f_.run(store_->beginUserRevocation(kUser));
  std::optional<std::monostate> r1, r2, r3;
  std::exception_ptr e1, e2, e3;
  asio::co_spawn(f_.io, captureOutcome(store_->addUser(userRecord(kOtherUser)), &r1, &e1), asio::detached);
  std::optional<V3LocalConfigurationStore::UserRevocation> unchanged;
  std::exception_ptr e0;
  asio::co_spawn(f_.io, captureOutcome(store_->beginUserRevocation(kUser), &unchanged, &e0), asio::detached);
  asio::co_spawn(f_.io, captureOutcome(store_->renameLocalUser(kOtherUser, "改名"), &r2, &e2), asio::detached);
  asio::co_spawn(f_.io, captureOutcome(store_->renameLocalUser(kOtherUser, "再改"), &r3, &e3), asio::detached);
  f_.io.restart();
  f_.io.run();
  EXPECT_FALSE(e0 || e1 || e2 || e3);
  EXPECT_TRUE(r3.has_value()) << "a change queued behind one that changed nothing still runs";
  EXPECT_EQ(snap().revision, 6u);
  EXPECT_EQ(f_.run(store_->user(kOtherUser))->revision, 3u);
  EXPECT_EQ(V3LocalConfigurationFile::read(f_.file()), snap());
}

TEST_F(ConfigurationStoreTest, WriteFailuresQuarantineTheStoreForItsLife) {
  // The folder sync fails: the new file is in place, the store keeps its old state and refuses changes.
  bool durable = false;
  store_ = f_.open([&](int) { return durable; });
  EXPECT_EQ(f_.error(store_->addUser(userRecord())), E::persistenceUncertain);
  EXPECT_TRUE(f_.run(store_->isQuarantined()));
  EXPECT_TRUE(snap().users.empty());
  EXPECT_EQ(V3LocalConfigurationFile::read(f_.file()).users.size(), 1u);
  durable = true;
  const auto bytes = f_.fileBytes();
  EXPECT_EQ(f_.error(store_->addUser(userRecord(kOtherUser))), E::persistenceFailed);
  EXPECT_EQ(f_.error(store_->recoverSessionRevocationsAfterStopped(kUser)), E::persistenceFailed);
  EXPECT_EQ(f_.fileBytes(), bytes);

  // A new store reads the file again and is not quarantined.
  store_ = f_.open();
  EXPECT_EQ(snap().users.size(), 1u);
  std::filesystem::remove(f_.file());
  EXPECT_EQ(f_.error(store_->addUser(userRecord(kOtherUser))), E::persistenceFailed);
  EXPECT_TRUE(f_.run(store_->isQuarantined()));
}

TEST_F(ConfigurationStoreTest, AFileOfAnotherSchemaRefusesTheChangeWithoutQuarantine) {
  std::string bytes = f_.fileBytes();
  bytes.replace(bytes.find("\"schemaVersion\":1"), 17, "\"schemaVersion\":2");
  std::ofstream(f_.file(), std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(f_.error(store_->addUser(userRecord())), E::unsupportedSchema);
  EXPECT_FALSE(f_.run(store_->isQuarantined()));
}

TEST_F(ConfigurationStoreTest, RevisionsAtTheLargestValue) {
  addUserWithAccounts();
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // A record revision that would wrap to 0 is refused by validation; nothing is written.
  auto a = acct(kAccountB);
  auto s = V3LocalConfigurationFile::read(f_.file());
  s.accounts[1].revision = kMax;
  s.revision += 1;
  V3LocalConfigurationFile::persist(s, f_.file(), V3LocalConfigurationFile::standardDirectorySync());
  store_ = f_.open();
  EXPECT_EQ(f_.error(store_->setAccountUserDisabled(kUser, kAccountB, true, kMax)), E::corruptStorage);
  EXPECT_EQ(f_.error(store_->bindProxy(kUser, kAccountB, std::nullopt, kMax)), E::corruptStorage);
  // The decided answer for an edit that starts from the largest revision: a conflict.
  a = acct(kAccountB);
  EXPECT_EQ(f_.error(store_->updateAccount(a, kMax)), E::revisionConflict);
  EXPECT_FALSE(f_.run(store_->isQuarantined()));

  // The document revision itself: the next one would wrap.
  s = V3LocalConfigurationFile::read(f_.file());
  s.revision = kMax;
  V3LocalConfigurationFile::persist(s, f_.file(), V3LocalConfigurationFile::standardDirectorySync());
  store_ = f_.open();
  EXPECT_EQ(f_.error(store_->addUser(userRecord(kOtherUser))), E::invalidValue);
}

TEST_F(ConfigurationStoreTest, UserRenameAndDeletionSteps) {
  addUserWithAccounts();
  f_.run(store_->renameLocalUser(kUser, "  新名字 "));
  auto u = *f_.run(store_->user(kUser));
  EXPECT_EQ(u.displayName, "新名字");
  EXPECT_EQ(u.revision, 2u);
  EXPECT_EQ(f_.error(store_->renameLocalUser(kUser, "   ")), E::invalidValue);
  EXPECT_EQ(f_.error(store_->renameLocalUser(kOtherUser, "x")), E::userNotFound);
  EXPECT_EQ(f_.error(store_->finishUserDeletion(kUser)), E::accountRevoking);

  const auto copies = f_.run(store_->beginUserRevocation(kUser));
  EXPECT_EQ(copies.accounts.size(), 2u);
  EXPECT_EQ(copies.accounts[0].proxyID, kProxyP) << "the copies are taken before the change";
  const auto s = snap();
  EXPECT_TRUE(f_.run(store_->isUserRevoking(kUser)));
  for (const auto& a : s.accounts) {
    EXPECT_EQ(a.lifecycle, Lifecycle::revoking);
    EXPECT_TRUE(a.userDisabled);
    EXPECT_FALSE(a.proxyID);
  }
  EXPECT_EQ(s.proxies[0].lifecycle, Lifecycle::revoking);
  ASSERT_EQ(s.pendingSecretCleanups.size(), 3u);
  EXPECT_EQ(s.pendingSecretCleanups[0].kind, Kind::userPassword);
  EXPECT_EQ(s.pendingSecretCleanups[1].secretReference, storedPlatformRef('1'));
  EXPECT_EQ(s.pendingSecretCleanups[1].accountID, kAccountA);
  EXPECT_EQ(s.pendingSecretCleanups[2].secretReference, storedProxyRef('2'));
  for (const auto& c : s.pendingSecretCleanups) EXPECT_EQ(c.reason, Reason::deleteUser);

  // Beginning again changes nothing; finishing waits for the clean-ups.
  f_.run(store_->beginUserRevocation(kUser));
  EXPECT_EQ(snap(), s);
  EXPECT_EQ(f_.error(store_->finishUserDeletion(kUser)), E::credentialUnavailable);
  for (const auto& c : s.pendingSecretCleanups) f_.run(store_->completeSecretCleanup(c.cleanupID, kUser));
  f_.run(store_->finishUserDeletion(kUser));
  EXPECT_TRUE(snap().users.empty());
  EXPECT_TRUE(snap().accounts.empty());
  EXPECT_TRUE(snap().proxies.empty());
  EXPECT_EQ(f_.events->codes(), (std::vector<Code>{Code::userAdded, Code::secretCleanupQueued, Code::secretCleanupCompleted,
                                                   Code::secretCleanupCompleted, Code::secretCleanupCompleted,
                                                   Code::userDeleted}));
}

TEST_F(ConfigurationStoreTest, AccountEditRules) {
  addUserWithAccounts();
  auto b = acct(kAccountB);
  // Names clash ignoring case within one user only; a change of case of the account's own name passes.
  auto clash = b;
  clash.displayName = "账号";
  clash.revision = 2;
  EXPECT_EQ(f_.error(store_->updateAccount(clash, 1)), E::duplicateIdentity);
  auto other = account(kAccountC, std::nullopt, kOtherUser);
  f_.run(store_->addUser(userRecord(kOtherUser)));
  f_.run(store_->addAccount(other));  // the same name as A, another user
  auto dup = account(kAccountC);
  dup.displayName = "另一个";
  EXPECT_EQ(f_.error(store_->addAccount(dup)), E::duplicateIdentity) << "account IDs are unique across users";

  const struct {
    const char* name;
    std::uint64_t expected;
    std::uint64_t revision;
    Lifecycle lifecycle;
    std::optional<E> error;
  } cases[] = {
      {"revision not one more", 1, 1, Lifecycle::active, E::revisionConflict},
      {"stale expected revision", 2, 3, Lifecycle::active, E::revisionConflict},
      {"record turned revoking", 1, 2, Lifecycle::revoking, E::accountRevoking},
      {"a proper edit", 1, 2, Lifecycle::active, std::nullopt},
  };
  for (const auto& c : cases) {
    auto edit = b;
    edit.displayName = "第二号";
    edit.revision = c.revision;
    edit.lifecycle = c.lifecycle;
    if (c.lifecycle != Lifecycle::active) edit.userDisabled = true;
    EXPECT_EQ(f_.error(store_->updateAccount(edit, c.expected)), c.error) << c.name;
  }
  EXPECT_EQ(acct(kAccountB).displayName, "第二号");

  // Disabling writes even when nothing changes.
  const auto before = snap().revision;
  f_.run(store_->setAccountUserDisabled(kUser, kAccountB, false, 2));
  EXPECT_EQ(snap().revision, before + 1);
  EXPECT_EQ(acct(kAccountB).revision, 3u);
  EXPECT_EQ(f_.events->codes().back(), Code::accountEdited);
}

TEST_F(ConfigurationStoreTest, BindingChecksTheProxyAndResetsTheClearedFlag) {
  addUserWithAccounts();
  f_.run(store_->addUser(userRecord(kOtherUser)));
  f_.run(store_->addProxy(proxy(kProxyQ, kOtherUser)));
  EXPECT_EQ(f_.error(store_->bindProxy(kUser, kAccountB, kProxyQ, 1)), E::proxyNotFound);
  EXPECT_EQ(f_.error(store_->bindProxy(kUser, kAccountB, kProxyP, 7)), E::revisionConflict);
  EXPECT_EQ(f_.error(store_->bindProxy(kUser, kAccountC, kProxyP, 1)), E::accountNotFound);

  // A history-dedicated proxy still passes the store's check.
  auto p = prx(kProxyP);
  p.historyDedicated = true;
  p.revision = 2;
  f_.run(store_->updateProxy(p, 1));
  f_.run(store_->bindProxy(kUser, kAccountB, kProxyP, 1));
  EXPECT_EQ(f_.run(store_->unbindAccountsForHistoryDedicatedProxy(kUser, kProxyP)),
            (std::vector<AccountID>{kAccountA, kAccountB}));
  EXPECT_EQ(acct(kAccountB).proxyBindingCleared, true);
  EXPECT_EQ(acct(kAccountB).revision, 3u);

  f_.run(store_->bindProxy(kUser, kAccountB, std::nullopt, 3));
  EXPECT_EQ(acct(kAccountB).proxyBindingCleared, false);
  EXPECT_EQ(f_.events->events().back(), (V3LocalEvent{Code::proxyBound, kUser, kAccountB}));

  // A proxy on its way out is not offered any more.
  f_.run(store_->beginProxyRevocation(kUser, kProxyP));
  EXPECT_EQ(f_.error(store_->bindProxy(kUser, kAccountB, kProxyP, 4)), E::proxyNotFound);
}

TEST_F(ConfigurationStoreTest, AccountDeletionSteps) {
  addUserWithAccounts();
  EXPECT_EQ(f_.error(store_->finishAccountDeletion(kUser, kAccountA)), E::accountRevoking);
  const auto before = f_.run(store_->beginAccountRevocation(kUser, kAccountA));
  EXPECT_EQ(before.lifecycle, Lifecycle::active);
  const auto once = snap();
  EXPECT_EQ(f_.run(store_->beginAccountRevocation(kUser, kAccountA)).lifecycle, Lifecycle::revoking);
  EXPECT_EQ(snap(), once) << "a second start writes nothing";
  ASSERT_EQ(once.pendingSecretCleanups.size(), 1u);
  EXPECT_EQ(once.pendingSecretCleanups[0].reason, Reason::deleteAccount);
  auto edit = acct(kAccountA);
  edit.revision += 1;
  EXPECT_EQ(f_.error(store_->updateAccount(edit, edit.revision - 1)), E::accountRevoking);
  EXPECT_EQ(f_.error(store_->finishAccountDeletion(kUser, kAccountA)), E::credentialUnavailable);
  f_.run(store_->completeSecretCleanup(once.pendingSecretCleanups[0].cleanupID, kUser));
  EXPECT_EQ(f_.run(store_->finishAccountDeletion(kUser, kAccountA)).accountID, kAccountA);
  EXPECT_FALSE(f_.run(store_->account(kUser, kAccountA)));
  EXPECT_EQ(f_.events->codes(), (std::vector<Code>{Code::accountRevocationStarted, Code::secretCleanupCompleted,
                                                   Code::accountDeleted}));
}

TEST_F(ConfigurationStoreTest, ProxyEditsChecksAndDeletion) {
  addUserWithAccounts();
  auto clash = proxy(kProxyQ);
  clash.displayName = "节点";
  EXPECT_EQ(f_.error(store_->addProxy(clash)), E::duplicateIdentity);
  EXPECT_EQ(f_.error(store_->addProxy(proxy(kProxyQ, kOtherUser))), E::userNotFound);

  // A check save keeps the revision, so an edit prepared before it still commits.
  auto edit = prx(kProxyP);
  edit.revision = 2;
  edit.port = 1081;
  f_.run(store_->saveProxyCheck(kUser, kProxyP, 1, "42ms"));
  EXPECT_EQ(prx(kProxyP).checkedText, std::optional<std::string>("42ms"));
  f_.run(store_->updateProxy(edit, 1));
  EXPECT_EQ(f_.error(store_->saveProxyCheck(kUser, kProxyP, 1, "连接失败")), E::revisionConflict);
  EXPECT_EQ(f_.error(store_->saveProxyCheck(kUser, kProxyQ, 1, "连接失败")), E::revisionConflict);

  EXPECT_EQ(f_.error(store_->finishProxyDeletion(kUser, kProxyP)), E::accountRevoking);
  const auto before = f_.run(store_->beginProxyRevocation(kUser, kProxyP));
  EXPECT_EQ(before.lifecycle, Lifecycle::active);
  EXPECT_EQ(acct(kAccountA).proxyID, std::nullopt);
  EXPECT_EQ(acct(kAccountA).proxyBindingCleared, true);
  auto late = prx(kProxyP);
  late.revision += 1;
  late.lifecycle = Lifecycle::active;
  EXPECT_EQ(f_.error(store_->updateProxy(late, late.revision - 1)), E::accountRevoking);
  EXPECT_EQ(f_.error(store_->finishProxyDeletion(kUser, kProxyP)), E::credentialUnavailable);
  const auto cleanups = f_.run(store_->pendingSecretCleanups(kUser));
  ASSERT_EQ(cleanups.size(), 1u);
  EXPECT_EQ(cleanups[0].reason, Reason::deleteProxy);
  f_.run(store_->completeSecretCleanup(cleanups[0].cleanupID, kUser));
  f_.run(store_->finishProxyDeletion(kUser, kProxyP));
  EXPECT_FALSE(f_.run(store_->proxy(kUser, kProxyP)));

  // A proxy without credentials queues nothing but still announces the start.
  f_.run(store_->addProxy(proxy(kProxyQ)));
  f_.events->clear();
  f_.run(store_->beginProxyRevocation(kUser, kProxyQ));
  EXPECT_TRUE(f_.run(store_->pendingSecretCleanups(kUser)).empty());
  EXPECT_EQ(f_.events->codes(), std::vector<Code>{Code::secretCleanupQueued});
}

TEST_F(ConfigurationStoreTest, CleanupsAreQueuedOnceAndListedByIdentifier) {
  f_.run(store_->addUser(userRecord()));
  const kit::Uuid ids[] = {uuid("C0000000-0000-4000-8000-000000000003"), uuid("a0000000-0000-4000-8000-000000000001"),
                           uuid("B0000000-0000-4000-8000-000000000002")};
  for (const auto& id : ids) {
    f_.run(store_->queueSecretCleanup(V3PendingSecretCleanup{id, kUser, std::nullopt, std::nullopt, Kind::userPassword,
                                                             std::nullopt, Reason::abandonedUserEnrollment}));
  }
  const auto revision = snap().revision;
  f_.run(store_->queueSecretCleanup(snap().pendingSecretCleanups[0]));
  EXPECT_EQ(snap().revision, revision) << "queued twice, written once";
  const auto listed = f_.run(store_->allPendingSecretCleanups());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].cleanupID, ids[1]);
  EXPECT_EQ(listed[1].cleanupID, ids[2]);
  EXPECT_EQ(listed[2].cleanupID, ids[0]);
  f_.run(store_->completeSecretCleanup(ids[0], kOtherUser));
  f_.run(store_->completeSecretCleanup(kit::Uuid::random(), kUser));
  EXPECT_EQ(snap().revision, revision);
}

// Quarantine takes accounts out of use; a bound account that loses its proxy this way is marked, so
// that its next login asks for a proxy again instead of going out directly.
TEST_F(ConfigurationStoreTest, QuarantineAndRecoveryOfSessionRevocations) {
  addUserWithAccounts();
  EXPECT_EQ(f_.error(store_->quarantineSessionRevocations(kUser, {kAccountA, kAccountA}, {})), E::userScopeMismatch);
  EXPECT_EQ(f_.error(store_->quarantineSessionRevocations(kUser, {kAccountA}, {pendingRevocation(kAccountB)})),
            E::userScopeMismatch);
  EXPECT_EQ(f_.error(store_->quarantineSessionRevocations(kUser, {kAccountC}, {})), E::userScopeMismatch);

  f_.run(store_->quarantineSessionRevocations(kUser, {kAccountA}, {pendingRevocation(kAccountA)}));
  const auto second = pendingRevocation(kAccountA);
  f_.run(store_->quarantineSessionRevocations(kUser, {kAccountA}, {second}));
  auto a = acct(kAccountA);
  EXPECT_EQ(a.lifecycle, Lifecycle::quarantined);
  EXPECT_TRUE(a.userDisabled);
  EXPECT_EQ(a.proxyID, std::nullopt);
  EXPECT_EQ(a.proxyBindingCleared, true);
  EXPECT_EQ(a.revision, 3u);
  EXPECT_EQ(snap().pendingSessionRevocations, std::vector<V3PendingSessionRevocation>{second});

  f_.run(store_->beginAccountRevocation(kUser, kAccountB));
  f_.run(store_->quarantineSessionRevocations(kUser, {kAccountB}, {pendingRevocation(kAccountB)}));
  EXPECT_EQ(acct(kAccountB).lifecycle, Lifecycle::revoking);

  f_.events->clear();
  f_.run(store_->recoverSessionRevocationsAfterStopped(kUser));
  a = acct(kAccountA);
  EXPECT_EQ(a.lifecycle, Lifecycle::active);
  EXPECT_TRUE(a.userDisabled);
  EXPECT_EQ(a.proxyBindingCleared, true) << "the login must still ask for a proxy";
  EXPECT_EQ(a.revision, 4u);
  EXPECT_EQ(acct(kAccountB).lifecycle, Lifecycle::revoking);
  EXPECT_TRUE(snap().pendingSessionRevocations.empty());
  EXPECT_EQ(f_.events->codes(), std::vector<Code>{Code::sessionRevocationRecovered});

  // Nothing left to recover: nothing written, no event.
  const auto revision = snap().revision;
  f_.run(store_->recoverSessionRevocationsAfterStopped(kUser));
  EXPECT_EQ(snap().revision, revision);
  EXPECT_EQ(f_.events->codes().size(), 1u);
}

// The coordinator's port reaches the same store: a failed revocation quarantines, recovery restores.
TEST_F(ConfigurationStoreTest, ThePortIsBoundToTheStore) {
  addUserWithAccounts();
  const auto port = V3LocalConfigurationStore::port(store_);
  EXPECT_EQ(f_.run(port.accounts(kUser)).size(), 2u);
  f_.run(port.quarantineSessionRevocations(kUser, {kAccountA}, {pendingRevocation(kAccountA)}));
  EXPECT_EQ(f_.run(port.account(kUser, kAccountA))->lifecycle, Lifecycle::quarantined);
  f_.run(port.recoverSessionRevocationsAfterStopped(kUser));
  EXPECT_EQ(f_.run(port.account(kUser, kAccountA))->lifecycle, Lifecycle::active);
  EXPECT_FALSE(f_.run(port.isQuarantined()));
  EXPECT_EQ(f_.run(port.proxy(kUser, kProxyP))->proxyID, kProxyP);
}

}  // namespace
}  // namespace orv::test::config
