// The distributor node's crash driver: writes one plan's journal steps into a node's data folder as
// the node takes them, and ends itself with SIGKILL right after the named step, as a power cut would.
//
//   orv_distributor_node_crash_driver <base folder> <scenario>
//
// Scenarios (group "alice", period "1000"):
//   "handed"  : an assigned plan for account "A" accepted, staged, then handed to the execution core
//               (beginRuntime); killed there.
//   "receipt" : an assigned plan accepted, staged, handed over, finished, its plan receipt queued
//               (enqueueResult); killed there.
//   "sending" : a classic plan accepted, frozen, then its send boundary written (markSending); killed
//               before anything is sent.
//
// Exit 2: wrong arguments; 3: a failure. A scenario that ran without being killed is a failure too.

#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>

#include "JournalFixtures.h"
#include "distributor/DistributorJournal.h"
#include "distributor/DistributorModel.h"

namespace {

using namespace orv;
using distributor::DistributorJournal;

hub::HubMessage nodeCrashAssignedPlan(const std::string& planID) {
  hub::HubMessage plan("plan", std::string("1000"),
                       {{"plan_id", planID},
                        {"source", "hub_aggregate"},
                        {"account_id", "A"},
                        {"items", hub::JSONValue::Array{hub::JSONValue::object({{"item_key", "大"}, {"amount", "20"}})}}});
  plan.group = "alice";
  plan.role = "hub";
  plan.node = "hub";
  plan.id = 1;
  return plan;
}

int nodeCrashRun(const std::filesystem::path& base, const std::string& scenario) {
  std::filesystem::create_directories(base / distributor::DistributorModel::kFolderName);
  DistributorJournal journal(base / distributor::DistributorModel::kFolderName /
                             distributor::DistributorModel::kJournalFileName);
  journal.recover();
  const std::string planID = "crash-" + scenario;
  const auto cycle = journal.accept("alice", planID, "1000");
  if (!cycle) return 3;
  if (scenario == "sending") {
    journal.freeze(cycle->id, test::journal::commandsMessage(*cycle, {{"c-1", "sched", "acc-a"}}), {{"acc-a", "甲"}});
    journal.markSending(cycle->id);
    ::raise(SIGKILL);
  }
  const auto plan = nodeCrashAssignedPlan(planID);
  journal.stageRuntime(cycle->id, plan, true);
  journal.beginRuntime(cycle->id);
  if (scenario == "handed") ::raise(SIGKILL);
  journal.finishRuntime(cycle->id, "已提交 1/1");
  hub::HubMessage receipt("plan_receipt", std::string("1000"),
                          {{"plan_id", planID}, {"state", "submitted"}, {"accounts_ok", "1"}, {"accounts_total", "1"}});
  journal.enqueueResult(receipt, "alice", planID);
  if (scenario == "receipt") ::raise(SIGKILL);
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: orv_distributor_node_crash_driver <base folder> <scenario>\n", stderr);
    return 2;
  }
  try {
    return nodeCrashRun(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "node crash driver: %s\n", error.what());
    return 3;
  }
}
