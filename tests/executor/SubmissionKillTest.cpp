// The center's submission of a frozen cycle killed (in a separate process, by SIGKILL) at every step
// from the freeze to the period's record, then taken up by a new process: nothing reaches the page
// again, every command is provably unsent, sent with its receipt, or waiting for a person with its
// account held, the cycle is back in management, the plan receipt summary agrees with the ledger, and
// a person's retry after the seal is refused before it leaves.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "SubmissionCrashScenario.h"
#include "distribution/DistributionLedgerStore.h"
#include "distribution/StrandCallToEnd.h"
#include "kit/AsyncTestSupport.h"
#include "kit/Uuid.h"
#include "support/TempDir.h"

extern char** environ;

namespace orv::executor {
namespace {

namespace sc = test::submission_crash;
using distribution::LedgerAttemptState;
using distribution::LedgerCommandState;

int runSubmissionDriver(std::vector<std::string> arguments) {
  const std::string driver = ORV_SUBMISSION_CRASH_DRIVER;
  std::vector<char*> argv{const_cast<char*>(driver.c_str())};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

std::vector<std::string> killTestFileLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

template <class T>
T killTestRunLedger(asio::io_context& io, asio::awaitable<T> op) {
  if constexpr (std::is_void_v<T>) {
    auto outcome = test::spawn(io.get_executor(), std::move(op));
    io.restart();
    io.run();
    if (outcome->error) std::rethrow_exception(outcome->error);
  } else {
    auto outcome = test::spawn(io.get_executor(), distribution::detail::resultInOptional(std::move(op)));
    io.restart();
    io.run();
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(**outcome->value);
  }
}

// What the killed step must leave behind.
enum class Left { nothingHandedOver, bAbandoned, anUnsentAttempt, aHeldAttempt, aSentAndHeldAttempt, anOutcome, theRecord };

struct KillCase {
  const char* point;
  Left left;
};

class SubmissionKillTest : public ::testing::TestWithParam<KillCase> {
 protected:
  test::TempDir dir_;
  asio::io_context io_;
};

TEST_P(SubmissionKillTest, ANewProcessSendsNothingAgainAndAccountsForEveryCommand) {
  const auto& kill = GetParam();
  const int status = runSubmissionDriver({dir_.path().string(), "submit", kill.point, "1"});
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << kill.point << " was not reached";
  const auto sentBefore = killTestFileLines(dir_.path() / "platform.log");

  const int next = runSubmissionDriver({dir_.path().string(), "recover"});
  ASSERT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0);
  const auto sent = killTestFileLines(dir_.path() / "platform.log");
  EXPECT_EQ(sent, sentBefore) << "a request reached the page again";
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size());

  auto ledger = distribution::DistributionLedgerStore::openNow(
      io_.get_executor(), dir_.path() / "Global" / "Distribution" / "ledger.sqlite", sc::user());
  const auto run = [&](auto operation) { return killTestRunLedger(io_, std::move(operation)); };
  const auto commands = run(ledger->commandFacts(sc::cycle()));
  ASSERT_EQ(commands.size(), 3u) << "every frozen command is kept";
  const auto attempts = run(ledger->attemptFacts(sc::cycle()));

  // Every attempt is unsent, receipted, refused or held for a person; none left without its boundary.
  std::set<distribution::DistributionCommandID> receipted;
  int held = 0, unsent = 0, outcomes = 0;
  for (const auto& attempt : attempts) {
    const bool wasSent =
        std::count(sent.begin(), sent.end(), "s-" + attempt.attemptID.rawValue().lowerString()) == 1;
    if (wasSent) EXPECT_TRUE(attempt.sendBoundaryCrossed) << "sent without its boundary in the ledger";
    const bool paused = run(ledger->accountFact(attempt.accountID)).assistancePaused;
    switch (attempt.state) {
      case LedgerAttemptState::interruptedBeforeSend:
        EXPECT_FALSE(wasSent);
        EXPECT_FALSE(attempt.sendBoundaryCrossed);
        ++unsent;
        break;
      case LedgerAttemptState::pendingManual:
        EXPECT_TRUE(attempt.sendBoundaryCrossed);
        EXPECT_TRUE(paused) << "a held attempt's account is paused";
        ++held;
        break;
      case LedgerAttemptState::receiptSuccess:
        EXPECT_TRUE(wasSent);
        for (const auto& receipt : run(ledger->receiptFacts(attempt.attemptID))) receipted.insert(receipt.commandID);
        ++outcomes;
        break;
      default:
        ADD_FAILURE() << "attempt left as " << static_cast<int>(attempt.state);
    }
  }
  int completed = 0;
  for (const auto& command : commands) {
    switch (command.state) {
      case LedgerCommandState::completed:
        EXPECT_TRUE(receipted.contains(command.commandID)) << "completed without its receipt";
        ++completed;
        break;
      case LedgerCommandState::ready:
      case LedgerCommandState::abandoned:
      case LedgerCommandState::pendingManual:
        break;
      default:
        ADD_FAILURE() << "command left as " << static_cast<int>(command.state);
    }
  }
  const auto stateOf = [&](char account) {
    std::vector<LedgerCommandState> states;
    for (const auto& command : commands) {
      if (command.accountID == sc::account(account)) states.push_back(command.state);
    }
    return states;
  };

  switch (kill.left) {
    case Left::nothingHandedOver:
      EXPECT_TRUE(attempts.empty());
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(stateOf('A'), (std::vector<LedgerCommandState>{LedgerCommandState::ready, LedgerCommandState::ready}));
      break;
    case Left::bAbandoned:
      EXPECT_EQ(stateOf('B'), std::vector<LedgerCommandState>{LedgerCommandState::abandoned});
      for (const auto& attempt : attempts) EXPECT_NE(attempt.accountID, sc::account('B'));
      break;
    case Left::anUnsentAttempt:
      // The other account's run may have recorded its intent too; neither crossed its boundary.
      EXPECT_TRUE(sent.empty());
      EXPECT_GE(unsent, 1);
      EXPECT_EQ(held, 0);
      EXPECT_EQ(completed, 0);
      break;
    case Left::aHeldAttempt:
      EXPECT_TRUE(sent.empty());
      EXPECT_GE(held, 1);
      break;
    case Left::aSentAndHeldAttempt:
      EXPECT_EQ(sent.size(), 1u);
      EXPECT_GE(held, 1);
      break;
    case Left::anOutcome:
      EXPECT_GE(held + outcomes, 1);
      break;
    case Left::theRecord:
      EXPECT_TRUE(std::filesystem::exists(dir_.path() / "reports" / "提交-3301.txt"));
      EXPECT_GE(held + outcomes, 1);
      break;
  }

  // The new process shows the cycle in management and counts what the ledger holds.
  const auto management = killTestFileLines(dir_.path() / "management.txt");
  EXPECT_EQ(std::set<std::string>(management.begin(), management.end()),
            (std::set<std::string>{sc::account('A').rawValue().upperString() + " 2",
                                   sc::account('B').rawValue().upperString() + " 1"}));
  EXPECT_EQ(killTestFileLines(dir_.path() / "summary.txt"), std::vector<std::string>{std::to_string(completed) + " 3"});
  EXPECT_EQ(killTestFileLines(dir_.path() / "retry.txt"), std::vector<std::string>{"not sent locally_sealed"});
  run(ledger->shutdown());
}

// A distribution killed while it waits for the submit time: the cycle is frozen and nothing was handed
// over. A new process keeps it frozen with every command ready, shows it in management as waiting to be
// sent and sends nothing of its own accord.
TEST(SubmissionKillDuringDistributionTest, KilledInTheSubmitTimeWaitEveryCommandStaysProvablyUnsent) {
  test::TempDir dir;
  const int status = runSubmissionDriver({dir.path().string(), "distribute", sc::kSubmitTimeWait, "1"});
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the submit-time wait was not reached";
  const int next = runSubmissionDriver({dir.path().string(), "recover-distributed"});
  ASSERT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "platform.log")) << "a request reached the page";

  const auto cycleText = killTestFileLines(dir.path() / "cycle.txt");
  ASSERT_EQ(cycleText.size(), 1u);
  const auto cycleUuid = kit::Uuid::parse(cycleText.front());
  ASSERT_TRUE(cycleUuid.has_value()) << "no cycle in management: " << cycleText.front();
  const distribution::DistributionCycleID cycle(*cycleUuid);

  asio::io_context io;
  auto ledger = distribution::DistributionLedgerStore::openNow(
      io.get_executor(), dir.path() / "Global" / "Distribution" / "ledger.sqlite", sc::user());
  const auto run = [&](auto operation) { return killTestRunLedger(io, std::move(operation)); };
  const auto commands = run(ledger->commandFacts(cycle));
  ASSERT_EQ(commands.size(), 2u);
  for (const auto& command : commands) {
    EXPECT_EQ(command.accountID, sc::account('A'));
    EXPECT_EQ(command.state, LedgerCommandState::ready);
  }
  EXPECT_TRUE(run(ledger->attemptFacts(cycle)).empty()) << "no attempt was ever made";
  EXPECT_TRUE(run(ledger->hasFrozenCycle(*foundation::PeriodID::make(sc::kPeriod))));

  EXPECT_EQ(killTestFileLines(dir.path() / "management.txt"),
            std::vector<std::string>{sc::account('A').rawValue().upperString() + " 已冻结·待提交 已冻结·待提交"});
  EXPECT_EQ(killTestFileLines(dir.path() / "summary.txt"), std::vector<std::string>{"0 2"});
  run(ledger->shutdown());
}

INSTANTIATE_TEST_SUITE_P(
    SubmissionPath, SubmissionKillTest,
    ::testing::Values(KillCase{sc::kCycleFrozen, Left::nothingHandedOver}, KillCase{"precheck_abandoned", Left::bAbandoned},
                      KillCase{sc::kPreflightAllowed, Left::anUnsentAttempt},
                      KillCase{sc::kBoundaryCrossed, Left::aHeldAttempt},
                      KillCase{sc::kPlatformSent, Left::aSentAndHeldAttempt},
                      KillCase{"submission_recorded", Left::anOutcome},
                      KillCase{"submission_report_written", Left::theRecord}),
    [](const ::testing::TestParamInfo<KillCase>& info) {
      std::string name = info.param.point;
      std::erase(name, '_');
      return name;
    });

}  // namespace
}  // namespace orv::executor
