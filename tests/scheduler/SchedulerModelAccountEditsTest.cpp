#include "SchedulerModelAccountEditsFixture.h"

namespace orv::scheduler::smodeltest {
namespace {

const AccountID kSaccountsNew(*kit::Uuid::parse("CCCCCCCC-0000-4000-8000-0000000000C3"));

std::string saccountsUpper(const AccountID& id) { return id.rawValue().upperString(); }

// ---- Opening an account ----

using SaccountsOpenTest = SaccountsFixture;

TEST_F(SaccountsOpenTest, AnExistingPageIsShownAgainAndTheLogoutMarkIsClearedInTheLedgerToo) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", false, saccountsSettings());
  EXPECT_EQ(schedulerKind(model->openAccount(a)), SchedulerError::Kind::accountUnavailable);  // nobody signed in
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();

  run(model->logoutAccount(a));
  EXPECT_EQ(model->ledger()->preferences().manuallyLoggedOut.count(saccountsUpper(kSmodelA)), 1u);

  browsers.existingWeb.insert(kSmodelA.rawValue());
  sessions.calls.clear();
  run(model->openAccount(a));
  EXPECT_EQ(pages.calls.back(), "restoreWeb " + saccountsUpper(kSmodelA));
  EXPECT_TRUE(sessions.calls.empty());  // no new login
  EXPECT_EQ(model->preferences->manuallyLoggedOut.count(saccountsUpper(kSmodelA)), 0u);
  EXPECT_EQ(model->ledger()->preferences().manuallyLoggedOut.count(saccountsUpper(kSmodelA)), 0u);

  // Without a page the account is logged in anew; its arrival comes later through the observer.
  browsers.existingWeb.clear();
  run(model->openAccount(a));
  EXPECT_EQ(sessions.calls, std::vector<std::string>{"login " + saccountsUpper(kSmodelA)});
  EXPECT_TRUE(model->online->empty());
}

TEST_F(SaccountsOpenTest, TheRestoreStateIsClearedBeforeTheLoginEvenWhenTheLoginFails) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", false, saccountsSettings());
  auto b = addAccount(kSmodelB, "乙号", false, saccountsSettings("Player02"));
  for (const auto& id : {kSmodelA, kSmodelB}) {
    probe.scripted[id.rawValue()] = {Outcome{Outcome::Kind::restored, {{"member", "m"}}}};
    sessions.loginFails.insert(id.rawValue());
  }
  signIn();
  ASSERT_EQ(model->restoreAttempts().at(kSmodelA), 1);
  ASSERT_TRUE(model->restoreRetryScheduled(kSmodelA));

  // A: its counted failure and pending retry go before the login is tried.
  bool clearedFirst = false;
  sessions.onLogin = [&] {
    clearedFirst = model->restoreAttempts().count(kSmodelA) == 0 && !model->restoreRetryScheduled(kSmodelA);
  };
  EXPECT_THROW(run(model->openAccount(a)), config::V3LocalConfigurationException);
  EXPECT_TRUE(clearedFirst);
  const int probesOfA = probe.calls[kSmodelA.rawValue()];
  advance(10);
  advance(20);
  EXPECT_EQ(probe.calls[kSmodelA.rawValue()], probesOfA);  // the cancelled retry never ran
  ASSERT_EQ(model->restoreFailed.get(), std::set<kit::Uuid>{kSmodelB.rawValue()});

  // B: given up after three failures; its mark goes before the login.
  bool unmarkedFirst = false;
  sessions.onLogin = [&] { unmarkedFirst = model->restoreFailed->empty(); };
  EXPECT_THROW(run(model->openAccount(b)), config::V3LocalConfigurationException);
  EXPECT_TRUE(unmarkedFirst);
  EXPECT_TRUE(model->restoreFailed->empty());
}

// ---- The capture window and the save of a captured account ----

using SaccountsCaptureTest = SaccountsFixture;

platform::V3AccountFormCommand saccountsCommand(std::string name = "新号") {
  platform::V3AccountFormCommand command;
  command.id = kSaccountsNew.rawValue();
  command.name = std::move(name);
  command.settings.loginURL = kSaccountsLoginURL;
  command.settings.loginAccount = kSaccountsLogin;
  command.passwordUpdate = "platform-pass";
  return command;
}

TEST_F(SaccountsCaptureTest, InvalidSettingsOpenNoWindowAndASaveWithoutACapturedDraftPausesNothing) {
  addUser();
  EXPECT_EQ(schedulerKind(model->capture(saccountsCommand(), "U")), SchedulerError::Kind::accountUnavailable);
  EXPECT_EQ(schedulerKind(model->saveCapturedAccount(saccountsCommand(), "U")), SchedulerError::Kind::accountUnavailable);
  signIn();

  auto bad = saccountsCommand();
  bad.settings.share = "11";
  EXPECT_EQ(configurationError(model->capture(bad, "U")), config::V3LocalConfigurationError::invalidValue);
  EXPECT_TRUE(pages.presented.empty());

  // The draft holds nothing captured: refused by the files before the draft browser is paused.
  EXPECT_THROW(run(model->saveCapturedAccount(saccountsCommand(), "U")), capture::CaptureFileError);
  EXPECT_TRUE(pages.calls.empty());
  // A draft captured for another platform login does not fit the form.
  importCaptured(kSaccountsNew.rawValue(), true, "Player09");
  EXPECT_THROW(run(model->saveCapturedAccount(saccountsCommand(), "U")), capture::CaptureFileError);
  EXPECT_TRUE(pages.calls.empty());
  EXPECT_TRUE(model->accounts->empty());
}

TEST_F(SaccountsCaptureTest, AFailedCreationLeavesNoAccountNoAssignmentAndTheDraftCapturesAgain) {
  addUser();
  addAccount(kSmodelA, "新号", true);  // the same name: the store refuses a second one
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  importCaptured(kSaccountsNew.rawValue(), true);

  EXPECT_EQ(configurationError(model->saveCapturedAccount(saccountsCommand(), "U")),
            config::V3LocalConfigurationError::duplicateIdentity);
  EXPECT_EQ(pages.calls, (std::vector<std::string>{"suspend", "resume"}));
  EXPECT_FALSE(stored(kSaccountsNew));
  EXPECT_EQ(model->preferences->assignments.count(saccountsUpper(kSaccountsNew)), 0u);
  EXPECT_FALSE(std::filesystem::exists(accountFolder(kSaccountsNew.rawValue(), false)));
  EXPECT_TRUE(std::filesystem::exists(accountFolder(kSaccountsNew.rawValue(), true)));  // the draft stays

  // A draft browser that was not capturing is not restarted.
  pages.calls.clear();
  pages.suspendFindsDraft = false;
  EXPECT_THROW(run(model->saveCapturedAccount(saccountsCommand(), "U")), config::V3LocalConfigurationException);
  EXPECT_EQ(pages.calls, std::vector<std::string>{"suspend"});
}

TEST_F(SaccountsCaptureTest, TheSaveButtonCreatesTheAccountInItsGroupAndRemovesTheStagedPassword) {
  addUser();
  signIn();
  importCaptured(kSaccountsNew.rawValue(), true);
  // The form was left once: its recovery record holds a staged password.
  auto secrets = model->secrets();
  std::optional<config::V3SecretReference> stagedReference;
  run([&]() -> asio::awaitable<void> {
    stagedReference = co_await secrets->stagePlatformPassword("typed-before", kSmodelUser, kSaccountsNew);
  }());
  const auto staged = *stagedReference;
  auto kept = saccountsCommand();
  kept.passwordUpdate.reset();  // a recovery keeps the typed password only as its staged secret
  run(model->files()->saveRecovery(platform::V3AccountDraftRecovery::make(kept, staged, clock.now())));

  run(model->capture(saccountsCommand(), "U"));
  ASSERT_EQ(pages.presented.size(), 1u);
  EXPECT_EQ(pages.presented[0], saccountsCommand());
  pages.onTemplate();
  settle();
  EXPECT_EQ(pages.calls.back(), "templateVerification " + kSaccountsNew.rawValue().upperString());

  pages.calls.clear();
  pages.onSave();
  settle();
  EXPECT_EQ(model->notice.get(), "账号已保存，可打开网页登录。");
  EXPECT_EQ(pages.calls, (std::vector<std::string>{"suspend", "promote", "focusCapture"}));
  const auto record = stored(kSaccountsNew);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->displayName, "新号");
  EXPECT_EQ(record->platformIdentifier, "orvane28");
  EXPECT_EQ(record->settings, saccountsCommand().settings);
  ASSERT_TRUE(record->platformCredentialReference);
  EXPECT_EQ(run(secrets->readPlatformPassword(*record->platformCredentialReference, kSmodelUser, kSaccountsNew)),
            "platform-pass");
  EXPECT_TRUE(listed(kSaccountsNew));
  EXPECT_EQ(model->preferences->assignments.at(saccountsUpper(kSaccountsNew)), SchedulerAssignment::to("U"));
  EXPECT_EQ(model->ledger()->preferences().assignments.at(saccountsUpper(kSaccountsNew)), SchedulerAssignment::to("U"));
  EXPECT_FALSE(run(model->files()->recovery(kSaccountsNew.rawValue())));
  EXPECT_THROW(run(secrets->readPlatformPassword(staged, kSmodelUser, kSaccountsNew)), config::V3LocalConfigurationException);
  EXPECT_TRUE(std::filesystem::exists(accountFolder(kSaccountsNew.rawValue(), false)));

  // A second press finds the draft consumed: the error reaches the notice, nothing else changes.
  pages.onSave();
  settle();
  EXPECT_NE(model->notice.get(), "账号已保存，可打开网页登录。");
  EXPECT_EQ(model->accounts->size(), 1u);
}

TEST_F(SaccountsCaptureTest, ASaveThatOutlivesItsSignInAssignsNothingToTheNextSignIn) {
  addUser();
  signIn();
  importCaptured(kSaccountsNew.rawValue(), true);
  // The user signs out while the draft browser is being promoted.
  pages.promoteDelay = std::chrono::seconds(1);
  auto saving = begin(model->saveCapturedAccount(saccountsCommand(), "U"));
  ASSERT_FALSE(saving->done);
  run(model->logout());
  advance(1);
  ASSERT_TRUE(saving->done);
  ASSERT_TRUE(saving->error);
  EXPECT_THROW(std::rethrow_exception(saving->error), SchedulerError);
  EXPECT_NE(model->notice.get(), "账号已保存，可打开网页登录。");

  signIn();
  EXPECT_TRUE(listed(kSaccountsNew));  // stored before the sign-out
  EXPECT_EQ(model->preferences->assignments.count(saccountsUpper(kSaccountsNew)), 0u);
  EXPECT_EQ(model->ledger()->preferences().assignments.count(saccountsUpper(kSaccountsNew)), 0u);
}

// ---- Logout and deletion ----

using SaccountsLogoutTest = SaccountsFixture;

TEST_F(SaccountsLogoutTest, RefusedWhileExecutingSignedOutOrRefusedByTheMutationCheck) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", false, saccountsSettings());
  EXPECT_EQ(schedulerKind(model->logoutAccount(a)), SchedulerError::Kind::busy);
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();

  model->runningAccounts.insert(kSmodelA.rawValue().lowerString());
  EXPECT_EQ(schedulerKind(model->logoutAccount(a)), SchedulerError::Kind::busy);
  model->runningAccounts.clear();
  int checks = 0;
  model->accountMutationCheck = [&](AccountID id) -> asio::awaitable<void> {
    ++checks;
    EXPECT_EQ(id, kSmodelA);
    throw SchedulerError(SchedulerError::Kind::accountUnavailable);
    co_return;
  };
  EXPECT_EQ(schedulerKind(model->logoutAccount(a)), SchedulerError::Kind::accountUnavailable);
  EXPECT_EQ(schedulerKind(model->deleteAccount(a)), SchedulerError::Kind::accountUnavailable);
  EXPECT_EQ(checks, 2);
  EXPECT_TRUE(pages.calls.empty());
  EXPECT_TRUE(model->preferences->manuallyLoggedOut.empty());
}

TEST_F(SaccountsLogoutTest, AFailedPlatformLogoutStillEndsTheSessionAndAFailedSessionLogoutKeepsItOnline) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", false, saccountsSettings());
  auto b = addAccount(kSmodelB, "乙号", false, saccountsSettings("Player02"));
  for (const auto& id : {kSmodelA, kSmodelB}) probe.scripted[id.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), smodelFacts(5000));
  browsers.facts.insert_or_assign(kSmodelB.rawValue(), smodelFacts(6000));
  signIn();
  reportOnline(identity(kSmodelA, 1));
  reportOnline(identity(kSmodelB, 1));
  ASSERT_EQ(model->facts->size(), 2u);

  pages.platformLogoutThrows = true;
  run(model->logoutAccount(a));
  EXPECT_EQ(pages.calls, std::vector<std::string>{"platformLogout " + saccountsUpper(kSmodelA)});
  EXPECT_EQ(sessions.calls.back(), "logout " + saccountsUpper(kSmodelA));
  EXPECT_EQ(model->online.get(), std::set<kit::Uuid>{kSmodelB.rawValue()});
  EXPECT_EQ(model->facts->count(kSmodelA.rawValue()), 0u);
  EXPECT_EQ(model->sessions().count(kSmodelA.rawValue()), 0u);
  EXPECT_EQ(model->preferences->manuallyLoggedOut, std::set<std::string>{saccountsUpper(kSmodelA)});
  EXPECT_TRUE(model->notice->empty());

  sessions.logoutFails = true;
  EXPECT_THROW(run(model->logoutAccount(b)), config::V3LocalConfigurationException);
  EXPECT_EQ(model->online->count(kSmodelB.rawValue()), 1u);
  EXPECT_EQ(model->facts->count(kSmodelB.rawValue()), 1u);
  EXPECT_EQ(model->sessions().count(kSmodelB.rawValue()), 1u);
  EXPECT_EQ(model->ledger()->preferences().manuallyLoggedOut,
            (std::set<std::string>{saccountsUpper(kSmodelA), saccountsUpper(kSmodelB)}));

  // The mark keeps the automatic restore away after the next sign-in.
  sessions.logoutFails = false;
  run(model->logout());
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::restored, {{"member", "m"}}}};
  const int probes = probe.calls[kSmodelA.rawValue()];
  signIn();
  EXPECT_EQ(probe.calls[kSmodelA.rawValue()], probes);
}

TEST_F(SaccountsLogoutTest, OnlyADisabledIdleAccountIsDeletedWithItsFolderAndAssignment) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", false, saccountsSettings());
  auto b = addAccount(kSmodelB, "乙号", true, saccountsSettings("Player02"));
  for (const auto& id : {kSmodelA, kSmodelB}) probe.scripted[id.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  model->embedded = true;
  model->bindLocalUserGroup("U");
  importCaptured(kSmodelB.rawValue(), false, "Player02");
  run(model->logoutAccount(b));
  sessions.calls.clear();

  EXPECT_EQ(schedulerKind(model->deleteAccount(a)), SchedulerError::Kind::accountMustBeDisabled);
  model->runningAccounts.insert(kSmodelB.rawValue().lowerString());
  EXPECT_EQ(schedulerKind(model->deleteAccount(b)), SchedulerError::Kind::accountMustBeDisabled);
  model->runningAccounts.clear();
  EXPECT_TRUE(sessions.calls.empty());
  EXPECT_TRUE(stored(kSmodelA) && stored(kSmodelB));

  run(model->deleteAccount(b));
  EXPECT_EQ(sessions.calls, std::vector<std::string>{"delete " + saccountsUpper(kSmodelB)});
  EXPECT_FALSE(stored(kSmodelB));
  EXPECT_FALSE(listed(kSmodelB));
  EXPECT_TRUE(listed(kSmodelA));
  EXPECT_FALSE(std::filesystem::exists(accountFolder(kSmodelB.rawValue(), false)));
  EXPECT_EQ(model->preferences->assignments.count(saccountsUpper(kSmodelB)), 0u);
  EXPECT_EQ(model->ledger()->preferences().assignments.count(saccountsUpper(kSmodelB)), 0u);
  EXPECT_EQ(model->ledger()->preferences().assignments.count(saccountsUpper(kSmodelA)), 1u);
  EXPECT_EQ(model->preferences->manuallyLoggedOut.count(saccountsUpper(kSmodelB)), 1u);  // left as it was
}

// ---- Update ----

using SaccountsUpdateTest = SaccountsFixture;

TEST_F(SaccountsUpdateTest, ALiveProfileEditKeepsTheSessionAndUpdatesThePageInPlace) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", false, saccountsSettings());
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  run(model->openAccount(a));
  sessions.calls.clear();
  auto settings = saccountsSettings();
  settings.share = "5";
  settings.closeBeforeSeconds = "30";

  EXPECT_EQ(schedulerKind(model->updateAccount(a, std::string("甲号改"), settings, std::nullopt, std::nullopt)),
            SchedulerError::Kind::accountMustBeDisabled);  // live edits not allowed yet
  model->allowsLiveProfileEdits = true;
  run(model->updateAccount(a, std::string(" \n甲号改\t"), settings, std::nullopt, std::nullopt));

  const auto record = stored(kSmodelA);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->revision, 2u);
  EXPECT_EQ(record->displayName, "甲号改");
  EXPECT_EQ(record->settings, settings);
  ASSERT_EQ(pages.updated.size(), 1u);
  EXPECT_EQ(pages.updated[0], *record);
  EXPECT_TRUE(sessions.calls.empty());  // the session stayed
  EXPECT_EQ(listed(kSmodelA)->revision, 2u);
}

TEST_F(SaccountsUpdateTest, AnEnabledAccountRefusesLoginProxyAndPasswordChangesAndARunningOneEveryChange) {
  addUser();
  const kit::Uuid proxyID = kit::Uuid::random();
  run(store().addProxy(config::V3LocalProxyRecord::make(
      {kSmodelUser, proxyID, "代理", config::V3ProxyKind::socks5, "proxy.test", 1080})));
  auto a = addAccount(kSmodelA, "甲号", false, saccountsSettings());
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  model->allowsLiveProfileEdits = true;

  struct Case {
    const char* what;
    std::string url;
    std::string login;
    std::optional<kit::Uuid> proxy;
    std::optional<std::string> password;
  };
  for (const Case& c : {Case{"url", "https://site.test/other", kSaccountsLogin, std::nullopt, std::nullopt},
                        Case{"login", kSaccountsLoginURL, "Player02", std::nullopt, std::nullopt},
                        Case{"proxy", kSaccountsLoginURL, kSaccountsLogin, proxyID, std::nullopt},
                        Case{"password", kSaccountsLoginURL, kSaccountsLogin, std::nullopt, "new-pass"}}) {
    auto settings = saccountsSettings(c.login);
    settings.loginURL = c.url;
    EXPECT_EQ(schedulerKind(model->updateAccount(a, std::nullopt, settings, c.proxy, c.password)),
              SchedulerError::Kind::accountMustBeDisabled)
        << c.what;
  }
  auto disabled = a;
  disabled.userDisabled = true;
  model->runningAccounts.insert(kSmodelA.rawValue().lowerString());
  EXPECT_EQ(schedulerKind(model->updateAccount(disabled, std::nullopt, saccountsSettings(), std::nullopt, std::nullopt)),
            SchedulerError::Kind::accountMustBeDisabled);
  EXPECT_EQ(stored(kSmodelA)->revision, 1u);
}

TEST_F(SaccountsUpdateTest, ANewPasswordOnADisabledAccountEndsItsSessionWithoutTouchingThePage) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", true, saccountsSettings());
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  run(model->openAccount(a));
  sessions.calls.clear();

  run(model->updateAccount(a, std::nullopt, saccountsSettings(), std::nullopt, std::string("new-pass")));
  const auto record = stored(kSmodelA);
  ASSERT_TRUE(record && record->platformCredentialReference);
  EXPECT_EQ(record->revision, 2u);
  EXPECT_EQ(record->displayName, "甲号");  // no name: kept
  EXPECT_EQ(run(model->secrets()->readPlatformPassword(*record->platformCredentialReference, kSmodelUser, kSmodelA)),
            "new-pass");
  ASSERT_FALSE(sessions.calls.empty());  // the live session was ended before the write
  EXPECT_TRUE(pages.updated.empty());
}

TEST_F(SaccountsUpdateTest, ABlankNameWritesNothingEvenAfterTheBindingCheck) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", true, saccountsSettings());
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  importCaptured(kSmodelA.rawValue(), false, "Player02");
  EXPECT_EQ(configurationError(
                model->updateAccount(a, std::string(" \n\t "), saccountsSettings("Player02"), std::nullopt, std::nullopt)),
            config::V3LocalConfigurationError::invalidValue);
  EXPECT_EQ(*stored(kSmodelA), a);
  auto bad = saccountsSettings();
  bad.share = "0.4";
  EXPECT_EQ(configurationError(model->updateAccount(a, std::nullopt, bad, std::nullopt, std::nullopt)),
            config::V3LocalConfigurationError::invalidValue);
  EXPECT_EQ(*stored(kSmodelA), a);
}

TEST_F(SaccountsUpdateTest, AnAccountWithoutSettingsIsCheckedAgainstItsCaptureAndLosesTheClearedProxyMark) {
  addUser();
  auto record = V3LocalAccountRecord::make(V3LocalAccountRecord{
      kSmodelUser, kSmodelA, "甲号", "orvane28", true, config::V3ConfiguredAccountLifecycle::active, std::nullopt,
      std::nullopt, 1, true, std::nullopt});
  run(store().addAccount(record));
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  model->allowsLiveProfileEdits = true;
  importCaptured(kSmodelA.rawValue(), false);

  // The capture belongs to Player01: a form for another login does not fit it.
  EXPECT_THROW(run(model->updateAccount(record, std::nullopt, saccountsSettings("Player02"), std::nullopt, std::nullopt)),
               capture::CaptureFileError);
  EXPECT_EQ(stored(kSmodelA)->revision, 1u);

  run(model->updateAccount(record, std::nullopt, saccountsSettings(), std::nullopt, std::nullopt));
  const auto updated = stored(kSmodelA);
  EXPECT_EQ(updated->revision, 2u);
  EXPECT_EQ(updated->proxyBindingCleared, std::optional<bool>(false));
  EXPECT_EQ(updated->proxyID, std::nullopt);
  EXPECT_EQ(updated->settings, saccountsSettings());
  EXPECT_TRUE(pages.updated.empty());  // never a live edit: the session did not survive
}

TEST_F(SaccountsUpdateTest, AFailedPageUpdateIsUndoneAtRevisionPlusTwoAndWhenTheUndoFailsThePageCloses) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", true, saccountsSettings());
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  auto settings = saccountsSettings();
  settings.share = "7.5";

  pages.updateFailures = 1;
  EXPECT_EQ(configurationError(model->updateAccount(a, std::string("甲号改"), settings, std::nullopt, std::nullopt)),
            config::V3LocalConfigurationError::sessionSuperseded);
  auto restored = a;
  restored.revision = 3;
  EXPECT_EQ(*stored(kSmodelA), restored);
  ASSERT_EQ(pages.updated.size(), 1u);
  EXPECT_EQ(pages.updated[0], restored);  // the page is back on the old values
  EXPECT_EQ(listed(kSmodelA)->revision, 1u);  // the lists were not refreshed
  EXPECT_EQ(std::count(pages.calls.begin(), pages.calls.end(), "close " + saccountsUpper(kSmodelA)), 0);

  // Both page updates fail: the old values are stored, the page is closed, the first error returned.
  pages.updateFailures = 2;
  pages.updated.clear();
  EXPECT_EQ(configurationError(model->updateAccount(restored, std::string("甲号改"), settings, std::nullopt, std::nullopt)),
            config::V3LocalConfigurationError::sessionSuperseded);
  EXPECT_EQ(stored(kSmodelA)->revision, 5u);
  EXPECT_EQ(stored(kSmodelA)->displayName, "甲号");
  EXPECT_EQ(pages.calls.back(), "close " + saccountsUpper(kSmodelA));

  // A stale copy is refused by the store's revision check, nothing written.
  EXPECT_EQ(configurationError(model->updateAccount(a, std::string("乙"), settings, std::nullopt, std::nullopt)),
            config::V3LocalConfigurationError::revisionConflict);
  EXPECT_EQ(stored(kSmodelA)->revision, 5u);
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
