#include "kit/AtomicFile.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "kit/FileError.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::kit {
namespace {

using test::fileErrorOf;

class AtomicFileTest : public ::testing::Test {
 protected:
  std::filesystem::path target() const { return dir_.path() / "state.json"; }

  test::TempDir dir_;
  test::FaultyFileSystem faulty_;
};

TEST_F(AtomicFileTest, WritesAPrivateFileAndReplacesTheOldOne) {
  test::ScopedUmask umask(0277);  // would leave 0400: the file must still be exactly 0600
  AtomicFile::write(target(), "first");
  EXPECT_EQ(test::slurp(target()), "first");
  EXPECT_EQ(test::modeOf(target()), 0600u);

  struct ::stat before {};
  ASSERT_EQ(::stat(target().c_str(), &before), 0);
  const std::string big(300'000, 'z');
  AtomicFile::write(target(), big);
  EXPECT_EQ(test::slurp(target()), big);
  struct ::stat after {};
  ASSERT_EQ(::stat(target().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // replaced by rename, not rewritten in place
  AtomicFile::write(target(), "");
  EXPECT_EQ(test::slurp(target()), "");
  EXPECT_EQ(test::listFolder(dir_.path()), std::set<std::string>{"state.json"});
}

TEST_F(AtomicFileTest, CompletesShortAndInterruptedWrites) {
  const std::string content(10'000, 'q');
  faulty_.limitTransfers(333);
  faulty_.fail(FileOp::write, EINTR, 2);
  AtomicFile::write(target(), content, faulty_);
  EXPECT_EQ(test::slurp(target()), content);
}

TEST_F(AtomicFileTest, AFailureBeforeTheRenameLeavesTheOldFileAndNoTemporary) {
  const test::InjectedFault faults[] = {
      {FileOp::open, EACCES, FileErrorCode::permissionDenied},
      {FileOp::fchmod, EPERM, FileErrorCode::permissionDenied},
      {FileOp::write, ENOSPC, FileErrorCode::noSpace},
      {FileOp::write, EIO, FileErrorCode::ioFailed},
      {FileOp::fsync, EIO, FileErrorCode::ioFailed},
      {FileOp::close, EDQUOT, FileErrorCode::noSpace},
      {FileOp::rename, EXDEV, FileErrorCode::ioFailed},
  };
  for (const auto& fault : faults) {
    AtomicFile::write(target(), "old content");
    test::expectFault(faulty_, fault, [&] { AtomicFile::write(target(), "new content", faulty_); });
    EXPECT_EQ(test::slurp(target()), "old content") << toString(fault.op);
    EXPECT_EQ(test::listFolder(dir_.path()), std::set<std::string>{"state.json"}) << toString(fault.op);
  }
}

TEST_F(AtomicFileTest, AFailedFolderFlushIsReportedAfterTheRename) {
  AtomicFile::write(target(), "old content");
  faulty_.fail(FileOp::fsyncDirectory, EIO);
  EXPECT_EQ(fileErrorOf([&] { AtomicFile::write(target(), "new content", faulty_); }),
            FileErrorCode::ioFailed);
  EXPECT_EQ(test::slurp(target()), "new content");
  EXPECT_EQ(test::listFolder(dir_.path()), std::set<std::string>{"state.json"});
}

TEST_F(AtomicFileTest, TakesAnotherNameWhenTheTemporaryExists) {
  faulty_.fail(FileOp::open, EEXIST);
  AtomicFile::write(target(), "content", faulty_);
  EXPECT_EQ(faulty_.calls(FileOp::open), 2);
  EXPECT_EQ(test::slurp(target()), "content");
}

TEST_F(AtomicFileTest, LeavesALinkOrFolderInPlaceAndRefusesIt) {
  const auto elsewhere = dir_.path() / "elsewhere.json";
  test::spit(elsewhere, "untouched");
  std::filesystem::create_symlink(elsewhere, target());
  EXPECT_EQ(fileErrorOf([&] { AtomicFile::write(target(), "new"); }), FileErrorCode::symlinkRefused);
  EXPECT_TRUE(std::filesystem::is_symlink(target()));
  EXPECT_EQ(test::slurp(elsewhere), "untouched");

  std::filesystem::create_directory(dir_.path() / "folder.json");
  EXPECT_EQ(fileErrorOf([&] { AtomicFile::write(dir_.path() / "folder.json", "new"); }),
            FileErrorCode::notRegularFile);
  EXPECT_EQ(fileErrorOf([&] { AtomicFile::write(dir_.path() / "missing/state.json", "new"); }),
            FileErrorCode::missing);
  EXPECT_EQ(fileErrorOf([&] { AtomicFile::write(dir_.path() / "", "new"); }), FileErrorCode::invalidPath);
}

TEST_F(AtomicFileTest, RemovesOnlyItsOwnStaleTemporaries) {
  const auto prefix = AtomicFile::temporaryPrefix(target());
  EXPECT_EQ(prefix, ".state.json.tmp-");
  test::spit(target(), "current");
  test::spit(dir_.path() / (prefix + "0123456789abcdef"), "half");
  test::spit(dir_.path() / (prefix + "keep"), "not ours");
  test::spit(dir_.path() / ".other.json.tmp-0123456789abcdef", "another file's");
  EXPECT_EQ(AtomicFile::removeStaleTemporaries(target()), 1u);
  EXPECT_EQ(test::listFolder(dir_.path()),
            (std::set<std::string>{"state.json", prefix + "keep", ".other.json.tmp-0123456789abcdef"}));
}

// A writer killed at any moment leaves the old or the new content, complete.
TEST_F(AtomicFileTest, AKilledWriterLeavesOldOrNewContent) {
  const std::string small(1'000, 'a');
  const std::string large(1'000'000, 'b');
  AtomicFile::write(target(), small);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) {
        try {
          AtomicFile::write(target(), i % 2 == 0 ? large : small);
        } catch (...) {
          ::_exit(3);
        }
      }
    }
    ::usleep(static_cast<useconds_t>(2'000 + round * 1'500));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed before it was killed";
    const std::string now = test::slurp(target());
    EXPECT_TRUE(now == small || now == large) << "round " << round << ": " << now.size() << " bytes";
  }
  AtomicFile::removeStaleTemporaries(target());
  EXPECT_EQ(test::listFolder(dir_.path()), std::set<std::string>{"state.json"});
}

}  // namespace
}  // namespace orv::kit
