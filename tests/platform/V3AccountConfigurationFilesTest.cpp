#include "platform/V3AccountConfigurationFiles.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <thread>

#include "ConfigurationFilesFixture.h"
#include "kit/AsyncNotifier.h"
#include "kit/FileError.h"
#include "support/FileTestHelpers.h"

namespace orv::platform::test {
namespace {

using State = V3AccountConfigurationFiles::DraftState;
namespace fs = std::filesystem;

TEST_F(ConfigurationFilesTest, FoldersStateAndTheEndOfTheSession) {
  const auto id = *kit::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(run(files_->directory(id, true)),
            root() / "Capture-Drafts" / "e621e1f8-c36c-495a-93fc-0c247a3e6e5f" / "captured-api");
  EXPECT_EQ(run(files_->directory(id, false)).parent_path().parent_path().filename(), "Accounts");

  EXPECT_FALSE(run(files_->snapshot(id, true)));
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_EQ(run(files_->draftState(id, true)), (State{"captured", false, false}));
  EXPECT_FALSE(run(files_->isDraftConfirmed(id, true)));

  fs::create_directories(draft(id));
  for (const char* damaged : {"{not json", R"({"source":"captured","confirmed":true})"}) {
    orv::test::spit(draft(id) / "v3-capture-state.json", damaged);
    EXPECT_ANY_THROW(run(files_->isDraftConfirmed(id, true))) << damaged;
    EXPECT_EQ(orv::test::slurp(draft(id) / "v3-capture-state.json"), damaged);
  }

  current_ = false;
  EXPECT_TRUE(cancelled([&] { run(files_->directory(id, true)); }));
  EXPECT_TRUE(cancelled([&] { run(files_->snapshot(id, false)); }));
  EXPECT_TRUE(cancelled([&] { run(files_->isDraftConfirmed(id, true)); }));
  EXPECT_TRUE(run(files_->isDraftConfirmed(id, false)));
  EXPECT_FALSE(fs::exists(live(id)));
}

TEST_F(ConfigurationFilesTest, FailureLogLinesLimitAndRotation) {
  EXPECT_EQ(V3AccountConfigurationFiles::failureLine(1700000000, "refresh Odds/月", "", -5),
            "1700000000.0 endpoint=refreshOdds domain= code=-5\n");
  EXPECT_EQ(
      V3AccountConfigurationFiles::failureLine(1700000000.25, std::string(200, 'a'), "NSCocoa:Error", 259),
      "1700000000.25 endpoint=" + std::string(96, 'a') + " domain=NSCocoaError code=259\n");

  // The folder is not created.
  EXPECT_THROW(run(files_->recordCaptureFailure(account_, true, "e", "d", 1)), kit::FileError);
  EXPECT_FALSE(fs::exists(draft(account_)));

  fs::create_directories(draft(account_));
  const auto log = draft(account_) / "capture-failures.log";
  const std::string line = "1700000000.0 endpoint=x domain=y code=1\n";
  struct Case {
    std::size_t before;
    bool rotated;
  };
  for (const Case c : {Case{0, false}, Case{65536, false}, Case{65537, true}}) {
    fs::remove(draft(account_) / "capture-failures.log.1");
    orv::test::spit(log, std::string(c.before, 'z'));
    fs::permissions(log, fs::perms::all);
    run(files_->recordCaptureFailure(account_, true, "x", "y", 1));
    EXPECT_EQ(orv::test::slurp(log), (c.rotated ? "" : std::string(c.before, 'z')) + line) << c.before;
    EXPECT_EQ(orv::test::modeOf(log), 0600U);
    EXPECT_EQ(fs::exists(draft(account_) / "capture-failures.log.1"), c.rotated);
    if (c.rotated) {
      EXPECT_EQ(fs::file_size(draft(account_) / "capture-failures.log.1"), 65537U);
      EXPECT_EQ(orv::test::modeOf(draft(account_) / "capture-failures.log.1"), 0600U);
    }
  }
}

V3AccountDraftRecovery recoveryOf(const kit::Uuid& id, double time) {
  config::V3LocalAccountSettings settings;
  settings.loginURL = kLoginURL;
  settings.loginAccount = kLogin;
  return V3AccountDraftRecovery::make(
      V3AccountFormCommand{id, std::nullopt, "新账号", settings, std::nullopt, std::nullopt}, std::nullopt,
      kit::Instant{time});
}

TEST_F(ConfigurationFilesTest, DraftRecoveries) {
  const auto older = kit::Uuid::random();
  EXPECT_TRUE(run(files_->recoveries()).empty());
  EXPECT_FALSE(run(files_->recovery(account_)));

  auto withPassword = recoveryOf(account_, 1);
  withPassword.command.passwordUpdate = "pw";
  auto withRevision = recoveryOf(account_, 1);
  withRevision.command.expectedRevision = 3;
  for (const auto& refused : {withPassword, withRevision}) {
    EXPECT_EQ(captureCodeOf([&] { run(files_->saveRecovery(refused)); }), 514);
  }
  EXPECT_FALSE(fs::exists(root() / "Capture-Drafts"));

  run(files_->saveRecovery(recoveryOf(older, 1000)));
  run(files_->saveRecovery(recoveryOf(account_, 2000)));
  EXPECT_EQ(orv::test::modeOf(root() / "Capture-Drafts"), 0700U);
  EXPECT_EQ(orv::test::modeOf(draft(account_).parent_path()), 0700U);
  EXPECT_EQ(orv::test::modeOf(draft(account_).parent_path() / "v3-draft-recovery.json"), 0600U);
  fs::create_directories(root() / "Capture-Drafts" / ".DS_Store");
  fs::create_directories(root() / "Capture-Drafts" / "stray");
  const auto listed = run(files_->recoveries());
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(listed[0].command.id, account_);
  EXPECT_EQ(listed[1].command.id, older);

  // A file naming another account fails the read and the whole listing, and stays.
  const auto misplaced = draft(older).parent_path() / "v3-draft-recovery.json";
  orv::test::spit(misplaced, kit::json::encodeText(recoveryOf(account_, 5)));
  EXPECT_EQ(captureCodeOf([&] { run(files_->recovery(older)); }), 259);
  EXPECT_EQ(captureCodeOf([&] { run(files_->recoveries()); }), 259);
  EXPECT_TRUE(fs::exists(misplaced));

  run(files_->clearRecovery(older));
  run(files_->clearRecovery(older));
  EXPECT_EQ(run(files_->recoveries()).size(), 1U);
  EXPECT_TRUE(fs::exists(draft(older).parent_path()));
}

TEST_F(ConfigurationFilesTest, BindingComparesLoginFingerprintAndExactOrigin) {
  EXPECT_EQ(captureCodeOf([&] { run(files_->validateBinding(account_, true, kLogin, kLoginURL)); }), 259);
  seedCaptured(account_, true);
  struct Case {
    const char* login;
    const char* url;
    bool passes;
  };
  for (const Case c : {Case{kLogin, kLoginURL, true}, Case{"  player01 \n", "https://site.test", true},
                       Case{"Player02", kLoginURL, false}, Case{kLogin, "https://site.test:443/", false},
                       Case{kLogin, "https://Site.test/", false}, Case{kLogin, "site.test/login", false},
                       Case{kLogin, "http://site.test/", false}}) {
    const auto code = captureCodeOf([&] { run(files_->validateBinding(account_, true, c.login, c.url)); });
    EXPECT_EQ(code, c.passes ? std::nullopt : std::optional<int>(259)) << c.login << " " << c.url;
  }
  EXPECT_EQ(V3AccountConfigurationFiles::originOf("https://h:8443/x"), "https://h:8443");
}

TEST_F(ConfigurationFilesTest, ReadinessOfANewAccount) {
  EXPECT_EQ(captureCodeOf([&] { run(files_->validateForNewAccount(account_)); }), 259);
  seedCaptured(account_, true);
  struct Case {
    State state;
    std::optional<int> code;
  };
  for (const Case& c : {Case{{"imported", true, false}, std::nullopt}, Case{{"template", true, false}, 1570},
                        Case{{"captured", false, true}, 1570}, Case{{"captured", true, true}, std::nullopt},
                        Case{{"template", true, true}, std::nullopt}}) {
    orv::test::spit(draft(account_) / "v3-capture-state.json",
                    V3AccountConfigurationFiles::encodeState(c.state));
    EXPECT_EQ(captureCodeOf([&] { run(files_->validateForNewAccount(account_)); }), c.code) << c.state.source;
  }
}

TEST_F(ConfigurationFilesTest, ReviewMarks) {
  fs::create_directories(draft(account_));
  EXPECT_EQ(captureCodeOf([&] { run(files_->acceptCapturedDraft(account_, true)); }), 259);
  seedCaptured(account_, true);
  EXPECT_EQ(captureCodeOf([&] { run(files_->acceptCapturedDraft(account_, true)); }), 1570);
  EXPECT_FALSE(fs::exists(draft(account_) / "v3-capture-state.json"));
  run(files_->markLiveVerification(account_, true));
  EXPECT_EQ(run(files_->draftState(account_, true)), (State{"captured", false, true}));
  run(files_->acceptCapturedDraft(account_, true));
  EXPECT_EQ(run(files_->draftState(account_, true)), (State{"captured", true, true}));
  EXPECT_EQ(orv::test::slurp(draft(account_) / "v3-capture-state.json"),
            R"({"source":"captured","confirmed":true,"verified":true})");
}

// A draft ready to be committed: captured, verified and accepted.
class CommitTest : public ConfigurationFilesTest {
 protected:
  void SetUp() override {
    seedCaptured(account_, true);
    run(files_->markLiveVerification(account_, true));
    run(files_->acceptCapturedDraft(account_, true));
    run(files_->recordCaptureFailure(account_, true, "x", "y", 1));
  }
  std::function<asio::awaitable<void>()> creating(int& runs, bool fails = false) {
    return [&runs, fails]() -> asio::awaitable<void> {
      ++runs;
      if (fails) throw std::runtime_error("record refused");
      co_return;
    };
  }
};

TEST_F(CommitTest, CommitMovesTheDraftLiveOnceCreateSucceeded) {
  int runs = 0;
  fs::create_directories(live(account_));
  EXPECT_EQ(captureCodeOf([&] { run(files_->commitDraft(account_, kLogin, kLoginURL, creating(runs))); }),
            516);
  EXPECT_EQ(runs, 0);
  fs::remove_all(live(account_).parent_path());

  EXPECT_THROW(run(files_->commitDraft(account_, kLogin, kLoginURL, creating(runs, true))),
               std::runtime_error);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(fs::exists(live(account_)));
  EXPECT_TRUE(run(files_->snapshot(account_, true)));

  EXPECT_EQ(captureCodeOf([&] { run(files_->commitDraft(account_, "Other", kLoginURL, creating(runs))); }),
            259);
  run(files_->commitDraft(account_, kLogin, kLoginURL, creating(runs)));
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(fs::exists(draft(account_)));
  EXPECT_EQ(run(files_->draftState(account_, false)), (State{"captured", true, true}));
  EXPECT_TRUE(run(files_->snapshot(account_, false)));
  EXPECT_TRUE(fs::exists(live(account_) / "capture-failures.log"));
  EXPECT_TRUE(stagingFolders().empty());
  EXPECT_EQ(captureCodeOf([&] { run(files_->commitDraft(account_, kLogin, kLoginURL, creating(runs))); }),
            259);
}

TEST_F(CommitTest, ACommitHoldsTheAccountWhileCreateRuns) {
  bool release = false;
  auto create = [&]() -> asio::awaitable<void> {
    while (!release) co_await clock_.sleepFor(std::chrono::milliseconds(5));
  };
  auto commit = start(files_->commitDraft(account_, kLogin, kLoginURL, create));
  clock_.runUntilIdle();
  int runs = 0;
  EXPECT_EQ(captureCodeOf([&] { run(files_->commitDraft(account_, kLogin, kLoginURL, creating(runs))); }),
            512);
  EXPECT_EQ(captureCodeOf([&] { run(files_->removeAccount(account_)); }), 512);
  EXPECT_EQ(
      captureCodeOf([&] { run(files_->replaceInformation(capture::test::information(), account_, true)); }),
      512);
  release = true;
  clock_.advance(std::chrono::milliseconds(5));
  commit.get();
  EXPECT_TRUE(fs::exists(live(account_)));
}

TEST_F(CommitTest, AFailedCopyLeavesNoPartialLiveFolder) {
  // The third file write of the copy fails.
  fs_.fail(kit::FileOp::write, EIO, 2);
  int runs = 0;
  EXPECT_THROW(run(files_->commitDraft(account_, kLogin, kLoginURL, creating(runs))), kit::FileError);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(fs::exists(live(account_)));
  EXPECT_TRUE(stagingFolders().empty());
  run(files_->commitDraft(account_, kLogin, kLoginURL, creating(runs)));
  EXPECT_EQ(runs, 1);
}

TEST_F(CommitTest, PromotionAndRemoval) {
  run(files_->promoteDraft(kit::Uuid::random()));
  run(files_->promoteDraft(account_));
  EXPECT_FALSE(fs::exists(draft(account_)));
  EXPECT_TRUE(fs::exists(live(account_) / "v3-capture-state.json"));
  run(files_->saveRecovery(recoveryOf(account_, 1)));
  fs::create_directories(draft(account_));

  fs_.fail(kit::FileOp::rmdir, EIO);
  EXPECT_THROW(run(files_->removeAccount(account_)), kit::FileError);
  EXPECT_TRUE(fs::exists(live(account_)));
  run(files_->removeAccount(account_));
  EXPECT_FALSE(fs::exists(live(account_)));
  EXPECT_FALSE(fs::exists(draft(account_)));
  EXPECT_TRUE(fs::exists(draft(account_).parent_path() / "v3-draft-recovery.json"));
  run(files_->removeAccount(account_));
}

TEST_F(ConfigurationFilesTest, ImportExportAndTemplates) {
  EXPECT_EQ(captureCodeOf([&] { run(files_->exportConfiguration(account_, false)); }), 4);
  fs::create_directories(live(account_));
  EXPECT_EQ(captureCodeOf([&] { run(files_->exportConfiguration(account_, false)); }), 4);
  fs::remove_all(live(account_));

  const auto other = kit::Uuid::random();
  // Another login's configuration, and one that is not fully captured.
  auto partial = capture::test::fullyCaptured(account_.upperString());
  partial.platformAccountFingerprint =
      capture::AccountCapturedAPIConfigurationFolder::platformAccountFingerprint(kLogin);
  partial.unsettledRequestContract.reset();
  for (const auto& data : {fullyCapturedExport(account_, "Player02"), kit::json::encodeText(partial)}) {
    EXPECT_EQ(
        captureCodeOf([&] { run(files_->importConfiguration(data, account_, false, kLogin, kOrigin)); }),
        259);
    EXPECT_TRUE(stagingFolders().empty());
    EXPECT_FALSE(fs::exists(live(account_)));
  }
  EXPECT_ANY_THROW(run(files_->importConfiguration("{", account_, false, kLogin, kOrigin)));

  run(files_->importConfiguration(fullyCapturedExport(other), account_, false, kLogin, kOrigin));
  EXPECT_EQ(run(files_->draftState(account_, false)), (State{"imported", true, false}));
  EXPECT_TRUE(stagingFolders().empty());
  const auto exported = run(files_->exportConfiguration(account_, false));
  EXPECT_NE(exported.find(account_.upperString()), std::string::npos);

  // Templates need the four refresh-odds contracts.
  EXPECT_EQ(captureCodeOf([&] { run(files_->saveTemplate("T", "源", account_, false, false)); }), 259);
  for (const auto& key : capture::AccountTemplateRefreshOddsContract::requiredTargetKeys()) {
    run(files_->record(refreshOddsObservation({key}), account_, false, kLogin, kOrigin));
  }
  run(files_->saveTemplate("T", "源", account_, false, false));
  const auto before = orv::test::slurp(root() / "API-Templates" / "T.json");
  clock_.advance(std::chrono::hours(1));
  run(files_->saveTemplate(" T ", "源", account_, false, false));
  EXPECT_EQ(orv::test::slurp(root() / "API-Templates" / "T.json"), before);
  EXPECT_EQ(captureCodeOf([&] { run(files_->saveTemplate("   ", "源", account_, false, true)); }), 514);
  ASSERT_EQ(run(files_->listTemplates()).size(), 1U);

  EXPECT_EQ(captureCodeOf([&] { run(files_->applyTemplate("T ", other, true, "Player02", kOrigin)); }), 4);
  EXPECT_EQ(
      captureCodeOf([&] { run(files_->applyTemplate("T", other, true, "Player02", "http://site.test")); }),
      514);
  EXPECT_FALSE(fs::exists(draft(other)));
  run(files_->applyTemplate("T", other, true, "Player02", kOrigin));
  EXPECT_EQ(run(files_->draftState(other, true)), (State{"template", true, false}));
  const auto odds = kit::json::decodeText<capture::AccountTemplateRefreshOddsContractDocument>(
      orv::test::slurp(draft(other) / "refresh-odds-contracts.json"));
  EXPECT_TRUE(odds.isComplete());
  EXPECT_TRUE(stagingFolders().empty());

  run(files_->deleteTemplate("nothing"));
  run(files_->deleteTemplate(" T"));
  EXPECT_TRUE(run(files_->listTemplates()).empty());
}

TEST_F(ConfigurationFilesTest, AFailedInstallPutsThePreviousConfigurationBack) {
  run(files_->importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin));
  run(files_->recordCaptureFailure(account_, false, "previous", "d", 1));
  const auto previousLog = orv::test::slurp(live(account_) / "capture-failures.log");

  // Moving the new folder into place fails; the previous folder goes back.
  reopen({.checkpoint = [this](std::string_view point) {
    if (point == "replace.backedUp") fs_.fail(kit::FileOp::rename, EXDEV);
  }});
  EXPECT_THROW(
      run(files_->importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin)),
      kit::FileError);
  EXPECT_EQ(orv::test::slurp(live(account_) / "capture-failures.log"), previousLog);
  EXPECT_TRUE(stagingFolders().empty());

  // The move back fails too: the previous folder waits in the staging folder, and the next session's
  // first change puts it back.
  reopen({.checkpoint = [this](std::string_view point) {
    if (point == "replace.backedUp") fs_.fail(kit::FileOp::rename, EXDEV, 0, true);
  }});
  EXPECT_THROW(
      run(files_->importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin)),
      kit::FileError);
  EXPECT_FALSE(fs::exists(live(account_)));
  EXPECT_EQ(stagingFolders().size(), 1U);
  fs_ = orv::test::FaultyFileSystem();
  reopen();
  run(files_->markLiveVerification(account_, false));
  EXPECT_EQ(orv::test::slurp(live(account_) / "capture-failures.log"), previousLog);
  EXPECT_TRUE(stagingFolders().empty());
}

TEST_F(ConfigurationFilesTest, RecordingKeepsTheRefreshOddsDocument) {
  const auto file = draft(account_) / "refresh-odds-contracts.json";
  const auto contracts = [&] {
    return kit::json::decodeText<capture::AccountTemplateRefreshOddsContractDocument>(orv::test::slurp(file))
        .contracts;
  };
  ASSERT_TRUE(refreshOddsContract().isComplete());
  run(files_->record(refreshOddsObservation({"orvane20:main_refreshodds", "orvane20:single_refreshodds"}),
                     account_, true, kLogin, kOrigin));
  EXPECT_TRUE(run(files_->snapshot(account_, true)));
  EXPECT_FALSE(fs::exists(file));
  auto mismatched = refreshOddsObservation({"orvane20:main_refreshodds"});
  mismatched.oddsContract = refreshOddsContract("/PlaceBet/RefreshOdds?x=1");
  run(files_->record(mismatched, account_, true, kLogin, kOrigin));
  EXPECT_FALSE(fs::exists(file));

  orv::test::spit(file, "{broken");
  run(files_->record(
      refreshOddsObservation({"shared:x", "orvane20:main_refreshodds"}, "/placebet/RefreshOdds"), account_,
      true, kLogin, kOrigin));
  EXPECT_EQ(contracts().size(), 1U);
  EXPECT_EQ(contracts().at("orvane20:main_refreshodds").path, "/placebet/RefreshOdds");
  run(files_->record(refreshOddsObservation({"orvane20:main_refreshodds"}), account_, true, kLogin, kOrigin));
  EXPECT_EQ(contracts().at("orvane20:main_refreshodds").path, "/PlaceBet/RefreshOdds");
}

TEST_F(ConfigurationFilesTest, ReleasedWhileItsOperationsWaitTheFilesEndThemAndThenGo) {
  run(files_->importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin));
  files_.reset();
  V3AccountConfigurationFiles::Options options;
  options.clock = &clock_;
  options.fs = &fs_;
  auto shared = std::make_shared<V3AccountConfigurationFiles>(io_.get_executor(), root(),
                                                              [this] { return current_; }, options);
  const std::weak_ptr<V3AccountConfigurationFiles> gone = shared;

  // A replacement waits for an information handler whose answer never comes, within its deadline (a
  // timer); a recording of the same account sleeps on the clock until the account is free.
  auto never = std::make_shared<kit::AsyncNotifier>();
  run(shared->onInformationChanged([never]() -> asio::awaitable<void> {
    co_await never->waitChange(never->generation());
  }));
  auto replacing = start(shared->replaceInformation(capture::test::information(), account_, false));
  clock_.runUntilIdle();
  auto recording = start(shared->record(refreshOddsObservation({"orvane20:main_refreshodds"}), account_, false,
                                        kLogin, kOrigin));
  clock_.runUntilIdle();

  // A snapshot read waits on a blocking pool that is busy.
  boost::asio::thread_pool pool(1);
  std::promise<void> poolFree;
  boost::asio::post(pool, [busy = poolFree.get_future().share()] { busy.wait(); });
  auto pooled = std::make_shared<V3AccountConfigurationFiles>(pool.get_executor(), root(),
                                                              [this] { return current_; }, options);
  const std::weak_ptr<V3AccountConfigurationFiles> pooledGone = pooled;
  auto reading = start(pooled->snapshot(account_, false));
  clock_.runUntilIdle();

  shared.reset();
  pooled.reset();
  EXPECT_FALSE(gone.expired());
  EXPECT_FALSE(pooledGone.expired());

  clock_.advance(options.informationDeadline);
  EXPECT_NO_THROW(replacing.get());
  EXPECT_NO_THROW(recording.get());
  EXPECT_TRUE(gone.expired());

  poolFree.set_value();
  for (int turn = 0; turn < 60000 && reading.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++turn) {
    clock_.runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(reading.get());
  pool.join();
  EXPECT_TRUE(pooledGone.expired());
}

TEST_F(ConfigurationFilesTest, ARecordingWaitsOutAReplacementAndEndsWithTheSession) {
  run(files_->importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin));
  run(files_->record(refreshOddsObservation({"orvane20:main_refreshodds"}), account_, false, kLogin,
                     kOrigin));

  // A replacement that holds the account until its information handler is released.
  bool release = false;
  run(files_->onInformationChanged([&]() -> asio::awaitable<void> {
    while (!release) co_await clock_.sleepFor(std::chrono::milliseconds(1));
  }));
  auto replacing = start(files_->replaceInformation(capture::test::information(), account_, false));
  clock_.runUntilIdle();
  auto recording = start(files_->record(refreshOddsObservation({"orvane20:single_refreshodds"}), account_,
                                        false, kLogin, kOrigin));
  clock_.advance(std::chrono::milliseconds(60));
  EXPECT_EQ(recording.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  release = true;
  clock_.advance(std::chrono::milliseconds(20));
  replacing.get();
  recording.get();

  // Applying a new configuration drops the cached store: the next recording writes to the new files.
  run(files_->onInformationChanged(nullptr));
  run(files_->importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin));
  auto observation = refreshOddsObservation({"orvane_disk:main_refreshodds"});
  run(files_->record(observation, account_, false, kLogin, kOrigin));
  EXPECT_TRUE(run(files_->snapshot(account_, false)));

  // A recording that waits while the user signs out ends cancelled and writes nothing.
  release = false;
  run(files_->onInformationChanged([&]() -> asio::awaitable<void> {
    while (!release) co_await clock_.sleepFor(std::chrono::milliseconds(1));
  }));
  replacing = start(files_->replaceInformation(capture::test::information(), account_, false));
  clock_.runUntilIdle();
  const auto oddsBefore = orv::test::slurp(live(account_) / "refresh-odds-contracts.json");
  recording = start(files_->record(refreshOddsObservation({"orvane_disk:single_refreshodds"}), account_,
                                   false, kLogin, kOrigin));
  clock_.advance(std::chrono::milliseconds(20));
  current_ = false;
  clock_.advance(std::chrono::milliseconds(20));
  EXPECT_TRUE(cancelled([&] { recording.get(); }));
  EXPECT_EQ(orv::test::slurp(live(account_) / "refresh-odds-contracts.json"), oddsBefore);
  // The replacement checked the session before it called the handler.
  release = true;
  clock_.advance(std::chrono::milliseconds(5));
  replacing.get();
}

TEST_F(ConfigurationFilesTest, AnInformationHandlerThatNeverAnswersDoesNotHoldTheAccount) {
  reopen({.informationDeadline = std::chrono::milliseconds(5000), .checkpoint = {}});
  run(files_->importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin));
  int calls = 0;
  run(files_->onInformationChanged([&]() -> asio::awaitable<void> {
    ++calls;
    co_await clock_.sleepFor(std::chrono::hours(24));
  }));
  auto replacing = start(files_->replaceInformation(capture::test::information(), account_, false));
  clock_.advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(replacing.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  clock_.advance(std::chrono::milliseconds(1));
  replacing.get();
  EXPECT_EQ(calls, 1);
  run(files_->removeAccount(account_));

  // Drafts never notify.
  seedCaptured(account_, true);
  run(files_->replaceInformation(capture::test::information(), account_, true));
  EXPECT_EQ(calls, 1);
}

TEST_F(ConfigurationFilesTest, LandingPageAndLogoutPath) {
  EXPECT_THROW(run(files_->saveLandingURL("https://site.test/home", account_)), kit::FileError);
  fs::create_directories(draft(account_));
  EXPECT_FALSE(fs::exists(live(account_)));

  EXPECT_FALSE(run(files_->logoutPath(account_, false)));
  EXPECT_TRUE(fs::is_directory(live(account_)));
  run(files_->saveLandingURL("https://site.test/a", account_));
  run(files_->saveLandingURL("https://site.test/home/", account_));
  EXPECT_EQ(orv::test::slurp(live(account_) / "landing-url.json"),
            R"({"url":"https:\/\/site.test\/home\/"})");
  EXPECT_EQ(run(files_->landingURL(account_)), "https://site.test/home/");
  for (const char* url : {"https://site.test/Member/Info/", "https://site.test/member/info?x=1"}) {
    run(files_->saveLandingURL(url, account_));
    EXPECT_FALSE(run(files_->landingURL(account_))) << url;
  }
  run(files_->saveLandingURL("https://site.test/member/info2", account_));
  EXPECT_TRUE(run(files_->landingURL(account_)));
  orv::test::spit(live(account_) / "landing-url.json", R"({"url":5})");
  EXPECT_FALSE(run(files_->landingURL(account_)));

  seedCaptured(account_, false);
  EXPECT_EQ(run(files_->logoutPath(account_, false)), "/Member/Logout");
}

}  // namespace
}  // namespace orv::platform::test

namespace orv::platform::test {
namespace {

TEST_F(ConfigurationFilesTest, FaultsOfTheLogAndRecoveryWrites) {
  fs::create_directories(draft(account_));
  const auto log = draft(account_) / "capture-failures.log";
  // A permission change that fails is reported, and the new content is written.
  fs_.fail(kit::FileOp::chmod, EPERM);
  EXPECT_THROW(run(files_->recordCaptureFailure(account_, true, "x", "y", 1)), kit::FileError);
  EXPECT_EQ(orv::test::slurp(log), "1700000000.0 endpoint=x domain=y code=1\n");
  // A write that fails leaves the old log.
  fs_.fail(kit::FileOp::write, ENOSPC);
  EXPECT_THROW(run(files_->recordCaptureFailure(account_, true, "x", "y", 2)), kit::FileError);
  EXPECT_EQ(orv::test::slurp(log), "1700000000.0 endpoint=x domain=y code=1\n");
  // An unreadable log counts as empty.
  fs_.fail(kit::FileOp::read, EIO);
  run(files_->recordCaptureFailure(account_, true, "x", "y", 3));
  EXPECT_EQ(orv::test::slurp(log), "1700000000.0 endpoint=x domain=y code=3\n");

  const auto other = kit::Uuid::random();
  fs_.fail(kit::FileOp::mkdir, EACCES);
  EXPECT_THROW(run(files_->saveRecovery(recoveryOf(other, 1))), kit::FileError);
  run(files_->saveRecovery(recoveryOf(other, 1)));
  fs_.fail(kit::FileOp::unlink, EIO);
  EXPECT_THROW(run(files_->clearRecovery(other)), kit::FileError);
  EXPECT_TRUE(run(files_->recovery(other)));
}

TEST_F(ConfigurationFilesTest, FaultsOfTheStagedReplacement) {
  const auto import = [&] {
    run(files_->importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin));
  };
  import();
  run(files_->markLiveVerification(account_, false));
  const State previous{"imported", true, true};

  // The staging folder cannot be made; the live folder cannot be moved aside.
  fs_.fail(kit::FileOp::mkdir, EACCES);
  EXPECT_THROW(import(), kit::FileError);
  reopen({.checkpoint = [this](std::string_view point) {
    if (point == "replace.staged") fs_.fail(kit::FileOp::rename, EIO);
  }});
  EXPECT_THROW(import(), kit::FileError);
  EXPECT_EQ(run(files_->draftState(account_, false)), previous);
  EXPECT_TRUE(stagingFolders().empty());

  // The backup cannot be removed after the move: the import succeeds, the staging folder stays with
  // the previous configuration, and the next session removes it.
  reopen({.checkpoint = [this](std::string_view point) {
    if (point == "replace.installed") fs_.fail(kit::FileOp::rmdir, EIO, 0, true);
  }});
  import();
  EXPECT_EQ(run(files_->draftState(account_, false)), (State{"imported", true, false}));
  EXPECT_EQ(stagingFolders().size(), 1U);
  fs_ = orv::test::FaultyFileSystem();
  reopen();
  EXPECT_EQ(run(files_->draftState(account_, false)), (State{"imported", true, false}));
  EXPECT_TRUE(stagingFolders().empty());
}

TEST_F(CommitTest, ADraftThatCannotBeRemovedAfterTheCommitStaysBesideTheLiveFolder) {
  int runs = 0;
  auto create = [&]() -> asio::awaitable<void> {
    ++runs;
    fs_.fail(kit::FileOp::rmdir, EIO, 0, true);
    co_return;
  };
  run(files_->commitDraft(account_, kLogin, kLoginURL, create));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(fs::exists(live(account_)));
  EXPECT_TRUE(fs::exists(draft(account_)));
}

}  // namespace
}  // namespace orv::platform::test
