// A sign-in over a data root whose scheduler.sqlite belongs to another program: the start-up sheet
// with its own texts, the file left byte for byte, and the cause, naming the file, in the diagnostic
// log and the user's executor log.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <mutex>

#include "AppGuiFixture.h"
#include "kit/DiagnosticLog.h"
#include "support/FileTestHelpers.h"

namespace orv::app::apptest {
namespace {

using StateFileRefusalGuiTest = AppGuiFixture;

TEST_F(StateFileRefusalGuiTest, AForeignSchedulerLedgerEndsTheSignInOnItsSheetAndStaysUntouched) {
  std::mutex linesLock;
  std::string diagnostics;
  kit::DiagnosticLogOutput capture;
  capture.write = [&](std::string_view line) {
    std::lock_guard guard(linesLock);
    diagnostics += line;
  };
  const auto previous = kit::replaceLogOutput(std::move(capture));

  launch(/*offline=*/true);
  const kit::Uuid alice = await(root->users().registerUser("alice", "alice-pw-1")).userID.rawValue();
  // The user's folder of an earlier session, and the scheduler's folder with the foreign file.
  const auto folder = root->dataRoot() / "Users" / alice.upperString();
  std::filesystem::create_directories(folder);
  const auto ledger = root->dataRoot() / "Orvane28SplitScheduler" / "Users" / alice.upperString() /
                      "scheduler.sqlite";
  std::filesystem::create_directories(ledger.parent_path());
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(ledger.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE photos (id INTEGER PRIMARY KEY, taken TEXT);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  const std::string before = test::slurp(ledger);

  delegate->loggedIn(alice, "alice", "alice-pw-1", std::nullopt);
  auto* window = delegate->mainWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ui::testing::runUntil([&] { return contains(sheetTexts(window), "调度机登录未完成"); }, 20s))
      << diagnostics;
  EXPECT_TRUE(contains(sheetTexts(window), "登录未完成，请检查本地数据是否可读写。\n\n请重新登录；仍不行请退出程序后重开。"));
  EXPECT_FALSE(root->startup().isReady());
  ASSERT_TRUE(ui::testing::runUntil([&] { return !delegate->startupRunning(); }));
  kit::replaceLogOutput(previous);

  EXPECT_EQ(test::slurp(ledger), before);
  EXPECT_FALSE(std::filesystem::exists(ledger.string() + "-wal"));
  {
    std::lock_guard guard(linesLock);
    EXPECT_NE(diagnostics.find("[executor] 登录未完成："), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("scheduler.sqlite 不是本程序的数据文件（其中有「photos」）"), std::string::npos)
        << diagnostics;
    EXPECT_EQ(diagnostics.find("alice-pw-1"), std::string::npos);
  }
  const std::string log = test::slurp(folder / "logs" / "executor.log");
  EXPECT_NE(log.find("diag 登录未完成："), std::string::npos) << log;
  EXPECT_NE(log.find("scheduler.sqlite"), std::string::npos) << log;
  EXPECT_EQ(log.find("alice-pw-1"), std::string::npos);

  ui::SheetHost::find(*window)->endSheet(1000);  // 重新登录
  ASSERT_TRUE(ui::testing::runUntil([&] { return delegate->mainWindow() == nullptr; }));
  EXPECT_TRUE(delegate->loginWindow()->get_visible());
}

}  // namespace
}  // namespace orv::app::apptest
