#include "config/V3LocalConfigurationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "StoreTestSupport.h"
#include "kit/Base64.h"
#include "kit/Crypto.h"
#include "support/FaultyFileSystem.h"

namespace orv::test::config {
namespace {

using File = V3LocalConfigurationFile;
using E = V3LocalConfigurationError;

constexpr const char* kEmptyPayload =
    R"({"accounts":[],"pendingSecretCleanups":[],"pendingSessionRevocations":[],"proxies":[],"revision":1,"users":[]})";

std::string envelope(const std::string& payload, const std::string& digest, int schema = 1) {
  return R"({"payload":")" + kit::base64::encode(std::string_view(payload)) + R"(","payloadSHA256":")" + digest +
         R"(","schemaVersion":)" + std::to_string(schema) + "}";
}

void writeRaw(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0600) {
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  ::chmod(path.c_str(), mode);
}

std::string readRaw(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ConfigurationFileTest : public ::testing::Test {
 protected:
  void SetUp() override { File::prepareDirectory(dir(), fs_); }
  std::filesystem::path dir() const { return root_.path() / "Orvane28SplitScheduler" / "LocalConfiguration"; }
  std::filesystem::path file() const { return dir() / "configuration-v1.json"; }
  std::optional<E> readError() {
    return errorOf([&] { File::read(file(), fs_); });
  }
  std::optional<E> persistError(const V3LocalConfigurationSnapshot& s) {
    return errorOf([&] { File::persist(s, file(), File::standardDirectorySync(fs_), fs_); });
  }

  TempDir root_;
  FaultyFileSystem fs_;
};

// The new document, byte for byte: sorted keys, compact, Base64 payload and its lowercase digest.
TEST_F(ConfigurationFileTest, NewDocumentIsWrittenByteForByte) {
  EXPECT_EQ(File::encodePayload(V3LocalConfigurationSnapshot{}), kEmptyPayload);
  File::persist(V3LocalConfigurationSnapshot{}, file(), File::standardDirectorySync(fs_), fs_);
  EXPECT_EQ(readRaw(file()),
            R"({"payload":"eyJhY2NvdW50cyI6W10sInBlbmRpbmdTZWNyZXRDbGVhbnVwcyI6W10sInBlbmRpbmdTZXNzaW9uUmV2b2NhdGlvbnMiOltdLCJwcm94aWVzIjpbXSwicmV2aXNpb24iOjEsInVzZXJzIjpbXX0=","payloadSHA256":"8cd840097b936cdc8e165a7769736a012af482c839a345686bd7a23b3542ad3a","schemaVersion":1})");
  struct ::stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(File::read(file(), fs_), V3LocalConfigurationSnapshot{});
}

// "/" is written as "\/" like the platform's encoder; a reader takes either form and any key order,
// since the digest covers the bytes as they are.
TEST_F(ConfigurationFileTest, SlashesAndKeyOrderOfTheStoredPayload) {
  V3LocalConfigurationSnapshot s;
  s.users.push_back(V3LocalUserRecord::make({.userID = kUser, .displayName = "a/b"}));
  EXPECT_NE(File::encodePayload(s).find(R"("a\/b")"), std::string::npos);
  const std::string payload =
      R"({"users":[{"userID":{"rawValue":"11111111-1111-4111-8111-111111111111"},"displayName":"a/b","revision":1,"lifecycle":"active"}],"revision":3,"proxies":[],"accounts":[]})";
  writeRaw(file(), envelope(payload, kit::crypto::sha256Hex(payload)));
  const auto read = File::read(file(), fs_);
  EXPECT_EQ(read.revision, 3u);
  ASSERT_EQ(read.users.size(), 1u);
  EXPECT_EQ(read.users[0].displayName, "a/b");
}

TEST_F(ConfigurationFileTest, EnvelopeFaultsAreTheirOwnErrors) {
  const std::string payload = kEmptyPayload;
  const std::string digest = kit::crypto::sha256Hex(payload);
  std::string upper = digest;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct {
    const char* name;
    std::string bytes;
    std::optional<E> expected;
  } cases[] = {
      {"valid", envelope(payload, digest), std::nullopt},
      {"empty file", "", E::corruptStorage},
      {"not JSON", "{", E::corruptStorage},
      {"upper-case digest", envelope(payload, upper), E::corruptStorage},
      {"wrong digest", envelope(payload, std::string(64, '0')), E::corruptStorage},
      {"schema 2 with a wrong digest", envelope(payload, std::string(64, '0'), 2), E::unsupportedSchema},
      {"payload not Base64", R"({"payload":"***","payloadSHA256":"x","schemaVersion":1})", E::corruptStorage},
      {"missing digest", R"({"payload":"","schemaVersion":1})", E::corruptStorage},
      {"schema as text", R"({"payload":"","payloadSHA256":"x","schemaVersion":"1"})", E::corruptStorage},
      {"payload missing users", envelope(R"({"revision":1,"accounts":[],"proxies":[]})",
                                         kit::crypto::sha256Hex(R"({"revision":1,"accounts":[],"proxies":[]})")),
       E::corruptStorage},
  };
  for (const auto& c : cases) {
    writeRaw(file(), c.bytes);
    EXPECT_EQ(readError(), c.expected) << c.name;
    EXPECT_EQ(readRaw(file()), c.bytes) << c.name << ": the file must stay as it was";
  }
}

// A stored proxy whose host holds "@" fails its own record check while it is decoded: invalidValue.
TEST_F(ConfigurationFileTest, ARecordThatFailsItsOwnCheckKeepsThatError) {
  const std::string payload =
      R"({"accounts":[],"proxies":[{"userID":{"rawValue":"11111111-1111-4111-8111-111111111111"},"proxyID":"99999999-9999-4999-8999-999999999999","displayName":"p","kind":"socks5","host":"a@b","port":1,"revision":1,"lifecycle":"active","historyDedicated":false}],"revision":1,"users":[{"userID":{"rawValue":"11111111-1111-4111-8111-111111111111"},"displayName":"u","revision":1,"lifecycle":"active"}]})";
  writeRaw(file(), envelope(payload, kit::crypto::sha256Hex(payload)));
  EXPECT_EQ(readError(), E::invalidValue);
}

// 64 MiB is the last size that passes the file check; one byte more is a refused file, not a damaged one.
TEST_F(ConfigurationFileTest, SizeLimitIsSixtyFourMebibytes) {
  writeRaw(file(), "");
  ASSERT_EQ(::truncate(file().c_str(), static_cast<off_t>(File::kMaximumFileSize)), 0);
  EXPECT_EQ(readError(), E::corruptStorage);  // passed the size check, then failed to decode
  ASSERT_EQ(::truncate(file().c_str(), static_cast<off_t>(File::kMaximumFileSize + 1)), 0);
  EXPECT_EQ(readError(), E::persistenceFailed);
  EXPECT_EQ(std::filesystem::file_size(file()), File::kMaximumFileSize + 1);
}

// What a file must be, checked on the real file system (the tests run as root, so the owner check
// meets a file given to another user).
TEST_F(ConfigurationFileTest, FilesThatAreNotTheUsersAloneAreRefusedAndLeftAlone) {
  const auto valid = File::encodeFile(V3LocalConfigurationSnapshot{});
  const struct {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"mode 0644", [&] { writeRaw(file(), valid, 0644); }},
      {"owned by nobody", [&] { writeRaw(file(), valid); ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0); }},
      {"a second link", [&] { writeRaw(file(), valid); ASSERT_EQ(::link(file().c_str(), (dir() / "other").c_str()), 0); }},
      {"a symbolic link", [&] {
         writeRaw(dir() / "real.json", valid);
         ASSERT_EQ(::symlink("real.json", file().c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    c.arrange();
    const auto before = readRaw(file());
    EXPECT_EQ(readError(), E::persistenceFailed) << c.name;
    EXPECT_EQ(persistError(V3LocalConfigurationSnapshot{.revision = 2}), E::persistenceFailed) << c.name;
    EXPECT_EQ(readRaw(file()), before) << c.name;
    std::filesystem::remove(file());
    std::filesystem::remove(dir() / "other");
    std::filesystem::remove(dir() / "real.json");
  }
}

TEST_F(ConfigurationFileTest, TheFolderIsTightenedButNeverReachedThroughALink) {
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  File::prepareDirectory(dir(), fs_);
  struct ::stat st {};
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  TempDir other;
  const auto linked = other.path() / "linked";
  ASSERT_EQ(::symlink(dir().c_str(), linked.c_str()), 0);
  EXPECT_EQ(errorOf([&] { File::prepareDirectory(linked / "inner", fs_); }), E::persistenceFailed);
  EXPECT_EQ(errorOf([&] { File::prepareDirectory(linked, fs_); }), E::persistenceFailed);
}

TEST_F(ConfigurationFileTest, ALockFileThatIsNotTheUsersAloneRefusesEveryLockedCall) {
  const auto lock = dir() / "configuration.lock";
  writeRaw(lock, "", 0644);
  EXPECT_EQ(errorOf([&] { File::withLock(lock, [] { return 0; }, fs_); }), E::persistenceFailed);
  struct ::stat st {};
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the mode is not repaired";
  ::chmod(lock.c_str(), 0600);
  EXPECT_EQ(File::withLock(lock, [] { return 7; }, fs_), 7);
}

// Another holder that keeps the lock past the deadline fails the locked call instead of blocking the
// store for ever; the body never runs.
TEST_F(ConfigurationFileTest, TheLockWaitEndsAtItsDeadline) {
  const auto lock = dir() / "configuration.lock";
  auto holder = kit::FileLock::acquire(lock, std::chrono::seconds(1));
  bool ran = false;
  EXPECT_EQ(errorOf([&] { File::withLock(lock, [&] { ran = true; return 0; }, fs_, std::chrono::milliseconds(30)); }),
            E::persistenceFailed);
  EXPECT_FALSE(ran);
  holder.release();
  EXPECT_EQ(File::withLock(lock, [] { return 1; }, fs_, std::chrono::milliseconds(30)), 1);
}

// A failure of any step before the rename leaves the old file and no temporary; the folder sync is
// the only step whose failure comes after the commit.
TEST_F(ConfigurationFileTest, WriteFaultsLeaveTheOldFile) {
  File::persist(V3LocalConfigurationSnapshot{}, file(), File::standardDirectorySync(fs_), fs_);
  const auto before = readRaw(file());
  const struct {
    kit::FileOp op;
    int error;
  } faults[] = {{kit::FileOp::openAt, EACCES}, {kit::FileOp::fchmod, EPERM}, {kit::FileOp::write, ENOSPC},
                {kit::FileOp::write, EIO},     {kit::FileOp::fsync, EIO},   {kit::FileOp::renameAt, EXDEV},
                {kit::FileOp::listDirectory, EIO}};
  for (const auto& f : faults) {
    // The existing file is opened (openAt) for its check first; the temporary is the second openAt.
    fs_.fail(f.op, f.error, f.op == kit::FileOp::openAt ? 1 : 0);
    EXPECT_EQ(persistError(V3LocalConfigurationSnapshot{.revision = 2}), E::persistenceFailed) << kit::toString(f.op);
    EXPECT_EQ(readRaw(file()), before) << kit::toString(f.op);
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      EXPECT_EQ(entry.path().extension(), ".json") << "left behind: " << entry.path();
    }
  }
  // Short writes are continued, not failures.
  fs_.limitTransfers(7);
  File::persist(V3LocalConfigurationSnapshot{.revision = 2}, file(), File::standardDirectorySync(fs_), fs_);
  EXPECT_EQ(File::read(file(), fs_).revision, 2u);
}

TEST_F(ConfigurationFileTest, AFailedFolderSyncIsUncertainWithTheNewFileInPlace) {
  File::persist(V3LocalConfigurationSnapshot{}, file(), File::standardDirectorySync(fs_), fs_);
  fs_.fail(kit::FileOp::fsync, EIO, 1);  // the temporary's fsync passes, the folder's fails
  EXPECT_EQ(persistError(V3LocalConfigurationSnapshot{.revision = 5}), E::persistenceUncertain);
  EXPECT_EQ(File::read(file(), fs_).revision, 5u);
  EXPECT_EQ(errorOf([&] { File::persist(V3LocalConfigurationSnapshot{.revision = 6}, file(), [](int) { return false; }, fs_); }),
            E::persistenceUncertain);
  EXPECT_EQ(File::read(file(), fs_).revision, 6u);
}

TEST_F(ConfigurationFileTest, LeftoverTemporariesAreRemovedUpToAThousandAndTwentyFour) {
  writeRaw(dir() / ".configuration-0f0e5b40-3a3c-4d6e-9f84-1b2c3d4e5f60.tmp", "half");
  writeRaw(dir() / ".configuration-other", "kept: not a temporary");
  File::persist(V3LocalConfigurationSnapshot{}, file(), File::standardDirectorySync(fs_), fs_);
  EXPECT_FALSE(std::filesystem::exists(dir() / ".configuration-0f0e5b40-3a3c-4d6e-9f84-1b2c3d4e5f60.tmp"));
  EXPECT_TRUE(std::filesystem::exists(dir() / ".configuration-other"));

  for (int i = 0; i < 1025; ++i) writeRaw(dir() / (".configuration-" + std::to_string(i) + ".tmp"), "");
  const auto before = readRaw(file());
  EXPECT_EQ(persistError(V3LocalConfigurationSnapshot{.revision = 2}), E::persistenceFailed);
  EXPECT_EQ(readRaw(file()), before);
  EXPECT_TRUE(std::filesystem::exists(dir() / ".configuration-0.tmp"));
  std::filesystem::remove(dir() / ".configuration-0.tmp");
  File::persist(V3LocalConfigurationSnapshot{.revision = 2}, file(), File::standardDirectorySync(fs_), fs_);
  EXPECT_FALSE(std::filesystem::exists(dir() / ".configuration-1.tmp"));
}

// Reading retries an interrupted read and refuses a file that changed between its two checks.
TEST_F(ConfigurationFileTest, ReadFaults) {
  File::persist(V3LocalConfigurationSnapshot{}, file(), File::standardDirectorySync(fs_), fs_);
  fs_.fail(kit::FileOp::read, EINTR);
  EXPECT_EQ(readError(), std::nullopt);
  fs_.fail(kit::FileOp::read, EIO);
  EXPECT_EQ(readError(), E::persistenceFailed);
  fs_.fail(kit::FileOp::fstat, EIO, 2);  // the check after the read
  EXPECT_EQ(readError(), E::persistenceFailed);

  kit::FileStatus a;
  a.inode = 1;
  a.modified = {10, 5};
  kit::FileStatus b = a;
  EXPECT_TRUE(File::unchanged(a, b));
  b.modified.nanoseconds = 6;
  EXPECT_FALSE(File::unchanged(a, b));
  b = a;
  b.changed.seconds = 1;
  EXPECT_FALSE(File::unchanged(a, b));
}

}  // namespace
}  // namespace orv::test::config
