#include "kit/Files.h"

#include <sys/stat.h>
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

class FilesTest : public ::testing::Test {
 protected:
  std::filesystem::path at(const std::string& name) const { return dir_.path() / name; }

  test::TempDir dir_;
  test::FaultyFileSystem faulty_;
};

TEST_F(FilesTest, ReadsWholeFileUpToTheCap) {
  const std::string content(100'000, 'x');
  test::spit(at("state.json"), content);
  EXPECT_EQ(readFile(at("state.json"), content.size()), content);
  test::spit(at("empty.json"), "");
  EXPECT_EQ(readFile(at("empty.json"), 0), "");

  // Short reads are completed and an interrupted read is retried.
  faulty_.limitTransfers(7);
  faulty_.fail(FileOp::read, EINTR);
  EXPECT_EQ(readFile(at("state.json"), content.size(), faulty_), content);
}

TEST_F(FilesTest, MissingIsToldApartFromOtherFailures) {
  EXPECT_EQ(fileErrorOf([&] { readFile(at("absent.json"), 10); }), FileErrorCode::missing);
  EXPECT_EQ(readFileIfPresent(at("absent.json"), 10), std::nullopt);
  EXPECT_EQ(readFileIfPresent(at("no-folder/absent.json"), 10), std::nullopt);
  test::spit(at("present.json"), "{}");
  EXPECT_EQ(readFileIfPresent(at("present.json"), 10), "{}");
  // Other failures are not "missing", also through readFileIfPresent.
  test::spit(at("big.json"), "12345678901");
  EXPECT_EQ(fileErrorOf([&] { readFileIfPresent(at("big.json"), 10); }), FileErrorCode::tooLarge);
}

TEST_F(FilesTest, RefusesWhatIsNotAPlainFileAndLeavesItInPlace) {
  test::spit(at("target.json"), "secret");
  std::filesystem::create_symlink(at("target.json"), at("link.json"));
  std::filesystem::create_directory(at("folder.json"));
  ASSERT_EQ(::mkfifo(at("pipe.json").c_str(), 0600), 0);
  test::spit(at("large.json"), std::string(1025, 'a'));

  struct Case {
    const char* name;
    FileErrorCode expected;
  };
  const Case cases[] = {
      {"link.json", FileErrorCode::symlinkRefused},
      {"folder.json", FileErrorCode::notRegularFile},
      {"pipe.json", FileErrorCode::notRegularFile},  // must not wait for a writer
      {"large.json", FileErrorCode::tooLarge},
  };
  const auto before = test::listFolder(dir_.path());
  for (const Case& c : cases) {
    EXPECT_EQ(fileErrorOf([&] { readFile(at(c.name), 1024); }), c.expected) << c.name;
  }
  EXPECT_EQ(test::listFolder(dir_.path()), before);
  EXPECT_TRUE(std::filesystem::is_symlink(at("link.json")));
  EXPECT_EQ(test::slurp(at("large.json")).size(), 1025u);
}

TEST_F(FilesTest, ReportsInjectedSystemFailures) {
  test::spit(at("state.json"), "{}");
  const test::InjectedFault faults[] = {
      {FileOp::open, EACCES, FileErrorCode::permissionDenied},
      {FileOp::open, EMFILE, FileErrorCode::ioFailed},
      {FileOp::fstat, EIO, FileErrorCode::ioFailed},
      {FileOp::read, EIO, FileErrorCode::ioFailed},
  };
  for (const auto& fault : faults) {
    test::expectFault(faulty_, fault, [&] { readFile(at("state.json"), 10, faulty_); });
  }
}

TEST_F(FilesTest, EnsureDirectoryMakesEachMissingFolderPrivate) {
  test::ScopedUmask umask(0277);  // would leave 0500: the folders must still be exactly 0700
  std::filesystem::create_directory(at("existing"));
  std::filesystem::permissions(at("existing"), std::filesystem::perms(0755));
  const auto target = at("existing/a/b/c/");

  ensureDirectory(target);
  ensureDirectory(target);                         // a second call finds everything in place
  EXPECT_EQ(test::modeOf(at("existing")), 0755u);  // a folder that was there is left as it was
  for (const char* made : {"existing/a", "existing/a/b", "existing/a/b/c"}) {
    EXPECT_TRUE(std::filesystem::is_directory(at(made))) << made;
    EXPECT_EQ(test::modeOf(at(made)), 0700u) << made;
  }
}

TEST_F(FilesTest, EnsureDirectoryFollowsLinkedParentsButNotTheFolderItself) {
  std::filesystem::create_directory(at("real"));
  std::filesystem::create_directory_symlink(at("real"), at("linked-home"));
  ensureDirectory(at("linked-home/data"));
  EXPECT_TRUE(std::filesystem::is_directory(at("real/data")));

  EXPECT_EQ(fileErrorOf([&] { ensureDirectory(at("linked-home")); }), FileErrorCode::symlinkRefused);
  test::spit(at("file"), "x");
  EXPECT_EQ(fileErrorOf([&] { ensureDirectory(at("file")); }), FileErrorCode::notDirectory);
  EXPECT_EQ(fileErrorOf([&] { ensureDirectory(at("file/below")); }), FileErrorCode::notDirectory);
  EXPECT_EQ(fileErrorOf([&] { ensureDirectory(""); }), FileErrorCode::invalidPath);

  faulty_.fail(FileOp::mkdir, ENOSPC);
  EXPECT_EQ(fileErrorOf([&] { ensureDirectory(at("full"), faulty_); }), FileErrorCode::noSpace);
  faulty_.fail(FileOp::chmod, EPERM);
  EXPECT_EQ(fileErrorOf([&] { ensureDirectory(at("unchangeable"), faulty_); }),
            FileErrorCode::permissionDenied);
}

TEST_F(FilesTest, EnsureDirectoryBelowTakesPlainNamesAndRefusesLinks) {
  const auto made = ensureDirectoryBelow(at("root"), "Global/Distribution");
  EXPECT_EQ(made, at("root/Global/Distribution"));
  EXPECT_TRUE(std::filesystem::is_directory(made));
  EXPECT_EQ(test::modeOf(at("root")), 0700u);
  EXPECT_EQ(test::modeOf(made), 0700u);

  for (const char* bad : {"", ".", "..", "a/../b", "./a", "/etc", "a//b/"}) {
    EXPECT_EQ(fileErrorOf([&] { ensureDirectoryBelow(at("root"), bad); }), FileErrorCode::invalidPath) << bad;
  }
  std::filesystem::create_directory(at("elsewhere"));
  std::filesystem::create_directory_symlink(at("elsewhere"), at("root/Global/Users"));
  EXPECT_EQ(fileErrorOf([&] { ensureDirectoryBelow(at("root"), "Global/Users/u1"); }),
            FileErrorCode::symlinkRefused);
  EXPECT_FALSE(std::filesystem::exists(at("elsewhere/u1")));
}

}  // namespace
}  // namespace orv::kit

namespace orv::kit {
namespace {

TEST(FileSystemRenameTest, RenameNoReplaceNeverReplaces) {
  test::TempDir dir;
  const auto from = dir.path() / "new";
  const auto to = dir.path() / "existing";
  test::spit(from, "new");
  test::spit(to, "old");
  EXPECT_EQ(FileSystem::real().renameNoReplace(from, to), -EEXIST);
  EXPECT_EQ(test::slurp(to), "old");
  EXPECT_EQ(test::slurp(from), "new");
  const auto free = dir.path() / "free";
  EXPECT_EQ(FileSystem::real().renameNoReplace(from, free), 0);
  EXPECT_EQ(test::slurp(free), "new");
  EXPECT_FALSE(std::filesystem::exists(from));
}

}  // namespace
}  // namespace orv::kit
