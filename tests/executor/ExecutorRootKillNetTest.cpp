// Scheduling started by a user who is then killed (SIGKILL, in a separate process) right after the run
// intent reached the disk; a new process signs in while the hub withholds its "welcome": the intent is
// restored, no repair runs before the distribution center has started, the first repair starts the
// unified scheduler while the node stays stopped, and once the hub lets the node in, the node starts
// within two passes and tells the hub "调度已开始，等待计划".

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/Json.h"
#include "support/LocalTestHub.h"
#include "support/TempDir.h"

extern char** environ;

namespace orv::executor {
namespace {

using namespace std::chrono_literals;

std::string killNetRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ExecutorRootKillNetTest : public ::testing::Test {
 protected:
  // Runs the driver to its end; every new "hello" on the hub is answered with a roster that lists the
  // driver's node as the group's one distributor. `during` runs between polls.
  int drive(std::vector<std::string> arguments, const std::function<void()>& during = {}) {
    const std::string driver = ORV_ROOT_CRASH_DRIVER;
    arguments.insert(arguments.begin(), dir.path().string());
    std::vector<char*> argv{const_cast<char*>(driver.c_str())};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the driver did not end";
        break;
      }
      const auto hellos = hub->linesOfType("hello").size();
      if (hellos > answeredHellos) {
        answeredHellos = hellos;
        hub->sendRoster({{"distributor", "alice-账号调度"}});
      }
      if (during) during();
      std::this_thread::sleep_for(2ms);
    }
    return status;
  }
  // Whether a "status" with this text came after the first `skip` ones.
  bool hubSawStatus(const std::string& text, std::size_t skip) const {
    const auto lines = hub->linesOfType("status");
    for (std::size_t i = skip; i < lines.size(); ++i) {
      const auto& line = lines[i];
      const auto message = kit::json::parse(line);
      const auto* data = message.find("data");
      if (data && data->find("text") && data->at("text").asString() == text) return true;
    }
    return false;
  }

  test::TempDir dir;
  std::unique_ptr<test::LocalTestHub> hub = [] {
    test::LocalTestHub::Options o;
    o.plain = true;
    return std::make_unique<test::LocalTestHub>(o);
  }();
  std::size_t answeredHellos = 0;
};

TEST_F(ExecutorRootKillNetTest, KilledAfterStartingTheNextSignInResumesOnceTheHubLetsTheNodeIn) {
  ASSERT_EQ(drive({"prepare"}), 0);
  const auto port = std::to_string(hub->port());
  const int killed = drive({"online", port, "renamed:run-intent.json", "1", "start"});
  ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
  const auto user = killNetRead(dir.path() / "user.txt");
  const auto folder = dir.path() / "support" / "Orvane28Quorvel" / "Users" / user;
  EXPECT_EQ(killNetRead(folder / "run-intent.json"), R"({"running":true})");

  // Restarted while the hub withholds "welcome"; released once the first repair pass has run.
  hub->setAnswerWelcome(false);
  const auto statusLinesBefore = hub->linesOfType("status").size();
  bool open = false;
  const int restarted = drive({"online", port, "", "0"}, [&] {
    if (!open && std::filesystem::exists(dir.path() / "repaired")) {
      EXPECT_EQ(hub->linesOfType("status").size(), statusLinesBefore) << "nothing reported before the welcome";
      open = true;
      hub->setAnswerWelcome(true);
      hub->reset();
    }
  });
  ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0) << restarted;
  const auto report = kit::json::parse(killNetRead(dir.path() / "online.json"));
  EXPECT_TRUE(report.at("wantsRunning").asBool());
  EXPECT_EQ(report.at("beforeCenter").asInt64(), 3);
  EXPECT_EQ(report.at("schedulerStarted").asInt64(), 4);  // the first repair pass
  const auto couldStart = report.at("nodeCouldStart").asInt64();
  ASSERT_GT(couldStart, 4) << "the node could start only after the hub let it in";
  EXPECT_TRUE(open);
  EXPECT_LE(report.at("nodeRan").asInt64() - couldStart, 1);
  EXPECT_TRUE(hubSawStatus("调度已开始，等待计划", statusLinesBefore));
  EXPECT_EQ(killNetRead(folder / "run-intent.json"), R"({"running":true})");
  EXPECT_NE(killNetRead(folder / "logs" / "executor.log").find("diag control 恢复上次的调度开始意图：连上中转后自动开始"),
            std::string::npos);
}

}  // namespace
}  // namespace orv::executor
