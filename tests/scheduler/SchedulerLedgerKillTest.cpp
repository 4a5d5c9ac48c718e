// Kill tests of the scheduler ledger: a driver process plays freeze, arm and finish and is ended with
// SIGKILL inside and after each transaction. The file then reopens with every batch whole or absent, a
// receipt row exactly for each finish that committed, recovery settles the rest from the table, and a
// further run sends nothing twice.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "SchedulerLedgerCrashScenario.h"
#include "kit/VirtualClock.h"
#include "scheduler/SchedulerError.h"
#include "support/TempDir.h"

extern char** environ;

namespace orv::scheduler {
namespace {

namespace scenario = crash_scenario;
using Point = SchedulerLedger::CrashPoint;

int runLedgerDriver(const std::filesystem::path& file, const std::filesystem::path& log, std::string_view point,
                    int n) {
  const std::string driver = ORV_SCHEDULER_LEDGER_CRASH_DRIVER;
  const std::string path = file.string();
  const std::string logPath = log.string();
  const std::string name(point);
  const std::string count = std::to_string(n);
  char* argv[] = {const_cast<char*>(driver.c_str()), const_cast<char*>(path.c_str()),
                  const_cast<char*>(logPath.c_str()), const_cast<char*>(name.c_str()),
                  const_cast<char*>(count.c_str()), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

bool killedBySigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

class SchedulerLedgerKillTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "Users" / "U" / "scheduler.sqlite"; }
  std::filesystem::path log() const { return dir_.path() / "platform.log"; }
  std::string sent() const {
    std::ifstream in(log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::int64_t number(kit::sqlite::Sql sql, const std::string& argument) {
    auto db = kit::sqlite::Database::open(file());
    auto statement = db.prepare(sql);
    statement.bindText(1, argument);
    statement.step();
    return statement.columnInt64(0);
  }
  std::int64_t receiptRows(char name) {
    return number("SELECT count(*) FROM receipt_items WHERE batch_id=?", scenario::batchID(name));
  }
  std::int64_t commandRows(char name) {
    return number("SELECT count(*) FROM frozen_commands WHERE batch_id=?", scenario::batchID(name));
  }

  // "A:state/crossed/receipts" for each batch present, "A:-" for one absent.
  std::string summary(SchedulerLedger& ledger) {
    std::string out;
    for (const char* name = scenario::kBatchNames; *name != 0; ++name) {
      if (!out.empty()) out += " ";
      const auto batch = ledger.batch(scenario::batchID(*name));
      out += std::string(1, *name) + ":";
      if (!batch) {
        out += "-";
        continue;
      }
      out += batch->state + "/" + (batch->crossedBoundary ? "x" : "o") + "/" + std::to_string(receiptRows(*name));
    }
    return out;
  }

  // A batch has all its command rows or none; a receipt row exists exactly when an outcome was recorded.
  void expectWhole(SchedulerLedger& ledger, const std::string& where) {
    for (const char* name = scenario::kBatchNames; *name != 0; ++name) {
      const auto batch = ledger.batch(scenario::batchID(*name));
      const auto expectedCommands = batch ? static_cast<std::int64_t>(scenario::commandIDs(*name).size()) : 0;
      EXPECT_EQ(commandRows(*name), expectedCommands) << where << " " << *name;
      if (!batch) continue;
      const bool outcome = batch->state != SchedulerBatchState::frozen &&
                           !(batch->state == SchedulerBatchState::pendingManual &&
                             batch->message == SchedulerLedger::armedMessage);
      EXPECT_EQ(receiptRows(*name), outcome ? 1 : 0) << where << " " << *name;
      EXPECT_EQ(batch->receiptPending, outcome) << where << " " << *name;
    }
  }

  test::TempDir dir_;
  kit::VirtualClock clock_;
};

TEST_F(SchedulerLedgerKillTest, EachKillLeavesWholeBatchesAndRecoverySettlesThemByTheTable) {
  const struct {
    std::string_view point;
    int n;
    const char* killed;     // what the reopened file holds
    const char* recovered;  // after the next activation's recovery
  } cases[] = {
      {Point::freezeCommandInserted, 1, "A:- B:- C:-", "A:- B:- C:-"},
      {Point::freezeCommandInserted, 2, "A:- B:- C:-", "A:- B:- C:-"},
      {Point::freezeWritten, 1, "A:- B:- C:-", "A:- B:- C:-"},
      {Point::freezeCommandInserted, 5, "A:frozen/o/0 B:frozen/o/0 C:-", "A:not_sent/o/1 B:not_sent/o/1 C:-"},
      {Point::freezeCommitted, 3, "A:frozen/o/0 B:frozen/o/0 C:frozen/o/0",
       "A:not_sent/o/1 B:not_sent/o/1 C:not_sent/o/1"},
      {Point::armRead, 1, "A:frozen/o/0 B:frozen/o/0 C:frozen/o/0", "A:not_sent/o/1 B:not_sent/o/1 C:not_sent/o/1"},
      {Point::armSaved, 1, "A:pending_manual/x/0 B:frozen/o/0 C:frozen/o/0",
       "A:pending_manual/x/1 B:not_sent/o/1 C:not_sent/o/1"},
      {Point::finishBatchSaved, 1, "A:pending_manual/x/0 B:frozen/o/0 C:frozen/o/0",
       "A:pending_manual/x/1 B:not_sent/o/1 C:not_sent/o/1"},
      {Point::finishWritten, 1, "A:pending_manual/x/0 B:frozen/o/0 C:frozen/o/0",
       "A:pending_manual/x/1 B:not_sent/o/1 C:not_sent/o/1"},
      {Point::finishCommitted, 1, "A:receipt_success/x/1 B:frozen/o/0 C:frozen/o/0",
       "A:receipt_success/x/1 B:not_sent/o/1 C:not_sent/o/1"},
      {Point::armSaved, 2, "A:receipt_success/x/1 B:pending_manual/x/0 C:frozen/o/0",
       "A:receipt_success/x/1 B:pending_manual/x/1 C:not_sent/o/1"},
      {Point::finishWritten, 2, "A:receipt_success/x/1 B:pending_manual/x/0 C:frozen/o/0",
       "A:receipt_success/x/1 B:pending_manual/x/1 C:not_sent/o/1"},
      {Point::finishCommitted, 2, "A:receipt_success/x/1 B:explicit_failure/x/1 C:frozen/o/0",
       "A:receipt_success/x/1 B:explicit_failure/x/1 C:not_sent/o/1"},
      {Point::finishWritten, 3, "A:receipt_success/x/1 B:explicit_failure/x/1 C:frozen/o/0",
       "A:receipt_success/x/1 B:explicit_failure/x/1 C:not_sent/o/1"},
      {Point::finishCommitted, 3, "A:receipt_success/x/1 B:explicit_failure/x/1 C:not_sent/o/1",
       "A:receipt_success/x/1 B:explicit_failure/x/1 C:not_sent/o/1"},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c.point) + " #" + std::to_string(c.n);
    std::filesystem::remove_all(dir_.path() / "Users");
    std::filesystem::remove(log());
    ASSERT_TRUE(killedBySigkill(runLedgerDriver(file(), log(), c.point, c.n))) << where;
    {
      SchedulerLedger ledger(file(), clock_);
      EXPECT_EQ(summary(ledger), c.killed) << where;
      expectWhole(ledger, where);
      ledger.recover();
      EXPECT_EQ(summary(ledger), c.recovered) << where;
      expectWhole(ledger, where + " recovered");
      for (const auto& batch : ledger.batches()) {
        if (batch.crossedBoundary && batch.state == SchedulerBatchState::pendingManual) {
          EXPECT_EQ(batch.message, SchedulerLedger::recoveredCrossedMessage) << where;
        }
        if (batch.state == SchedulerBatchState::notSent && batch.id != scenario::batchID('C')) {
          EXPECT_EQ(batch.message, SchedulerLedger::recoveredUnsentMessage) << where;
        }
      }
    }
    // A further activation runs to its end: nothing that crossed is sent again.
    const std::string sentBefore = sent();
    ASSERT_TRUE(exitedCleanly(runLedgerDriver(file(), log(), "none", 1))) << where;
    const std::string all = sent();
    for (const char name : {'A', 'B'}) {
      EXPECT_LE(std::count(all.begin(), all.end(), name), 1) << where << " " << all;
    }
    SchedulerLedger ledger(file(), clock_);
    expectWhole(ledger, where + " rerun");
  }
}

TEST_F(SchedulerLedgerKillTest, AKillPastTheBoundaryLeavesTheBatchForAPersonWithItsReceiptPending) {
  ASSERT_TRUE(killedBySigkill(runLedgerDriver(file(), log(), Point::armSaved, 1)));
  EXPECT_EQ(sent(), "");
  SchedulerLedger ledger(file(), clock_);
  ledger.recover();
  const auto a = *ledger.batch(scenario::batchID('A'));
  EXPECT_EQ(a.state, "pending_manual");
  EXPECT_EQ(a.message, "上次运行已进入发送边界，重启后请核对平台");
  EXPECT_TRUE(a.receiptPending);
  EXPECT_THROW(ledger.arm(a.id), SchedulerError);
  // Activated again: the batch and its single receipt stay as they are.
  ledger.recover();
  EXPECT_EQ(ledger.batch(a.id), a);
  EXPECT_EQ(receiptRows('A'), 1);
}

TEST_F(SchedulerLedgerKillTest, TheScenarioRunsToItsEndOnAFreshFile) {
  ASSERT_TRUE(exitedCleanly(runLedgerDriver(file(), log(), "none", 1)));
  EXPECT_EQ(sent(), "AB");
  SchedulerLedger ledger(file(), clock_);
  EXPECT_EQ(summary(ledger), "A:receipt_success/x/1 B:explicit_failure/x/1 C:not_sent/o/1");
}

}  // namespace
}  // namespace orv::scheduler
