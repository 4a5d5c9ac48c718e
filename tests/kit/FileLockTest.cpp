#include "kit/FileLock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "kit/FileError.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::kit {
namespace {

using namespace std::chrono_literals;
using test::fileErrorOf;

class FileLockTest : public ::testing::Test {
 protected:
  std::filesystem::path lockFile() const { return dir_.path() / "configuration.lock"; }

  test::TempDir dir_;
};

// Another process holds the lock: the wait ends at the deadline with its own error, and a later wait
// gets the lock as soon as the holder lets go.
TEST_F(FileLockTest, WaitsForAnotherProcessUpToTheDeadline) {
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toParent[0]);
    ::close(toChild[1]);
    char go = 0;
    try {
      FileLock lock = FileLock::acquire(lockFile(), 1s);
      if (::write(toParent[1], "L", 1) != 1 || ::read(toChild[0], &go, 1) != 1) ::_exit(2);
      ::usleep(100'000);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);  // the lock was released when it went out of scope
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  char locked = 0;
  ASSERT_EQ(::read(toParent[0], &locked, 1), 1);

  auto start = std::chrono::steady_clock::now();
  try {
    FileLock::acquire(lockFile(), 150ms);
    ADD_FAILURE() << "acquired a lock that another process holds";
  } catch (const FileError& error) {
    EXPECT_EQ(error.fileCode(), FileErrorCode::lockTimeout);
    EXPECT_EQ(error.code(), "file_lock_timeout");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  EXPECT_FALSE(FileLock::tryAcquire(lockFile()).has_value());

  ASSERT_EQ(::write(toChild[1], "R", 1), 1);  // the child lets go about 100 ms from now
  start = std::chrono::steady_clock::now();
  FileLock lock = FileLock::acquire(lockFile(), 2s);
  EXPECT_TRUE(lock.isHeld());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(toParent[0]);
  ::close(toChild[1]);
}

TEST_F(FileLockTest, ExclusiveAndSharedHoldersExcludeEachOther) {
  {
    FileLock first = FileLock::acquire(lockFile(), 0s);
    EXPECT_EQ(test::modeOf(lockFile()), 0600u);
    EXPECT_FALSE(FileLock::tryAcquire(lockFile()).has_value());
    EXPECT_FALSE(FileLock::tryAcquire(lockFile(), FileLock::Mode::shared).has_value());
    first.release();
    EXPECT_FALSE(first.isHeld());
    EXPECT_TRUE(FileLock::tryAcquire(lockFile()).has_value());
  }
  auto reader = FileLock::tryAcquire(lockFile(), FileLock::Mode::shared);
  ASSERT_TRUE(reader.has_value());
  EXPECT_TRUE(FileLock::tryAcquire(lockFile(), FileLock::Mode::shared).has_value());
  EXPECT_EQ(fileErrorOf([&] { FileLock::acquire(lockFile(), 20ms); }), FileErrorCode::lockTimeout);
  reader.reset();
  EXPECT_TRUE(std::filesystem::exists(lockFile()));  // the lock file stays for the next holder
}

TEST_F(FileLockTest, RefusesALinkedLockFileAndReportsSystemFailures) {
  std::filesystem::create_symlink(dir_.path() / "elsewhere", lockFile());
  EXPECT_EQ(fileErrorOf([&] { FileLock::acquire(lockFile(), 0s); }), FileErrorCode::symlinkRefused);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "elsewhere"));

  const auto other = dir_.path() / "other.lock";
  test::FaultyFileSystem faulty;
  faulty.fail(FileOp::flock, ENOLCK);
  EXPECT_EQ(fileErrorOf([&] { FileLock::acquire(other, 1s, FileLock::Mode::exclusive, faulty); }),
            FileErrorCode::ioFailed);
  faulty.fail(FileOp::flock, EINTR);
  EXPECT_TRUE(FileLock::acquire(other, 0s, FileLock::Mode::exclusive, faulty).isHeld());
  EXPECT_EQ(fileErrorOf([&] { FileLock::acquire(dir_.path() / "missing/x.lock", 0s); }),
            FileErrorCode::missing);
}

}  // namespace
}  // namespace orv::kit
