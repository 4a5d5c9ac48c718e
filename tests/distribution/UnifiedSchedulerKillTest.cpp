// The real scheduler's send path killed at every step that writes (in a separate process, by SIGKILL at
// named points), then run again from its recovery: no lease is left behind, an attempt killed before
// its boundary is provably unsent, one killed after it waits for a person with its account held, and
// no attempt identity ever reaches the platform twice or without its boundary in the ledger.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "LedgerTestSupport.h"
#include "SchedulerCrashScenario.h"
#include "distribution/UnifiedSchedulerLease.h"
#include "support/TempDir.h"

extern char** environ;

namespace orv::distribution {
namespace {

namespace sc = test::scheduler_crash;

int runSchedulerDriver(const std::filesystem::path& dataDir, std::string_view point, int n = 1) {
  const std::string driver = ORV_SCHEDULER_CRASH_DRIVER;
  const std::string dir = dataDir.string(), name(point), count = std::to_string(n);
  char* argv[] = {const_cast<char*>(driver.c_str()), const_cast<char*>(dir.c_str()), const_cast<char*>(name.c_str()),
                  const_cast<char*>(count.c_str()), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

std::vector<std::string> linesOf(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Where the watched attempt must end after the kill and the next run.
enum class AfterKill { unsent, heldForAPerson, receipted, settledByTheRetry };

struct KillPoint {
  const char* point;
  int n;
  AfterKill outcome;
  char watched = 'A';  // 'A', 'B', or 'R' for B's retry
};

foundation::ActionID watchedAttempt(char watched) {
  return watched == 'R' ? sc::retryAttempt() : sc::attempt(watched);
}

class UnifiedSchedulerKillTest : public ::testing::TestWithParam<KillPoint> {
 protected:
  std::filesystem::path folder() const { return dir_.path() / "Global" / "Distribution"; }

  test::TempDir dir_;
  asio::io_context io_;
};

TEST_P(UnifiedSchedulerKillTest, TheNextRunSettlesTheKilledStepAndSendsNothingTwice) {
  const auto& kill = GetParam();
  const int status = runSchedulerDriver(dir_.path(), kill.point, kill.n);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << kill.point << " was not reached";
  // The killed process left no lease behind.
  EXPECT_NO_THROW(UserSchedulerLeaseFactory::standard(folder())->acquire(sc::user())->release());
  const auto sentBeforeRestart = linesOf(dir_.path() / "platform.log");

  const int next = runSchedulerDriver(dir_.path(), "none");
  ASSERT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0);
  const auto sent = linesOf(dir_.path() / "platform.log");
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size()) << "an identity was sent twice";

  auto ledger = DistributionLedgerStore::openNow(io_.get_executor(), folder() / "ledger.sqlite", sc::user());
  const auto run = [&](auto operation) { return test::ledger::run(io_, std::move(operation)); };
  EXPECT_EQ(run(ledger->cycleFact(sc::cycle())).state, LedgerCycleState::frozen);
  for (const auto& line : sent) {
    const auto attempt = DistributionLedgerStore::actionID(line);
    ASSERT_TRUE(attempt);
    EXPECT_TRUE(run(ledger->attemptFact(*attempt)).sendBoundaryCrossed) << "sent without its boundary";
  }
  const auto attempt = watchedAttempt(kill.watched);
  const auto account = sc::account(kill.watched == 'A' ? 'A' : 'B');
  const auto a = run(ledger->attemptFact(attempt));
  const auto aSent = std::count(sent.begin(), sent.end(), attempt.rawValue().lowerString());
  const auto paused = linesOf(dir_.path() / "paused.txt");
  const bool aShownPaused =
      std::find(paused.begin(), paused.end(), std::string(1, kill.watched == 'A' ? 'A' : 'B')) != paused.end();
  switch (kill.outcome) {
    case AfterKill::unsent:
      EXPECT_EQ(a.state, LedgerAttemptState::interruptedBeforeSend);
      EXPECT_EQ(aSent, 0);
      if (kill.watched == 'A') {
        for (const auto& command : run(ledger->commandFacts(sc::cycle()))) {
          if (command.accountID == account) EXPECT_EQ(command.state, LedgerCommandState::ready);
        }
        EXPECT_FALSE(run(ledger->accountFact(account)).assistancePaused);
      }
      break;
    case AfterKill::heldForAPerson:
      EXPECT_EQ(a.state, LedgerAttemptState::pendingManual);
      EXPECT_LE(aSent, 1);
      EXPECT_TRUE(a.sendBoundaryCrossed);
      EXPECT_TRUE(run(ledger->accountFact(account)).assistancePaused);
      EXPECT_TRUE(aShownPaused);
      {
        const auto held = run(ledger->unresolvedAssistanceProjectionTasks());
        const auto found = std::find_if(held.begin(), held.end(), [&](const auto& task) {
          return task.attemptID == attempt;
        });
        ASSERT_NE(found, held.end());
        EXPECT_EQ(found->reasonCode, "crash_after_send_boundary");
      }
      break;
    case AfterKill::settledByTheRetry:
      // Held for a person by the recovery, then retried by the next run: each identity left once.
      EXPECT_EQ(a.state, LedgerAttemptState::resolvedMixed);
      EXPECT_EQ(aSent, 1);
      EXPECT_EQ(run(ledger->attemptFact(sc::retryAttempt())).state, LedgerAttemptState::receiptSuccess);
      EXPECT_EQ(std::count(sent.begin(), sent.end(), sc::retryAttempt().rawValue().lowerString()), 1);
      EXPECT_FALSE(aShownPaused);
      break;
    case AfterKill::receipted:
      EXPECT_EQ(a.state, LedgerAttemptState::receiptSuccess);
      EXPECT_EQ(aSent, 1);
      EXPECT_FALSE(aShownPaused);
      break;
  }
  // B's first port never answers; a person's retry of it then goes through, unless the kill settled B.
  if (kill.watched == 'A') {
    EXPECT_EQ(run(ledger->attemptFact(sc::attempt('B'))).state, LedgerAttemptState::resolvedMixed);
    EXPECT_EQ(run(ledger->attemptFact(sc::retryAttempt())).state, LedgerAttemptState::receiptSuccess);
  }
  EXPECT_LE(std::count(sent.begin(), sent.end(), sc::attempt('B').rawValue().lowerString()), 1);
  (void)sentBeforeRestart;
  run(ledger->shutdown());
}

INSTANTIATE_TEST_SUITE_P(
    SendPath, UnifiedSchedulerKillTest,
    ::testing::Values(KillPoint{"freeze_command_inserted", 1, AfterKill::receipted},
                      KillPoint{"freeze_committed", 1, AfterKill::receipted},
                      KillPoint{"intent_committed", 1, AfterKill::unsent},
                      KillPoint{"boundary_committed", 1, AfterKill::heldForAPerson},
                      KillPoint{"fallback_armed", 1, AfterKill::heldForAPerson},
                      KillPoint{"platform_sent", 1, AfterKill::heldForAPerson},
                      KillPoint{"response_staged_committed", 1, AfterKill::receipted},
                      KillPoint{"classification_committed", 1, AfterKill::receipted},
                      // B's unanswered send kept for a person: killed right after its arming.
                      KillPoint{"fallback_armed", 3, AfterKill::settledByTheRetry, 'B'},
                      // The ledger authorised B's retry; its new attempt has not left.
                      KillPoint{"retry_committed", 1, AfterKill::unsent, 'R'}),
    [](const ::testing::TestParamInfo<KillPoint>& info) {
      std::string name = info.param.point;
      std::erase(name, '_');
      return name + std::to_string(info.param.n) + info.param.watched;
    });

}  // namespace
}  // namespace orv::distribution
