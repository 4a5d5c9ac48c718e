#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/ExecutorEntry.h"
#include "app/ExecutorProgram.h"
#include "app/ProgramRun.h"
#include "executor/ExecutorRoot.h"
#include "scheduler/SchedulerModel.h"
#include "kit/MainThread.h"
#include "kit/Service.h"
#include "support/TempDir.h"

namespace orv::app {
namespace {

using test::app::environmentWith;
using test::app::runProgram;

// The same self-test on a display: it opens no window and prints the same single line.
TEST(ProgramStartupOnADisplay, SelfTestInRealTime) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  test::TempDir temporary;
  const auto outcome =
      runProgram({ORV_SCHEDULER_PROGRAM, "--validate-startup"}, environmentWith({{"TMPDIR", temporary.path().string()}}));
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "PACKAGED_STARTUP_VALIDATION_OK\n");
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

// A display that refuses the program: it says which display and ends with a failure, without a crash.
TEST(ProgramStartupOnADisplay, ADisplayThatRefusesEndsTheProgramWithItsName) {
  test::TempDir temporary;
  const auto outcome = runProgram({ORV_SCHEDULER_PROGRAM, "--data-root", temporary.path().string()},
                                  environmentWith({{"DISPLAY", ":4321"}, {"WAYLAND_DISPLAY", std::nullopt}}));
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("调度机启动失败: 无法打开显示 \":4321\""), std::string::npos) << outcome.err;
}

// A step that never finishes: the program's own root, signed in, and an installation that hangs. The
// pass gives up at its time limit with the time-out line and leaves no folder.
TEST(ProgramStartupOnADisplay, AHungStepFailsAtTheTimeLimitInRealTime) {
  test::TempDir temporary;
  kit::Service service;
  bool signedIn = false;
  StartupValidation validation;
  validation.temporaryFolder = temporary.path();
  // Long enough for the sign-in before the hung step on a busy machine.
  validation.timeLimit = std::chrono::milliseconds(10'500);
  validation.makeRoot = [&](const std::filesystem::path& support) {
    return executor::ExecutorRoot::create(programRootOptions(support, service.blockingExecutor()));
  };
  validation.install = [&](std::shared_ptr<executor::ExecutorRoot> root) -> asio::awaitable<void> {
    signedIn = root->scheduler()->userID.get().has_value() && root->username == "startup-fixture";
    co_await root->clock().sleepFor(std::chrono::hours(1));
  };
  const auto started = std::chrono::steady_clock::now();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = runStartupValidation(std::move(validation));
  const auto out = testing::internal::GetCapturedStdout();
  const auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(signedIn);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("PACKAGED_STARTUP_VALIDATION_FAILED: 启动自检超时：10500 毫秒内未完成\n"), std::string::npos) << err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
  // The hung step stays pending on the main context; the program ends its process at this point.
  std::fflush(stdout);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace
}  // namespace orv::app
