#include "kit/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "kit/FileHandle.h"
#include "support/TempDir.h"

namespace orv::kit {
namespace {

class FileSystemAtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dirFd_ = fs_.open(dir_.path(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    ASSERT_GE(dirFd_, 0);
  }
  void TearDown() override { fs_.close(dirFd_); }

  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() / name, std::ios::binary) << text;
  }

  PosixFileSystem fs_;
  test::TempDir dir_;
  int dirFd_ = -1;
};

// The status record carries what a checker compares to see that a file stayed the same file: owner,
// links, device, inode and nanosecond times; a rewrite moves the times, a hard link the link count.
TEST_F(FileSystemAtTest, StatusRecordsTheFactsOfTheOpenFile) {
  writeFile("a.json", "12345");
  const int fd = fs_.openAt(dirFd_, "a.json", O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  FileHandle file(fs_, fd);
  FileStatus first;
  ASSERT_EQ(fs_.fstat(fd, first), 0);
  struct ::stat raw {};
  ASSERT_EQ(::stat((dir_.path() / "a.json").c_str(), &raw), 0);
  EXPECT_EQ(first.type, FileType::regular);
  EXPECT_EQ(first.size, 5u);
  EXPECT_EQ(first.owner, ::getuid());
  EXPECT_EQ(first.links, 1u);
  EXPECT_EQ(first.inode, raw.st_ino);
  EXPECT_EQ(first.device, raw.st_dev);
  EXPECT_EQ(first.modified.nanoseconds, raw.st_mtim.tv_nsec);
  EXPECT_EQ(first.changed.seconds, raw.st_ctim.tv_sec);

  ASSERT_EQ(::link((dir_.path() / "a.json").c_str(), (dir_.path() / "b.json").c_str()), 0);
  FileStatus linked;
  ASSERT_EQ(fs_.fstat(fd, linked), 0);
  EXPECT_EQ(linked.links, 2u);
  EXPECT_EQ(linked.inode, first.inode);
}

TEST_F(FileSystemAtTest, StatAtTellsALinkFromItsTarget) {
  writeFile("target", "x");
  ASSERT_EQ(::symlink("target", (dir_.path() / "link").c_str()), 0);
  FileStatus status;
  ASSERT_EQ(fs_.statAt(dirFd_, "link", status, false), 0);
  EXPECT_EQ(status.type, FileType::symlink);
  ASSERT_EQ(fs_.statAt(dirFd_, "link", status, true), 0);
  EXPECT_EQ(status.type, FileType::regular);
  EXPECT_EQ(fs_.statAt(dirFd_, "absent", status, false), -ENOENT);
  EXPECT_EQ(fs_.openAt(dirFd_, "link", O_RDONLY | O_NOFOLLOW, 0), -ELOOP);
}

TEST_F(FileSystemAtTest, MkdirAtCreatesInTheOpenFolderAndReportsAnExistingName) {
  const auto oldMask = ::umask(022);
  ASSERT_EQ(fs_.mkdirAt(dirFd_, "private", 0700), 0);
  ::umask(oldMask);
  FileStatus status;
  ASSERT_EQ(fs_.statAt(dirFd_, "private", status, false), 0);
  EXPECT_EQ(status.type, FileType::directory);
  EXPECT_EQ(status.mode, 0700u);
  EXPECT_EQ(fs_.mkdirAt(dirFd_, "private", 0700), -EEXIST);
  EXPECT_EQ(fs_.mkdirAt(dirFd_, "absent/child", 0700), -ENOENT);
  EXPECT_EQ(toString(FileOp::mkdirAt), "mkdirat");
}

TEST_F(FileSystemAtTest, ListsRenamesAndUnlinksWithinTheFolder) {
  writeFile(".configuration-1.tmp", "");
  writeFile("keep", "k");
  std::vector<std::string> names;
  ASSERT_EQ(fs_.listDirectory(dirFd_, names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".configuration-1.tmp", "keep"}));
  // A second listing through the same descriptor starts from the beginning again.
  ASSERT_EQ(fs_.listDirectory(dirFd_, names), 0);
  EXPECT_EQ(names.size(), 2u);

  ASSERT_EQ(fs_.renameAt(dirFd_, ".configuration-1.tmp", dirFd_, "keep"), 0);
  ASSERT_EQ(fs_.listDirectory(dirFd_, names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"keep"});
  EXPECT_EQ(fs_.unlinkAt(dirFd_, "keep"), 0);
  EXPECT_EQ(fs_.unlinkAt(dirFd_, "keep"), -ENOENT);
}

// An ACL that names another user is an extended one; a plain file has none.
TEST_F(FileSystemAtTest, ExtendedAclIsReported) {
  writeFile("secret", "s");
  const int fd = fs_.openAt(dirFd_, "secret", O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  FileHandle file(fs_, fd);
  EXPECT_EQ(fs_.hasExtendedAcl(fd), 0);

  // The kernel's form: a version word, then (tag, permissions, id) per entry.
  struct Entry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 4, 65534}, {0x04, 0, 0xFFFFFFFF},
                           {0x10, 4, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
  std::string blob(reinterpret_cast<const char*>(&version), sizeof version);
  blob.append(reinterpret_cast<const char*>(entries), sizeof entries);
  if (::fsetxattr(fd, "system.posix_acl_access", blob.data(), blob.size(), 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system keeps no ACLs: " << std::strerror(errno);
  }
  EXPECT_EQ(fs_.hasExtendedAcl(fd), 1);
}

}  // namespace
}  // namespace orv::kit
