// The run-control state of the main window: the rule from the session's facts to the toggle, the hub
// line and the three readiness lamps; the facts read from an unconnected node; and the periodic task
// on a virtual clock.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RunControl.h"
#include "distributor/DistributorModel.h"
#include "executor/ExecutorRoot.h"
#include "executor/HomepageDisplayConnection.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "scheduler/SchedulerModelFixture.h"
#include "kit/SettingsStore.h"
#include "kit/VirtualClock.h"
#include "support/MemorySecretItemStore.h"
#include "support/TempDir.h"

namespace orv::app {
namespace {

using namespace std::chrono_literals;
using ReadinessLamp = ui::V3ReadinessLamp;
using LampLevel = ui::V3ReadinessLamp::Level;

RunControlFacts runControlConnectedFacts() {
  RunControlFacts facts;
  facts.running = true;
  facts.connected = true;
  facts.group = "alice";
  facts.connectionText = "已连接";
  facts.progress = "等待计划";
  return facts;
}

hub::HubReadiness allReadyReport() {
  hub::HubReadiness readiness;
  readiness.strategy = hub::HubReadiness::Part(true, true, "就绪");
  readiness.distribution = hub::HubReadiness::Part(true, true, "");
  readiness.scheduler = hub::HubReadiness::Part(true, true, "");
  return readiness;
}

TEST(RunControlStateTest, WithoutHubLinkOnlyThisMachineIsKnown) {
  RunControlFacts facts;
  facts.group = "alice";
  facts.connectionText = "连接失败：拒绝";
  facts.progress = "已停止";
  facts.health = hub::HubLinkHealth{};  // a stale answer counts for nothing while unconnected
  facts.health->rttMs = 12;
  const auto state = runControlState(facts);
  EXPECT_FALSE(state.isRunning);
  EXPECT_FALSE(state.hubConnected);
  EXPECT_FALSE(state.linkPartial);
  EXPECT_EQ(state.hubText, "alice · 连接失败：拒绝");
  EXPECT_EQ(state.progressText, "已停止");
  EXPECT_EQ(state.lamps, (std::vector<ReadinessLamp>{{"策略机", LampLevel::unknown, "本机未连上服务器，不知道"},
                                           {"分销机", LampLevel::unknown, "本机未连上服务器，不知道"},
                                           {"调度机", LampLevel::offline, "连接失败：拒绝"}}));
}

TEST(RunControlStateTest, ConnectedWithoutReportWaitsForTheServer) {
  auto facts = runControlConnectedFacts();
  facts.health = hub::HubLinkHealth{};
  facts.health->rttMs = 35;
  auto state = runControlState(facts);
  EXPECT_TRUE(state.isRunning);
  EXPECT_TRUE(state.hubConnected);
  EXPECT_TRUE(state.linkPartial);
  EXPECT_EQ(state.hubText, "alice · 已连接 · 35ms");
  EXPECT_EQ(state.progressText, "等待计划");
  EXPECT_EQ(state.lamps, (std::vector<ReadinessLamp>{{"策略机", LampLevel::unknown, "等待服务器回报"},
                                           {"分销机", LampLevel::unknown, "等待服务器回报"},
                                           {"调度机", LampLevel::partial, "等待服务器回报"}}));

  // No client (no health at all): the same lamps, no round trip.
  facts.health.reset();
  state = runControlState(facts);
  EXPECT_EQ(state.hubText, "alice · 已连接");
  EXPECT_TRUE(state.linkPartial);
  EXPECT_EQ(state.lamps.back(), (ReadinessLamp{"调度机", LampLevel::partial, "等待服务器回报"}));
}

TEST(RunControlStateTest, ReadinessReports) {
  struct Case {
    const char* name;
    std::function<void(hub::HubReadiness&)> change;
    bool linkPartial;
    std::string hubTextEnd;
    std::vector<ReadinessLamp> lamps;
  };
  const std::vector<Case> cases = {
      {"all ready", [](hub::HubReadiness&) {}, false, "alice · 已连接 · 8ms · 三端已全部就绪",
       {{"策略机", LampLevel::ok, "就绪"}, {"分销机", LampLevel::ok, ""}, {"调度机", LampLevel::ok, ""}}},
      {"strategy online, not ok",
       [](hub::HubReadiness& r) { r.strategy = hub::HubReadiness::Part(true, false, "未发布计划"); }, true,
       "alice · 已连接 · 8ms\n策略机：未发布计划",
       {{"策略机", LampLevel::partial, "未发布计划"}, {"分销机", LampLevel::ok, ""}, {"调度机", LampLevel::ok, ""}}},
      {"two down, in lamp order",
       [](hub::HubReadiness& r) {
         r.distribution = hub::HubReadiness::Part(false, false, "离线");
         r.strategy = hub::HubReadiness::Part(true, false, "");
       },
       true, "alice · 已连接 · 8ms\n策略机\n分销机：离线",
       {{"策略机", LampLevel::partial, ""}, {"分销机", LampLevel::offline, "离线"}, {"调度机", LampLevel::ok, ""}}},
      {"scheduler 2 of 3",
       [](hub::HubReadiness& r) {
         r.scheduler = hub::HubReadiness::Part(true, false, "部分就绪");
         r.scheduler.total = 3;
         r.scheduler.ready = 2;
         r.scheduler.details = {{"alice", true, "就绪"}, {"bob", false, "未登录"}};
       },
       true, "alice · 已连接 · 8ms\n调度机 2/3：\n● alice：就绪\n○ bob：未登录",
       {{"策略机", LampLevel::ok, "就绪"},
        {"分销机", LampLevel::ok, ""},
        {"调度机 2/3", LampLevel::partial, "\n● alice：就绪\n○ bob：未登录"}}},
      {"a single scheduler keeps its own reason",
       [](hub::HubReadiness& r) {
         r.scheduler = hub::HubReadiness::Part(false, false, "无心跳");
         r.scheduler.total = 1;
         r.scheduler.ready = 0;
         r.scheduler.details = {{"alice", false, "x"}};
       },
       true, "alice · 已连接 · 8ms\n调度机：无心跳",
       {{"策略机", LampLevel::ok, "就绪"}, {"分销机", LampLevel::ok, ""}, {"调度机", LampLevel::offline, "无心跳"}}},
  };
  for (const auto& c : cases) {
    auto facts = runControlConnectedFacts();
    facts.health = hub::HubLinkHealth{};
    facts.health->rttMs = 8;
    auto readiness = allReadyReport();
    c.change(readiness);
    facts.health->readiness = readiness;
    const auto state = runControlState(facts);
    EXPECT_EQ(state.linkPartial, c.linkPartial) << c.name;
    EXPECT_EQ(state.hubText, c.hubTextEnd) << c.name;
    EXPECT_EQ(state.lamps, c.lamps) << c.name;
    EXPECT_TRUE(state.hubConnected) << c.name;
  }
}

TEST(RunControlStateTest, PreparingOverridesTheProgressAndEqualFactsGiveEqualStates) {
  auto facts = runControlConnectedFacts();
  facts.preparing = true;
  EXPECT_EQ(runControlState(facts).progressText, "正在准备调度…");
  EXPECT_EQ(runControlState(facts), runControlState(facts));
  facts.preparing = false;
  EXPECT_EQ(runControlState(facts).progressText, "等待计划");
  // An empty group still keeps the separator.
  facts.group.clear();
  EXPECT_EQ(runControlState(facts).hubText, " · 已连接");
}

TEST(RunControlFactsTest, AnUnconnectedNodeIsReadWithoutAskingForHealth) {
  hub::useHubSettings(std::make_shared<kit::SettingsStore>());
  boost::asio::io_context io;
  kit::VirtualClock clock(io);
  test::TempDir dir;
  distributor::DistributorModel::Options o;
  o.executor = io.get_executor();
  o.clock = &clock;
  o.root = dir.path();
  o.secrets = std::make_shared<test::MemorySecretItemStore>();
  auto node = std::make_shared<distributor::DistributorModel>(std::move(o));

  std::optional<RunControlFacts> facts;
  auto task = kit::Task::start(io.get_executor(), [](std::shared_ptr<distributor::DistributorModel> n,
                                                      std::optional<RunControlFacts>& out) -> asio::awaitable<void> {
    out = co_await readRunControlFacts(n, true);
  }(node, facts));
  clock.runUntilIdle();
  ASSERT_TRUE(facts.has_value());
  EXPECT_FALSE(facts->running);
  EXPECT_FALSE(facts->connected);
  EXPECT_EQ(facts->group, node->configuration->group);
  EXPECT_EQ(facts->connectionText, "未连接");
  EXPECT_EQ(facts->progress, "已停止");
  EXPECT_TRUE(facts->preparing);
  EXPECT_FALSE(facts->health.has_value());
  const auto state = runControlState(*facts);
  EXPECT_EQ(state.progressText, "正在准备调度…");
  EXPECT_EQ(state.lamps.back(), (ReadinessLamp{"调度机", LampLevel::offline, "未连接"}));

  bool shut = false;
  auto end = kit::Task::start(io.get_executor(), [](std::shared_ptr<distributor::DistributorModel> n,
                                                     bool& done) -> asio::awaitable<void> {
    co_await n->shutdown();
    done = true;
  }(node, shut));
  clock.runUntilIdle();
  EXPECT_TRUE(shut);
}

// A refresh over a real root (the scheduler model's scripted fakes and a real, unconnected node).
class RunControlRootTest : public scheduler::smodeltest::SchedulerModelFixture {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    executor::ExecutorRoot::Options o;
    o.support = temp.path() / "support";
    o.executor = io.get_executor();
    o.clock = &clock;
    o.makeScheduler = [this](const std::filesystem::path& dataRoot) {
      return std::shared_ptr<scheduler::SchedulerModel>(makeModel(dataRoot));
    };
    o.makeNode = [this](const std::filesystem::path& base, distributor::DistributorModel::ClockSource source) {
      distributor::DistributorModel::Options n;
      n.executor = io.get_executor();
      n.clock = &clock;
      n.root = base;
      n.secrets = std::make_shared<test::MemorySecretItemStore>();
      n.clockSource = std::move(source);
      return std::make_shared<distributor::DistributorModel>(std::move(n));
    };
    root = executor::ExecutorRoot::create(std::move(o));
  }
  void TearDown() override {
    if (root && root->distributor) run(root->distributor->shutdown());
    root.reset();
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
  }

  // One refresh; the state it handed to its target, if it handed one.
  std::optional<ui::V3RunControlState> refresh(std::weak_ptr<executor::ExecutorRoot> weak) {
    auto model = ui::V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
    int asked = 0;
    run(refreshRunControl(std::move(weak), [&] {
      ++asked;
      return model;
    }));
    if (asked == 0) return std::nullopt;
    return model->runControl();
  }

  std::shared_ptr<executor::ExecutorRoot> root;
};

TEST_F(RunControlRootTest, ReadsTheNodeAndTheStartupGate) {
  const auto group = root->distributor->configuration->group;
  auto state = refresh(root);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->isRunning);
  EXPECT_FALSE(state->hubConnected);
  EXPECT_EQ(state->hubText, group + " · 未连接");
  EXPECT_EQ(state->progressText, "已停止");
  EXPECT_EQ(state->lamps, ui::V3ReadinessLamp::disconnected("调度机", "未连接"));

  root->startup().reset();  // a sign-in's preparation
  state = refresh(root);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->progressText, "正在准备调度…");

  // No node, or no root: nothing is applied.
  auto node = root->distributor;
  root->distributor.reset();
  EXPECT_FALSE(refresh(root));
  root->distributor = node;
  EXPECT_FALSE(refresh(std::weak_ptr<executor::ExecutorRoot>()));
  // No target: computed and dropped.
  run(refreshRunControl(root, nullptr));
}

TEST(RunControlTaskTest, RefreshesEveryTwoSecondsOfMonotonicTimeUntilCancelled) {
  boost::asio::io_context io;
  kit::VirtualClock clock(io);
  auto refreshes = std::make_shared<std::vector<double>>();
  const auto start = clock.monotonicNow();
  auto task = startRunControlTask(io.get_executor(), clock, [&clock, refreshes, start]() -> asio::awaitable<void> {
    refreshes->push_back(kit::toSeconds(clock.monotonicNow() - start));
    co_return;
  });
  clock.runUntilIdle();
  EXPECT_TRUE(refreshes->empty());  // the first refresh of a session is the start-up's own
  clock.advance(1999ms);
  EXPECT_TRUE(refreshes->empty());
  // A jump of the wall clock changes nothing.
  clock.setWallTime(clock.now().plus(-3600));
  clock.advance(1ms);
  EXPECT_EQ(*refreshes, (std::vector<double>{2}));
  clock.advance(5s);
  EXPECT_EQ(*refreshes, (std::vector<double>{2, 4, 6}));

  task.cancel();
  clock.runUntilIdle();
  clock.advance(10s);
  EXPECT_EQ(refreshes->size(), 3u);
  EXPECT_FALSE(task.isRunning());
  EXPECT_FALSE(task.failure());
}

}  // namespace
}  // namespace orv::app
