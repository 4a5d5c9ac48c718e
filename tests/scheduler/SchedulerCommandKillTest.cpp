// The command path killed at its dangerous points: a child process runs the embedded flow (a
// "commands" message from the in-process distributor) and ends by SIGKILL at one point; the test then
// reopens the user's ledger, activates and replays the receipts. Every request the page would have
// sent is in an fsynced log; after the restart each batch is in the log at most once, a logged batch
// crossed its boundary and is never "not_sent", and every pending receipt reached the hook.

#include <csignal>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "SchedulerCommandPathFixture.h"

namespace orv::scheduler::smodeltest {
namespace {

using SchedulerCommandKillTest = SchedulerCommandPathFixture;
namespace State = SchedulerBatchState;

std::string& skillTarget() {
  static std::string target;
  return target;
}

void skillAtLedgerPoint(std::string_view point) {
  if (point == skillTarget()) ::raise(SIGKILL);
}

std::vector<std::string> skillLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class SkillFixture : public SchedulerCommandKillTest {
 public:
  using SchedulerCommandPathFixture::afterLog;
  using SchedulerCommandPathFixture::afterReceipt;

 protected:
  hub::HubMessage message() {
    return cmdMessage({cmdCommand("k-2", kSmodelA, "orvane_disk", "6"), cmdCommand("k-1", kSmodelA, "orvane20", "5"),
                       cmdCommand("k-3", kSmodelB, "orvane20", "7")});
  }

  // Runs `arrange` and the message in a child process; the child's exit status.
  int runChild(const std::function<void()>& arrange) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        start(true);
        requestLog = (temp.path() / "requests.log").string();
        receiptLog = (temp.path() / "receipts.log").string();
        arrange();
        run(model->submitLocal(message(), "local-executor"));
        advance(1);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  // The next life: activation settles the ledger, the replay delivers what is pending.
  void restart() {
    model.reset();
    model = makeModel();
    start(true);
    receiptLog = (temp.path() / "receipts.log").string();
    run(model->replayLocalReceipts());
  }

  void expectSettled() {
    const auto logged = skillLines(temp.path() / "requests.log");
    const std::set<std::string> distinct(logged.begin(), logged.end());
    EXPECT_EQ(distinct.size(), logged.size()) << "a request was sent twice";
    for (const auto& batch : model->ledger()->batches()) {
      const auto line = batch.commands[0].product + " " + kCmdPeriod;
      // Only A's batches may reach the page (B is disabled).
      const bool wasLogged = batch.commands[0].account_id == kSmodelA.rawValue().upperString() && std::any_of(logged.begin(), logged.end(), [&](const auto& l) { return l.rfind(line, 0) == 0; });
      if (wasLogged) {
        EXPECT_TRUE(batch.crossedBoundary) << batch.commands[0].product;
        EXPECT_NE(batch.state, State::notSent);
      }
      EXPECT_NE(batch.state, State::frozen);
      EXPECT_FALSE(batch.receiptPending) << batch.state;
    }
    for (const auto& line : skillLines(temp.path() / "receipts.log")) {
      const auto receipt = hub::HubMessage::fromLine(line);
      EXPECT_EQ(receipt.role, "scheduler");
      EXPECT_EQ(receipt.group, "U");
      ASSERT_TRUE(receipt.id);
      EXPECT_LT(*receipt.id, 0);
    }
  }
};

using SchedulerCommandKill = SkillFixture;

TEST_F(SchedulerCommandKill, KilledAtEachPointNothingIsSentTwiceAndEveryReceiptArrives) {
  struct Point {
    const char* name;
    std::function<void(SkillFixture&)> arrange;
  };
  const Point points[] = {
      {"after freeze",
       [](SkillFixture&) {
         skillTarget() = std::string(SchedulerLedger::CrashPoint::freezeCommitted);
         SchedulerLedger::CrashPoint::install(&skillAtLedgerPoint);
       }},
      {"before the mark",
       [](SkillFixture&) {
         skillTarget() = std::string(SchedulerLedger::CrashPoint::armRead);
         SchedulerLedger::CrashPoint::install(&skillAtLedgerPoint);
       }},
      {"after the mark",
       [](SkillFixture&) {
         skillTarget() = std::string(SchedulerLedger::CrashPoint::armSaved);
         SchedulerLedger::CrashPoint::install(&skillAtLedgerPoint);
       }},
      {"after the send, before finish", [](SkillFixture& f) { f.afterLog = [](int) { ::raise(SIGKILL); }; }},
      {"after a delivery, before its mark",
       [](SkillFixture& f) { f.afterReceipt = [](const hub::HubMessage&) { ::raise(SIGKILL); }; }},
  };
  for (const auto& point : points) {
    SCOPED_TRACE(point.name);
    std::filesystem::remove(temp.path() / "requests.log");
    std::filesystem::remove(temp.path() / "receipts.log");
    const int status = runChild([&] { point.arrange(*this); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    restart();
    expectSettled();
    // Each round starts from a fresh user folder.
    model.reset();
    std::filesystem::remove_all(temp.path() / "Orvane28SplitScheduler" / "Users");
    model = makeModel();
  }
}

// Embedded, the in-process distributor's one "commands" message: A's two batches run in product
// order, each request logged once, B's batch is refused; the process is killed once A's second
// request is logged, and after the restart that batch waits for a person with its receipt delivered.
TEST_F(SchedulerCommandKill, TheInProcessFlowSurvivesAKillAfterTheSecondRequest) {
  const int status = runChild([&] { afterLog = [](int n) {
                                      if (n == 2) ::raise(SIGKILL);
                                    }; });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(skillLines(temp.path() / "requests.log"),
            (std::vector<std::string>{"orvane20 3300001 5=10@1.95", "orvane_disk 3300001 6=10@1.95"}));

  restart();
  expectSettled();
  std::map<std::string, SchedulerBatch> byProduct;
  for (const auto& batch : model->ledger()->batches()) {
    byProduct[batch.commands[0].account_id == kSmodelB.rawValue().upperString() ? "B" : batch.commands[0].product] = batch;
  }
  ASSERT_EQ(byProduct.size(), 3u);
  EXPECT_EQ(byProduct["orvane20"].state, State::receiptSuccess);
  EXPECT_EQ(byProduct["orvane_disk"].state, State::pendingManual);
  EXPECT_EQ(byProduct["orvane_disk"].message, "上次运行已进入发送边界，重启后请核对平台");
  EXPECT_EQ(byProduct["B"].state, State::notSent);
  EXPECT_EQ(byProduct["B"].message, "账号未启用或本期不属于此主体");

  // Every batch's latest receipt reached the hook, the last one after the restart.
  std::map<std::string, std::int64_t> lastIDs;
  std::map<std::string, std::string> lastStates;
  for (const auto& line : skillLines(temp.path() / "receipts.log")) {
    const auto receipt = hub::HubMessage::fromLine(line);
    const auto firstItem = (*receipt.data.at("items").array())[0]["command_id"]->string().value_or("");
    lastIDs[firstItem] = *receipt.id;
    lastStates[firstItem] = receipt.data.at("state").string().value_or("");
  }
  for (const auto& [key, batch] : byProduct) {
    const auto& id = batch.commands[0].command_id;
    EXPECT_EQ(lastIDs[id], -model->ledger()->receiptSequence(batch.id)) << key;
    EXPECT_EQ(lastStates[id], batch.state) << key;
  }
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
