// A sign-in killed (in a separate process, by SIGKILL) inside start or while the run intent is written,
// then signed in again by a new process: the legacy proxies end up imported exactly once, the history
// selection seeded once, the marker written only after the import, and the stored run intent is the
// old or the new one, never a third.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "kit/Json.h"
#include "support/TempDir.h"

extern char** environ;

namespace orv::executor {
namespace {

int runRootDriver(std::vector<std::string> arguments) {
  const std::string driver = ORV_ROOT_CRASH_DRIVER;
  std::vector<char*> argv{const_cast<char*>(driver.c_str())};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

bool killedBySigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string rootKillRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ExecutorRootKillTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(exitedCleanly(runRootDriver({dir.path().string(), "prepare"}))); }

  std::filesystem::path userFolder() const {
    const auto user = rootKillRead(dir.path() / "user.txt");
    return dir.path() / "support" / "Orvane28Quorvel" / "Users" / user;
  }
  int login(const std::string& point, int n, bool stop = false) {
    std::vector<std::string> arguments{dir.path().string(), "login", point, std::to_string(n)};
    if (stop) arguments.emplace_back("stop");
    return runRootDriver(arguments);
  }
  kit::json::Value report() const { return kit::json::parse(rootKillRead(dir.path() / "report.json")); }
  bool markerExists() const { return std::filesystem::exists(userFolder() / "legacy-proxies-imported"); }
  void storeIntent(const std::string& bytes) const { std::ofstream(userFolder() / "run-intent.json") << bytes; }
  std::string storedIntent() const { return rootKillRead(userFolder() / "run-intent.json"); }

  // The report of a clean sign-in: the three legacy proxies imported once each, under their own
  // identifiers, and the seeded selection naming them in order.
  void expectImportedOnce() {
    const auto r = report();
    const auto& legacy = r.at("legacy").asArray();
    ASSERT_EQ(legacy.size(), 3u);
    std::multiset<std::string> local;
    for (const auto& proxy : r.at("proxies").asArray()) local.insert(proxy.at("id").asString());
    EXPECT_EQ(local.size(), 3u);
    for (const auto& id : legacy) EXPECT_EQ(local.count(id.asString()), 1u) << id.asString();
    EXPECT_TRUE(r.at("marker").asBool());
    const auto& seeded = r.at("selection").asArray();
    ASSERT_EQ(seeded.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(seeded[i].asString(), legacy[i].asString());
  }

  test::TempDir dir;
};

TEST_F(ExecutorRootKillTest, KilledInsideStartTheNextSignInImportsOnlyWhatIsMissingAndKeepsAStoppedIntent) {
  struct Case {
    const char* point;
    int n;
    bool markerAfterKill;
  };
  for (const Case c : {Case{"start.import", 1, false}, Case{"start.import.proxy", 1, false},
                       Case{"start.import.proxy", 2, false}, Case{"start.import.proxy", 3, false},
                       Case{"rename:legacy-proxies-imported", 1, false}, Case{"start.done", 1, true}}) {
    SCOPED_TRACE(std::string(c.point) + " #" + std::to_string(c.n));
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    SetUp();
    storeIntent(R"({"running":false})");

    ASSERT_TRUE(killedBySigkill(login(c.point, c.n)));
    EXPECT_EQ(markerExists(), c.markerAfterKill);
    EXPECT_EQ(storedIntent(), R"({"running":false})");

    ASSERT_TRUE(exitedCleanly(login("", 0)));
    expectImportedOnce();
    EXPECT_FALSE(report().at("wantsRunning").asBool());  // a stopped user stays stopped
    EXPECT_EQ(storedIntent(), R"({"running":false})");
  }
}

TEST_F(ExecutorRootKillTest, KilledInsideStartAStoredRunningIntentIsRestored) {
  storeIntent(R"({"running":true})");
  ASSERT_TRUE(killedBySigkill(login("start.import.proxy", 2)));
  ASSERT_TRUE(exitedCleanly(login("", 0)));
  expectImportedOnce();
  EXPECT_TRUE(report().at("wantsRunning").asBool());
  EXPECT_EQ(storedIntent(), R"({"running":true})");
  EXPECT_NE(rootKillRead(userFolder() / "logs" / "executor.log").find("diag control 恢复上次的调度开始意图：连上中转后自动开始"),
            std::string::npos);
}

TEST_F(ExecutorRootKillTest, AStopKilledAroundTheIntentsRenameLeavesTheOldOrTheNewIntent) {
  for (const std::string point : {"rename:run-intent.json", "renamed:run-intent.json"}) {
    SCOPED_TRACE(point);
    storeIntent(R"({"running":true})");
    ASSERT_TRUE(killedBySigkill(login(point, 1, /*stop=*/true)));
    const auto left = storedIntent();
    EXPECT_EQ(left, point == "rename:run-intent.json" ? R"({"running":true})" : R"({"running":false})");
    ASSERT_TRUE(exitedCleanly(login("", 0)));
    EXPECT_EQ(report().at("wantsRunning").asBool(), left == R"({"running":true})");
  }
}

// The older two-folder layout migrated by a root that is killed inside the migration: the data root
// appears whole or not at all, and the next start migrates everything.
TEST(ExecutorRootMigrationKillTest, AnInterruptedMigrationLeavesNoDataRootAndTheNextStartMigratesWhole) {
  namespace fs = std::filesystem;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Orvane28SplitScheduler/a.txt", "scheduler a"},
      {"Orvane28SplitScheduler/history/b.txt", "scheduler b"},
      {"Orvane28SplitDistributor/c.txt", "distributor c"},
  };
  for (const auto& [point, whole] : std::vector<std::pair<std::string, bool>>{{"create:a.txt", false},
                                                                              {"create:b.txt", false},
                                                                              {"create:c.txt", false},
                                                                              {"create:migration-complete", false},
                                                                              {"rename:Orvane28SplitExecutor", false},
                                                                              {"renamed:Orvane28SplitExecutor", true}}) {
    SCOPED_TRACE(point);
    test::TempDir dir;
    const auto support = dir.path() / "support";
    for (const auto& [name, bytes] : files) {
      fs::create_directories((support / name).parent_path());
      std::ofstream(support / name) << bytes;
    }
    const auto target = support / "Orvane28SplitExecutor";
    ASSERT_TRUE(killedBySigkill(runRootDriver({dir.path().string(), "migrate", point, "1"})));
    EXPECT_EQ(fs::exists(target), whole);
    if (whole) EXPECT_EQ(rootKillRead(target / "migration-complete"), "1");

    ASSERT_TRUE(exitedCleanly(runRootDriver({dir.path().string(), "migrate", "", "0"})));
    EXPECT_EQ(rootKillRead(target / "migration-complete"), "1");
    for (const auto& [name, bytes] : files) {
      EXPECT_EQ(rootKillRead(target / name), bytes) << name;
      EXPECT_EQ(rootKillRead(support / name), bytes) << name;  // the older folders are never changed
    }
  }
}

}  // namespace
}  // namespace orv::executor
