#include "executor/ExecutorDistributionControl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "distribution/UnifiedSchedulerFixtures.h"
#include "kit/AsyncTestSupport.h"
#include "kit/FileError.h"
#include "scheduler/SchedulerError.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using distribution::DistributionRuntimeState;

struct ScriptedNode final : ExecutorDistributorControls {
  bool ready = true;
  bool running = false;
  std::vector<std::optional<std::string>> stops;
  int starts = 0;
  bool canStart() const override { return ready; }
  bool isRunning() const override { return running; }
  void start() override {
    ++starts;
    if (!ready) throw std::runtime_error("node not ready");
    running = true;
  }
  void stop(std::optional<std::string> reason) override {
    stops.push_back(std::move(reason));
    running = false;
  }
};

// A scheduler whose start and stop take `delay` of virtual time, and whose start can be made to fail.
struct ScriptedScheduler final : ExecutorSchedulerControls {
  kit::VirtualClock& clock;
  DistributionRuntimeState current = DistributionRuntimeState::stopped;
  kit::Clock::Duration delay{};
  bool failStart = false;
  int starts = 0, stops = 0;
  explicit ScriptedScheduler(kit::VirtualClock& c) : clock(c) {}
  asio::awaitable<DistributionRuntimeState> state() override { co_return current; }
  asio::awaitable<void> start() override {
    ++starts;
    if (delay > kit::Clock::Duration{}) co_await clock.sleepFor(delay);
    if (failStart) throw std::runtime_error("lease held by another window");
    current = DistributionRuntimeState::running;
  }
  asio::awaitable<void> stop() override {
    ++stops;
    if (delay > kit::Clock::Duration{}) co_await clock.sleepFor(delay);
    current = DistributionRuntimeState::stopped;
  }
};

struct ControlRig {
  asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<ScriptedNode> node = std::make_shared<ScriptedNode>();
  std::shared_ptr<ScriptedScheduler> scheduler = std::make_shared<ScriptedScheduler>(clock);
  bool live = true;
  std::vector<std::string> traces;
  std::vector<bool> stored;
  std::shared_ptr<ExecutorDistributionControl> control =
      ExecutorDistributionControl::create(node, scheduler, [this] { return live; });

  ControlRig() {
    control->trace = [this](const std::string& line) { traces.push_back(line); };
    control->persistIntent = [this](bool running) { stored.push_back(running); };
  }
  template <class T>
  std::shared_ptr<test::Outcome<T>> spawn(asio::awaitable<T> op) {
    auto outcome = test::spawn(io.get_executor(), std::move(op));
    clock.runUntilIdle();
    return outcome;
  }
  void run(asio::awaitable<void> op) { test::runUntilIdle(io, clock, std::move(op)); }
};

scheduler::SchedulerError::Kind schedulerErrorOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const scheduler::SchedulerError& e) {
    return e.kind();
  }
}

TEST(ExecutorDistributionControlTest, RefusedStartsChangeNothing) {
  ControlRig rig;
  rig.node->ready = false;
  auto refused = rig.spawn(rig.control->start());
  EXPECT_EQ(schedulerErrorOf(refused->error), scheduler::SchedulerError::Kind::busy);
  rig.node->ready = true;
  rig.live = false;
  EXPECT_EQ(schedulerErrorOf(rig.spawn(rig.control->start())->error), scheduler::SchedulerError::Kind::busy);
  EXPECT_FALSE(rig.control->wantsRunning());
  EXPECT_TRUE(rig.stored.empty());
  EXPECT_EQ(rig.scheduler->starts, 0);
  EXPECT_TRUE(rig.traces.empty());
}

TEST(ExecutorDistributionControlTest, StartStartsOnlyWhatIsNotRunningAndStoresTheIntent) {
  ControlRig rig;
  rig.node->running = true;
  rig.run(rig.control->start());
  EXPECT_TRUE(rig.control->wantsRunning());
  EXPECT_TRUE(rig.stored.empty()) << "the node already ran: nothing stored";
  EXPECT_EQ(rig.scheduler->starts, 0);

  ControlRig second;
  second.scheduler->current = DistributionRuntimeState::running;
  second.run(second.control->start());
  EXPECT_EQ(second.scheduler->starts, 0);
  EXPECT_TRUE(second.node->running);
  EXPECT_EQ(second.stored, std::vector<bool>{true});
}

TEST(ExecutorDistributionControlTest, AFailedSchedulerStartRollsBothBackAndKeepsTheIntent) {
  ControlRig rig;
  rig.scheduler->failStart = true;
  auto outcome = rig.spawn(rig.control->start());
  ASSERT_TRUE(outcome->done);
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(rig.traces, std::vector<std::string>{"start 失败回滚：lease held by another window"});
  EXPECT_EQ(rig.node->stops.size(), 1u);
  EXPECT_EQ(rig.scheduler->stops, 1);
  EXPECT_FALSE(rig.control->wantsRunning());
  EXPECT_TRUE(rig.stored.empty());
  // The control is free again.
  rig.scheduler->failStart = false;
  rig.run(rig.control->start());
  EXPECT_TRUE(rig.control->wantsRunning());
}

TEST(ExecutorDistributionControlTest, AStopDuringAStartWinsAndASecondStopDoesNotWaitAgain) {
  ControlRig rig;
  rig.scheduler->delay = 1s;
  auto starting = rig.spawn(rig.control->start());
  ASSERT_FALSE(starting->done);
  auto first = rig.spawn(rig.control->stop());
  auto second = rig.spawn(rig.control->stop("退出登录 / 退出程序", std::nullopt, true));
  EXPECT_TRUE(second->done) << "the second stop returns while the first waits";
  rig.clock.advance(5s);
  ASSERT_TRUE(starting->done && first->done);
  EXPECT_EQ(schedulerErrorOf(starting->error), scheduler::SchedulerError::Kind::busy);
  EXPECT_FALSE(first->error);
  EXPECT_FALSE(rig.control->wantsRunning());
  EXPECT_FALSE(rig.node->running);
  EXPECT_EQ(rig.stored, std::vector<bool>{false});
  EXPECT_EQ(rig.scheduler->current, DistributionRuntimeState::stopped);
  EXPECT_EQ(rig.traces.at(0), "stop 原因=界面点停止 running=false");
  EXPECT_EQ(rig.traces.at(2), "start 失败回滚：该账号正在提交，请等待结果。");
}

TEST(ExecutorDistributionControlTest, ARestoredIntentIsRepairedPassByPassTracingOnlyChangedNotes) {
  ControlRig rig;
  rig.node->ready = false;
  rig.control->restoreIntent(true);
  rig.control->restoreIntent(true);
  EXPECT_EQ(rig.traces, std::vector<std::string>{"恢复上次的调度开始意图：连上中转后自动开始"});
  rig.traces.clear();
  rig.run(rig.control->synchronize());
  EXPECT_EQ(rig.scheduler->current, DistributionRuntimeState::running);
  rig.run(rig.control->synchronize());
  rig.run(rig.control->synchronize());
  EXPECT_EQ(rig.traces, (std::vector<std::string>{
                            "状态不一致，按用户意图恢复运行 调度器=stopped 分销核心running=false 可开始=false",
                            "状态不一致，按用户意图恢复运行 调度器=running 分销核心running=false 可开始=false"}));
  rig.node->ready = true;
  rig.run(rig.control->synchronize());
  EXPECT_TRUE(rig.node->running);
  EXPECT_EQ(rig.traces.size(), 3u);
  EXPECT_TRUE(rig.stored.empty()) << "the repair never writes the intent";
}

TEST(ExecutorDistributionControlTest, RepairFailuresAreTracedWhenTheyChangeNotEverySecond) {
  ControlRig rig;
  rig.scheduler->failStart = true;
  rig.control->restoreIntent(true);
  rig.traces.clear();
  for (int pass = 0; pass < 4; ++pass) rig.run(rig.control->synchronize());
  EXPECT_EQ(rig.traces, (std::vector<std::string>{
                            "状态不一致，按用户意图恢复运行 调度器=stopped 分销核心running=false 可开始=true",
                            "恢复调度器运行失败：lease held by another window",
                            // The node started in the first pass: the note changes once.
                            "状态不一致，按用户意图恢复运行 调度器=stopped 分销核心running=true 可开始=true"}));
  EXPECT_EQ(rig.scheduler->starts, 4) << "it still tries every pass";
}

TEST(ExecutorDistributionControlTest, WithTheIntentOffALeftoverRunIsStoppedWithTheLastStopText) {
  ControlRig rig;
  rig.run(rig.control->start());
  const std::string replaced = "同一用户已在另一台电脑登录调度机，本机已停止";
  rig.run(rig.control->stop("同名调度机被顶掉", replaced));
  rig.scheduler->current = DistributionRuntimeState::running;  // started again by other means
  rig.traces.clear();
  rig.run(rig.control->synchronize());
  EXPECT_EQ(rig.traces.at(0), "用户已停止，收回残留运行状态 调度器=running 分销核心running=false");
  EXPECT_EQ(rig.node->stops.back(), std::optional<std::string>(replaced));
  EXPECT_EQ(rig.scheduler->current, DistributionRuntimeState::stopped);
  EXPECT_EQ(rig.control->lastStopReason(), std::optional<std::string>(replaced));
}

TEST(ExecutorDistributionControlTest, APausedSchedulerWithARunningNodeIsConsistent) {
  ControlRig rig;
  rig.control->restoreIntent(true);
  rig.scheduler->current = DistributionRuntimeState::paused;
  rig.node->running = true;
  rig.traces.clear();
  rig.run(rig.control->synchronize());
  EXPECT_TRUE(rig.traces.empty());
  rig.node->running = false;
  rig.run(rig.control->synchronize());
  EXPECT_EQ(rig.scheduler->starts, 0);
  EXPECT_TRUE(rig.node->running);
  EXPECT_EQ(rig.traces.size(), 1u);
}

TEST(ExecutorDistributionControlTest, RunIntentFileReadsTrueOnlyForRunningTrue) {
  test::TempDir user;
  const auto file = user.path() / "run-intent.json";
  EXPECT_FALSE(readRunIntent(user.path()));
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"running":true})", true}, {R"({"running":false})", false}, {R"({})", false},
      {"garbage", false},             {R"({"running":"true"})", false}, {R"({"running":true,"x":1})", false},
      {"", false}};
  for (const auto& [content, expected] : cases) {
    test::spit(file, content);
    EXPECT_EQ(readRunIntent(user.path()), expected) << content;
  }
  std::vector<std::string> traces;
  const auto sink = [&](const std::string& line) { traces.push_back(line); };
  writeRunIntent(user.path(), true, sink);
  EXPECT_EQ(test::slurp(file), R"({"running":true})");
  EXPECT_EQ(test::modeOf(file), 0600u);
  writeRunIntent(user.path(), false, sink);
  EXPECT_EQ(test::slurp(file), R"({"running":false})");
  EXPECT_TRUE(traces.empty());
}

TEST(ExecutorDistributionControlTest, AStopThatCannotBeStoredRemovesTheIntentFile) {
  test::TempDir user;
  const auto file = user.path() / "run-intent.json";
  writeRunIntent(user.path(), true, nullptr);
  test::FaultyFileSystem faulty;
  faulty.fail(kit::FileOp::rename, EIO, 0, true);
  std::vector<std::string> traces;
  writeRunIntent(user.path(), false, [&](const std::string& line) { traces.push_back(line); }, faulty);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(readRunIntent(user.path()));
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_NE(traces[0].find("运行意图保存失败："), std::string::npos);

  // A failed start intent keeps what was there.
  writeRunIntent(user.path(), false, nullptr);
  writeRunIntent(user.path(), true, nullptr, faulty);
  EXPECT_EQ(test::slurp(file), R"({"running":false})");
}

// ---- Over the real unified scheduler, its ledger and its lease ----

// The real scheduler behind a latch: while `held`, a start waits before it reaches the scheduler.
struct LatchedScheduler final : ExecutorSchedulerControls {
  std::shared_ptr<ExecutorSchedulerControls> inner;
  kit::VirtualClock& clock;
  bool held = false;
  LatchedScheduler(std::shared_ptr<ExecutorSchedulerControls> real, kit::VirtualClock& c) : inner(std::move(real)), clock(c) {}
  asio::awaitable<DistributionRuntimeState> state() override { return inner->state(); }
  asio::awaitable<void> start() override {
    while (held) co_await clock.sleepFor(10ms);
    co_await inner->start();
  }
  asio::awaitable<void> stop() override { return inner->stop(); }
};

class ControlOverRealSchedulerTest : public distribution::scheduler_fixtures::SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    latched = std::make_shared<LatchedScheduler>(ExecutorSchedulerControls::of(scheduler_), clock_);
    control = ExecutorDistributionControl::create(node, latched, [] { return true; });
    control->trace = [this](const std::string& line) { traces.push_back(line); };
    control->persistIntent = [this](bool running) { stored.push_back(running); };
  }
  template <class T>
  std::shared_ptr<test::Outcome<T>> spawnHere(asio::awaitable<T> op) {
    auto outcome = test::spawn(io_.get_executor(), std::move(op));
    io_.restart();
    clock_.runUntilIdle();
    return outcome;
  }
  void release() {
    latched->held = false;
    clock_.advance(20ms);
    io_.restart();
    clock_.runUntilIdle();
  }
  // Stopped in memory and in the ledger, and the user's lease free for the next start.
  void expectSchedulerStopped() {
    EXPECT_EQ(status().state, DistributionRuntimeState::stopped);
    EXPECT_EQ(ledgerState(), distribution::LedgerRuntimeState::stopped);
    EXPECT_TRUE(leaseFree());
  }

  std::shared_ptr<ScriptedNode> node = std::make_shared<ScriptedNode>();
  std::shared_ptr<LatchedScheduler> latched;
  std::shared_ptr<ExecutorDistributionControl> control;
  std::vector<std::string> traces;
  std::vector<bool> stored;
};

TEST_F(ControlOverRealSchedulerTest, AStopWhileTheStartIsHeldLeavesBothStoppedWhicheverStopItIs) {
  for (const bool keepIntent : {false, true}) {
    SCOPED_TRACE(keepIntent ? "logout" : "the run toggle");
    stored.clear();
    latched->held = true;
    auto starting = spawnHere(control->start());
    ASSERT_FALSE(starting->done);
    auto stopping = spawnHere(control->stop(keepIntent ? ExecutorDistributionControl::kLogoutStopReason
                                                       : ExecutorDistributionControl::kUserStopReason,
                                           std::nullopt, keepIntent));
    ASSERT_TRUE(stopping->done);
    EXPECT_FALSE(stopping->error);
    // The held start now reaches the real scheduler, finds itself stale and takes its run back.
    release();
    ASSERT_TRUE(starting->done);
    EXPECT_EQ(schedulerErrorOf(starting->error), scheduler::SchedulerError::Kind::busy);
    expectSchedulerStopped();
    EXPECT_FALSE(node->running);
    EXPECT_FALSE(control->wantsRunning());
    EXPECT_EQ(stored, keepIntent ? std::vector<bool>{} : std::vector<bool>{false});
  }
  // Nothing sticks: the next start runs both.
  run(control->start());
  EXPECT_EQ(status().state, DistributionRuntimeState::running);
  EXPECT_TRUE(node->running);
  EXPECT_EQ(stored.back(), true);
}

TEST_F(ControlOverRealSchedulerTest, ALeaseHeldByAnotherSchedulerFailsTheStartAndRollsTheNodeBack) {
  auto other = makeScheduler(ledger_, store_);
  run(other->start());
  auto starting = spawnHere(control->start());
  ASSERT_TRUE(starting->done);
  ASSERT_TRUE(starting->error);
  distribution::scheduler_fixtures::expectSchedulerError<distribution::UnifiedSchedulerError::LeaseUnavailable>(
      [&] { std::rethrow_exception(starting->error); });
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ(traces[0].rfind("start 失败回滚：", 0), 0u) << traces[0];
  EXPECT_FALSE(node->running);
  EXPECT_FALSE(control->wantsRunning());
  EXPECT_TRUE(stored.empty());
  run(other->stop());
}

TEST_F(ControlOverRealSchedulerTest, TheRepairStartsTheRealSchedulerFirstAndTheNodeOnceItMay) {
  node->ready = false;
  control->restoreIntent(true);
  for (int pass = 0; pass < 3; ++pass) run(control->synchronize());
  EXPECT_EQ(status().state, DistributionRuntimeState::running);
  EXPECT_EQ(ledgerState(), distribution::LedgerRuntimeState::running);
  EXPECT_FALSE(node->running);
  node->ready = true;
  run(control->synchronize());
  EXPECT_TRUE(node->running);
  EXPECT_TRUE(stored.empty());
  run(control->stop());
  expectSchedulerStopped();
  EXPECT_EQ(stored, std::vector<bool>{false});
}

}  // namespace
}  // namespace orv::executor
