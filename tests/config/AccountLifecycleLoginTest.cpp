#include <gtest/gtest.h>

#include <boost/asio/cancellation_signal.hpp>

#include <map>
#include <string>

#include "LifecycleDoubles.h"

namespace orv::test::config {
namespace {

using Code = V3LocalEventCode;
using E = V3LocalConfigurationError;

class AccountLifecycleLoginTest : public ::testing::Test {
 protected:
  LifecycleHarness h;

  std::uint64_t generationOfA() {
    const auto generations = h.run(h.coordinator->generations());
    const auto found = generations.find(kAccountA);
    return found == generations.end() ? 0 : found->second;
  }
  std::vector<std::optional<std::uint64_t>> eventGenerations() const {
    std::vector<std::optional<std::uint64_t>> out;
    for (const auto& e : h.events->events) out.push_back(e.generation);
    return out;
  }
};

TEST_F(AccountLifecycleLoginTest, FreshCoordinatorRefusesLoginsUntilRecovered) {
  h.addAccount(account(kAccountA));
  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountA)), E::sessionUnavailable);
  EXPECT_EQ(generationOfA(), 0u);
  EXPECT_TRUE(h.events->events.empty());
  EXPECT_EQ(h.sessions->control.calls("login"), 0);

  h.recover();
  EXPECT_EQ(h.sessions->switches, (std::vector<std::optional<UserID>>{std::nullopt}));
  EXPECT_FALSE(h.run(h.coordinator->stoppedCleanupRequired()));
  const auto identity = h.run(h.coordinator->login(kAccountA));
  EXPECT_EQ(identity.accountID, kAccountA);
  EXPECT_EQ(h.run(h.coordinator->activeIdentities()), (std::vector<AccountSessionIdentity>{identity}));
  EXPECT_EQ(h.eventCodes(), (std::vector<Code>{Code::loginStarted, Code::loginSucceeded}));
  ASSERT_EQ(h.sessions->logins.size(), 1u);
  EXPECT_TRUE(h.sessions->logins[0].configuration.presentsWindow);
  EXPECT_FALSE(h.sessions->logins[0].configuration.restoredFacts);
}

TEST_F(AccountLifecycleLoginTest, EarlyRefusalsLeaveTheGenerationAndLaterFailuresAdvanceIt) {
  struct Case {
    const char* what;
    std::function<void(LifecycleHarness&)> arrange;
    E error;
    std::uint64_t generation;
  };
  const Case cases[] = {
      {"store quarantined", [](auto& h) { h.configuration->quarantined = true; }, E::sessionUnavailable, 0},
      {"cleanup required", [](auto& h) { h.run(h.coordinator->recoverStopped()); }, E::sessionUnavailable, 0},
      {"account unknown", [](auto& h) { h.configuration->snapshot.accounts.clear(); }, E::accountNotFound, 1},
      {"account revoking",
       [](auto& h) {
         auto& a = h.configuration->accountRecord(kAccountA);
         a.lifecycle = V3ConfiguredAccountLifecycle::revoking;
         a.userDisabled = true;
       },
       E::accountRevoking, 1},
      {"proxy taken away", [](auto& h) { h.configuration->accountRecord(kAccountA).proxyBindingCleared = true; },
       E::proxyBindingRequiresReconfiguration, 1},
      {"proxy unknown", [](auto& h) { h.configuration->accountRecord(kAccountA).proxyID = kProxyQ; }, E::proxyNotFound, 1},
      {"proxy for draw history",
       [](auto& h) {
         h.configuration->accountRecord(kAccountA).proxyID = kProxyP;
         h.configuration->findProxy(kUser, kProxyP)->historyDedicated = true;
       },
       E::proxyBindingRequiresReconfiguration, 1},
      {"proxy revoking",
       [](auto& h) {
         h.configuration->accountRecord(kAccountA).proxyID = kProxyP;
         h.configuration->findProxy(kUser, kProxyP)->lifecycle = V3ConfiguredAccountLifecycle::revoking;
       },
       E::userScopeMismatch, 1},
      {"proxy quarantined",
       [](auto& h) {
         h.configuration->accountRecord(kAccountA).proxyID = kProxyP;
         h.configuration->findProxy(kUser, kProxyP)->lifecycle = V3ConfiguredAccountLifecycle::quarantined;
       },
       E::userScopeMismatch, 1},
      {"port refuses", [](auto& h) { h.sessions->control.failNext("login", E::credentialUnavailable); },
       E::credentialUnavailable, 1},
      {"page fails", [](auto& h) { h.sessions->control.failNextForeign("login"); }, E::sessionUnavailable, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LifecycleHarness fresh;
    fresh.addAccount(account(kAccountA));
    fresh.addProxy(proxy(kProxyP));
    fresh.recover();
    c.arrange(fresh);
    EXPECT_EQ(fresh.errorOfRun(fresh.coordinator->login(kAccountA)), c.error);
    const auto generations = fresh.run(fresh.coordinator->generations());
    EXPECT_EQ(generations.contains(kAccountA) ? generations.at(kAccountA) : 0, c.generation);
    EXPECT_TRUE(fresh.run(fresh.coordinator->activeIdentities()).empty());
  }
}

TEST_F(AccountLifecycleLoginTest, BlockedAccountIsRefusedWithoutAdvance) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.sessions->control.failNextForeign("logout");
  EXPECT_EQ(h.errorOfRun(h.coordinator->logout(kAccountA)), E::sessionUnavailable);
  EXPECT_EQ(generationOfA(), 1u);
  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountA)), E::accountRevoking);
  EXPECT_EQ(generationOfA(), 1u);
}

TEST_F(AccountLifecycleLoginTest, EventsCarryTheAttemptGeneration) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.sessions->control.failNext("login", E::credentialUnavailable);
  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountA)), E::credentialUnavailable);
  h.sessions->control.failNextForeign("login");
  EXPECT_EQ(h.errorOfRun(h.coordinator->prepareLogin(kAccountA)), E::sessionUnavailable);
  h.run(h.coordinator->logout(kAccountA));
  const auto identity = h.run(h.coordinator->login(kAccountA));

  const std::vector<V3LocalEvent> expected{
      {Code::loginStarted, kUser, kAccountA, std::nullopt, 1, std::nullopt},
      {Code::loginFailed, kUser, kAccountA, std::nullopt, 1, E::credentialUnavailable},
      {Code::loginStarted, kUser, kAccountA, std::nullopt, 2, std::nullopt},
      {Code::loginFailed, kUser, kAccountA, std::nullopt, 2, E::sessionUnavailable},
      {Code::logoutCompleted, kUser, kAccountA, std::nullopt, 3, std::nullopt},
      {Code::loginStarted, kUser, kAccountA, std::nullopt, 4, std::nullopt},
      {Code::loginSucceeded, kUser, kAccountA, std::nullopt, identity.generation, std::nullopt},
  };
  EXPECT_EQ(h.events->events, expected);
  EXPECT_EQ(h.configuration->control.calls("quarantineSessionRevocations"), 0);
}

TEST_F(AccountLifecycleLoginTest, ProxyBindingClearedOnlyBlocksAnAccountWithoutProxy) {
  for (const std::optional<bool> cleared : {std::optional<bool>(), std::optional<bool>(false)}) {
    LifecycleHarness fresh;
    auto a = account(kAccountA);
    a.proxyBindingCleared = cleared;
    fresh.addAccount(a);
    fresh.recover();
    EXPECT_NO_THROW(fresh.run(fresh.coordinator->login(kAccountA)));
  }
  h.addProxy(proxy(kProxyP));
  auto bound = account(kAccountA, kProxyP);
  bound.proxyBindingCleared = true;
  h.addAccount(bound);
  h.recover();
  h.run(h.coordinator->login(kAccountA));
  ASSERT_TRUE(h.sessions->logins.back().configuration.proxy());
  EXPECT_EQ(h.sessions->logins.back().configuration.proxy()->proxyID, kProxyP);
}

TEST_F(AccountLifecycleLoginTest, LoginOfABoundAccountRevokesTheOldSessionFirst) {
  h.addAccount(account(kAccountA));
  h.recover();
  const auto first = h.run(h.coordinator->login(kAccountA));
  const auto firstAttempt = h.sessions->logins.back().attemptID;
  const auto second = h.run(h.coordinator->login(kAccountA));
  ASSERT_EQ(h.sessions->revokes.size(), 1u);
  EXPECT_EQ(h.sessions->revokes[0].identity, first);
  EXPECT_EQ(h.sessions->revokes[0].attemptID, firstAttempt);
  EXPECT_EQ(h.sessions->control.log(), (std::vector<std::string>{"switchUser", "login", "revoke", "login"}));
  EXPECT_EQ(h.run(h.coordinator->activeIdentities()), (std::vector<AccountSessionIdentity>{second}));
}

TEST_F(AccountLifecycleLoginTest, FailedRevocationOfTheOldSessionQuarantinesIt) {
  h.addAccount(account(kAccountA));
  h.recover();
  const auto first = h.run(h.coordinator->login(kAccountA));
  const auto firstAttempt = h.sessions->logins.back().attemptID;
  h.events->events.clear();
  h.sessions->failingRevokes.insert(kAccountA);

  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountA)), E::sessionUnavailable);
  EXPECT_EQ(h.sessions->control.calls("login"), 1);
  EXPECT_TRUE(h.events->events.empty());
  ASSERT_EQ(h.configuration->quarantinedRecords.size(), 1u);
  EXPECT_EQ(h.configuration->quarantinedRecords[0],
            (std::vector<V3PendingSessionRevocation>{
                {kUser, kAccountA, first, firstAttempt, V3SessionRevocationOutcome::failed}}));
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).lifecycle, V3ConfiguredAccountLifecycle::quarantined);
  EXPECT_EQ(h.run(h.coordinator->mutatingAccounts()), (std::set<AccountID>{kAccountA}));
  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountA)), E::accountRevoking);
}

TEST_F(AccountLifecycleLoginTest, IdentityOfAnotherAccountIsRevokedAndRejected) {
  h.addAccount(account(kAccountA));
  h.recover();
  const AccountSessionIdentity foreign{kUser, kAccountB, 7, SessionInstanceID(kit::Uuid::random())};
  h.sessions->nextIdentities.push_back(foreign);

  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountA)), E::sessionSuperseded);
  ASSERT_EQ(h.sessions->revokes.size(), 1u);
  EXPECT_EQ(h.sessions->revokes[0].identity, foreign);
  EXPECT_EQ(h.sessions->revokes[0].attemptID, h.sessions->logins[0].attemptID);
  EXPECT_EQ(h.eventCodes(), (std::vector<Code>{Code::loginStarted, Code::staleResultRejected, Code::loginFailed}));
  EXPECT_EQ(eventGenerations(), (std::vector<std::optional<std::uint64_t>>{1, 1, 1}));
  EXPECT_EQ(h.events->events[1].reason, E::sessionSuperseded);
  EXPECT_EQ(h.events->events[2].reason, E::sessionSuperseded);
  EXPECT_TRUE(h.run(h.coordinator->activeIdentities()).empty());
}

TEST_F(AccountLifecycleLoginTest, ForeignIdentityWhoseRevocationFailsIsQuarantinedWithoutARecord) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.sessions->nextIdentities.push_back({kUser, kAccountB, 7, SessionInstanceID(kit::Uuid::random())});
  h.sessions->failingRevokes.insert(kAccountB);
  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountA)), E::sessionUnavailable);
  ASSERT_EQ(h.configuration->quarantinedRecords.size(), 1u);
  EXPECT_TRUE(h.configuration->quarantinedRecords[0].empty());
  EXPECT_EQ(h.eventCodes(), (std::vector<Code>{Code::loginStarted, Code::loginFailed}));
  EXPECT_EQ(h.events->events[1].reason, E::sessionUnavailable);
}

TEST_F(AccountLifecycleLoginTest, LogoutWhileThePortLogsInSupersedesTheLogin) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.sessions->control.pause("login");
  auto login = h.start(h.coordinator->login(kAccountA));
  h.clock.runUntilIdle();
  ASSERT_EQ(h.sessions->control.waiting("login"), 1);

  h.run(h.coordinator->logout(kAccountA));
  EXPECT_EQ(h.sessions->control.calls("logout"), 1);  // nothing was bound yet
  h.sessions->control.resume("login");
  h.clock.runUntilIdle();
  ASSERT_TRUE(login->done);
  EXPECT_EQ(errorOf([&] { std::rethrow_exception(login->error); }), E::sessionSuperseded);
  EXPECT_EQ(h.sessions->control.calls("revoke"), 1);
  EXPECT_EQ(h.eventCodes(), (std::vector<Code>{Code::loginStarted, Code::logoutCompleted, Code::staleResultRejected,
                                               Code::loginFailed}));
  EXPECT_EQ(eventGenerations(), (std::vector<std::optional<std::uint64_t>>{1, 2, 1, 1}));
  EXPECT_TRUE(h.run(h.coordinator->activeIdentities()).empty());
}

TEST_F(AccountLifecycleLoginTest, EditOfTheAccountOrItsProxyWhileThePortLogsIn) {
  struct Case {
    const char* what;
    std::function<void(InMemoryConfiguration&)> edit;
    E error;
  };
  const Case cases[] = {
      {"new revision", [](auto& c) { ++c.accountRecord(kAccountA).revision; }, E::accountRevoking},
      {"new name", [](auto& c) { c.accountRecord(kAccountA).displayName = "改名"; }, E::accountRevoking},
      {"account gone", [](auto& c) { c.snapshot.accounts.clear(); }, E::accountRevoking},
      {"proxy edited", [](auto& c) { c.findProxy(kUser, kProxyP)->port = 1081; }, E::sessionSuperseded},
      {"proxy gone", [](auto& c) { c.snapshot.proxies.clear(); }, E::sessionSuperseded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LifecycleHarness fresh;
    fresh.addProxy(proxy(kProxyP));
    fresh.addAccount(account(kAccountA, kProxyP));
    fresh.recover();
    fresh.sessions->control.pause("login");
    auto login = fresh.start(fresh.coordinator->login(kAccountA));
    fresh.clock.runUntilIdle();
    c.edit(*fresh.configuration);
    fresh.sessions->control.resume("login");
    fresh.clock.runUntilIdle();
    ASSERT_TRUE(login->done);
    EXPECT_EQ(errorOf([&] { std::rethrow_exception(login->error); }), c.error);
    EXPECT_EQ(fresh.sessions->control.calls("revoke"), 1);
    EXPECT_EQ(fresh.eventCodes(), (std::vector<Code>{Code::loginStarted, Code::loginFailed}));
    EXPECT_TRUE(fresh.run(fresh.coordinator->activeIdentities()).empty());
  }
}

TEST_F(AccountLifecycleLoginTest, RestoredFactsAndWindowReachThePort) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.run(h.coordinator->restoreSession(kAccountA, {}));
  h.run(h.coordinator->restoreSession(kAccountA, {{"period", "3320001"}}));
  h.run(h.coordinator->prepareLogin(kAccountA));
  ASSERT_EQ(h.sessions->logins.size(), 3u);
  EXPECT_EQ(h.sessions->logins[0].configuration.restoredFacts, (std::map<std::string, std::string>{}));
  EXPECT_FALSE(h.sessions->logins[0].configuration.presentsWindow);
  EXPECT_EQ(h.sessions->logins[1].configuration.restoredFacts,
            (std::map<std::string, std::string>{{"period", "3320001"}}));
  EXPECT_FALSE(h.sessions->logins[2].configuration.restoredFacts);
  EXPECT_FALSE(h.sessions->logins[2].configuration.presentsWindow);
}

TEST_F(AccountLifecycleLoginTest, FailedLogoutOfAnUnboundAccountQuarantinesItWithoutRecords) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.sessions->control.failNextForeign("logout");
  EXPECT_EQ(h.errorOfRun(h.coordinator->logout(kAccountA)), E::sessionUnavailable);
  ASSERT_EQ(h.configuration->quarantinedRecords.size(), 1u);
  EXPECT_TRUE(h.configuration->quarantinedRecords[0].empty());
  EXPECT_TRUE(h.events->events.empty());
  EXPECT_EQ(h.configuration->storeEvents.back().code, Code::sessionRevocationQuarantined);
}

TEST_F(AccountLifecycleLoginTest, FailedLogoutRevocationBlocksUntilRecovery) {
  h.addAccount(account(kAccountA));
  h.recover();
  const auto identity = h.run(h.coordinator->login(kAccountA));
  h.sessions->failingRevokes.insert(kAccountA);
  EXPECT_EQ(h.errorOfRun(h.coordinator->logout(kAccountA)), E::sessionUnavailable);
  ASSERT_EQ(h.configuration->quarantinedRecords.size(), 1u);
  EXPECT_EQ(h.configuration->quarantinedRecords[0][0].identity, identity);
  EXPECT_EQ(h.configuration->quarantinedRecords[0][0].outcome, V3SessionRevocationOutcome::failed);
  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountA)), E::accountRevoking);

  h.recover();
  EXPECT_TRUE(h.run(h.coordinator->mutatingAccounts()).empty());
  auto& stored = h.configuration->accountRecord(kAccountA);
  EXPECT_EQ(stored.lifecycle, V3ConfiguredAccountLifecycle::active);
  EXPECT_TRUE(stored.userDisabled);
  EXPECT_NO_THROW(h.run(h.coordinator->login(kAccountA)));
}

TEST_F(AccountLifecycleLoginTest, QuarantineWriteFailureIsPassedOn) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.run(h.coordinator->login(kAccountA));
  h.sessions->failingRevokes.insert(kAccountA);
  h.configuration->control.failNext("quarantineSessionRevocations", E::persistenceUncertain);
  EXPECT_EQ(h.errorOfRun(h.coordinator->logout(kAccountA)), E::persistenceUncertain);
  EXPECT_EQ(h.run(h.coordinator->mutatingAccounts()), (std::set<AccountID>{kAccountA}));
  EXPECT_TRUE(h.configuration->quarantined);
}

TEST_F(AccountLifecycleLoginTest, RecoverStoppedForgetsSessionsWithoutThePort) {
  EXPECT_EQ(h.run(h.coordinator->userGeneration()), 1u);
  h.run(h.coordinator->recoverStopped());
  EXPECT_EQ(h.run(h.coordinator->userGeneration()), 2u);
  EXPECT_EQ(h.events->events, (std::vector<V3LocalEvent>{{Code::storageOpenedStopped, kUser, std::nullopt,
                                                           std::nullopt, 2, std::nullopt}}));

  h.addAccount(account(kAccountA));
  h.recover();
  h.run(h.coordinator->login(kAccountA));
  const auto portCalls = h.sessions->control.log().size();
  h.run(h.coordinator->recoverStopped());
  EXPECT_EQ(h.sessions->control.log().size(), portCalls);
  EXPECT_TRUE(h.run(h.coordinator->activeIdentities()).empty());
  EXPECT_TRUE(h.run(h.coordinator->generations()).empty());
  EXPECT_TRUE(h.run(h.coordinator->stoppedCleanupRequired()));
}

TEST_F(AccountLifecycleLoginTest, RecoveryRefusesWhileASessionIsBound) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.run(h.coordinator->login(kAccountA));
  const int switches = h.sessions->control.calls("switchUser");
  EXPECT_EQ(h.errorOfRun(h.coordinator->recoverQuarantinedAccountsAfterStopped()), E::sessionUnavailable);
  EXPECT_EQ(h.sessions->control.calls("switchUser"), switches);
}

TEST_F(AccountLifecycleLoginTest, RecoveryFailuresLeaveCleanupRequired) {
  h.sessions->control.failNextForeign("switchUser");
  EXPECT_EQ(h.errorOfRun(h.coordinator->recoverQuarantinedAccountsAfterStopped()), E::sessionUnavailable);
  EXPECT_EQ(h.run(h.coordinator->userGeneration()), 1u);  // nothing changed

  h.configuration->control.failNext("recoverSessionRevocationsAfterStopped", E::persistenceFailed);
  EXPECT_EQ(h.errorOfRun(h.coordinator->recoverQuarantinedAccountsAfterStopped()), E::persistenceFailed);
  EXPECT_EQ(h.run(h.coordinator->userGeneration()), 2u);
  EXPECT_TRUE(h.run(h.coordinator->stoppedCleanupRequired()));
}

TEST_F(AccountLifecycleLoginTest, SwitchUserDuringRecoveryKeepsCleanupRequired) {
  h.addAccount(account(kAccountA));
  h.configuration->control.pause("recoverSessionRevocationsAfterStopped");
  auto recovery = h.start(h.coordinator->recoverQuarantinedAccountsAfterStopped());
  h.clock.runUntilIdle();
  ASSERT_EQ(h.configuration->control.waiting("recoverSessionRevocationsAfterStopped"), 1);
  h.run(h.coordinator->switchUser(kOtherUser));
  h.configuration->control.resume("recoverSessionRevocationsAfterStopped");
  h.clock.runUntilIdle();
  ASSERT_TRUE(recovery->done);
  EXPECT_FALSE(recovery->error);
  EXPECT_TRUE(h.run(h.coordinator->stoppedCleanupRequired()));
  EXPECT_EQ(h.errorOfRun(h.coordinator->login(kAccountA)), E::sessionUnavailable);
}

TEST_F(AccountLifecycleLoginTest, CancelledCallerDoesNotStopTheLoginHalfway) {
  h.addAccount(account(kAccountA));
  h.recover();
  h.sessions->control.pause("login");
  asio::cancellation_signal cancel;
  auto caller = h.startCancellable(h.coordinator->login(kAccountA), cancel);
  h.clock.runUntilIdle();
  cancel.emit(asio::cancellation_type::terminal);
  h.clock.runUntilIdle();
  ASSERT_TRUE(caller->done);
  EXPECT_TRUE(caller->aborted());
  EXPECT_EQ(h.sessions->control.waiting("login"), 1);  // the port call was not withdrawn

  h.sessions->control.resume("login");
  h.clock.runUntilIdle();
  const auto bound = h.run(h.coordinator->activeIdentities());
  ASSERT_EQ(bound.size(), 1u);  // the session is known, so a logout will end it
  EXPECT_EQ(h.eventCodes(), (std::vector<Code>{Code::loginStarted, Code::loginSucceeded}));
  h.run(h.coordinator->logout(kAccountA));
  ASSERT_EQ(h.sessions->revokes.size(), 1u);
  EXPECT_EQ(h.sessions->revokes[0].identity, bound[0]);
}

}  // namespace
}  // namespace orv::test::config
