#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "LifecycleDoubles.h"

namespace orv::test::config {
namespace {

using Code = V3LocalEventCode;
using E = V3LocalConfigurationError;
using Outcome = V3SessionRevocationOutcome;
using Lifecycle = V3ConfiguredAccountLifecycle;

class AccountLifecycleMutationTest : public ::testing::Test {
 protected:
  LifecycleHarness h;

  // Accounts A, B and C on proxy P, each with a live session.
  std::vector<AccountSessionIdentity> threeSessionsOnP() {
    h.addProxy(proxy(kProxyP));
    for (const auto& id : {kAccountA, kAccountB, kAccountC}) h.addAccount(account(id, kProxyP));
    h.recover();
    std::vector<AccountSessionIdentity> identities;
    for (const auto& id : {kAccountA, kAccountB, kAccountC}) identities.push_back(h.run(h.coordinator->login(id)));
    return identities;
  }
  std::set<AccountID> blocked() { return h.run(h.coordinator->mutatingAccounts()); }
  int serviceCalls() {
    const auto& c = h.configuration->control;
    return c.calls("updateAccount") + c.calls("updateProxy") + c.calls("service.deleteAccount") +
           c.calls("service.deleteProxy");
  }
  V3LocalProxyRecord editedP() {
    auto edited = *h.configuration->findProxy(kUser, kProxyP);
    edited.host = "other.example.com";
    return edited;
  }
};

TEST_F(AccountLifecycleMutationTest, FailedRevocationQuarantinesEveryAccountOfTheProxy) {
  const auto sessions = threeSessionsOnP();
  const auto attempts = h.sessions->logins;
  h.sessions->failingRevokes.insert(kAccountB);

  EXPECT_EQ(h.errorOfRun(h.coordinator->updateProxy(editedP(), 1, std::nullopt, h.service(), false)),
            E::sessionUnavailable);
  EXPECT_EQ(message(E::sessionUnavailable), "登录会话不可用，请重新登录账号");
  EXPECT_EQ(serviceCalls(), 0);
  EXPECT_EQ(h.configuration->findProxy(kUser, kProxyP)->host, "proxy.example.com");
  ASSERT_EQ(h.configuration->quarantinedRecords.size(), 1u);
  EXPECT_EQ(h.configuration->quarantinedRecords[0],
            (std::vector<V3PendingSessionRevocation>{
                {kUser, kAccountA, sessions[0], attempts[0].attemptID, Outcome::completed},
                {kUser, kAccountB, sessions[1], attempts[1].attemptID, Outcome::failed},
                {kUser, kAccountC, sessions[2], attempts[2].attemptID, Outcome::pending},
            }));
  EXPECT_EQ(h.sessions->revokes.size(), 2u);  // C was not attempted
  EXPECT_TRUE(h.run(h.coordinator->activeIdentities()).empty());
  EXPECT_EQ(blocked(), (std::set<AccountID>{kAccountA, kAccountB, kAccountC}));
  for (const auto& id : {kAccountA, kAccountB, kAccountC}) {
    const auto& stored = h.configuration->accountRecord(id);
    EXPECT_EQ(stored.lifecycle, Lifecycle::quarantined);
    EXPECT_TRUE(stored.userDisabled);
    EXPECT_FALSE(stored.proxyID);
    EXPECT_EQ(stored.proxyBindingCleared, true);
  }

  // An edit of B on the revoking path releases it in memory, but the store keeps it quarantined and
  // refuses the edit, and its logins stay refused until recovery.
  auto editedB = h.configuration->accountRecord(kAccountB);
  editedB.displayName = "改名";
  ++editedB.revision;
  EXPECT_EQ(h.errorOfRun(h.coordinator->updateAccount(editedB, editedB.revision - 1, std::nullopt, h.service(), false)),
            E::accountRevoking);
  EXPECT_EQ(blocked(), (std::set<AccountID>{kAccountA, kAccountC}));
  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountB)), E::accountRevoking);

  h.recover();
  EXPECT_TRUE(blocked().empty());
  EXPECT_TRUE(h.configuration->snapshot.pendingSessionRevocations.empty());
  const auto& recovered = h.configuration->accountRecord(kAccountB);
  EXPECT_EQ(recovered.lifecycle, Lifecycle::active);
  EXPECT_TRUE(recovered.userDisabled);
  EXPECT_FALSE(recovered.proxyID);
  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountB)), E::proxyBindingRequiresReconfiguration);
}

TEST_F(AccountLifecycleMutationTest, SuccessfulRevocationsWriteNoRecordsAndReleaseTheAccounts) {
  threeSessionsOnP();
  h.configuration->control.failNext("updateProxy", E::revisionConflict);
  EXPECT_EQ(h.errorOfRun(h.coordinator->updateProxy(editedP(), 1, std::nullopt, h.service(), false)),
            E::revisionConflict);
  EXPECT_EQ(h.sessions->revokes.size(), 3u);
  EXPECT_EQ(h.configuration->control.calls("updateProxy"), 1);
  EXPECT_EQ(h.configuration->control.calls("quarantineSessionRevocations"), 0);
  EXPECT_TRUE(blocked().empty());
  EXPECT_TRUE(h.run(h.coordinator->activeIdentities()).empty());  // revoked sessions stay ended

  for (const auto& id : {kAccountA, kAccountB}) h.run(h.coordinator->login(id));
  const auto secret = V3ProxySecret::make("user", "pass");
  h.run(h.coordinator->updateProxy(editedP(), 1, secret, h.service(), false));
  EXPECT_EQ(h.configuration->control.calls("updateProxy"), 2);
  EXPECT_EQ(h.configuration->secretsSeen.back(), secret);
  EXPECT_EQ(h.configuration->findProxy(kUser, kProxyP)->host, "other.example.com");
  EXPECT_TRUE(blocked().empty());
  EXPECT_EQ(h.configuration->control.calls("quarantineSessionRevocations"), 0);
}

TEST_F(AccountLifecycleMutationTest, ProxyWithoutAccountsNeedsNoPortAndCleanupStillComesFirst) {
  h.addProxy(proxy(kProxyP));
  EXPECT_EQ(h.errorOfRun(h.coordinator->updateProxy(editedP(), 1, std::nullopt, h.service(), false)),
            E::sessionUnavailable);
  EXPECT_EQ(h.errorOfRun(h.coordinator->deleteProxy(kProxyP, h.service())), E::sessionUnavailable);
  EXPECT_EQ(serviceCalls(), 0);
  EXPECT_EQ(h.configuration->findProxy(kUser, kProxyP)->lifecycle, Lifecycle::revoking);

  LifecycleHarness ready;
  ready.addProxy(proxy(kProxyP));
  ready.recover();
  const auto portCalls = ready.sessions->control.log().size();
  auto edited = *ready.configuration->findProxy(kUser, kProxyP);
  edited.port = 1090;
  ready.run(ready.coordinator->updateProxy(edited, 1, std::nullopt, ready.service(), false));
  ready.run(ready.coordinator->deleteProxy(kProxyP, ready.service()));
  EXPECT_EQ(ready.sessions->control.log().size(), portCalls);
  EXPECT_TRUE(ready.configuration->snapshot.proxies.empty());
}

TEST_F(AccountLifecycleMutationTest, DeleteProxyRevokesBoundSessionsThenDeletes) {
  h.addProxy(proxy(kProxyP));
  auto credentialed = h.configuration->findProxy(kUser, kProxyP);
  credentialed->credentialReference = V3SecretReference::make(kProxyReference);
  h.addAccount(account(kAccountA, kProxyP));
  h.addAccount(account(kAccountB));
  h.recover();
  h.run(h.coordinator->login(kAccountA));
  h.run(h.coordinator->login(kAccountB));
  h.run(h.coordinator->deleteProxy(kProxyP, h.service()));
  ASSERT_EQ(h.sessions->revokes.size(), 1u);
  EXPECT_EQ(h.sessions->revokes[0].identity.accountID, kAccountA);
  EXPECT_TRUE(h.configuration->snapshot.proxies.empty());
  EXPECT_TRUE(h.configuration->snapshot.pendingSecretCleanups.empty());
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).proxyBindingCleared, true);
  EXPECT_EQ(h.run(h.coordinator->activeIdentities()).size(), 1u);
  EXPECT_TRUE(blocked().empty());
  EXPECT_EQ(h.errorOfRun(h.coordinator->deleteProxy(kProxyQ, h.service())), E::proxyNotFound);
}

TEST_F(AccountLifecycleMutationTest, UpdateAccountPreservingTheSession) {
  h.addAccount(account(kAccountA));
  h.recover();
  const auto session = h.run(h.coordinator->login(kAccountA));
  const auto generations = h.run(h.coordinator->generations());

  auto renamed = h.configuration->accountRecord(kAccountA);
  renamed.displayName = "新名字";
  renamed.revision = 2;
  EXPECT_EQ(h.errorOfRun(h.coordinator->updateAccount(renamed, 1, std::string("new-password"), h.service(), true)),
            E::revisionConflict);
  EXPECT_EQ(h.configuration->control.calls("updateAccount"), 0);

  h.run(h.coordinator->updateAccount(renamed, 1, std::nullopt, h.service(), true));  // settings absent on both sides
  EXPECT_EQ(h.configuration->passwordsSeen, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).displayName, "新名字");
  EXPECT_EQ(h.run(h.coordinator->activeIdentities()), (std::vector<AccountSessionIdentity>{session}));
  EXPECT_EQ(h.run(h.coordinator->generations()), generations);
  EXPECT_TRUE(blocked().empty());
  EXPECT_TRUE(h.sessions->revokes.empty());
}

TEST_F(AccountLifecycleMutationTest, PreservingEditRefusals) {
  struct Case {
    const char* what;
    std::function<void(V3LocalAccountRecord& stored, V3LocalAccountRecord& edited, std::uint64_t& expected)> change;
  };
  const Case cases[] = {
      {"other revision", [](auto&, auto&, auto& e) { e = 5; }},
      {"new login address",
       [](auto&, auto& r, auto&) { r.settings = V3LocalAccountSettings{.loginURL = "https://bet.example.com/"}; }},
      {"new login account", [](auto& s, auto& r, auto&) {
         s.settings = V3LocalAccountSettings{.loginAccount = "a"};
         r.settings = V3LocalAccountSettings{.loginAccount = "b"};
       }},
      {"settings added with a login account",
       [](auto&, auto& r, auto&) { r.settings = V3LocalAccountSettings{.loginAccount = "a"}; }},
      {"other lifecycle", [](auto&, auto& r, auto&) {
         r.lifecycle = Lifecycle::revoking;
         r.userDisabled = true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LifecycleHarness fresh;
    fresh.addAccount(account(kAccountA));
    fresh.recover();
    std::uint64_t expected = 1;
    auto edited = fresh.configuration->accountRecord(kAccountA);
    edited.revision = 2;
    c.change(fresh.configuration->accountRecord(kAccountA), edited, expected);
    EXPECT_EQ(fresh.errorOfRun(fresh.coordinator->updateAccount(edited, expected, std::nullopt, fresh.service(), true)),
              E::revisionConflict);
    EXPECT_EQ(fresh.configuration->control.calls("updateAccount"), 0);
  }
  // Equal settings of other fields, and default settings against absent ones where the two login
  // texts are empty on one side and absent on the other, are compared as texts.
  h.addAccount(account(kAccountA));
  EXPECT_EQ(h.errorOfRun(h.coordinator->updateAccount(account(kAccountA), 1, std::nullopt, h.service(), true)),
            E::revisionConflict);  // cleanup required
  h.recover();
  auto edited = h.configuration->accountRecord(kAccountA);
  edited.revision = 2;
  edited.settings = V3LocalAccountSettings{};
  EXPECT_EQ(h.errorOfRun(h.coordinator->updateAccount(edited, 1, std::nullopt, h.service(), true)), E::revisionConflict);
  EXPECT_EQ(h.errorOfRun(h.coordinator->updateAccount(account(kAccountA, std::nullopt, kOtherUser), 1, std::nullopt,
                                                      h.service(), true)),
            E::userScopeMismatch);
}

TEST_F(AccountLifecycleMutationTest, PreservingEditSeesABlockThatArrivesDuringTheRead) {
  h.addAccount(account(kAccountA));
  h.recover();
  auto renamed = h.configuration->accountRecord(kAccountA);
  renamed.displayName = "新";
  renamed.revision = 2;
  h.configuration->control.pause("account");
  auto edit = h.start(h.coordinator->updateAccount(renamed, 1, std::nullopt, h.service(), true));
  h.clock.runUntilIdle();
  h.run(h.coordinator->switchUser(kOtherUser));  // cleanup is required again
  h.configuration->control.resume("account");
  h.clock.runUntilIdle();
  ASSERT_TRUE(edit->done);
  EXPECT_EQ(errorOf([&] { std::rethrow_exception(edit->error); }), E::accountRevoking);
  EXPECT_EQ(h.configuration->control.calls("updateAccount"), 0);
}

TEST_F(AccountLifecycleMutationTest, UpdateAccountRevokingPathPassesThePassword) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.run(h.coordinator->login(kAccountA));
  auto edited = h.configuration->accountRecord(kAccountA);
  edited.revision = 2;
  h.run(h.coordinator->updateAccount(edited, 1, std::string("s3cret"), h.service(), false));
  EXPECT_EQ(h.configuration->passwordsSeen, (std::vector<std::optional<std::string>>{std::string("s3cret")}));
  EXPECT_EQ(h.sessions->revokes.size(), 1u);
  EXPECT_TRUE(h.run(h.coordinator->activeIdentities()).empty());
  EXPECT_TRUE(h.configuration->accountRecord(kAccountA).platformCredentialReference);
  EXPECT_TRUE(blocked().empty());
}

TEST_F(AccountLifecycleMutationTest, UpdateProxyPreservingSessions) {
  const auto sessions = threeSessionsOnP();
  h.run(h.coordinator->updateProxy(editedP(), 1, std::nullopt, h.service(), true));
  EXPECT_TRUE(h.sessions->revokes.empty());
  EXPECT_EQ(h.run(h.coordinator->activeIdentities()).size(), 3u);
  EXPECT_TRUE(blocked().empty());

  // A bound account held by another edit refuses the preserving path.
  auto renamedC = h.configuration->accountRecord(kAccountC);
  renamedC.displayName = "丙";
  ++renamedC.revision;
  h.configuration->control.pause("updateAccount");
  auto editC = h.start(h.coordinator->updateAccount(renamedC, renamedC.revision - 1, std::nullopt, h.service(), true));
  h.clock.runUntilIdle();
  auto again = *h.configuration->findProxy(kUser, kProxyP);
  EXPECT_EQ(h.errorOfRun(h.coordinator->updateProxy(again, again.revision, std::nullopt, h.service(), true)),
            E::accountRevoking);
  h.configuration->control.resume("updateAccount");
  h.clock.runUntilIdle();
  ASSERT_TRUE(editC->done);
  EXPECT_FALSE(editC->error);

  // A history-dedicated proxy always revokes the sessions of its accounts.
  again.historyDedicated = true;
  h.run(h.coordinator->updateProxy(again, again.revision, std::nullopt, h.service(), true));
  EXPECT_TRUE(h.run(h.coordinator->activeIdentities()).empty());
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).proxyBindingCleared, true);
  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountA)), E::proxyBindingRequiresReconfiguration);
  EXPECT_EQ(h.errorOfRun(h.coordinator->updateProxy(proxy(kProxyQ, kOtherUser), 1, std::nullopt, h.service(), true)),
            E::userScopeMismatch);
}

TEST_F(AccountLifecycleMutationTest, DeleteAccount) {
  auto a = account(kAccountA);
  a.platformCredentialReference = V3SecretReference::make(kPlatformReference);
  h.addAccount(a);
  EXPECT_EQ(h.errorOfRun(h.coordinator->deleteAccount(kAccountA, h.service())), E::sessionUnavailable);
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).lifecycle, Lifecycle::revoking);
  EXPECT_EQ(serviceCalls(), 0);

  h.recover();
  h.run(h.coordinator->deleteAccount(kAccountA, h.service()));
  EXPECT_TRUE(h.configuration->snapshot.accounts.empty());
  EXPECT_TRUE(h.configuration->snapshot.pendingSecretCleanups.empty());
  EXPECT_EQ(h.sessions->control.calls("deleteAccount"), 1);
  EXPECT_EQ(h.errorOfRun(h.coordinator->deleteAccount(kAccountA, h.service())), E::accountNotFound);
}

TEST_F(AccountLifecycleMutationTest, DeleteAccountWhosePortFailsStaysRevokingAndUnblocked) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.run(h.coordinator->login(kAccountA));
  h.sessions->control.failNextForeign("deleteAccount");
  EXPECT_EQ(h.errorOfRun(h.coordinator->deleteAccount(kAccountA, h.service())), E::sessionUnavailable);
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).lifecycle, Lifecycle::revoking);
  EXPECT_TRUE(blocked().empty());
  EXPECT_TRUE(h.run(h.coordinator->activeIdentities()).empty());

  h.configuration->control.failNext("removeAccount", E::credentialUnavailable);
  EXPECT_EQ(h.errorOfRun(h.coordinator->deleteAccount(kAccountA, h.service())), E::credentialUnavailable);
  h.run(h.coordinator->deleteAccount(kAccountA, h.service()));  // continues the deletion
  EXPECT_TRUE(h.configuration->snapshot.accounts.empty());
}

TEST_F(AccountLifecycleMutationTest, BindProxy) {
  h.addProxy(proxy(kProxyP));
  h.addAccount(account(kAccountA));
  h.recover();
  h.run(h.coordinator->login(kAccountA));
  h.run(h.coordinator->bindProxy(kAccountA, kProxyP, 1));
  EXPECT_EQ(h.sessions->revokes.size(), 1u);
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).proxyID, kProxyP);
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).proxyBindingCleared, false);
  EXPECT_EQ(h.errorOfRun(h.coordinator->bindProxy(kAccountA, std::nullopt, 1)), E::revisionConflict);
  EXPECT_TRUE(blocked().empty());
  h.run(h.coordinator->bindProxy(kAccountA, std::nullopt, 2));
  EXPECT_FALSE(h.configuration->accountRecord(kAccountA).proxyID);
}

TEST_F(AccountLifecycleMutationTest, SwitchUser) {
  h.run(h.coordinator->switchUser(kOtherUser));
  EXPECT_EQ(h.events->events, (std::vector<V3LocalEvent>{{Code::userSwitched, kOtherUser, std::nullopt, std::nullopt,
                                                           2, std::nullopt}}));
  EXPECT_TRUE(h.run(h.coordinator->stoppedCleanupRequired()));

  h.addAccount(account(kAccountA));
  h.addAccount(account(kAccountB));
  h.recover();
  h.run(h.coordinator->login(kAccountA));
  h.run(h.coordinator->switchUser(std::nullopt));
  EXPECT_EQ(h.events->events.back().generation, 4u);
  EXPECT_FALSE(h.events->events.back().userID);
  EXPECT_TRUE(h.run(h.coordinator->activeIdentities()).empty());
  EXPECT_TRUE(h.run(h.coordinator->generations()).empty());
  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountA)), E::sessionUnavailable);
  EXPECT_EQ(h.errorOfRun(h.coordinator->bindProxy(kAccountA, std::nullopt, 1)), E::sessionUnavailable);
}

TEST_F(AccountLifecycleMutationTest, FailedSwitchUserQuarantinesTheBoundSessions) {
  h.sessions->control.failNextForeign("switchUser");
  EXPECT_EQ(h.errorOfRun(h.coordinator->switchUser(kOtherUser)), E::sessionUnavailable);
  EXPECT_EQ(h.configuration->control.calls("quarantineSessionRevocations"), 0);

  h.addAccount(account(kAccountA));
  h.addAccount(account(kAccountB));
  h.recover();
  const auto a = h.run(h.coordinator->login(kAccountA));
  const auto b = h.run(h.coordinator->login(kAccountB));
  h.sessions->control.failNextForeign("switchUser");
  EXPECT_EQ(h.errorOfRun(h.coordinator->switchUser(std::nullopt)), E::sessionUnavailable);
  ASSERT_EQ(h.configuration->quarantinedRecords.size(), 1u);
  const auto& records = h.configuration->quarantinedRecords[0];
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].identity, a);
  EXPECT_EQ(records[1].identity, b);
  EXPECT_EQ(records[0].outcome, Outcome::failed);
  EXPECT_EQ(records[1].outcome, Outcome::failed);
  EXPECT_EQ(blocked(), (std::set<AccountID>{kAccountA, kAccountB}));
  EXPECT_TRUE(h.run(h.coordinator->stoppedCleanupRequired()));
}

TEST_F(AccountLifecycleMutationTest, ActiveIdentitiesAreSortedByTheAccountText) {
  EXPECT_TRUE(h.run(h.coordinator->activeIdentities()).empty());
  h.addAccount(account(kAccountB));  // "AB…"
  h.addAccount(account(kAccountA));  // "0A…"
  h.recover();
  const auto b = h.run(h.coordinator->login(kAccountB));
  const auto a = h.run(h.coordinator->login(kAccountA));
  EXPECT_EQ(h.run(h.coordinator->activeIdentities()), (std::vector<AccountSessionIdentity>{a, b}));
}

// ---- Deadlines of the session port's calls ----

class PortDeadlineTest : public AccountLifecycleMutationTest {
 protected:
  void expireAfter(std::shared_ptr<test::Outcome<void>> outcome) {
    h.clock.advance(std::chrono::seconds(59));
    EXPECT_FALSE(outcome->done);
    h.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(outcome->done);
  }
};

TEST_F(PortDeadlineTest, RevokeThatHangsCountsAsFailed) {
  threeSessionsOnP();
  h.sessions->control.pause("revoke");
  auto update = h.start(h.coordinator->updateProxy(editedP(), 1, std::nullopt, h.service(), false));
  h.clock.runUntilIdle();
  expireAfter(update);
  EXPECT_EQ(errorOf([&] { std::rethrow_exception(update->error); }), E::sessionUnavailable);
  EXPECT_EQ(h.sessions->control.waiting("revoke"), 0);  // the hung call was cancelled
  ASSERT_EQ(h.configuration->quarantinedRecords.size(), 1u);
  EXPECT_EQ(h.configuration->quarantinedRecords[0][0].outcome, Outcome::failed);
  EXPECT_EQ(h.configuration->quarantinedRecords[0][1].outcome, Outcome::pending);
}

TEST_F(PortDeadlineTest, RevokeThatIgnoresCancellationStillExpires) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.run(h.coordinator->login(kAccountA));
  h.sessions->control.hang("revoke");
  auto bind = h.start(h.coordinator->bindProxy(kAccountA, std::nullopt, 1));
  h.clock.runUntilIdle();
  expireAfter(bind);
  EXPECT_EQ(errorOf([&] { std::rethrow_exception(bind->error); }), E::sessionUnavailable);
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).lifecycle, Lifecycle::quarantined);
  EXPECT_EQ(h.run(h.coordinator->mutatingAccounts()), (std::set<AccountID>{kAccountA}));
}

TEST_F(PortDeadlineTest, LogoutThatHangsCountsAsFailed) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.sessions->control.pause("logout");
  auto logout = h.start(h.coordinator->logout(kAccountA));
  h.clock.runUntilIdle();
  expireAfter(logout);
  EXPECT_EQ(errorOf([&] { std::rethrow_exception(logout->error); }), E::sessionUnavailable);
  EXPECT_EQ(blocked(), (std::set<AccountID>{kAccountA}));
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).lifecycle, Lifecycle::quarantined);
}

TEST_F(PortDeadlineTest, DeleteAccountThatHangsCountsAsFailed) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.sessions->control.pause("deleteAccount");
  auto deletion = h.start(h.coordinator->deleteAccount(kAccountA, h.service()));
  h.clock.runUntilIdle();
  expireAfter(deletion);
  EXPECT_EQ(errorOf([&] { std::rethrow_exception(deletion->error); }), E::sessionUnavailable);
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).lifecycle, Lifecycle::revoking);
  EXPECT_TRUE(blocked().empty());
}

TEST_F(PortDeadlineTest, SwitchUserThatHangsCountsAsFailed) {
  h.sessions->control.pause("switchUser");
  auto recovery = h.start(h.coordinator->recoverQuarantinedAccountsAfterStopped());
  h.clock.runUntilIdle();
  expireAfter(recovery);
  EXPECT_EQ(errorOf([&] { std::rethrow_exception(recovery->error); }), E::sessionUnavailable);
  EXPECT_TRUE(h.run(h.coordinator->stoppedCleanupRequired()));

  auto switching = h.start(h.coordinator->switchUser(kOtherUser));
  h.clock.runUntilIdle();
  expireAfter(switching);
  EXPECT_EQ(errorOf([&] { std::rethrow_exception(switching->error); }), E::sessionUnavailable);

  h.sessions->control.resume("switchUser");
  h.recover();  // a later call that answers in time recovers
  EXPECT_FALSE(h.run(h.coordinator->stoppedCleanupRequired()));
}

TEST_F(PortDeadlineTest, LoginHasNoDeadline) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.sessions->control.pause("login");
  auto login = h.start(h.coordinator->login(kAccountA));
  h.clock.runUntilIdle();
  h.clock.advance(std::chrono::hours(2));
  EXPECT_FALSE(login->done);
  h.sessions->control.resume("login");
  h.clock.runUntilIdle();
  ASSERT_TRUE(login->done);
  EXPECT_FALSE(login->error);
}

}  // namespace
}  // namespace orv::test::config
