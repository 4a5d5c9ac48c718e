#include "executor/ExecutorLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/DiagnosticLog.h"
#include "kit/VirtualClock.h"
#include "scheduler/SchedulerError.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::executor {
namespace {

namespace fs = std::filesystem;

// 2026-12-17T08:15:30.750Z
constexpr kit::Instant kLogMoment = kit::Instant::fromSecondsSince1970(1797495330.75);

struct ExecutorLogRig {
  test::TempDir home;
  kit::VirtualClock clock{kLogMoment};
  std::vector<std::string> notices;
  ExecutorLog log{clock, [this](std::string notice) { notices.push_back(std::move(notice)); }};
  fs::path user = home.path() / "Users" / "ALICE";
  fs::path current = user / "logs" / "executor.log";
  fs::path previous = user / "logs" / "executor.previous.log";

  ExecutorLogRig() {
    fs::create_directories(user);
    log.setUserRoot(user);
  }
};

TEST(ExecutorLogTest, LinesCarryTheUtcSecondAndDiagnosticsStayOnOneLine) {
  ExecutorLogRig rig;
  rig.log.setUserRoot(std::nullopt);
  rig.log.diagnostic("before login");
  EXPECT_FALSE(fs::exists(rig.user / "logs"));

  rig.log.setUserRoot(rig.user);
  rig.log.log("logout");
  rig.log.diagnostic("hub\nreplaced\nthis machine");
  EXPECT_EQ(test::slurp(rig.current),
            "2026-12-17T08:15:30Z logout\n2026-12-17T08:15:30Z diag hub replaced this machine\n");
  EXPECT_EQ(test::modeOf(rig.current), 0600u);
  EXPECT_EQ(test::modeOf(rig.user / "logs"), 0700u);
  EXPECT_TRUE(rig.notices.empty());
}

TEST(ExecutorLogTest, RotatesOnlyAboveOneMebibyteReplacingTheOlderPreviousLog) {
  ExecutorLogRig rig;
  fs::create_directories(rig.user / "logs");
  test::spit(rig.previous, "oldest\n");
  test::spit(rig.current, std::string(ExecutorLog::kRotationBytes, 'a'));
  rig.log.log("kept");
  EXPECT_EQ(fs::file_size(rig.current), ExecutorLog::kRotationBytes + std::string("2026-12-17T08:15:30Z kept\n").size());
  EXPECT_EQ(test::slurp(rig.previous), "oldest\n");

  rig.log.log("rotated");
  EXPECT_EQ(test::slurp(rig.current), "2026-12-17T08:15:30Z rotated\n");
  EXPECT_EQ(fs::file_size(rig.previous), ExecutorLog::kRotationBytes + 26);
}

TEST(ExecutorLogTest, AFolderThatCannotHoldTheLogLosesTheLineAndRaisesTheNotice) {
  ExecutorLogRig rig;
  test::spit(rig.user / "logs", "a plain file");
  rig.log.log("state online");
  rig.log.diagnostic("again");
  EXPECT_EQ(rig.notices, (std::vector<std::string>{"运行日志未能保存，请检查数据目录", "运行日志未能保存，请检查数据目录"}));
  EXPECT_EQ(test::slurp(rig.user / "logs"), "a plain file");
}

// A log that cannot be written is never silent: each lost line raises the notice, and the first of a
// run of them reaches the diagnostic log with its cause; a symbolic link in the log's place is not followed.
TEST(ExecutorLogTest, ALostLineIsReportedOnceToTheDiagnosticLogAndALinkIsNotFollowed) {
  ExecutorLogRig rig;
  std::vector<std::string> lines;
  kit::DiagnosticLogOutput capture;
  capture.write = [&](std::string_view line) { lines.emplace_back(line); };
  const auto previous = kit::replaceLogOutput(std::move(capture));
  fs::create_directories(rig.current.parent_path());
  const auto target = rig.home.path() / "elsewhere.txt";
  test::spit(target, "not a log");
  fs::create_symlink(target, rig.current);
  rig.log.log("login");
  rig.log.log("state a");
  fs::remove(rig.current);
  rig.log.log("state b");  // written: the run of lost lines ends
  fs::create_symlink(target, rig.current.parent_path() / "executor.log.tmp");
  fs::rename(rig.current.parent_path() / "executor.log.tmp", rig.current);
  rig.log.log("state c");
  kit::replaceLogOutput(previous);

  EXPECT_EQ(test::slurp(target), "not a log");
  EXPECT_EQ(rig.notices.size(), 3u);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_NE(line.find("[executor] 运行日志未能保存，请检查数据目录："), std::string::npos) << line;
    EXPECT_NE(line.find("executor.log"), std::string::npos) << line;
  }
}

TEST(ExecutorLogTest, HiddenHistoryMomentSurvivesALoginAndNeedsASignedInUser) {
  ExecutorLogRig rig;
  EXPECT_EQ(loadHistoryHiddenBefore(rig.user).secondsSince1970, kDistantPast.secondsSince1970);
  const auto hidden = rig.log.hideHistory();
  EXPECT_EQ(hidden.secondsSince1970, kLogMoment.secondsSince1970);
  EXPECT_EQ(test::slurp(rig.user / "history-hidden-before.json"), "819188130.75");
  EXPECT_EQ(loadHistoryHiddenBefore(rig.user).secondsSince1970, kLogMoment.secondsSince1970);

  test::spit(rig.user / "history-hidden-before.json", "\"yesterday\"");
  EXPECT_EQ(loadHistoryHiddenBefore(rig.user).secondsSince1970, kDistantPast.secondsSince1970);
  fs::remove(rig.user / "history-hidden-before.json");
  EXPECT_EQ(loadHistoryHiddenBefore(rig.user).secondsSince1970, kDistantPast.secondsSince1970);

  rig.log.setUserRoot(std::nullopt);
  try {
    rig.log.hideHistory();
    ADD_FAILURE() << "hid the history of nobody";
  } catch (const scheduler::SchedulerError& error) {
    EXPECT_EQ(error.kind(), scheduler::SchedulerError::Kind::accountUnavailable);
  }
  EXPECT_FALSE(fs::exists(rig.home.path() / "history-hidden-before.json"));
}

}  // namespace
}  // namespace orv::executor
