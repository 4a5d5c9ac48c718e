// Kill tests of the distributor node: a driver process writes a plan's journal steps into the node's
// folder and is ended with SIGKILL right after one; a node then starts over that folder, links to a
// test hub and must neither hand the plan over again nor send its commands, and must keep resending
// a queued plan receipt with its receipt_id until the hub acknowledges it.
#include "distributor/NodeFixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <set>

extern char** environ;

namespace orv::distributor::nodetest {
namespace {

bool nodeCrashKilled(const std::filesystem::path& base, const std::string& scenario) {
  const std::string driver = ORV_NODE_CRASH_DRIVER;
  const std::string folder = base.string();
  char* argv[] = {const_cast<char*>(driver.c_str()), const_cast<char*>(folder.c_str()),
                  const_cast<char*>(scenario.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class NodeKillNetTest : public NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    startHub();
  }
};

TEST_F(NodeKillNetTest, APlanHandedOverBeforeTheKillIsInterruptedAndNeverHandedOverAgain) {
  ASSERT_TRUE(nodeCrashKilled(dir.path(), "handed"));
  make();
  EXPECT_EQ(cycleOf("crash-handed")->state, "runtime_interrupted");
  EXPECT_EQ(cycleOf("crash-handed")->note, "执行期间中断，请查看管理中心账本，不自动重发");
  int calls = 0;
  node->externalPlanHandler = [&calls](hub::HubMessage, bool) -> asio::awaitable<std::string> {
    ++calls;
    co_return "ok";
  };
  normalClock();
  connect();
  node->start();
  advance(2s);
  settle();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(cycleOf("crash-handed")->state, "runtime_interrupted");
}

TEST_F(NodeKillNetTest, AReceiptQueuedBeforeTheKillIsResentWithItsIdUntilAcknowledged) {
  ASSERT_TRUE(nodeCrashKilled(dir.path(), "receipt"));
  make();
  const auto pending = node->journal().pendingResults(kNodeGroup, 0);
  ASSERT_EQ(pending.size(), 1u);
  const std::string receiptID = *pending[0].message.data.at("receipt_id").string();
  normalClock();
  connect();
  ASSERT_TRUE(pump([&] { return hubMessages("plan_receipt").size() == 1; }));
  advance(3250ms);
  ASSERT_TRUE(pump([&] { return hubMessages("plan_receipt").size() == 2; }));
  for (const auto& line : hubMessages("plan_receipt")) EXPECT_EQ(dataText(line, "receipt_id"), receiptID);

  hub->sendEnvelope({"plan_receipt_ack", kNodeGroup, "hub", "hub", std::nullopt, std::nullopt,
                     R"({"receipt_id":")" + receiptID + "\"}"});
  ASSERT_TRUE(pump([&] { return cycleOf("crash-receipt")->planReceiptState == "sent"; }));
  advance(6500ms);
  settle();
  EXPECT_EQ(hubMessages("plan_receipt").size(), 2u);
}

TEST_F(NodeKillNetTest, ASendBoundaryWrittenBeforeTheKillIsUnknownAndNothingIsSent) {
  ASSERT_TRUE(nodeCrashKilled(dir.path(), "sending"));
  make(false);
  EXPECT_EQ(cycleOf("crash-sending")->state, "delivery_unknown");
  normalClock();
  connect({{"strategy", "strategy-1"}, {"scheduler", "sched"}, {"distributor", kNodeName}});
  node->start();
  advance(3s);
  settle();
  EXPECT_TRUE(hub->linesOfType("commands").empty());
  EXPECT_EQ(cycleOf("crash-sending")->state, "delivery_unknown");
}

}  // namespace
}  // namespace orv::distributor::nodetest
