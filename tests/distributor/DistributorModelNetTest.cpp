// The distributor node over a local test hub (plain TCP): readiness, lifecycle, the dispatch with its
// sender checks and cursor, the hand-off of assigned plans, plan receipts resent until acknowledged,
// the roster and the status.
#include "distributor/NodeFixture.h"

#include <fstream>
#include <set>
#include <sstream>

#include "distributor/DistributorWireError.h"
#include "distributor/WireAllocationFixtures.h"

namespace orv::distributor::nodetest {
namespace {

std::string nodeFileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class NodeNetTest : public NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    startHub();
  }

  // A hook that takes `holdFor` of virtual time, then reports `ok` of `total` for the plan's account.
  void installHook(std::map<std::string, std::pair<int, int>> counts, kit::Clock::Duration holdFor = 10s) {
    node->externalPlanHandler = [this, counts, holdFor](hub::HubMessage plan, bool manual) -> asio::awaitable<std::string> {
      const std::string account = plan.data.count("account_id") ? *plan.data.at("account_id").string() : "";
      hookCalls.push_back(account);
      manualFlags.push_back(manual);
      co_await clock.sleepFor(holdFor);
      const auto found = counts.find(account);
      const auto [ok, total] = found == counts.end() ? std::pair<int, int>{1, 1} : found->second;
      co_await node->sendPlanReceipt(plan, ok, total, "部分账号未提交");
      hookEnded.push_back(account);
      co_return "已提交 " + std::to_string(ok) + "/" + std::to_string(total);
    };
  }

  std::vector<std::string> hookCalls;
  std::vector<std::string> hookEnded;
  std::vector<bool> manualFlags;
};

TEST_F(NodeNetTest, ReadinessStartAndStopWithTheirStatusReports) {
  make();
  normalClock();
  EXPECT_FALSE(node->canStart());
  try {
    node->start();
    FAIL() << "started while not ready";
  } catch (const DistributorWireError& e) {
    EXPECT_EQ(e.errorDescription(), "策略机、分销机和调度机尚未全部握手在线。");
  }
  EXPECT_FALSE(node->running.get());
  EXPECT_EQ(node->progress.get(), "已停止");

  connect({{"distributor", kNodeName}, {"distributor", "someone-else"}});
  EXPECT_FALSE(node->canStart()) << "two distributors";
  hub->sendRoster({{"distributor", kNodeName}});
  ASSERT_TRUE(pump([&] { return node->roster->size() == 1; }));
  EXPECT_TRUE(node->canStart()) << "assigned plans need no strategy or scheduler peer";
  ASSERT_TRUE(pump([&] { return hubMessages("status").size() == 1; }));  // the one sent on connection
  EXPECT_EQ(dataText(hubMessages("status")[0], "text"), "调度未开始");

  node->start();
  const auto generation = node->executionGeneration();
  EXPECT_EQ(node->progress.get(), "等待计划");
  ASSERT_TRUE(pump([&] { return hubMessages("status").size() == 2; }));
  EXPECT_EQ(dataText(hubMessages("status")[1], "text"), "调度已开始，等待计划");
  EXPECT_EQ(dataText(hubMessages("status")[1], "state"), "running");
  node->start();
  EXPECT_EQ(node->executionGeneration(), generation);

  // A changed port while running is refused, nothing written.
  const auto before = nodeFileText(node->root() / "configuration.json");
  auto changed = node->configuration.get();
  changed.port = static_cast<std::uint16_t>(changed.port + 1);
  try {
    run(node->saveConfiguration(changed, false, true));
    FAIL() << "saved a new hub endpoint while running";
  } catch (const DistributorWireError& e) {
    EXPECT_EQ(e.errorDescription(), "消息字段无效：请先点「调度停止」，再修改中转站连接");
  }
  EXPECT_EQ(nodeFileText(node->root() / "configuration.json"), before);
  EXPECT_NE(node->configuration->port, changed.port);

  std::vector<std::string> traces;
  node->stopTrace = [&](const std::string& trace) { traces.push_back(trace); };
  node->stop();
  EXPECT_EQ(node->progress.get(), "已停止");
  EXPECT_NE(node->executionGeneration(), generation);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_LE(std::count(traces[0].begin(), traces[0].end(), '|'), 11);
  ASSERT_TRUE(pump([&] { return hubMessages("status").size() == 3; }));
  EXPECT_EQ(dataText(hubMessages("status")[2], "text"), "调度已停止");
  EXPECT_EQ(dataText(hubMessages("status")[2], "state"), "stopped");
  settle();
  EXPECT_EQ(hubMessages("status").size(), 3u) << "a second start sent nothing";
}

TEST_F(NodeNetTest, DispatchChecksGroupSenderAndKeepsTheCursor) {
  make();
  normalClock();
  connect();
  node->start();
  installHook({}, 1s);

  // Another group, or a plan that the hub did not make: ignored; the second still moves the cursor.
  hub->sendEnvelope({"plan", "bob", "hub", "hub", 5, "1000", planData("x1", "A")});
  hub->sendEnvelope({"plan", kNodeGroup, "strategy", "strat", 6, "1000", planData("x2", "A")});
  hub->sendEnvelope({"plan", kNodeGroup, "hub", "hub", 7, "1000", R"({"plan_id":"x3","account_id":"A"})"});
  hub->sendEnvelope({"status", kNodeGroup, "hub", "hub", 9, std::nullopt, R"({"text":"x"})"});
  ASSERT_TRUE(pump([&] { return node->configuration->cursors.count(kNodeGroup) && node->configuration->cursors.at(kNodeGroup) == 9; }));
  EXPECT_FALSE(cycleOf("x1"));
  EXPECT_FALSE(cycleOf("x2"));
  EXPECT_FALSE(cycleOf("x3")) << "no hub_aggregate source";
  EXPECT_TRUE(node->nodeStatuses->empty()) << "a status from a node not on the roster";
  EXPECT_TRUE(hookCalls.empty());
  const auto stored = kit::json::parse(nodeFileText(node->root() / "configuration.json"));
  EXPECT_EQ(stored.at("cursors").at(kNodeGroup).asInt64(), 9);
  EXPECT_EQ(stored.at("token").asString(), "");

  // A receipt naming commands this node never sent: refused with a notice, the cursor kept.
  hub->sendEnvelope({"receipt", kNodeGroup, "scheduler", "other", 12, "1000",
                     R"({"cycle_id":"nope","account_id":"a","state":"receipt_success","items":[]})"});
  ASSERT_TRUE(pump([&] { return !node->notice->empty(); }));
  EXPECT_EQ(node->configuration->cursors.at(kNodeGroup), 9);

  // The reconnected link resumes after the cursor.
  run(node->connect(false));
  ASSERT_TRUE(pump([&] { return hub->linesOfType("hello").size() == 2 && node->connected.get(); }));
  EXPECT_EQ(hub->helloSince(), 9);
}

TEST_F(NodeNetTest, StalePlanGetsAFailedReceiptAndReplacedStopsTheNode) {
  make();
  normalClock("1001");
  connect();
  node->start();
  installHook({});
  sendPlan(3, "old", "A", 3, "1000");
  ASSERT_TRUE(pump([&] { return hubMessages("plan_receipt").size() == 1; }));
  const auto receipt = hubMessages("plan_receipt")[0];
  EXPECT_EQ(dataText(receipt, "state"), "failed");
  EXPECT_EQ(dataText(receipt, "accounts_ok"), "0");
  EXPECT_EQ(dataText(receipt, "accounts_total"), "3");
  EXPECT_EQ(dataText(receipt, "message"), "过期未发送");
  EXPECT_EQ(cycleOf("old")->state, "not_sent");
  EXPECT_TRUE(hookCalls.empty());

  std::vector<std::string> replacedReasons;
  node->onReplaced = [&](const std::string& reason) { replacedReasons.push_back(reason); };
  hub->sendEnvelope({"replaced", std::nullopt, std::nullopt, std::nullopt, 40, std::nullopt, "{}"});
  ASSERT_TRUE(pump([&] { return !replacedReasons.empty(); }));
  EXPECT_FALSE(node->running.get());
  EXPECT_EQ(node->progress.get(), DistributorModel::replacedStopText);
  EXPECT_TRUE(node->replacedByAnotherMachine());
  EXPECT_EQ(replacedReasons[0], "");
  EXPECT_EQ(node->configuration->cursors.at(kNodeGroup), 3) << "replaced does not move the cursor";
  ASSERT_TRUE(pump([&] { return node->connectionText.get() == "已在另一台电脑登录"; }));
}

// Plans for A, B and A: A and B go to the hook at once, the second A when the first ends; each
// receipt is resent about every 3 s with its fixed receipt_id until the hub acknowledges it.
TEST_F(NodeNetTest, AssignedPlansGoOnePerAccountAndTheirReceiptsAreResentUntilAcknowledged) {
  make();
  normalClock();
  connect();
  node->start();
  installHook({{"A", {1, 1}}, {"B", {0, 2}}});
  sendPlan(1, "pA1", "A");
  sendPlan(2, "pB", "B");
  sendPlan(3, "pA2", "A");
  ASSERT_TRUE(pump([&] { return hookCalls.size() == 2 && cycleOf("pA2"); }));
  EXPECT_EQ(hookCalls, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(cycleOf("pA2")->state, "runtime_waiting");
  EXPECT_EQ(manualFlags, (std::vector<bool>{false, false}));

  advance(10s);
  ASSERT_TRUE(pump([&] { return hookCalls.size() == 3; }));
  EXPECT_EQ(hookCalls[2], "A");
  advance(10s);
  ASSERT_TRUE(pump([&] { return hookEnded.size() == 3; }));
  EXPECT_EQ(cycleOf("pA1")->state, "runtime_processed");
  EXPECT_EQ(cycleOf("pA1")->note, "已提交 1/1");

  // Every receipt went out, and keeps going out with the same receipt_id.
  // The last receipt may wait for the next tick when a flush was under way as it was queued.
  advance(300ms);
  ASSERT_TRUE(pump([&] {
    std::set<std::string> plans;
    for (const auto& line : hubMessages("plan_receipt")) plans.insert(dataText(line, "plan_id"));
    return plans.size() == 3;
  }));
  std::map<std::string, std::set<std::string>> idsByPlan;
  std::map<std::string, std::string> stateByPlan;
  for (const auto& line : hubMessages("plan_receipt")) {
    idsByPlan[dataText(line, "plan_id")].insert(dataText(line, "receipt_id"));
    stateByPlan[dataText(line, "plan_id")] = dataText(line, "state");
  }
  EXPECT_EQ(stateByPlan["pA1"], "submitted");
  EXPECT_EQ(stateByPlan["pB"], "failed");
  EXPECT_EQ(stateByPlan["pA2"], "submitted");
  const auto sentBefore = hubMessages("plan_receipt").size();
  advance(3250ms);
  ASSERT_TRUE(pump([&] { return hubMessages("plan_receipt").size() >= sentBefore + 3; }));
  for (const auto& line : hubMessages("plan_receipt")) idsByPlan[dataText(line, "plan_id")].insert(dataText(line, "receipt_id"));
  for (const auto& [plan, ids] : idsByPlan) EXPECT_EQ(ids.size(), 1u) << plan;

  // Acknowledged (one twice, one re-cased from another sender ignored): no more resends of those.
  const std::string idA2 = *idsByPlan["pA2"].begin();
  hub->sendEnvelope({"plan_receipt_ack", kNodeGroup, "strategy", "s", std::nullopt, std::nullopt,
                     R"({"receipt_id":")" + *idsByPlan["pB"].begin() + "\"}"});
  for (const auto& plan : {"pA1", "pA2", "pA2"}) {
    hub->sendEnvelope({"plan_receipt_ack", kNodeGroup, "hub", "hub", std::nullopt, std::nullopt,
                       R"({"receipt_id":")" + *idsByPlan[plan].begin() + "\"}"});
  }
  ASSERT_TRUE(pump([&] { return cycleOf("pA2")->planReceiptState == "sent"; }));
  EXPECT_EQ(cycleOf("pA1")->planReceiptState, "sent");
  EXPECT_EQ(cycleOf("pB")->planReceiptState, "sending");
  EXPECT_EQ(node->receivedPlanID(), "pA2");
  EXPECT_EQ(node->planReceiptStatus.get(), std::optional<std::string>("回传成功"));
  (void)idA2;
  const auto afterAck = hubMessages("plan_receipt").size();
  advance(3250ms);
  ASSERT_TRUE(pump([&] { return hubMessages("plan_receipt").size() > afterAck; }));
  settle();
  const auto lines = hubMessages("plan_receipt");
  for (std::size_t i = afterAck; i < lines.size(); ++i) EXPECT_EQ(dataText(lines[i], "plan_id"), "pB");
}

TEST_F(NodeNetTest, PlansWithoutAccountGoInTurnAndAStopEndsTheWaitingOnes) {
  make();
  normalClock();
  connect();
  node->start();
  installHook({});
  sendPlan(1, "n1", "");
  sendPlan(2, "n2", "");
  ASSERT_TRUE(pump([&] { return hookCalls.size() == 1 && cycleOf("n2"); }));
  EXPECT_EQ(cycleOf("n2")->state, "runtime_waiting");
  advance(10s);
  ASSERT_TRUE(pump([&] { return hookCalls.size() == 2; }));

  sendPlan(3, "w1", "X", 2);
  sendPlan(4, "w2", "X", 2);
  ASSERT_TRUE(pump([&] { return hookCalls.size() == 3 && cycleOf("w2").has_value(); }));
  sendPlan(5, "w3", "Y", 2);
  sendPlan(6, "w4", "Y", 2);
  ASSERT_TRUE(pump([&] { return hookCalls.size() == 4 && cycleOf("w4").has_value(); }));
  EXPECT_EQ(cycleOf("w2")->state, "runtime_waiting");
  node->stop();
  EXPECT_EQ(cycleOf("w2")->state, "not_sent");
  EXPECT_EQ(cycleOf("w2")->note, "调度已停止，未发送");
  EXPECT_EQ(cycleOf("w4")->state, "not_sent");
  // The second receipt was queued while the first one's flush was sending: the next tick sends it.
  settle();
  advance(300ms);
  ASSERT_TRUE(pump([&] {
    std::set<std::string> failed;
    for (const auto& line : hubMessages("plan_receipt")) {
      if (dataText(line, "message") != "调度已停止，未发送") continue;
      failed.insert(dataText(line, "plan_id"));
      EXPECT_EQ(dataText(line, "accounts_ok"), "0");
      EXPECT_EQ(dataText(line, "accounts_total"), "2");
    }
    return failed == std::set<std::string>{"w2", "w4"};
  }));
}

// A plan taken from the waiting ones whose hand-off finds the run changed is never run: the strategy
// end gets a failed receipt for it instead of nothing.
TEST_F(NodeNetTest, AHandOffThatFindsTheRunChangedSendsAFailedReceipt) {
  make();
  normalClock();
  connect();
  installHook({});
  sendPlan(1, "late", "A", 2);
  ASSERT_TRUE(pump([&] { return cycleOf("late") && cycleOf("late")->state == "runtime_waiting"; }));
  node->start();  // hands the plan over; its task runs later
  EXPECT_EQ(cycleOf("late")->state, "runtime_processing");
  node->stop();
  node->start();
  ASSERT_TRUE(pump([&] { return !hubMessages("plan_receipt").empty(); }));
  const auto receipt = hubMessages("plan_receipt")[0];
  EXPECT_EQ(dataText(receipt, "plan_id"), "late");
  EXPECT_EQ(dataText(receipt, "state"), "failed");
  EXPECT_EQ(dataText(receipt, "accounts_total"), "2");
  EXPECT_EQ(dataText(receipt, "message"), "运行状态已变化，未交给执行核心");
  EXPECT_EQ(cycleOf("late")->state, "runtime_processed");
  EXPECT_EQ(cycleOf("late")->note, "运行状态已变化，未交给执行核心");
  EXPECT_TRUE(hookCalls.empty());
}

// The node let go (without a shutdown) while a hand-off waits in the hook, a refresh reads and a flush
// sends: its tasks are cancelled and end without touching it.
TEST_F(NodeNetTest, ReleasingTheNodeWhileItsTasksWaitIsSafe) {
  make();
  normalClock();
  connect();
  node->start();
  bool hookResumed = false;
  node->externalPlanHandler = [this, &hookResumed](hub::HubMessage, bool) -> asio::awaitable<std::string> {
    hookCalls.push_back("called");
    co_await clock.sleepFor(10s);
    hookResumed = true;
    co_return "done";
  };
  sendPlan(1, "held", "A");
  ASSERT_TRUE(pump([&] { return hookCalls.size() == 1; }));
  node->refresh();
  node.reset();
  advance(11s);
  settle();
  EXPECT_FALSE(hookResumed) << "the hand-off ends with the node's tasks";
}

TEST_F(NodeNetTest, OneFlushSendsAtMostAHundredAndTheNextGoesOnFromThere) {
  make();
  normalClock();
  for (int i = 0; i < 150; ++i) {
    const std::string plan = "r" + std::to_string(1000 + i);
    ASSERT_TRUE(node->journal().accept(kNodeGroup, plan, "1000"));
    hub::HubMessage receipt("plan_receipt", std::string("1000"), {{"plan_id", plan}});
    ASSERT_TRUE(node->journal().enqueueResult(receipt, kNodeGroup, plan));
  }
  connect();
  ASSERT_TRUE(pump([&] { return hubMessages("plan_receipt").size() >= 100; }));
  settle();
  ASSERT_EQ(hubMessages("plan_receipt").size(), 100u);
  EXPECT_EQ(dataText(hubMessages("plan_receipt")[99], "plan_id"), "r1099");
  advance(3250ms);
  ASSERT_TRUE(pump([&] { return hubMessages("plan_receipt").size() >= 200; }));
  const auto lines = hubMessages("plan_receipt");
  EXPECT_EQ(dataText(lines[100], "plan_id"), "r1100");
  EXPECT_EQ(dataText(lines[149], "plan_id"), "r1149");
  EXPECT_EQ(dataText(lines[150], "plan_id"), "r1000") << "wrapped to the oldest";
}

// The resend interval and the roster's hold are monotonic: a wall clock set back an hour holds neither.
TEST_F(NodeNetTest, AClockSetBackHoldsNeitherReceiptsNorTheRoster) {
  make();
  normalClock();
  ASSERT_TRUE(node->journal().accept(kNodeGroup, "c1", "1000"));
  ASSERT_TRUE(node->journal().enqueueResult(hub::HubMessage("plan_receipt", std::string("1000"), {{"plan_id", "c1"}}),
                                            kNodeGroup, "c1"));
  connect();
  ASSERT_TRUE(pump([&] { return hubMessages("plan_receipt").size() == 1; }));
  run(node->publishAccounts({hub::JSONValue::object({{"account_id", "A"}})}, "r1"));
  ASSERT_TRUE(pump([&] { return hubMessages("accounts").size() == 1; }));

  clock.setWallTime(clock.now().plus(-3600));
  advance(3250ms);
  ASSERT_TRUE(pump([&] { return hubMessages("plan_receipt").size() == 2; }));
  run(node->publishAccounts({hub::JSONValue::object({{"account_id", "A"}})}, "r1"));
  ASSERT_TRUE(pump([&] { return hubMessages("accounts").size() == 2; }));
  EXPECT_EQ(dataText(hubMessages("accounts")[0], "snapshot_id"), dataText(hubMessages("accounts")[1], "snapshot_id"));
}

TEST_F(NodeNetTest, RosterIsHeldWhileInFlightAndStatusIsSentOnlyOnChange) {
  make();
  normalClock();
  connect();
  node->start();
  const std::vector<hub::JSONValue> rows{hub::JSONValue::object({{"account_id", "A"}, {"enabled", true}})};
  run(node->publishAccounts(rows, "r1"));
  advance(1s);
  run(node->publishAccounts(rows, "r1"));
  ASSERT_TRUE(pump([&] { return hubMessages("accounts").size() == 1; }));
  settle();
  EXPECT_EQ(hubMessages("accounts").size(), 1u);
  advance(3s);
  run(node->publishAccounts(rows, "r1"));
  ASSERT_TRUE(pump([&] { return hubMessages("accounts").size() == 2; }));
  const std::string snapshot = dataText(hubMessages("accounts")[0], "snapshot_id");
  EXPECT_EQ(dataText(hubMessages("accounts")[1], "snapshot_id"), snapshot);

  // Acknowledged: the same roster is not sent again; a new revision is, with a new snapshot id.
  hub->sendEnvelope({"accounts_ack", kNodeGroup, "hub", "hub", std::nullopt, std::nullopt,
                     R"({"snapshot_id":")" + snapshot + "\"}"});
  settle();
  run(node->publishAccounts(rows, "r1"));
  run(node->publishAccounts(rows, "r2"));
  ASSERT_TRUE(pump([&] { return hubMessages("accounts").size() == 3; }));
  EXPECT_NE(dataText(hubMessages("accounts")[2], "snapshot_id"), snapshot);

  const auto statuses = hubMessages("status").size();
  run(node->reportExecutionStatus("执行进度 1/2", false));
  run(node->reportExecutionStatus("执行进度 1/2", false));
  run(node->reportExecutionStatus("执行进度 1/2", true));
  ASSERT_TRUE(pump([&] { return hubMessages("status").size() == statuses + 2; }));
  settle();
  EXPECT_EQ(hubMessages("status").size(), statuses + 2);
  EXPECT_EQ(dataText(hubMessages("status").back(), "state"), "needs_attention");
  EXPECT_EQ(node->progress.get(), "执行进度 1/2");

  run(node->acknowledgeAccountControl("ACC", "ctl-1", "not_local", "不在本机"));
  ASSERT_TRUE(pump([&] { return hubMessages("account_control_ack").size() == 1; }));
  EXPECT_EQ(dataText(hubMessages("account_control_ack")[0], "result"), "not_local");
}

}  // namespace
}  // namespace orv::distributor::nodetest

// ---- The classic path (quota asks and the send gate; dormant in assigned-plan mode) ----

namespace orv::distributor::nodetest {
namespace {

class NodeClassicNetTest : public NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    startHub();
  }

  // A classic node at 12:00:00, the current period 3300002 open at 12:10:00.
  void makeClassic(const std::string& preparation = "seal_prepare") {
    make(false);
    auto c = node->configuration.get();
    c.preparation = preparation;
    run(node->saveConfiguration(c, false, false));
    normalClock("3300002", kNodeNoon.plus(600));
  }

  hub::HubMessage classicPlan() {
    auto plan = scenario.plan();
    plan.group = kNodeGroup;
    plan.id.reset();
    return plan;
  }
  void sendClassicPlan(std::int64_t id) {
    auto data = scenario.planData;
    hub->sendEnvelope({"plan", kNodeGroup, "strategy", scenario.strategyNode, id, scenario.period,
                       kit::json::write(data)});
  }

  wire_fixtures::WireScenario scenario;
};

TEST_F(NodeClassicNetTest, TheSendGateClosesAtTheSealAndTheQuotaIsAskedAtTheNewPeriodTime) {
  makeClassic("new_period");
  connect({{"strategy", scenario.strategyNode}, {"scheduler", "sched"}, {"distributor", kNodeName}});
  node->start();
  EXPECT_EQ(node->progress.get(), "等待策略计划");
  sendClassicPlan(1);
  ASSERT_TRUE(pump([&] { return cycleOf("plan-1").has_value(); }));
  EXPECT_EQ(cycleOf("plan-1")->state, "received");

  // Until 12:06:40 the plan waits for the new-period preparation; nothing is asked.
  advance(std::chrono::seconds(399));
  EXPECT_EQ(node->progress.get(), "等待新期准备");
  EXPECT_TRUE(hub->linesOfType("quota_request").empty());
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(pump([&] { return hubMessages("quota_request").size() == 1; }));
  EXPECT_EQ(node->progress.get(), "读取 3300002 期额度");
  const auto request = hubMessages("quota_request")[0];
  EXPECT_EQ(dataText(request, "purpose"), "new_period");

  // No report: the period is excluded 5000 ms after the request, the plan not sent, nothing re-asked.
  advance(4750ms);
  EXPECT_EQ(node->progress.get(), "读取 3300002 期额度");
  advance(500ms);
  EXPECT_EQ(node->progress.get(), "额度读取超过 5 秒，本期排除");
  EXPECT_EQ(cycleOf("plan-1")->state, "not_sent");
  EXPECT_EQ(cycleOf("plan-1")->note, "额度读取超过 5 秒，本期排除");
  advance(2s);
  settle();
  EXPECT_EQ(hubMessages("quota_request").size(), 1u);

  // The seal lead of 36 s: sends are allowed up to 12:09:23.999.
  advance(kit::durationFromSeconds(kNodeNoon.plus(600 - 36).secondsSince(clock.now())) - 1ms);
  EXPECT_TRUE(node->maySend("3300002"));
  EXPECT_FALSE(node->maySend("3300003"));
  advance(1ms);
  EXPECT_FALSE(node->maySend("3300002"));
}

TEST_F(NodeClassicNetTest, AFailedInProcessSendIsUnknownAndNeverResent) {
  makeClassic();
  int submits = 0;
  node->localExecution = DistributorLocalExecution{
      "local-executor",
      [this](hub::HubMessage request) -> asio::awaitable<hub::HubMessage> {
        EXPECT_EQ(request.role, std::optional<std::string>("distributor"));
        auto data = scenario.reportData;
        data.set("request_id", *request.data.at("request_id").string());
        data.set("target_period", *request.data.at("target_period").string());
        auto report = scenario.reportEnvelope.message(data);
        report.group = kNodeGroup;
        report.node = "local-executor";
        report.period = request.period;
        report.id.reset();
        co_return report;
      },
      [&submits](hub::HubMessage) -> asio::awaitable<void> {
        ++submits;
        throw std::runtime_error("connection reset");
        co_return;
      }};
  connect({{"strategy", scenario.strategyNode}, {"scheduler", "local-executor"}, {"distributor", kNodeName}});
  node->start();
  sendClassicPlan(1);
  ASSERT_TRUE(pump([&] { return cycleOf("plan-1").has_value(); }));
  advance(1s);
  ASSERT_EQ(submits, 1) << node->notice.get() << " / " << node->progress.get() << " / " << cycleOf("plan-1")->note;
  EXPECT_EQ(cycleOf("plan-1")->state, "delivery_unknown");
  EXPECT_EQ(node->progress.get(), "发送结果不明，请查看回执");
  EXPECT_TRUE(cycleOf("plan-1")->commands.has_value());
  advance(5s);
  EXPECT_EQ(submits, 1);
  EXPECT_TRUE(hub->linesOfType("commands").empty());
}

TEST_F(NodeClassicNetTest, PlanIntakeNotesAndTheGenerationAndLocalExecutionFilters) {
  makeClassic();
  connect({{"strategy", scenario.strategyNode}, {"scheduler", "sched"}, {"distributor", kNodeName}});
  auto plan = [&](const std::string& planID, const std::string& period, std::int64_t id) {
    auto data = scenario.planData;
    data.set("plan_id", planID);
    hub->sendEnvelope({"plan", kNodeGroup, "strategy", scenario.strategyNode, id, period, kit::json::write(data)});
    EXPECT_TRUE(pump([&] { return cycleOf(planID).has_value() && cursor() == id; }));
  };
  plan("stopped", "3300002", 1);
  EXPECT_EQ(cycleOf("stopped")->note, "分销未开始，本期不补发");
  node->start();
  plan("later", "3300005", 2);
  EXPECT_EQ(cycleOf("later")->note, "未到可发送期或未全部连线");
  plan("first", "3300002", 3);
  EXPECT_EQ(cycleOf("first")->state, "received");
  plan("second", "3300002", 4);
  EXPECT_EQ(cycleOf("second")->note, "本期已有计划正在处理");

  // A message of an older generation changes nothing, the cursor included.
  auto stale = scenario.plan();
  stale.group = kNodeGroup;
  stale.data["plan_id"] = "stale";
  stale.id = 99;
  run(node->receive(stale, kit::Uuid::random()));
  EXPECT_FALSE(cycleOf("stale"));
  EXPECT_EQ(node->configuration->cursors.at(kNodeGroup), 4);

  // With an in-process scheduler only plans, statuses, quota reports and receipt acks are taken.
  node->localExecution = DistributorLocalExecution{"local-executor", {}, {}};
  hub::HubMessage control("account_control", std::nullopt, {{"account_id", "A"}});
  control.group = kNodeGroup;
  control.role = "hub";
  control.node = "hub";
  control.id = 50;
  run(node->receive(control, node->epoch()));
  EXPECT_EQ(node->configuration->cursors.at(kNodeGroup), 4);
  hub::HubMessage status("status", std::nullopt, {{"text", "ok"}});
  status.group = kNodeGroup;
  status.role = "scheduler";
  status.node = "sched";
  status.id = 51;
  run(node->receive(status, node->epoch()));
  EXPECT_EQ(node->configuration->cursors.at(kNodeGroup), 51);
  EXPECT_EQ(node->nodeStatuses->at("sched"), "ok");
}

// A quota report handled exactly at its deadline (wall time) is kept and its commands go out over the
// hub once; one a millisecond later excludes the period.
TEST_F(NodeClassicNetTest, AReportAtItsDeadlineIsKeptAndOneLaterExcludesThePeriod) {
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "late" : "at the deadline");
    if (node) {
      run(node->shutdown());
      node.reset();
      std::filesystem::remove_all(dir.path() / DistributorModel::kFolderName);
      startHub();
    }
    makeClassic();
    connect({{"strategy", scenario.strategyNode}, {"scheduler", "sched"}, {"distributor", kNodeName}});
    node->start();
    sendClassicPlan(1);
    ASSERT_TRUE(pump([&] { return cycleOf("plan-1").has_value(); }));
    advance(250ms);
    ASSERT_TRUE(pump([&] { return hubMessages("quota_request").size() == 1; }));
    const kit::Instant requestedAt = clock.now();
    const auto request = hubMessages("quota_request")[0];
    clock.setWallTime(requestedAt.plus(late ? 5.001 : 5.0));
    auto data = scenario.reportData;
    data.set("request_id", dataText(request, "request_id"));
    data.set("target_period", dataText(request, "target_period"));
    hub->sendEnvelope({"quota_report", kNodeGroup, "scheduler", "sched", 2, request.at("period").asString(),
                       kit::json::write(data)});
    ASSERT_TRUE(pump([&] { return cursor() == 2; }));
    advance(250ms);
    if (late) {
      EXPECT_EQ(node->progress.get(), "额度读取超过 5 秒，本期排除");
      EXPECT_EQ(cycleOf("plan-1")->state, "not_sent");
      settle();
      EXPECT_TRUE(hub->linesOfType("commands").empty());
    } else {
      ASSERT_TRUE(pump([&] { return hubMessages("commands").size() == 1; })) << node->notice.get();
      EXPECT_EQ(cycleOf("plan-1")->state, "sent");
      EXPECT_EQ(node->progress.get(), "3300002 期已发送，等待回执");
      advance(2s);
      settle();
      EXPECT_EQ(hubMessages("commands").size(), 1u);
    }
  }
}

}  // namespace
}  // namespace orv::distributor::nodetest
