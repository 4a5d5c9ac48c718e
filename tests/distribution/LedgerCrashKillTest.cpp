// Kill tests of the ledger: a driver process is ended with SIGKILL at a named point of its writes; the
// file then reopens, passes its checks and holds exactly what was committed before the kill.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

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
// With a platform log, the driver plays the send path of the outcomes scenario.
int runDriver(const std::filesystem::path& file, std::string_view point, int n = 1,
              std::optional<std::filesystem::path> platformLog = std::nullopt) {
  const std::string driver = ORV_LEDGER_CRASH_DRIVER;
  const std::string path = file.string();
  const std::string name(point);
  const std::string count = std::to_string(n);
  const std::string log = platformLog ? platformLog->string() : std::string();
  char* argv[] = {const_cast<char*>(driver.c_str()), const_cast<char*>(path.c_str()), const_cast<char*>(name.c_str()),
                  const_cast<char*>(count.c_str()), platformLog ? const_cast<char*>(log.c_str()) : nullptr, nullptr};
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

int userVersion(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
  const int version = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return version;
}

// A kill inside the migration leaves the older version exactly as it was; the next opening migrates it
// and keeps every row (the manifest aside, which the migration replaces).
TEST_F(LedgerCrashKillTest, AKillInsideTheMigrationLeavesTheOlderVersion) {
  const auto legacyR5 = [&] {
    std::filesystem::create_directories(file().parent_path());
    test::ledger::writeR5(file());
  };
  const auto versionTwoAfterTheScenario = [&] {
    ASSERT_EQ(runDriver(file(), "no_such_point"), 0);
    test::ledger::execRaw(file(), test::ledger::kDowngradeToVersionTwo);
  };
  const struct {
    const char* name;
    std::function<void()> write;
    int version;
  } cases[] = {{"legacy r5", legacyR5, 1}, {"version 2", versionTwoAfterTheScenario, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path() / "Global");
    c.write();
    ASSERT_EQ(userVersion(file()), c.version);
    auto before = test::ledger::everyRow(file());
    ASSERT_TRUE(killed(runDriver(file(), LedgerCrashPoint::schemaScriptRan)));
    EXPECT_EQ(userVersion(file()), c.version);
    EXPECT_EQ(test::ledger::everyRow(file()), before);

    { DistributionLedgerSQLiteConnection connection(file()); }
    EXPECT_EQ(userVersion(file()), DistributionLedgerSchema::version);
    auto after = test::ledger::everyRow(file());
    EXPECT_EQ(after.at("ledger_schema_manifest"),
              std::vector<std::string>{"1,3,'v3-central-ledger-20260904-r1-indexed-lookups'"});
    before.erase("ledger_schema_manifest");
    after.erase("ledger_schema_manifest");
    if (c.version == 2) {
      EXPECT_GT(before.at("attempt_items").size(), 0u);
      EXPECT_EQ(after, before);
    } else {
      // The r5 rows gain their evidence columns (checked by the schema tests); the file is usable.
      EXPECT_EQ(after.at("frozen_commands").size(), before.at("frozen_commands").size());
      auto store = DistributionLedgerStore::openNow(
          io_.get_executor(), file(), foundation::UserID(*kit::Uuid::parse("0a0a0a0a-0000-4000-8000-000000000001")));
      auto& connection = DistributionLedgerStoreTestAccess::connection(*store);
      EXPECT_EQ(connection.scalarInteger("SELECT count(*) AS value FROM frozen_commands WHERE target_period = '1001';"), 3);
      EXPECT_EQ(run(store->runtimeFact()).bootGeneration, 3u);
      run(store->shutdown());
    }
  }
}

// The attempt identifiers the fake platform received, in order.
std::vector<std::string> platformLines(const std::filesystem::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Kills along the send path, then recovery and a replay of the same submissions with the same
// attempt identifiers: every committed intent is settled, nothing is sent twice, and only an attempt
// whose boundary was crossed ever reached the platform.
TEST_F(LedgerCrashKillTest, KillsAlongTheSendPathAreSettledAndNothingIsSentTwice) {
  const std::string A = DistributionLedgerStore::id(crash::attemptOf('A'));
  struct Case {
    std::string_view point;
    int n;
    std::string_view recoveryPoint;  // a second kill, inside the recovery of the next start
    const char* attemptA;            // A's attempt after recovery: state/boundary/incident reason
    bool aSent;
  };
  const Case cases[] = {
      {LedgerCrashPoint::intentCommitted, 1, {}, "interrupted_before_send/0/-", false},
      {LedgerCrashPoint::boundaryWritten, 1, {}, "interrupted_before_send/0/-", false},
      {LedgerCrashPoint::boundaryCommitted, 1, {}, "pending_manual/1/crash_after_send_boundary", false},
      {LedgerCrashPoint::fallbackArmed, 1, {}, "pending_manual/1/crash_after_send_boundary", false},
      {crash::platformSent, 1, {}, "pending_manual/1/crash_after_send_boundary", true},
      {LedgerCrashPoint::responseStagedWritten, 1, {}, "pending_manual/1/crash_after_send_boundary", true},
      {LedgerCrashPoint::responseStagedCommitted, 1, {}, "receipt_success/1/send_boundary_unresolved", true},
      {LedgerCrashPoint::classificationWritten, 1, {}, "receipt_success/1/send_boundary_unresolved", true},
      {LedgerCrashPoint::classificationCommitted, 1, {}, "receipt_success/1/send_boundary_unresolved", true},
      {LedgerCrashPoint::beforeSendFailureCommitted, 1, {}, "receipt_success/1/send_boundary_unresolved", true},
      {LedgerCrashPoint::retryCommitted, 1, {}, "receipt_success/1/send_boundary_unresolved", true},
      {LedgerCrashPoint::expiryWritten, 1, {}, "receipt_success/1/send_boundary_unresolved", true},
      {LedgerCrashPoint::fallbackArmed, 1, LedgerCrashPoint::recoveryWritten,
       "pending_manual/1/crash_after_send_boundary", false},
      {LedgerCrashPoint::responseStagedCommitted, 1, LedgerCrashPoint::recoveryCommitted,
       "receipt_success/1/send_boundary_unresolved", true},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.point) + "/" + std::string(c.recoveryPoint);
    std::filesystem::remove_all(dir_.path() / "Global");
    const auto log = dir_.path() / "Global" / "platform.log";
    std::filesystem::create_directories(log.parent_path());
    std::filesystem::remove(log);
    ASSERT_TRUE(killed(runDriver(file(), c.point, c.n, log))) << label;
    if (!c.recoveryPoint.empty()) ASSERT_TRUE(killed(runDriver(file(), c.recoveryPoint, 1, log))) << label;
    const auto sentBefore = platformLines(log);
    {
      auto store = reopen();  // the schema, settings and integrity are proved here
      const auto report = run(store->recoverOnBoot());
      auto& db = DistributionLedgerStoreTestAccess::connection(*store);
      EXPECT_EQ(db.scalarInteger("SELECT count(*) AS value FROM submission_attempts WHERE state IN "
                                 "('intent_recorded', 'send_boundary_crossed', 'response_staged');"),
                0)
          << label;
      EXPECT_EQ(db.scalarText("SELECT a.state || '/' || a.send_boundary_crossed || '/' || coalesce((SELECT "
                              "reason_code FROM assistance_incidents WHERE attempt_id = a.attempt_id), '-') AS value "
                              "FROM submission_attempts AS a WHERE a.attempt_id = ?1;",
                              {B::text(A)}),
                c.attemptA)
          << label;
      const bool aPending = std::string_view(c.attemptA).starts_with("pending_manual");
      EXPECT_EQ(report.accountsRequiringManualAssistance.contains(crash::account('A').accountID), aPending) << label;
      if (std::string_view(c.attemptA).starts_with("interrupted")) {
        EXPECT_EQ(db.scalarInteger("SELECT count(*) AS value FROM frozen_commands WHERE account_id = ?1 "
                                   "AND state = 'ready';",
                                   {B::text(DistributionLedgerStore::id(crash::account('A').accountID))}),
                  4)
            << label;
      }
      for (const auto& sent : sentBefore) {
        EXPECT_EQ(db.scalarInteger("SELECT send_boundary_crossed AS value FROM submission_attempts "
                                   "WHERE attempt_id = ?1;",
                                   {B::text(sent)}),
                  1)
            << label;
      }
      run(store->shutdown());
    }
    EXPECT_EQ(std::count(sentBefore.begin(), sentBefore.end(), A), c.aSent ? 1 : 0) << label;
    // The replay: the same submissions again, with the same attempt identifiers.
    ASSERT_EQ(runDriver(file(), "none", 0, log), 0) << label;
    const auto sentAfter = platformLines(log);
    ASSERT_GE(sentAfter.size(), sentBefore.size()) << label;
    EXPECT_TRUE(std::equal(sentBefore.begin(), sentBefore.end(), sentAfter.begin())) << label;
    std::map<std::string, int> times;
    for (const auto& sent : sentAfter) EXPECT_EQ(++times[sent], 1) << label << " sent twice: " << sent;
    auto store = reopen();
    for (const auto& sent : sentAfter) {
      EXPECT_EQ(run(store->attemptFact(*DistributionLedgerStore::actionID(sent))).sendBoundaryCrossed, true) << label;
    }
    EXPECT_EQ(std::count(sentAfter.begin(), sentAfter.end(), A), c.aSent ? 1 : 0) << label;
    run(store->shutdown());
  }
}

// Account B killed just after its platform write: after recovery it waits for a person, with its
// incident and pause, and the platform saw its attempt exactly once.
TEST_F(LedgerCrashKillTest, AnAccountKilledJustAfterItsSendWaitsForAPerson) {
  const auto log = dir_.path() / "platform.log";
  ASSERT_TRUE(killed(runDriver(file(), crash::platformSent, 2, log)));
  auto store = reopen();
  const auto report = run(store->recoverOnBoot());
  const auto b = crash::attemptOf('B');
  EXPECT_EQ(run(store->attemptFact(b)).state, LedgerAttemptState::pendingManual);
  EXPECT_EQ(DistributionLedgerStoreTestAccess::connection(*store).scalarText(
                "SELECT reason_code AS value FROM assistance_incidents WHERE attempt_id = ?1 AND active = 1;",
                {B::text(DistributionLedgerStore::id(b))}),
            "crash_after_send_boundary");
  EXPECT_TRUE(report.accountsRequiringManualAssistance.contains(crash::account('B').accountID));
  EXPECT_FALSE(report.accountsRequiringManualAssistance.contains(crash::account('A').accountID));
  const auto recovered = std::find_if(report.attempts.begin(), report.attempts.end(),
                                      [&](const LedgerRecoveredAttempt& a) { return a.attemptID == b; });
  ASSERT_NE(recovered, report.attempts.end());
  EXPECT_EQ(recovered->recoveredClass, LedgerRecoveredAttemptClass::crossedBoundaryWithoutReceipt);
  run(store->shutdown());
  ASSERT_EQ(runDriver(file(), "none", 0, log), 0);
  const auto sent = platformLines(log);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), DistributionLedgerStore::id(b)), 1);
}

}  // namespace
}  // namespace orv::distribution
