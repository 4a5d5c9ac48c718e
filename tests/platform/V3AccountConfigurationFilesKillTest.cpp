// Stopping the process at each step of a commit, a replacement and the small atomic writes, then
// opening the user's files again: every configuration folder is whole (old or new) or absent, no file
// is torn, and the draft stays until a commit succeeded.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/detached.hpp>

#include "ConfigurationFilesFixture.h"
#include "support/FileTestHelpers.h"

namespace orv::platform::test {
namespace {

namespace fs = std::filesystem;
using State = V3AccountConfigurationFiles::DraftState;

// The real file system, except that the process dies just before the rename that would put a file
// of the given name in place.
class KillingFileSystem : public kit::PosixFileSystem {
 public:
  explicit KillingFileSystem(std::string name) : name_(std::move(name)) {}
  int rename(const fs::path& from, const fs::path& to) override {
    if (to.filename() == name_) ::kill(::getpid(), SIGKILL);
    return PosixFileSystem::rename(from, to);
  }

 private:
  std::string name_;
};

class KillTest : public ConfigurationFilesTest {
 protected:
  // Runs `operation` of a fresh actor in a child process that dies at `point` (or through `fs`).
  void killAt(const std::string& point,
              const std::function<asio::awaitable<void>(V3AccountConfigurationFiles&)>& operation,
              kit::FileSystem* killingFs = nullptr) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      boost::asio::io_context io;
      V3AccountConfigurationFiles::Options options;
      options.fs = killingFs;
      options.checkpoint = [&point](std::string_view reached) {
        if (reached == point) ::kill(::getpid(), SIGKILL);
      };
      V3AccountConfigurationFiles files(
          io.get_executor(), root(), [] { return true; }, options);
      boost::asio::co_spawn(io, operation(files), boost::asio::detached);
      try {
        io.run();
      } catch (...) {
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << point << " was not reached";
    reopen();
  }

  // Whole or absent: a folder that exists loads a fully captured configuration.
  void expectWholeOrAbsent(const kit::Uuid& id, bool isDraft) {
    const auto folder = run(files_->directory(id, isDraft));  // the first call of a session repairs
    if (!fs::exists(folder)) return;
    const auto loaded = run(files_->snapshot(id, isDraft));
    ASSERT_TRUE(loaded) << folder;
    EXPECT_TRUE(capture::AccountCapturedExecutionContractGate::isFullyCaptured(*loaded));
    EXPECT_NO_THROW(run(files_->draftState(id, isDraft)));
  }

  void readyDraft() {
    seedCaptured(account_, true);
    run(files_->markLiveVerification(account_, true));
    run(files_->acceptCapturedDraft(account_, true));
    run(files_->recordCaptureFailure(account_, true, "x", "y", 1));
  }
};

TEST_F(KillTest, CommitKilledAtEachStep) {
  for (const char* point : {"commit.copying", "commit.copied", "commit.created"}) {
    SCOPED_TRACE(point);
    readyDraft();
    killAt(point, [this](V3AccountConfigurationFiles& files) {
      return files.commitDraft(account_, kLogin, kLoginURL, []() -> asio::awaitable<void> { co_return; });
    });
    expectWholeOrAbsent(account_, false);
    expectWholeOrAbsent(account_, true);
    EXPECT_TRUE(fs::exists(draft(account_) / "v3-capture-state.json"));
    EXPECT_TRUE(stagingFolders().empty());
    if (std::string_view(point) == "commit.copying") {
      EXPECT_FALSE(fs::exists(live(account_)));
      int runs = 0;
      run(files_->commitDraft(account_, kLogin, kLoginURL, [&runs]() -> asio::awaitable<void> {
        ++runs;
        co_return;
      }));
      EXPECT_EQ(runs, 1);
    }
    run(files_->removeAccount(account_));
  }
}

TEST_F(KillTest, ImportKilledAtEachStepRetriesToSuccess) {
  for (const char* point : {"replace.staged", "replace.backedUp", "replace.installed"}) {
    SCOPED_TRACE(point);
    run(files_->importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin));
    run(files_->markLiveVerification(account_, false));
    killAt(point, [this](V3AccountConfigurationFiles& files) {
      return files.importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin);
    });
    expectWholeOrAbsent(account_, false);
    ASSERT_TRUE(fs::exists(live(account_)));
    const auto state = run(files_->draftState(account_, false));
    const bool installed = std::string_view(point) == "replace.installed";
    EXPECT_EQ(state, (State{"imported", true, !installed}));
    EXPECT_TRUE(stagingFolders().empty());
    run(files_->importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin));
    EXPECT_EQ(run(files_->draftState(account_, false)), (State{"imported", true, false}));
    run(files_->removeAccount(account_));
  }
}

TEST_F(KillTest, SmallWritesAreNeverTorn) {
  run(files_->importConfiguration(fullyCapturedExport(account_), account_, false, kLogin, kOrigin));
  run(files_->record(refreshOddsObservation({"orvane20:main_refreshodds"}), account_, false, kLogin,
                     kOrigin));
  run(files_->saveRecovery(V3AccountDraftRecovery::make(
      V3AccountFormCommand{account_, std::nullopt, "草稿", {}, std::nullopt, std::nullopt}, std::nullopt,
      kit::Instant{1})));
  const auto stateFile = live(account_) / "v3-capture-state.json";
  const auto oddsFile = live(account_) / "refresh-odds-contracts.json";
  const auto recoveryFile = draft(account_).parent_path() / "v3-draft-recovery.json";
  const auto before =
      std::vector{orv::test::slurp(stateFile), orv::test::slurp(oddsFile), orv::test::slurp(recoveryFile)};

  KillingFileSystem stateKiller("v3-capture-state.json");
  killAt(
      "", [this](V3AccountConfigurationFiles& files) { return files.markLiveVerification(account_, false); },
      &stateKiller);
  KillingFileSystem oddsKiller("refresh-odds-contracts.json");
  killAt(
      "",
      [this](V3AccountConfigurationFiles& files) {
        return files.record(refreshOddsObservation({"orvane20:single_refreshodds"}), account_, false, kLogin,
                            kOrigin);
      },
      &oddsKiller);
  KillingFileSystem recoveryKiller("v3-draft-recovery.json");
  killAt(
      "",
      [this](V3AccountConfigurationFiles& files) {
        return files.saveRecovery(V3AccountDraftRecovery::make(
            V3AccountFormCommand{account_, std::nullopt, "新草稿", {}, std::nullopt, std::nullopt},
            std::nullopt, kit::Instant{2}));
      },
      &recoveryKiller);

  EXPECT_EQ(orv::test::slurp(stateFile), before[0]);
  EXPECT_EQ(orv::test::slurp(oddsFile), before[1]);
  EXPECT_EQ(orv::test::slurp(recoveryFile), before[2]);
  EXPECT_EQ(run(files_->recovery(account_))->command.name, "草稿");
  expectWholeOrAbsent(account_, false);
}

TEST_F(ConfigurationFilesTest, CapturedDraftToAccountToTemplateForAnotherAccount) {
  seedCaptured(account_, true);
  for (const auto& key : capture::AccountTemplateRefreshOddsContract::requiredTargetKeys()) {
    run(files_->record(refreshOddsObservation({key}), account_, true, kLogin, kOrigin));
  }
  run(files_->markLiveVerification(account_, true));
  run(files_->acceptCapturedDraft(account_, true));
  bool created = false;
  run(files_->commitDraft(account_, kLogin, kLoginURL, [&created]() -> asio::awaitable<void> {
    created = true;
    co_return;
  }));
  EXPECT_TRUE(created);
  EXPECT_EQ(live(account_), root() / "Accounts" / account_.lowerString() / "captured-api");
  EXPECT_EQ(run(files_->draftState(account_, false)), (State{"captured", true, true}));
  EXPECT_FALSE(fs::exists(draft(account_)));

  run(files_->saveTemplate("T", "账号一", account_, false, false));
  const auto second = kit::Uuid::random();
  run(files_->applyTemplate("T", second, false, "Player02", kOrigin));
  EXPECT_EQ(run(files_->draftState(second, false)), (State{"template", true, false}));
  const auto odds = kit::json::decodeText<capture::AccountTemplateRefreshOddsContractDocument>(
      orv::test::slurp(live(second) / "refresh-odds-contracts.json"));
  EXPECT_EQ(odds.contracts.size(), 4U);
  EXPECT_TRUE(odds.isComplete());
  EXPECT_TRUE(stagingFolders().empty());
}

}  // namespace
}  // namespace orv::platform::test
