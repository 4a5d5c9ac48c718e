#include "SchedulerCommandPathFixture.h"

namespace orv::scheduler::smodeltest {
namespace {

using SchedulerHubGroupsTest = SchedulerCommandPathFixture;
using Kind = SchedulerError::Kind;

SchedulerGroup shubGroup(std::string token = "t-1") {
  SchedulerGroup group;
  group.id = "U";
  group.host = "hub.example";
  group.port = 28290;
  group.node = "调度器";
  group.token = std::move(token);
  return group;
}

hub::HubMessage shubCommands(std::int64_t id, std::string node = "distributor-1") {
  auto message = cmdMessage({cmdCommand("h-" + std::to_string(id), kSmodelA, "orvane20", "5", "1.95", "调度器")});
  message.id = id;
  message.node = std::move(node);
  return message;
}

TEST_F(SchedulerHubGroupsTest, AGroupResumesAtItsCursorAndANewTokenReplacesTheClient) {
  start(false);
  EXPECT_EQ(kindOf([&] { run(model->saveGroup(shubGroup(""))); }), Kind::invalidCommand);
  auto blank = shubGroup();
  blank.id = "  ";
  EXPECT_EQ(kindOf([&] { run(model->saveGroup(blank)); }), Kind::invalidCommand);

  auto next = model->preferences.get();
  next.cursors["U"] = 41;
  model->preferences = next;
  run(model->saveGroup(shubGroup()));
  EXPECT_EQ(hub.lastIDs.at("U"), 41);
  EXPECT_EQ(hub.starts["U"], 1);
  run(model->saveGroup(shubGroup()));  // unchanged: the same client
  EXPECT_EQ(hub.starts["U"], 1);

  // A message of the client: handled, the cursor moves to its id.
  auto oldOnMessage = hub.onMessage.at("U");
  auto oldOnState = hub.onState.at("U");
  run(oldOnState(hub::HubConnectionState::connected()));
  EXPECT_EQ(model->connectionStates->at("U"), "已连线");
  run(oldOnMessage(shubCommands(42)));
  EXPECT_EQ(model->preferences->cursors.at("U"), 42);
  EXPECT_EQ(requests.size(), 1u);

  // A new token: the old client is stopped and its late events dropped.
  run(model->saveGroup(shubGroup("t-2")));
  EXPECT_EQ(hub.stopped, std::vector<std::string>{"U"});
  EXPECT_EQ(hub.starts["U"], 2);
  EXPECT_EQ(hub.lastIDs.at("U"), 42);
  run(oldOnMessage(shubCommands(43)));
  run(oldOnState(hub::HubConnectionState::disconnected()));
  EXPECT_EQ(model->preferences->cursors.at("U"), 42);
  EXPECT_EQ(model->connectionStates->at("U"), "已连线");
  EXPECT_EQ(requests.size(), 1u);

  // The new client reconnecting: the status goes out again though it did not change.
  const auto statusCount = [&] {
    return std::count_if(hub.sent.begin(), hub.sent.end(), [](const auto& s) { return s.type == "status"; });
  };
  run(hub.onState.at("U")(hub::HubConnectionState::connected()));
  settle();
  const auto once = statusCount();
  EXPECT_GE(once, 1);
  run(hub.onState.at("U")(hub::HubConnectionState::connected()));
  settle();
  EXPECT_EQ(statusCount(), once + 1);
}

TEST_F(SchedulerHubGroupsTest, ASecondOrRogueDistributorIsNotObeyed) {
  start(false);
  run(model->saveGroup(shubGroup()));
  auto onMessage = hub.onMessage.at("U");
  auto onRoster = hub.onRoster.at("U");
  run(onRoster({{"scheduler", "调度器"}, {"distributor", "distributor-1"}}));
  run(onMessage(shubCommands(1, "rogue")));
  EXPECT_FALSE(model->ledger()->contains("h-1"));
  EXPECT_EQ(model->preferences->cursors.count("U"), 0u);

  run(onRoster({{"scheduler", "调度器"}, {"distributor", "distributor-1"}, {"distributor", "rogue"}}));
  run(onMessage(shubCommands(2)));
  EXPECT_FALSE(model->ledger()->contains("h-2"));

  run(onRoster({{"scheduler", "调度器"}, {"distributor", "distributor-1"}}));
  run(onMessage(shubCommands(3)));
  EXPECT_TRUE(model->ledger()->contains("h-3"));
  EXPECT_EQ(model->preferences->cursors.at("U"), 3);

  // Another role, another group or no period: ignored, the cursor stays.
  auto strategy = shubCommands(4);
  strategy.role = "strategy";
  run(onMessage(strategy));
  auto other = shubCommands(5);
  other.group = "V";
  run(onMessage(other));
  EXPECT_EQ(model->preferences->cursors.at("U"), 3);
}

TEST_F(SchedulerHubGroupsTest, AnEmbeddedModelJoinsNoGroup) {
  start(true);
  run(model->saveGroup(shubGroup("")));
  EXPECT_TRUE(hub.lastIDs.empty());
  EXPECT_TRUE(model->clients().empty());
  EXPECT_EQ(model->preferences->groups.size(), 1u);
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
