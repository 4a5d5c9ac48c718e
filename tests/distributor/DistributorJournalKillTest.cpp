// Kill tests of the distributor journal: a driver process is ended with SIGKILL at a named point of
// its send road; the journal then reopens, recovers as the node does at start and holds exactly what
// was committed, with nothing left to be sent again.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "distributor/DistributorJournal.h"
#include "distributor/DistributorWireError.h"
#include "kit/Sqlite.h"
#include "support/TempDir.h"

extern char** environ;

namespace orv::distributor {
namespace {

// Runs the driver, to be killed the n-th time it reaches `point`; returns its wait status.
int runJournalDriver(const std::filesystem::path& file, const std::filesystem::path& log,
                     std::string_view point, int n = 1) {
  const std::string driver = ORV_JOURNAL_CRASH_DRIVER;
  const std::string path = file.string();
  const std::string name(point);
  const std::string count = std::to_string(n);
  const std::string logPath = log.string();
  char* argv[] = {const_cast<char*>(driver.c_str()),  const_cast<char*>(path.c_str()),
                  const_cast<char*>(name.c_str()),    const_cast<char*>(count.c_str()),
                  const_cast<char*>(logPath.c_str()), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

bool journalKilled(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

class DistributorJournalKillTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const {
    return dir_.path() / "Orvane28SplitDistributor" / "distributor.sqlite";
  }
  std::filesystem::path log() const { return dir_.path() / "sends.log"; }
  std::string sends() const {
    std::ifstream in(log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // "state/planReceiptState" of a plan's cycle, "-" when there is none.
  static std::string stateOf(DistributorJournal& journal, const std::string& plan) {
    const auto cycle = journal.cycle("g1", plan);
    if (!cycle) return "-";
    return cycle->state + "/" + cycle->planReceiptState.value_or("");
  }
  static std::size_t outboxRows(const std::filesystem::path& file) {
    auto db = kit::sqlite::Database::open(file);
    auto statement = db.prepare("SELECT count(*) FROM result_outbox");
    statement.step();
    return static_cast<std::size_t>(statement.columnInt64(0));
  }
  // An outbox row exists exactly for the cycles whose plan receipt is "sending".
  static void expectOutboxMatchesCycles(DistributorJournal& journal) {
    std::size_t sending = 0;
    for (const auto& cycle : journal.cycles()) {
      if (cycle.planReceiptState == "sending") ++sending;
    }
    EXPECT_EQ(journal.pendingResults("g1").size(), sending);
    EXPECT_EQ(outboxRows(journal.path()), sending);
  }

  test::TempDir dir_;
};

TEST_F(DistributorJournalKillTest, EachKillRecoversToTheCommittedStatesAndNothingIsSentTwice) {
  const struct {
    std::string_view point;
    int n;
    const char* a;
    const char* b;
    const char* sent;
  } cases[] = {
      {"accepted", 1, "not_sent/", "-", ""},
      {"frozen", 1, "not_sent/", "-", ""},
      {"send_marked", 1, "delivery_unknown/", "-", ""},
      {"send_written", 1, "delivery_unknown/", "-", "plan-A\n"},
      {"send_finished", 1, "sent/", "-", "plan-A\n"},
      {DistributorJournalCrashPoint::resultEnqueueWritten, 1, "sent/", "-", "plan-A\n"},
      {"result_enqueued", 1, "sent/sending", "-", "plan-A\n"},
      {"accepted", 2, "sent/sending", "not_sent/", "plan-A\n"},
      {"frozen", 2, "sent/sending", "not_sent/", "plan-A\n"},
      {"send_marked", 2, "sent/sending", "delivery_unknown/", "plan-A\n"},
      {"send_written", 2, "sent/sending", "delivery_unknown/", "plan-A\nplan-B\n"},
      {DistributorJournalCrashPoint::resultAcknowledgeWritten, 1, "sent/sending", "delivery_unknown/",
       "plan-A\nplan-B\n"},
      {"result_acknowledged", 1, "sent/sent", "delivery_unknown/", "plan-A\nplan-B\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.point) + " #" + std::to_string(c.n));
    std::filesystem::remove_all(file().parent_path());
    std::filesystem::remove(log());
    ASSERT_TRUE(journalKilled(runJournalDriver(file(), log(), c.point, c.n)));
    {
      DistributorJournal journal(file());
      journal.recover();
      EXPECT_EQ(stateOf(journal, "plan-A"), c.a);
      EXPECT_EQ(stateOf(journal, "plan-B"), c.b);
      expectOutboxMatchesCycles(journal);
      for (const auto& cycle : journal.cycles()) {
        EXPECT_EQ(journal.cycles().size(), c.b[0] == '-' ? 1u : 2u);
        if (cycle.state == "delivery_unknown" || cycle.state == "sent") {
          try {
            journal.markSending(cycle.id);
            ADD_FAILURE() << "a cycle past its send boundary was handed out again";
          } catch (const DistributorWireError& error) {
            EXPECT_EQ(error, DistributorWireError::invalid("send already started"));
          }
        }
      }
      EXPECT_EQ(sends(), c.sent);
    }
    // The next run goes on from there: a plan it already knows is never sent again.
    EXPECT_EQ(runJournalDriver(file(), log(), "no_such_point"), 0);
    const std::string all = sends();
    EXPECT_EQ(all.find("plan-A"), all.rfind("plan-A"));
    EXPECT_EQ(all.find("plan-B"), all.rfind("plan-B"));
    DistributorJournal journal(file());
    expectOutboxMatchesCycles(journal);
    EXPECT_TRUE(journal.pendingResults("g1").empty());
  }
}

TEST_F(DistributorJournalKillTest, AKillInsideTheSendBoundaryLeavesItUnknownAndTheQueuedReceiptOwed) {
  ASSERT_TRUE(journalKilled(runJournalDriver(file(), log(), "send_marked", 2)));
  std::string receiptID;
  {
    DistributorJournal journal(file());
    journal.recover();
    const auto b = journal.cycle("g1", "plan-B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->state, "delivery_unknown");
    EXPECT_EQ(b->note, "上次运行在发送期间中断，不自动重发");
    const auto pending = journal.pendingResults("g1");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().data.at("plan_id").string(), "plan-A");
    receiptID = pending.front().data.at("receipt_id").string().value();
    EXPECT_EQ(journal.pendingResults("g1"), pending);
  }
  DistributorJournal journal(file());
  journal.recover();
  const auto again = journal.pendingResults("g1");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again.front().data.at("receipt_id").string(), receiptID);
  EXPECT_EQ(journal.acknowledgeResult(receiptID, "g1"), "plan-A");
  EXPECT_TRUE(journal.pendingResults("g1").empty());
  EXPECT_EQ(journal.cycle("g1", "plan-A")->planReceiptState, "sent");
  EXPECT_EQ(sends(), "plan-A\n");
}

}  // namespace
}  // namespace orv::distributor
