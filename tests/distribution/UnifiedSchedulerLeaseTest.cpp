// The per-user scheduler lease on real files: the private lease folder, the private lock file, the
// exclusive lock within the process and across processes, and release.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <thread>

#include "distribution/UnifiedSchedulerLease.h"
#include "SchedulerLeaseHolderProcess.h"
#include "support/FaultyFileSystem.h"
#include "support/Patience.h"
#include "support/TempDir.h"


namespace orv::distribution {
namespace {

using LeaseError = UserSchedulerLeaseError;

foundation::UserID leaseUser(std::string_view text) { return foundation::UserID(*kit::Uuid::parse(text)); }
const auto kUserU = leaseUser("A1B2C3D4-0000-4000-8000-00000000000A");
const auto kUserV = leaseUser("A1B2C3D4-0000-4000-8000-00000000000B");

template <class Case, class F>
void expectLeaseError(F action) {
  try {
    action();
    ADD_FAILURE() << "no error, expected " << Case::kCode;
  } catch (const LeaseError& error) {
    EXPECT_EQ(error.code(), Case::kCode);
    EXPECT_TRUE(error.message().empty());
  }
}

// The real file seam, with every file of one type owned by someone else.
class ForeignOwnerFileSystem final : public test::FaultyFileSystem {
 public:
  explicit ForeignOwnerFileSystem(kit::FileType type) : type_(type) {}
  int fstat(int fd, kit::FileStatus& status) override {
    const int result = FaultyFileSystem::fstat(fd, status);
    if (result == 0 && status.type == type_) status.owner = ::geteuid() + 1;
    return result;
  }

 private:
  kit::FileType type_;
};

class UnifiedSchedulerLeaseTest : public ::testing::Test {
 protected:
  std::filesystem::path root() const { return dir_.path() / std::string(UserSchedulerLeaseFactory::rootName); }
  std::filesystem::path lockFile(const foundation::UserID& user) const {
    return root() / UserSchedulerLeaseFactory::lockFileName(user);
  }
  // The process's open descriptors.
  static long openDescriptors() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  }
  // No descriptor is left open beyond `held` since the test began.
  void expectDescriptorsClosed(long held = 0) const { EXPECT_EQ(openDescriptors() - descriptorsAtStart_, held); }

  test::TempDir dir_;
  test::FaultyFileSystem fs_;
  const long descriptorsAtStart_ = openDescriptors();
};

TEST_F(UnifiedSchedulerLeaseTest, TheLeaseFolderAndLockFileAreMadePrivateAndNamedByTheLowerCaseUser) {
  const auto oldMask = ::umask(0);
  auto factory = UserSchedulerLeaseFactory::standard(dir_.path(), fs_);
  auto lease = factory->acquire(kUserU);
  ::umask(oldMask);
  EXPECT_EQ(lease->userID(), kUserU);
  const auto expected = root() / "user-a1b2c3d4-0000-4000-8000-00000000000a.lock";
  struct ::stat status {};
  ASSERT_EQ(::lstat(root().c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(expected.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_size, 0);

  // An existing private folder is taken as it is.
  lease->release();
  auto again = UserSchedulerLeaseFactory::standard(dir_.path(), fs_);
  EXPECT_NO_THROW(again->acquire(kUserU));
}

TEST_F(UnifiedSchedulerLeaseTest, AnUntrustedBaseOrLeaseFolderIsRefused) {
  expectLeaseError<LeaseError::InvalidTrustedRoot>([&] { UserSchedulerLeaseFactory::standard("relative/base", fs_); });
  expectLeaseError<LeaseError::InvalidTrustedRoot>([&] { UserSchedulerLeaseFactory::standard("", fs_); });
  expectLeaseError<LeaseError::TrustedRootUnavailable>(
      [&] { UserSchedulerLeaseFactory::standard(dir_.path() / "missing", fs_); });
  fs_.fail(kit::FileOp::mkdirAt, EACCES);
  expectLeaseError<LeaseError::TrustedRootUnavailable>([&] { UserSchedulerLeaseFactory::standard(dir_.path(), fs_); });
  expectDescriptorsClosed();

  // A folder others may read.
  ASSERT_EQ(::mkdir(root().c_str(), 0700), 0);
  ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
  expectLeaseError<LeaseError::InvalidTrustedRoot>([&] { UserSchedulerLeaseFactory::standard(dir_.path(), fs_); });
  expectDescriptorsClosed();
  ASSERT_EQ(::chmod(root().c_str(), 0700), 0);

  // A folder of another user.
  ForeignOwnerFileSystem foreign(kit::FileType::directory);
  expectLeaseError<LeaseError::InvalidTrustedRoot>([&] { UserSchedulerLeaseFactory::standard(dir_.path(), foreign); });

  // A link to a private folder in its place.
  ASSERT_EQ(::rmdir(root().c_str()), 0);
  const auto elsewhere = dir_.path() / "elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), root().c_str()), 0);
  expectLeaseError<LeaseError::InvalidTrustedRoot>([&] { UserSchedulerLeaseFactory::standard(dir_.path(), fs_); });
  expectDescriptorsClosed();
}

TEST_F(UnifiedSchedulerLeaseTest, ALockFileThatIsALinkSharedOrOpenToOthersIsRefused) {
  auto factory = UserSchedulerLeaseFactory::standard(dir_.path(), fs_);

  const auto target = dir_.path() / "target.lock";
  const int targetFd = ::open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(targetFd, 0);
  ::close(targetFd);
  ASSERT_EQ(::symlink(target.c_str(), lockFile(kUserU).c_str()), 0);
  expectLeaseError<LeaseError::InvalidLockFile>([&] { factory->acquire(kUserU); });
  ASSERT_EQ(::unlink(lockFile(kUserU).c_str()), 0);

  const int fd = ::open(lockFile(kUserU).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(::chmod(lockFile(kUserU).c_str(), 0644), 0);
  expectLeaseError<LeaseError::InvalidLockFile>([&] { factory->acquire(kUserU); });
  ASSERT_EQ(::chmod(lockFile(kUserU).c_str(), 0600), 0);

  const auto second = dir_.path() / "second-name.lock";
  ASSERT_EQ(::link(lockFile(kUserU).c_str(), second.c_str()), 0);
  expectLeaseError<LeaseError::InvalidLockFile>([&] { factory->acquire(kUserU); });
  ASSERT_EQ(::unlink(second.c_str()), 0);
  expectDescriptorsClosed(1);  // the factory's folder

  ForeignOwnerFileSystem foreign(kit::FileType::regular);
  auto foreignFactory = UserSchedulerLeaseFactory::standard(dir_.path(), foreign);
  expectLeaseError<LeaseError::InvalidLockFile>([&] { foreignFactory->acquire(kUserU); });

  EXPECT_NO_THROW(factory->acquire(kUserU)->release());
}

TEST_F(UnifiedSchedulerLeaseTest, OneHolderPerUserUntilReleasedAndReleaseClosesOnce) {
  auto factory = UserSchedulerLeaseFactory::standard(dir_.path(), fs_);
  auto first = factory->acquire(kUserU);
  expectLeaseError<LeaseError::AlreadyHeld>([&] { factory->acquire(kUserU); });
  // A second factory over the same folder (another scheduler of the process) is refused too.
  auto other = UserSchedulerLeaseFactory::standard(dir_.path(), fs_);
  expectLeaseError<LeaseError::AlreadyHeld>([&] { other->acquire(kUserU); });
  auto ofV = factory->acquire(kUserV);  // other users never block
  EXPECT_EQ(ofV->userID(), kUserV);

  const int closesBefore = fs_.calls(kit::FileOp::close);
  const int unlocksBefore = fs_.calls(kit::FileOp::flock);
  first->release();
  first->release();
  EXPECT_EQ(fs_.calls(kit::FileOp::close) - closesBefore, 1);
  EXPECT_EQ(fs_.calls(kit::FileOp::flock) - unlocksBefore, 1);
  auto next = factory->acquire(kUserU);
  first.reset();  // the destructor's release does nothing more
  expectLeaseError<LeaseError::AlreadyHeld>([&] { factory->acquire(kUserU); });

  // Dropping a held lease frees the lock.
  next.reset();
  EXPECT_NO_THROW(factory->acquire(kUserU));
}

TEST_F(UnifiedSchedulerLeaseTest, ConcurrentReleasesCloseTheFileOnce) {
  auto factory = UserSchedulerLeaseFactory::standard(dir_.path(), fs_);
  for (int round = 0; round < 20; ++round) {
    auto lease = factory->acquire(kUserU);
    const int closesBefore = fs_.calls(kit::FileOp::close);
    std::thread a([&] { lease->release(); });
    std::thread b([&] { lease->release(); });
    a.join();
    b.join();
    EXPECT_EQ(fs_.calls(kit::FileOp::close) - closesBefore, 1);
  }
}

TEST_F(UnifiedSchedulerLeaseTest, AnotherProcessHoldsTheLockUntilItIsKilled) {
  auto factory = UserSchedulerLeaseFactory::standard(dir_.path(), fs_);
  test::LeaseHolderProcess holder(dir_.path(), kUserU);
  ASSERT_TRUE(holder.waitUntilHeld());
  expectLeaseError<LeaseError::AlreadyHeld>([&] { factory->acquire(kUserU); });
  EXPECT_NO_THROW(factory->acquire(kUserV));
  holder.kill();  // a crashed scheduler leaves no lease behind
  EXPECT_NO_THROW(factory->acquire(kUserU));
}

}  // namespace
}  // namespace orv::distribution
