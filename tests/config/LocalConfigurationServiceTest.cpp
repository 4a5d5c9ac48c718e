#include "config/V3LocalConfigurationService.h"

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "config/V3LocalConfigurationFile.h"
#include "support/FaultyFileSystem.h"

namespace orv::test::config {
namespace {

using E = V3LocalConfigurationError;
using Code = V3LocalEventCode;
using Lifecycle = V3ConfiguredAccountLifecycle;
using Reason = V3SecretCleanupReason;
using Kind = V3SecretCleanupKind;

asio::awaitable<void> nothingToRevoke() { co_return; }
asio::awaitable<void> revocationFails() {
  throw V3LocalConfigurationException(E::sessionUnavailable);
  co_return;
}

class ConfigurationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void open() {
    store_ = f_.open();
    service_ = std::make_shared<V3LocalConfigurationService>(store_, vault_);
  }
  void createUser(UserID id = kUser, std::string password = "pw") {
    f_.run(service_->createUser(id, "用户", std::move(password)));
  }
  void createAccount(AccountID id, std::optional<std::string> password, std::string name = "账号",
                     std::optional<kit::Uuid> proxyID = std::nullopt) {
    f_.run(service_->createAccount(kUser, id, name, "orvane28", std::move(password), std::nullopt, proxyID));
  }
  void createProxy(kit::Uuid id, bool credentials, std::string name = "节点") {
    std::optional<V3ProxySecret> secret;
    if (credentials) secret = V3ProxySecret::make("user", "secret");
    f_.run(service_->createProxy(kUser, id, name, V3ProxyKind::httpConnect, "Proxy.Example.com", 3128, secret, false));
  }
  V3LocalConfigurationSnapshot snap() { return f_.run(store_->snapshot()); }
  V3LocalAccountRecord acct(AccountID id) { return *f_.run(store_->account(kUser, id)); }
  V3LocalProxyRecord prx(kit::Uuid id) { return *f_.run(store_->proxy(kUser, id)); }
  std::vector<V3PendingSecretCleanup> cleanups() { return f_.run(store_->allPendingSecretCleanups()); }

  StoreFixture f_;
  std::shared_ptr<VaultDouble> vault_ = std::make_shared<VaultDouble>();
  std::shared_ptr<V3LocalConfigurationStore> store_;
  std::shared_ptr<V3LocalConfigurationService> service_;
};

TEST_F(ConfigurationServiceTest, CreatingAndSigningInUsers) {
  f_.run(service_->createUser(kUser, "  小明 ", "pw"));
  EXPECT_EQ(f_.run(store_->user(kUser))->displayName, "小明");
  EXPECT_EQ(f_.error(service_->createUser(kUser, "别人", "other")), E::duplicateIdentity);
  EXPECT_EQ(f_.run(service_->authenticateUser(kUser, "pw")).userID, kUser);

  EXPECT_EQ(f_.error(service_->createUser(kOtherUser, "   ", "pw")), E::invalidValue);
  EXPECT_EQ(f_.error(service_->createUser(kOtherUser, std::string(81 * 3, 'x').substr(0, 81), "pw")), E::invalidValue);
  EXPECT_FALSE(vault_->hasPassword(kOtherUser));

  const struct {
    const char* name;
    UserID user;
    const char* password;
  } refused[] = {{"unknown user", kOtherUser, "pw"}, {"wrong password", kUser, "PW"}};
  for (const auto& c : refused) {
    EXPECT_EQ(f_.error(service_->authenticateUser(c.user, c.password)), E::authenticationFailed) << c.name;
  }
  EXPECT_EQ(f_.error(service_->changeUserPassword(kUser, "wrong", "new")), E::authenticationFailed);
  EXPECT_NO_THROW(f_.run(service_->authenticateUser(kUser, "pw")));
  f_.run(service_->changeUserPassword(kUser, "pw", "new"));
  EXPECT_EQ(f_.error(service_->authenticateUser(kUser, "pw")), E::authenticationFailed);
  EXPECT_EQ(f_.run(service_->authenticateUser(kUser, "new")).revision, 1u);

  f_.run(store_->beginUserRevocation(kUser));
  EXPECT_EQ(f_.error(service_->authenticateUser(kUser, "new")), E::authenticationFailed) << "a user being deleted";
}

// The store refuses the new user after its password was enrolled: the password goes again, or its
// removal is queued, or (when even that fails) the queueing error is what the caller sees.
TEST_F(ConfigurationServiceTest, AUserWhoseRecordIsRefusedLeavesNoPasswordBehind) {
  // Another caller takes the identifier while the password is being enrolled.
  vault_->afterStoring = [this]() -> asio::awaitable<void> {
    vault_->afterStoring = nullptr;
    co_await store_->addUser(V3LocalUserRecord::make({.userID = kUser, .displayName = "先到"}));
  };
  EXPECT_EQ(f_.error(service_->createUser(kUser, "后到", "pw")), E::duplicateIdentity);
  EXPECT_FALSE(vault_->hasPassword(kUser));
  EXPECT_TRUE(cleanups().empty());

  vault_->afterStoring = [this]() -> asio::awaitable<void> {
    vault_->afterStoring = nullptr;
    co_await store_->addUser(V3LocalUserRecord::make({.userID = kOtherUser, .displayName = "先到"}));
  };
  vault_->failRemoval = true;
  f_.events->clear();
  EXPECT_EQ(f_.error(service_->createUser(kOtherUser, "后到", "pw")), E::duplicateIdentity);
  ASSERT_EQ(cleanups().size(), 1u);
  const auto c = cleanups()[0];
  EXPECT_EQ(c.kind, Kind::userPassword);
  EXPECT_EQ(c.reason, Reason::abandonedUserEnrollment);
  EXPECT_FALSE(c.accountID || c.proxyID || c.secretReference);
  EXPECT_EQ(f_.events->codes(), (std::vector<Code>{Code::userAdded, Code::secretCleanupQueued}));
}

TEST_F(ConfigurationServiceTest, WhenTheQueueingFailsTooItsErrorIsReported) {
  FaultyFileSystem fs;
  StoreFixture f(&fs);
  auto store = f.open();
  auto service = std::make_shared<V3LocalConfigurationService>(store, vault_);
  fs.fail(kit::FileOp::renameAt, EIO);
  vault_->failRemoval = true;
  EXPECT_EQ(f.error(service->createUser(kUser, "用户", "pw")), E::persistenceFailed);
  EXPECT_TRUE(f.run(store->isQuarantined()));
  EXPECT_TRUE(vault_->hasPassword(kUser)) << "left in the vault with no clean-up";
  EXPECT_TRUE(f.run(store->allPendingSecretCleanups()).empty());
}

TEST_F(ConfigurationServiceTest, AccountSecretsFollowTheirRecords) {
  createUser();
  createAccount(kAccountA, "canary");
  const auto first = acct(kAccountA).platformCredentialReference;
  ASSERT_TRUE(vault_->holds(first));

  // A clashing name: the staged password is removed again; with the removal failing it is queued.
  EXPECT_EQ(f_.error(service_->createAccount(kUser, kAccountB, "账号", "orvane28", "pw", std::nullopt, std::nullopt)),
            E::duplicateIdentity);
  EXPECT_EQ(vault_->secrets.size(), 1u);
  EXPECT_EQ(f_.error(service_->createAccount(kUser, kAccountB, "   ", "orvane28", "pw", std::nullopt, std::nullopt)),
            E::invalidValue);
  EXPECT_EQ(vault_->secrets.size(), 1u);
  vault_->failRemoval = true;
  EXPECT_EQ(f_.error(service_->createAccount(kUser, kAccountB, "账号", "orvane28", "pw", std::nullopt, std::nullopt)),
            E::duplicateIdentity);
  ASSERT_EQ(cleanups().size(), 1u);
  EXPECT_EQ(cleanups()[0].reason, Reason::abandonedAccountSecret);
  EXPECT_EQ(cleanups()[0].accountID, kAccountB);
  EXPECT_TRUE(vault_->holds(cleanups()[0].secretReference));
  vault_->failRemoval = false;
  f_.run(service_->retryAllPendingSecretCleanupsAfterStoppedRecovery());
  EXPECT_TRUE(cleanups().empty());
  EXPECT_EQ(vault_->secrets.size(), 1u);

  // A new password: a new reference, the old secret gone, nothing pending.
  auto edit = acct(kAccountA);
  edit.revision += 1;
  f_.run(service_->updateAccount(edit, 1, "second"));
  const auto second = acct(kAccountA).platformCredentialReference;
  EXPECT_NE(second, first);
  EXPECT_FALSE(vault_->holds(first));
  EXPECT_TRUE(vault_->holds(second));
  EXPECT_TRUE(cleanups().empty());

  // The old secret cannot be removed: the edit stands, the caller hears of it, the rotation waits.
  vault_->failRemovalOf.insert(second->rawValue());
  edit = acct(kAccountA);
  edit.revision += 1;
  EXPECT_EQ(f_.error(service_->updateAccount(edit, edit.revision - 1, "third")), E::credentialUnavailable);
  EXPECT_NE(acct(kAccountA).platformCredentialReference, second);
  ASSERT_EQ(cleanups().size(), 1u);
  EXPECT_EQ(cleanups()[0].reason, Reason::rotatedAccountSecret);
  EXPECT_EQ(cleanups()[0].secretReference, second);

  // Deleting the account now stops at the last step: the pending rotation still names it.
  EXPECT_EQ(f_.error(service_->deleteAccount(kUser, kAccountA, nothingToRevoke)), E::corruptStorage);
  EXPECT_EQ(acct(kAccountA).lifecycle, Lifecycle::revoking);
  vault_->failRemovalOf.clear();
  f_.run(service_->retryPendingSecretCleanupsAfterStoppedRecovery(kUser));
  f_.run(service_->deleteAccount(kUser, kAccountA, nothingToRevoke));
  EXPECT_FALSE(f_.run(store_->account(kUser, kAccountA)));
  EXPECT_TRUE(vault_->secrets.empty());
}

// A vault that cannot stage: the vault's error, and nothing reaches the store.
TEST_F(ConfigurationServiceTest, AFailedStagingWritesNothing) {
  createUser();
  const auto revision = snap().revision;
  vault_->failStaging = true;
  EXPECT_EQ(f_.error(service_->createAccount(kUser, kAccountA, "甲", "orvane28", "pw", std::nullopt, std::nullopt)),
            E::credentialUnavailable);
  EXPECT_EQ(f_.error(service_->createProxy(kUser, kProxyP, "节点", V3ProxyKind::socks5, "h", 1,
                                           V3ProxySecret::make("u", "p"), false)),
            E::credentialUnavailable);
  vault_->failStaging = false;
  createAccount(kAccountA, std::nullopt);
  vault_->failStaging = true;
  auto edit = acct(kAccountA);
  edit.revision = 2;
  EXPECT_EQ(f_.error(service_->updateAccount(edit, 1, "pw")), E::credentialUnavailable);
  EXPECT_EQ(snap().revision, revision + 1);
  EXPECT_EQ(acct(kAccountA).revision, 1u);
  vault_->failEnrolment = true;
  EXPECT_EQ(f_.error(service_->createUser(kOtherUser, "他", "pw")), E::credentialUnavailable);
  EXPECT_FALSE(f_.run(store_->user(kOtherUser)));
}

TEST_F(ConfigurationServiceTest, AnAccountWithoutAPasswordGainsOneWithoutARotation) {
  createUser();
  createAccount(kAccountA, std::nullopt);
  auto edit = acct(kAccountA);
  edit.revision = 2;
  f_.run(service_->updateAccount(edit, 1, "first"));
  EXPECT_TRUE(vault_->holds(acct(kAccountA).platformCredentialReference));
  EXPECT_TRUE(cleanups().empty());
  // A staged password whose edit conflicts goes again.
  EXPECT_EQ(f_.error(service_->updateAccount(edit, 1, "late")), E::revisionConflict);
  EXPECT_EQ(vault_->secrets.size(), 1u);
}

TEST_F(ConfigurationServiceTest, AccountDeletionResumesAfterAFailedRevocation) {
  createUser();
  createAccount(kAccountA, "pw");
  EXPECT_EQ(f_.error(service_->deleteAccount(kUser, kAccountA, revocationFails)), E::sessionUnavailable);
  auto a = acct(kAccountA);
  EXPECT_EQ(a.lifecycle, Lifecycle::revoking);
  EXPECT_TRUE(a.userDisabled);
  EXPECT_EQ(cleanups().size(), 1u);
  int revoked = 0;
  f_.run(service_->deleteAccount(kUser, kAccountA, [&]() -> asio::awaitable<void> {
    ++revoked;
    co_return;
  }));
  EXPECT_EQ(revoked, 1);
  EXPECT_FALSE(f_.run(store_->account(kUser, kAccountA)));
  EXPECT_TRUE(vault_->secrets.empty());
}

TEST_F(ConfigurationServiceTest, ProxyCredentialsFollowTheirRecords) {
  createUser();
  createProxy(kProxyP, true);
  EXPECT_EQ(prx(kProxyP).host, "proxy.example.com");
  EXPECT_EQ(prx(kProxyP).revision, 1u);
  const auto first = prx(kProxyP).credentialReference;
  EXPECT_TRUE(vault_->holds(first));
  EXPECT_EQ(f_.error(service_->createProxy(kUser, kProxyQ, "节点", V3ProxyKind::socks5, "h", 1,
                                           V3ProxySecret::make("u", "p"), false)),
            E::duplicateIdentity);
  EXPECT_EQ(vault_->secrets.size(), 1u);

  // New credentials replace the old ones; dropping them removes them; passing the reference keeps them.
  auto edit = prx(kProxyP);
  edit.revision = 2;
  f_.run(service_->updateProxy(edit, 1, V3ProxySecret::make("u2", "p2")));
  const auto second = prx(kProxyP).credentialReference;
  EXPECT_FALSE(vault_->holds(first));
  EXPECT_TRUE(vault_->holds(second));
  edit = prx(kProxyP);
  edit.revision = 3;
  f_.run(service_->updateProxy(edit, 2, std::nullopt));
  EXPECT_EQ(prx(kProxyP).credentialReference, second);
  EXPECT_TRUE(vault_->holds(second));
  edit.credentialReference.reset();
  edit.revision = 4;
  f_.run(service_->updateProxy(edit, 3, std::nullopt));
  EXPECT_FALSE(prx(kProxyP).credentialReference);
  EXPECT_TRUE(vault_->secrets.empty());
  EXPECT_TRUE(cleanups().empty());
}

// Turning a proxy history-dedicated takes its accounts off it, marked so that their login asks for a
// new choice; the edit and the unbinding are two commits.
TEST_F(ConfigurationServiceTest, AHistoryDedicatedProxyLosesItsAccounts) {
  createUser();
  createProxy(kProxyP, false);
  createAccount(kAccountA, std::nullopt, "甲", kProxyP);
  createAccount(kAccountB, std::nullopt, "乙", kProxyP);
  const auto revision = snap().revision;
  f_.events->clear();
  auto edit = prx(kProxyP);
  edit.revision = 2;
  edit.historyDedicated = true;
  f_.run(service_->updateProxy(edit, 1, std::nullopt));
  for (const auto id : {kAccountA, kAccountB}) {
    EXPECT_FALSE(acct(id).proxyID);
    EXPECT_EQ(acct(id).proxyBindingCleared, true);
    EXPECT_EQ(acct(id).revision, 2u);
  }
  EXPECT_EQ(snap().revision, revision + 2);
  EXPECT_EQ(f_.events->codes(), (std::vector<Code>{Code::proxyEdited, Code::proxyHistoryDedicatedUnbound}));
}

TEST_F(ConfigurationServiceTest, ProxyDeletionResumesWithAnEmptyList) {
  createUser();
  createProxy(kProxyP, true);
  createAccount(kAccountA, std::nullopt, "甲", kProxyP);
  std::vector<std::vector<AccountID>> lists;
  auto failing = [&](std::vector<AccountID> bound) -> asio::awaitable<void> {
    lists.push_back(bound);
    throw V3LocalConfigurationException(E::sessionUnavailable);
    co_return;
  };
  EXPECT_EQ(f_.error(service_->deleteProxy(kUser, kProxyP, failing)), E::sessionUnavailable);
  EXPECT_EQ(prx(kProxyP).lifecycle, Lifecycle::revoking);
  EXPECT_FALSE(acct(kAccountA).proxyID);
  EXPECT_EQ(cleanups().size(), 1u);
  f_.run(service_->deleteProxy(kUser, kProxyP, [&](std::vector<AccountID> bound) -> asio::awaitable<void> {
    lists.push_back(bound);
    co_return;
  }));
  EXPECT_EQ(lists, (std::vector<std::vector<AccountID>>{{kAccountA}, {}}));
  EXPECT_FALSE(f_.run(store_->proxy(kUser, kProxyP)));
  EXPECT_TRUE(vault_->secrets.empty());
  createProxy(kProxyQ, false);  // the name is free again
}

TEST_F(ConfigurationServiceTest, UserDeletionRemovesEverythingAndResumes) {
  createUser();
  createUser(kOtherUser);
  createAccount(kAccountA, "pw", "甲");
  createAccount(kAccountB, std::nullopt, "乙");
  createProxy(kProxyP, true);
  f_.run(service_->createAccount(kOtherUser, kAccountC, "丙", "orvane28", "other", std::nullopt, std::nullopt));
  EXPECT_EQ(f_.error(service_->deleteUser(kUser, revocationFails)), E::sessionUnavailable);
  EXPECT_TRUE(f_.run(store_->isUserRevoking(kUser)));
  EXPECT_EQ(cleanups().size(), 3u);
  f_.run(service_->deleteUser(kUser, nothingToRevoke));
  const auto s = snap();
  EXPECT_EQ(s.users.size(), 1u);
  EXPECT_EQ(s.accounts.size(), 1u);
  EXPECT_TRUE(s.proxies.empty());
  EXPECT_TRUE(s.pendingSecretCleanups.empty());
  EXPECT_FALSE(vault_->hasPassword(kUser));
  EXPECT_EQ(vault_->secrets.size(), 1u) << "the other user's secret stays";
  EXPECT_EQ(f_.error(service_->deleteUser(kUser, nothingToRevoke)), E::userNotFound);
}

TEST_F(ConfigurationServiceTest, CleanupRunsStopAtTheFirstFailure) {
  createUser();
  const kit::Uuid ids[] = {uuid("A0000000-0000-4000-8000-000000000001"), uuid("B0000000-0000-4000-8000-000000000002"),
                           uuid("C0000000-0000-4000-8000-000000000003")};
  std::vector<V3SecretReference> references;
  for (int i = 0; i < 3; ++i) {
    references.push_back(f_.run(vault_->stagePlatformPassword("x", kUser, kAccountA)));
    f_.run(store_->queueSecretCleanup(V3PendingSecretCleanup{ids[2 - i], kUser, kAccountA, std::nullopt,
                                                             Kind::secretReference, references.back(),
                                                             Reason::abandonedAccountSecret}));
  }
  vault_->failRemovalOf.insert(references[1].rawValue());  // the entry with the middle identifier
  EXPECT_EQ(f_.error(service_->retryPendingSecretCleanupsAfterStoppedRecovery(kUser)), E::credentialUnavailable);
  const auto left = cleanups();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].cleanupID, ids[1]);
  EXPECT_EQ(left[1].cleanupID, ids[2]);

  // An entry naming a secret without any owner cannot be performed: corruptStorage, and it stays.
  vault_->failRemovalOf.clear();
  f_.run(service_->retryAllPendingSecretCleanupsAfterStoppedRecovery());
  f_.run(store_->queueSecretCleanup(V3PendingSecretCleanup{kit::Uuid::random(), kUser, std::nullopt, std::nullopt,
                                                           Kind::secretReference, references[0],
                                                           Reason::rotatedAccountSecret}));
  EXPECT_EQ(f_.error(service_->retryAllPendingSecretCleanupsAfterStoppedRecovery()), E::corruptStorage);
  EXPECT_EQ(cleanups().size(), 1u);
}

// Decided: after an unconfirmed write the record may already name the staged secret, so the secret
// stays and nothing is queued (the store is quarantined anyway).
TEST_F(ConfigurationServiceTest, AnUnconfirmedWriteKeepsTheStagedSecret) {
  bool durable = true;
  store_ = f_.open([&](int) { return durable; });
  service_ = std::make_shared<V3LocalConfigurationService>(store_, vault_);
  createUser();
  durable = false;
  EXPECT_EQ(f_.error(service_->createAccount(kUser, kAccountA, "甲", "orvane28", "pw", std::nullopt, std::nullopt)),
            E::persistenceUncertain);
  EXPECT_EQ(vault_->secrets.size(), 1u);
  const auto onDisk = V3LocalConfigurationFile::read(f_.file());
  ASSERT_EQ(onDisk.accounts.size(), 1u);
  EXPECT_TRUE(vault_->holds(onDisk.accounts[0].platformCredentialReference));
  EXPECT_TRUE(onDisk.pendingSecretCleanups.empty());
}

TEST_F(ConfigurationServiceTest, ThePortIsBoundToTheService) {
  createUser();
  createAccount(kAccountA, "pw");
  const auto port = V3LocalConfigurationService::port(service_);
  auto edit = acct(kAccountA);
  edit.revision = 2;
  f_.run(port.updateAccount(edit, 1, std::nullopt));
  EXPECT_EQ(acct(kAccountA).revision, 2u);
  f_.run(port.deleteAccount(kUser, kAccountA, nothingToRevoke));
  EXPECT_FALSE(f_.run(store_->account(kUser, kAccountA)));
}

}  // namespace
}  // namespace orv::test::config
