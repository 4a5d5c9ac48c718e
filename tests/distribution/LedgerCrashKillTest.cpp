// Kill tests of the ledger: a driver process is ended with SIGKILL at a named point of its writes; the
// file then reopens, passes its checks and holds exactly what was committed before the kill.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "LedgerCrashScenario.h"
#include "LedgerSchemaFixtures.h"
#include "distribution/LedgerCrashPoint.h"
#include "support/TempDir.h"

extern char** environ;

namespace orv::distribution {
namespace {

namespace crash = test::ledger::crash;
using B = LedgerSQLiteBinding;

// Runs the driver on `file`, to be killed at the n-th time it reaches `point`; returns its wait status.
int runDriver(const std::filesystem::path& file, std::string_view point, int n = 1) {
  const std::string driver = ORV_LEDGER_CRASH_DRIVER;
  const std::string path = file.string();
  const std::string name(point);
  const std::string count = std::to_string(n);
  char* argv[] = {const_cast<char*>(driver.c_str()), const_cast<char*>(path.c_str()), const_cast<char*>(name.c_str()),
                  const_cast<char*>(count.c_str()), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

class LedgerCrashKillTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "Global" / "Distribution" / "ledger.sqlite"; }

  // Reopens the ledger as the next run would (its schema, settings and integrity proved).
  std::shared_ptr<DistributionLedgerStore> reopen() {
    return DistributionLedgerStore::openNow(io_.get_executor(), file(), crash::user());
  }
  template <class T>
  T run(asio::awaitable<T> operation) {
    return test::ledger::run(io_, std::move(operation));
  }
  // A summary of every row that the scenario writes.
  std::string rows(DistributionLedgerStore& store) {
    auto& db = DistributionLedgerStoreTestAccess::connection(store);
    return db.scalarText(
        "SELECT (SELECT count(*) FROM accounts) || ' accounts; ' || "
        "(SELECT coalesce(group_concat(state), '-') FROM period_cycles) || ' cycle; ' || "
        "(SELECT count(*) FROM frozen_commands) || ' commands, ' || "
        "(SELECT count(*) FROM frozen_commands WHERE state = 'submitting') || ' submitting; ' || "
        "(SELECT coalesce(group_concat(state || '/' || send_boundary_crossed), '-') FROM submission_attempts) || "
        "' attempt; ' || (SELECT count(*) FROM attempt_items) || ' items; ' || "
        "(SELECT count(*) FROM runtime_events) || ' events' AS value;");
  }

  test::TempDir dir_;
  boost::asio::io_context io_;
};

TEST_F(LedgerCrashKillTest, EachKillLeavesExactlyTheCommittedRows) {
  const struct {
    std::string_view point;
    int n;
    const char* expected;
  } cases[] = {
      {LedgerCrashPoint::schemaScriptRan, 1, "0 accounts; - cycle; 0 commands, 0 submitting; - attempt; 0 items; 0 events"},
      {LedgerCrashPoint::freezeCommandInserted, 1,
       "3 accounts; draft cycle; 0 commands, 0 submitting; - attempt; 0 items; 4 events"},
      {LedgerCrashPoint::freezeCommandInserted, 12,
       "3 accounts; draft cycle; 0 commands, 0 submitting; - attempt; 0 items; 4 events"},
      {LedgerCrashPoint::intentCommitted, 1,
       "3 accounts; frozen cycle; 12 commands, 4 submitting; intent_recorded/0 attempt; 4 items; 7 events"},
      {LedgerCrashPoint::boundaryWritten, 1,
       "3 accounts; frozen cycle; 12 commands, 4 submitting; intent_recorded/0 attempt; 4 items; 7 events"},
      {LedgerCrashPoint::boundaryCommitted, 1,
       "3 accounts; frozen cycle; 12 commands, 4 submitting; send_boundary_crossed/1 attempt; 4 items; 8 events"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_.path() / "Global");
    ASSERT_TRUE(killed(runDriver(file(), c.point, c.n))) << c.point;
    auto store = reopen();
    EXPECT_EQ(rows(*store), c.expected) << c.point << " #" << c.n;
    run(store->shutdown());
  }
}

TEST_F(LedgerCrashKillTest, AfterAKillPastTheBoundaryNothingCanBeSentOrFrozenAgain) {
  ASSERT_TRUE(killed(runDriver(file(), LedgerCrashPoint::boundaryCommitted)));
  auto store = reopen();
  const std::string before = rows(*store);
  EXPECT_EQ(run(store->attemptFact(crash::attempt())).state, LedgerAttemptState::sendBoundaryCrossed);
  EXPECT_FALSE(run(store->markSendBoundary(crash::attempt())));
  std::vector<FrozenDistributionCommand> all;
  for (const char name : {'A', 'B', 'C'}) {
    for (auto& command : crash::commands(name)) all.push_back(command);
  }
  try {
    run(store->freezeCycle(crash::context(), all, std::nullopt));
    ADD_FAILURE();
  } catch (const DistributionLedgerError& error) {
    EXPECT_EQ(error, DistributionLedgerError::invariantViolation("cycle_not_draft"));
  }
  EXPECT_EQ(rows(*store), before);
  // The scenario run to its end on a fresh file reaches the same rows.
  std::filesystem::remove_all(dir_.path() / "Other");
  EXPECT_EQ(runDriver(dir_.path() / "Other" / "ledger.sqlite", "no_such_point"), 0);
}

TEST_F(LedgerCrashKillTest, AKillInsideTheMigrationLeavesVersionOne) {
  std::filesystem::create_directories(file().parent_path());
  test::ledger::writeR5(file());
  ASSERT_TRUE(killed(runDriver(file(), LedgerCrashPoint::schemaScriptRan)));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
  sqlite3_finalize(statement);
  sqlite3_close(db);

  auto store = DistributionLedgerStore::openNow(io_.get_executor(), file(),
                                                foundation::UserID(*kit::Uuid::parse("0a0a0a0a-0000-4000-8000-000000000001")));
  auto& connection = DistributionLedgerStoreTestAccess::connection(*store);
  EXPECT_EQ(connection.scalarInteger("SELECT user_version AS value FROM pragma_user_version;"), 2);
  EXPECT_EQ(connection.scalarInteger("SELECT count(*) AS value FROM frozen_commands WHERE target_period = '1001';"), 3);
  EXPECT_EQ(run(store->runtimeFact()).bootGeneration, 3u);
}

}  // namespace
}  // namespace orv::distribution
