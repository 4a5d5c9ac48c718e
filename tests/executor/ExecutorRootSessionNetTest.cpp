#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ExecutorRootNetFixture.h"
#include "ExecutorRunControlWiring.h"
#include "executor/ExecutorDistributionControl.h"
#include "kit/Json.h"

namespace orv::executor {
namespace {

using distribution::DistributionRuntimeState;

// The unified scheduler as the run control sees it.
struct SessionNetScheduler final : ExecutorSchedulerControls {
  DistributionRuntimeState current = DistributionRuntimeState::stopped;
  int starts = 0, stops = 0;
  asio::awaitable<DistributionRuntimeState> state() override { co_return current; }
  asio::awaitable<void> start() override {
    ++starts;
    current = DistributionRuntimeState::running;
    co_return;
  }
  asio::awaitable<void> stop() override {
    ++stops;
    current = DistributionRuntimeState::stopped;
    co_return;
  }
};

class ExecutorRootSessionNetTest : public roottest::ExecutorRootNetFixture {
 protected:
  static asio::awaitable<kit::Uuid> registered(ExecutorUserAccess& users) {
    co_return (co_await users.registerUser("alice", "CANARY-alice-pw")).userID.rawValue();
  }
  kit::Uuid registerAlice() { return run(registered(root->users())); }
  // Signs alice in online, by password, and waits until the node may start (connected, its own
  // distributor the only one on the roster).
  void signInOnline(const kit::Uuid& alice) {
    pumpedVoid(root->login(alice, "CANARY-alice-pw", false));
    ASSERT_TRUE(pumpUntil([&] { return root->distributor->connected.get(); }));
    hub->sendRoster({{"distributor", "alice-账号调度"}});
    ASSERT_TRUE(pumpUntil([&] { return root->distributor->canStart(); }));
  }
  std::vector<std::string> logLines() const {
    std::ifstream in(*root->userRoot / "logs" / "executor.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
  }
  bool hubSawStatus(const std::string& text) const {
    for (const auto& line : hub->linesOfType("status")) {
      const auto message = kit::json::parse(line);
      const auto* data = message.find("data");
      if (data && data->find("text") && data->at("text").asString() == text) return true;
    }
    return false;
  }
};

TEST_F(ExecutorRootSessionNetTest, AReplacedSessionStopsSchedulingAndDropsTheIntent) {
  startHub();
  const auto alice = registerAlice();
  signInOnline(alice);
  const auto folder = *root->userRoot;
  auto scheduler = std::make_shared<SessionNetScheduler>();
  auto control = test::executor::wireRunControl(*root, scheduler);
  pumpedVoid(control->start());
  EXPECT_TRUE(root->distributor->running.get());
  EXPECT_TRUE(readRunIntent(folder));
  ASSERT_TRUE(pumpUntil([&] { return hubSawStatus("调度已开始，等待计划"); }));

  std::vector<std::string> notices;
  root->onReplacedNotice = [&](const std::string& text) { notices.push_back(text); };
  test::LocalTestHub::Envelope replaced;
  replaced.type = "replaced";
  replaced.role = "hub";
  replaced.data = R"({"reason":"同一用户已在别处登录"})";
  hub->sendEnvelope(replaced);
  ASSERT_TRUE(pumpUntil([&] { return !notices.empty(); }));

  EXPECT_EQ(notices, (std::vector<std::string>{"同一用户已在另一台电脑登录调度机，本机已停止"}));
  EXPECT_FALSE(root->distributor->running.get());
  EXPECT_EQ(scheduler->current, DistributionRuntimeState::stopped);
  EXPECT_FALSE(control->wantsRunning());
  EXPECT_EQ(control->lastStopReason(), std::optional<std::string>("同一用户已在另一台电脑登录调度机，本机已停止"));
  EXPECT_FALSE(readRunIntent(folder));  // the next sign-in does not resume
  const auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "diag 收到 replaced：同一用户已在另一台电脑登录调度机，本机停止调度"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "diag control stop 原因=同名调度机被顶掉 running=false"), lines.end());

  // The repair passes that follow leave everything stopped.
  const auto starts = scheduler->starts;
  for (int i = 0; i < 30; ++i) {
    io.run_for(std::chrono::milliseconds(5));
    clock.advance(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(scheduler->starts, starts);
  EXPECT_FALSE(root->distributor->running.get());
  EXPECT_EQ(root->distributor->progress.get(), "同一用户已在另一台电脑登录调度机，本机已停止");
  EXPECT_FALSE(readRunIntent(folder));

  // Logged out and signed in again: nothing resumes.
  pumpedVoid(root->stop());
  EXPECT_FALSE(readRunIntent(folder));
  signInOnline(alice);
  auto again = std::make_shared<SessionNetScheduler>();
  control = test::executor::wireRunControl(*root, again);
  EXPECT_FALSE(control->wantsRunning());
  for (int i = 0; i < 30; ++i) {
    io.run_for(std::chrono::milliseconds(5));
    clock.advance(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(again->starts, 0);
  EXPECT_FALSE(root->distributor->running.get());
}

TEST_F(ExecutorRootSessionNetTest, LogoutKeepsTheIntentAndTheNextSignInResumesOnceTheHubConnects) {
  testing::internal::CaptureStderr();
  startHub();
  const auto alice = registerAlice();
  signInOnline(alice);
  auto control = test::executor::wireRunControl(*root, std::make_shared<SessionNetScheduler>());
  pumpedVoid(control->start());
  const auto folder = *root->userRoot;
  pumpedVoid(root->stop());
  EXPECT_TRUE(readRunIntent(folder));
  {
    std::ifstream in(folder / "logs" / "executor.log", std::ios::binary);
    std::string last, line;
    while (std::getline(in, line)) last = line;
    EXPECT_EQ(last.substr(last.find(' ') + 1), "logout");
  }
  EXPECT_FALSE(root->distributor->sessionBinding);

  // Signed in again, by a hub token this time: the intent is restored, nothing runs until the node may
  // start, then both run.
  hub->setAnswerWelcome(false);
  pumpedVoid(root->login(alice, "", false, std::string("hub-token-7")));
  auto scheduler = std::make_shared<SessionNetScheduler>();
  control = test::executor::wireRunControl(*root, scheduler);
  EXPECT_TRUE(control->wantsRunning());
  for (int i = 0; i < 30; ++i) {
    io.run_for(std::chrono::milliseconds(5));
    clock.advance(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(root->distributor->running.get());
  EXPECT_EQ(scheduler->current, DistributionRuntimeState::running);  // the repair's first pass
  hub->setAnswerWelcome(true);
  hub->reset();
  ASSERT_TRUE(pumpUntil([&] { return root->distributor->connected.get(); }, std::chrono::seconds(20)));
  hub->sendRoster({{"distributor", "alice-账号调度"}});
  ASSERT_TRUE(pumpUntil([&] { return root->distributor->running.get(); }));
  ASSERT_TRUE(pumpUntil([&] { return hubSawStatus("调度已开始，等待计划"); }));
  const auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "diag control 恢复上次的调度开始意图：连上中转后自动开始"), lines.end());
  EXPECT_TRUE(readRunIntent(folder));

  // The node presented the password, then the hub token, to the hub; the password went nowhere else.
  const auto hellos = hub->linesOfType("hello");
  ASSERT_GE(hellos.size(), 2u);
  EXPECT_EQ(kit::json::parse(hellos.front()).at("data").at("token").asString(), "CANARY-alice-pw");
  EXPECT_EQ(kit::json::parse(hellos.back()).at("data").at("token").asString(), "hub-token-7");
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("CANARY"), std::string::npos);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root->dataRoot())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("CANARY"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace orv::executor
