#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "StoreTestSupport.h"
#include "config/V3LocalConfigurationFile.h"

namespace orv::test::config {
namespace {

using E = V3LocalConfigurationError;

// The real file system, until the n-th successful call of one operation (or of any operation) returns:
// then the process is killed on the spot, as by a power cut between two system calls.
class KillingFileSystem : public kit::PosixFileSystem {
 public:
  KillingFileSystem(std::optional<kit::FileOp> op, int n) : op_(op), left_(n) {}

  std::int64_t write(int fd, const void* data, std::size_t size) override {
    return after(kit::FileOp::write, PosixFileSystem::write(fd, data, size));
  }
  int fsync(int fd) override { return static_cast<int>(after(kit::FileOp::fsync, PosixFileSystem::fsync(fd))); }
  int renameAt(int a, const std::string& from, int b, const std::string& to) override {
    return static_cast<int>(after(kit::FileOp::renameAt, PosixFileSystem::renameAt(a, from, b, to)));
  }
  int openAt(int dirFd, const std::string& name, int flags, unsigned mode) override {
    return static_cast<int>(after(kit::FileOp::openAt, PosixFileSystem::openAt(dirFd, name, flags, mode)));
  }
  int unlinkAt(int dirFd, const std::string& name) override {
    return static_cast<int>(after(kit::FileOp::unlinkAt, PosixFileSystem::unlinkAt(dirFd, name)));
  }
  std::int64_t read(int fd, void* buffer, std::size_t size) override {
    return after(kit::FileOp::read, PosixFileSystem::read(fd, buffer, size));
  }

 private:
  std::int64_t after(kit::FileOp op, std::int64_t result) {
    if (result >= 0 && (!op_ || *op_ == op) && --left_ == 0) ::raise(SIGKILL);
    return result;
  }
  std::optional<kit::FileOp> op_;
  int left_;
};

// Runs `body` in a child process and returns how it ended.
int inChild(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

bool leftoverTemporary(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with(".configuration-")) return true;
  }
  return false;
}

// A child that commits users one after the other, on a file system that kills it at one point.
void commitUntilKilled(StoreFixture& f, kit::FileSystem* fs) {
  V3LocalConfigurationStore::Options options;
  options.applicationSupportRoot = f.root.path();
  options.blockingPool = f.io.get_executor();
  options.fileSystem = fs;
  options.directorySync = V3LocalConfigurationFile::standardDirectorySync(*fs);
  auto store = std::make_shared<V3LocalConfigurationStore>(f.io.get_executor(), options);
  for (int i = 0; i < 1000; ++i) {
    f.run(store->addUser(V3LocalUserRecord::make({.userID = UserID(kit::Uuid::random()), .displayName = "u"})));
  }
}

// Killed after the temporary's write, after its fsync, after the rename: reopening gives the old or
// the new document, and the next write removes whatever was left.
TEST(LocalConfigurationKillTest, KilledAtNamedPointsTheDocumentIsOldOrNew) {
  const struct {
    kit::FileOp op;
    std::uint64_t expectedRevision;  // after one committed user (revision 2) and the kill
    bool leftover;
  } points[] = {{kit::FileOp::write, 2, true}, {kit::FileOp::fsync, 2, true}, {kit::FileOp::renameAt, 3, false}};
  for (const auto& point : points) {
    StoreFixture f;
    auto store = f.open();
    f.run(store->addUser(V3LocalUserRecord::make({.userID = kUser, .displayName = "u"})));
    store.reset();
    KillingFileSystem fs(point.op, 1);
    const int status = inChild([&] { commitUntilKilled(f, &fs); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << kit::toString(point.op);
    EXPECT_EQ(leftoverTemporary(f.directory()), point.leftover) << kit::toString(point.op);
    store = f.open();
    EXPECT_EQ(f.run(store->snapshot()).revision, point.expectedRevision) << kit::toString(point.op);
    f.run(store->addUser(V3LocalUserRecord::make({.userID = kOtherUser, .displayName = "v"})));
    EXPECT_FALSE(leftoverTemporary(f.directory())) << kit::toString(point.op);
  }
}

// Killed after a random number of file system calls, many times over: every reopening finds a valid
// document whose revision never goes back.
TEST(LocalConfigurationKillTest, KilledAtRandomMomentsNothingIsLostOrDamaged) {
  StoreFixture f;
  f.open();
  std::mt19937 random(20261217);
  std::uint64_t lastRevision = 1;
  for (int round = 0; round < 25; ++round) {
    KillingFileSystem fs(std::nullopt, std::uniform_int_distribution<int>(1, 60)(random));
    const int status = inChild([&] { commitUntilKilled(f, &fs); });
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
    auto store = f.open();
    const auto s = f.run(store->snapshot());
    EXPECT_GE(s.revision, lastRevision) << "round " << round;
    EXPECT_EQ(s.users.size(), s.revision - 1) << "round " << round;
    lastRevision = s.revision;
  }
}

// Two processes add users at the same time; each reopens and retries on a conflict. None is lost.
TEST(LocalConfigurationKillTest, TwoWritersLoseNoUser) {
  StoreFixture f;
  f.open();
  constexpr int kEach = 15;
  auto writer = [&] {
    boost::asio::io_context io;
    auto openStore = [&] {
      V3LocalConfigurationStore::Options options;
      options.applicationSupportRoot = f.root.path();
      options.blockingPool = io.get_executor();
      return std::make_shared<V3LocalConfigurationStore>(io.get_executor(), options);
    };
    auto store = openStore();
    for (int i = 0; i < kEach; ++i) {
      const auto record = V3LocalUserRecord::make({.userID = UserID(kit::Uuid::random()), .displayName = "u"});
      while (true) {
        const auto error = awaitError(io, store->addUser(record));
        if (!error) break;
        if (*error != E::revisionConflict) throw std::runtime_error("unexpected error");
        store = openStore();
      }
    }
  };
  const pid_t first = ::fork();
  if (first == 0) {
    try {
      writer();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  const int second = inChild(writer);
  int status = 0;
  ::waitpid(first, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0);
  auto store = f.open();
  EXPECT_EQ(f.run(store->snapshot()).users.size(), 2u * kEach);
}

}  // namespace
}  // namespace orv::test::config
