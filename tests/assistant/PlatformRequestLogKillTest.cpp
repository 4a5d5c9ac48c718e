// Kill tests of the platform request log: a driver process appending 1,000-line batches is ended with
// SIGKILL at random moments and at named points inside a cut write and inside rotation. Afterwards the
// log's lines are whole except at most one per generation, batches are contiguous, the next batch starts
// on a line of its own, and the run-log export reads every complete line.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "assistant/PlatformRequestLog.h"
#include "assistant/RunLogExport.h"
#include "kit/Json.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

extern char** environ;

namespace orv::assistant {
namespace {

constexpr long kKillBatchesPerRound = 100000;

struct SpawnedDriver {
  pid_t pid = 0;
  int progress = -1;  // read end of the driver's standard output
};

SpawnedDriver spawnRequestLogDriver(const std::filesystem::path& root, long firstBatch, std::vector<std::string> rest) {
  const std::string driver = ORV_REQUEST_LOG_CRASH_DRIVER;
  std::vector<std::string> words = {driver, root.string(), std::to_string(firstBatch)};
  words.insert(words.end(), rest.begin(), rest.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  SpawnedDriver spawned;
  EXPECT_EQ(::posix_spawn(&spawned.pid, driver.c_str(), &actions, nullptr, argv.data(), environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  spawned.progress = pipeFds[0];
  return spawned;
}

int waitForDriver(SpawnedDriver& driver) {
  int status = 0;
  EXPECT_EQ(::waitpid(driver.pid, &status, 0), driver.pid);
  ::close(driver.progress);
  return status;
}

bool endedByKill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

const std::string& prefillLine() {
  static const std::string line = *PlatformRequestLog::line(
      PlatformRequestRecord("acct-0000001-XYZ", "prefill", "/p", "", kit::Instant{1767323000.0}, 1, false, "x", 1),
      std::nullopt);
  return line;
}

std::string wholeFile(const std::filesystem::path& path) {
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::FILE* in = std::fopen(path.c_str(), "rb");
  EXPECT_NE(in, nullptr);
  if (!in) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
  std::fclose(in);
  return bytes;
}

// Valid lines of the log's own format, up to a little below the rotation limit.
void prefillRequestLog(const std::filesystem::path& file, std::uint64_t bytes) {
  const std::string& line = prefillLine();
  std::string text;
  text.reserve(bytes);
  while (text.size() + line.size() + 1 <= bytes) text += line + "\n";
  std::filesystem::create_directories(file.parent_path());
  test::spit(file, text);
}

struct GenerationCheck {
  std::size_t whole = 0;
  std::size_t damaged = 0;
};

class PlatformRequestLogKillTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir->path() / "OrvaneAssistantNative" / "platform-requests.jsonl"; }

  // Runs one batch to its end after the crash, then checks both generations.
  void recoverAndCheck(long onceBatch) {
    auto once = spawnRequestLogDriver(dir->path(), onceBatch, {"once"});
    const int status = waitForDriver(once);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // (batch, index) of every whole line over both generations, in file order.
    std::vector<std::pair<long, int>> order;
    std::size_t wholeLines = 0;
    for (const auto& path : {PlatformRequestLog::rotatedFileURL(file()), file()}) {
      if (!std::filesystem::exists(path)) continue;
      const std::string bytes = wholeFile(path);
      GenerationCheck check;
      std::size_t start = 0;
      bool damagedSeen = false;
      while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        const std::string_view piece =
            std::string_view(bytes).substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? bytes.size() : end + 1;
        if (piece.empty()) continue;
        if (piece == prefillLine()) {
          ++check.whole;
          continue;
        }
        try {
          const auto value = kit::json::parse(piece);
          const std::string route = value.at("fields").at("route").asString();
          ++check.whole;
          const long batch = std::stol(route.substr(1));
          const int index = std::stoi(value.at("fields").at("api").asString().substr(2));
          if (!order.empty()) {
            // Within a batch the lines follow each other; a batch cut by the crash may end early, and the
            // next batch starts at its first line, on a line of its own.
            const auto [previousBatch, previousIndex] = order.back();
            const bool next = (batch == previousBatch && index == previousIndex + 1 && !damagedSeen) ||
                              (batch > previousBatch && index == 0);
            EXPECT_TRUE(next) << path << ": " << previousBatch << "/" << previousIndex << " then " << batch << "/"
                              << index;
          }
          damagedSeen = false;
          order.emplace_back(batch, index);
        } catch (const kit::json::Error&) {
          ++check.damaged;
          damagedSeen = true;
        }
      }
      EXPECT_LE(check.damaged, 1u) << path;
      wholeLines += check.whole;
    }
    // The batch run after the crash is whole and last.
    ASSERT_GE(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(order[order.size() - 1000 + static_cast<std::size_t>(i)], std::make_pair(onceBatch, i));
    }
    EXPECT_EQ(RunLogExport::entries(file(), "platform", kit::Instant{0}).size(), wholeLines);
  }

  std::optional<test::TempDir> dir;
};

TEST_F(PlatformRequestLogKillTest, KilledAtRandomMomentsLeavesWholeContiguousBatches) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    dir.emplace();
    // Some rounds start near the rotation limit, so that the kills also fall around a rotation.
    if (round % 10 == 0) prefillRequestLog(file(), PlatformRequestLog::maximumBytes - 200'000 * (round % 20 / 10));
    const long firstBatch = round * kKillBatchesPerRound;
    auto driver = spawnRequestLogDriver(dir->path(), firstBatch, {"loop"});
    const int batchesFirst = 1 + static_cast<int>(random() % 3);
    for (int seen = 0; seen < batchesFirst;) {
      char progress = 0;
      const auto got = ::read(driver.progress, &progress, 1);
      if (got == 1) ++seen;
      if (got == 0) break;
    }
    // A random moment inside the next batches.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(driver.pid, SIGKILL);
    ASSERT_TRUE(endedByKill(waitForDriver(driver)));
    recoverAndCheck(firstBatch + kKillBatchesPerRound - 1);
    if (HasFatalFailure()) return;
  }
}

TEST_F(PlatformRequestLogKillTest, KilledInsideACutWriteOrARotation) {
  struct Case {
    std::string_view point;
    int n;
    bool prefill;
  };
  const Case cases[] = {
      {PlatformRequestLogCrashPoint::writeCutShort, 1, false},
      {PlatformRequestLogCrashPoint::writeCutShort, 17, false},
      {PlatformRequestLogCrashPoint::writeCutShort, 70, false},  // inside the second batch
      {PlatformRequestLogCrashPoint::writeCutShort, 17, true},   // the cut line is rotated into ".1"
      {PlatformRequestLogCrashPoint::rotated, 1, true},
  };
  long firstBatch = 0;
  for (const auto& [point, n, prefill] : cases) {
    SCOPED_TRACE(std::string(point) + " #" + std::to_string(n));
    dir.emplace();
    // Near the limit: the first batch takes the file over it, the next one rotates.
    if (prefill) prefillRequestLog(file(), PlatformRequestLog::maximumBytes - 10'000);
    auto driver = spawnRequestLogDriver(dir->path(), firstBatch, {"point", std::string(point), std::to_string(n)});
    ASSERT_TRUE(endedByKill(waitForDriver(driver)));
    recoverAndCheck(firstBatch + 500);
    firstBatch += 1000;
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace orv::assistant
