#include "history/Orvane2BundledHistorySeedInstaller.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <string>

#include "kit/FileError.h"
#include "kit/Sqlite.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

namespace sqlite = kit::sqlite;
using SeedError = Orvane2BundledHistorySeedError;

constexpr const char* kStoreTables =
    "CREATE TABLE draws (period INTEGER PRIMARY KEY, open_at INTEGER NOT NULL, biz_day TEXT NOT NULL, "
    "raw20 TEXT NOT NULL, ball1 INTEGER NOT NULL, ball2 INTEGER NOT NULL, ball3 INTEGER NOT NULL, "
    "sum INTEGER NOT NULL, size TEXT NOT NULL, parity TEXT NOT NULL, extreme TEXT NOT NULL, "
    "leopard INTEGER NOT NULL, combo TEXT NOT NULL, source TEXT NOT NULL);"
    "CREATE TABLE known_absent (period INTEGER PRIMARY KEY, note TEXT NOT NULL);";

// A seed made through SQLite's C API: the schema text is test data that differs per case, so it runs
// through sqlite3_exec on a raw handle rather than the program's fixed statements.
void makeSeed(const std::filesystem::path& path, const std::string& schema, const std::vector<std::int64_t>& draws,
              const std::vector<std::int64_t>& absent = {}, const std::string& extra = {}) {
  std::string script = schema + "BEGIN;";
  for (auto period : draws) {
    script += "INSERT INTO draws VALUES (" + std::to_string(period) +
              ", 0, '2025-01-01', '1,2,3', 7, 3, 9, 19, '大', '单', '普通', 0, '大单', 'seed');";
  }
  for (auto period : absent) script += "INSERT INTO known_absent VALUES (" + std::to_string(period) + ", 'gap');";
  script += "COMMIT;" + extra;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

std::vector<std::int64_t> range(std::int64_t from, std::int64_t through, std::int64_t skip = -1) {
  std::vector<std::int64_t> periods;
  for (auto p = from; p <= through; ++p) {
    if (p != skip) periods.push_back(p);
  }
  return periods;
}

std::optional<SeedError::Case> seedFailureOf(const std::filesystem::path& seed) {
  try {
    Orvane2BundledHistorySeedInstaller::validate(seed);
  } catch (const SeedError& error) {
    return error.failureCase();
  }
  return std::nullopt;
}

class Orvane2BundledHistorySeedInstallerTest : public ::testing::Test {
 protected:
  std::filesystem::path seed(const std::string& name) const { return dir.path() / (name + ".sqlite"); }
  orv::test::TempDir dir;
};

TEST_F(Orvane2BundledHistorySeedInstallerTest, SummariesOfSoundSeeds) {
  makeSeed(seed("full"), kStoreTables, range(1000, 1099));
  EXPECT_EQ(Orvane2BundledHistorySeedInstaller::validate(seed("full")),
            (Orvane2BundledHistorySeedSummary{100, 0, 1000, 1099}));
  makeSeed(seed("gap"), kStoreTables, range(1000, 1099, 1050), {1050});
  EXPECT_EQ(Orvane2BundledHistorySeedInstaller::validate(seed("gap")),
            (Orvane2BundledHistorySeedSummary{99, 1, 1000, 1099}));
  std::string lower = kStoreTables;
  lower.replace(lower.find("open_at INTEGER"), 15, "open_at integer");
  makeSeed(seed("lower"), lower, range(1, 3));
  EXPECT_EQ(seedFailureOf(seed("lower")), std::nullopt);
  // Validation takes no lock and leaves no side file beside the seed.
  EXPECT_FALSE(std::filesystem::exists(seed("full").string() + "-journal"));
  EXPECT_FALSE(std::filesystem::exists(seed("full").string() + "-wal"));
}

TEST_F(Orvane2BundledHistorySeedInstallerTest, SeedsThatAreRefused) {
  const std::string store = kStoreTables;
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string schema = store;
    schema.replace(schema.find(from), from.size(), to);
    return schema;
  };
  struct Case {
    std::string name;
    std::string schema;
    std::vector<std::int64_t> draws;
    std::vector<std::int64_t> absent;
    std::string extra;
    SeedError::Case expected;
  };
  const std::vector<Case> cases = {
      {"conflicts", store, range(1, 5), {}, "CREATE TABLE conflict_reported (period INTEGER PRIMARY KEY, stage TEXT NOT NULL, at INTEGER NOT NULL);", SeedError::Case::invalidSchema},
      {"index", store, range(1, 5), {}, "CREATE INDEX idx_draws_bizday ON draws(biz_day);", SeedError::Case::invalidSchema},
      {"view", store, range(1, 5), {}, "CREATE VIEW v AS SELECT 1;", SeedError::Case::invalidSchema},
      {"default", replaced("note TEXT NOT NULL", "note TEXT NOT NULL DEFAULT ''"), range(1, 5), {}, {}, SeedError::Case::invalidSchema},
      {"nullable", replaced("open_at INTEGER NOT NULL", "open_at INTEGER"), range(1, 5), {}, {}, SeedError::Case::invalidSchema},
      {"extra", replaced("source TEXT NOT NULL", "source TEXT NOT NULL, more TEXT"), {}, {}, {}, SeedError::Case::invalidSchema},
      {"empty", store, {}, {1, 2}, {}, SeedError::Case::emptyHistory},
      {"gap", store, range(1000, 1099, 1050), {}, {}, SeedError::Case::incompleteRange},
      {"both", store, range(1000, 1099), {1050}, {}, SeedError::Case::incompleteRange},
      {"limits", store, {INT64_MIN, INT64_MAX}, {}, {}, SeedError::Case::incompleteRange},
      {"nearLimits", store, {INT64_MIN + 1, 0}, {}, {}, SeedError::Case::incompleteRange},
  };
  for (const auto& c : cases) {
    if (c.name == "extra") {
      // Another column fails before any row is read.
      makeSeed(seed(c.name), c.schema, {});
    } else {
      makeSeed(seed(c.name), c.schema, c.draws, c.absent, c.extra);
    }
    EXPECT_EQ(seedFailureOf(seed(c.name)), c.expected) << c.name;
  }
  EXPECT_EQ(seedFailureOf(seed("missing")), SeedError::Case::seedMissing);
  std::ofstream(seed("text")) << std::string(4096, 't');
  EXPECT_EQ(seedFailureOf(seed("text")), SeedError::Case::invalidSchema);
}

TEST_F(Orvane2BundledHistorySeedInstallerTest, InstallsOnceWithTheRightMode) {
  makeSeed(seed("good"), kStoreTables, range(1000, 1099));
  const auto destination = dir.path() / "users" / "u1" / "history.sqlite";
  EXPECT_TRUE(Orvane2BundledHistorySeedInstaller::installIfNeeded(seed("good"), destination));
  struct stat info {};
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(destination.parent_path() / ".history-seed-installing.sqlite"));
  EXPECT_EQ(Orvane2BundledHistorySeedInstaller::validate(destination).drawCount, 100);

  // An existing destination, even a damaged one, is left alone and the seed is not read.
  std::ofstream(destination, std::ios::trunc) << "damaged";
  EXPECT_FALSE(Orvane2BundledHistorySeedInstaller::installIfNeeded(seed("missing"), destination));
  EXPECT_THROW(Orvane2BundledHistorySeedInstaller::installIfNeeded(seed("missing"), dir.path() / "new.sqlite"),
               SeedError);
}

// Kills the process at the n-th call of one file operation.
class KillingFileSystem final : public kit::PosixFileSystem {
 public:
  KillingFileSystem(kit::FileOp op, int n) : op_(op), n_(n) {}
  int open(const std::filesystem::path& p, int f, unsigned m) override { return at(kit::FileOp::open), PosixFileSystem::open(p, f, m); }
  std::int64_t write(int fd, const void* d, std::size_t s) override {
    at(kit::FileOp::write);
    return PosixFileSystem::write(fd, d, s < 65536 ? s : 65536);
  }
  int fsync(int fd) override { return at(kit::FileOp::fsync), PosixFileSystem::fsync(fd); }
  int fchmod(int fd, unsigned m) override { return at(kit::FileOp::fchmod), PosixFileSystem::fchmod(fd, m); }
  int renameNoReplace(const std::filesystem::path& a, const std::filesystem::path& b) override {
    at(kit::FileOp::rename);
    return PosixFileSystem::renameNoReplace(a, b);
  }
  int fsyncDirectory(const std::filesystem::path& f) override {
    return at(kit::FileOp::fsyncDirectory), PosixFileSystem::fsyncDirectory(f);
  }

 private:
  void at(kit::FileOp op) {
    if (op == op_ && ++calls_ == n_) ::kill(::getpid(), SIGKILL);
  }
  kit::FileOp op_;
  int n_;
  int calls_ = 0;
};

TEST_F(Orvane2BundledHistorySeedInstallerTest, AKilledInstallLeavesTheDestinationAbsentOrWhole) {
  makeSeed(seed("big"), kStoreTables, range(1, 5000));
  const auto expected = Orvane2BundledHistorySeedInstaller::validate(seed("big"));
  const std::pair<kit::FileOp, int> killPoints[] = {
      {kit::FileOp::open, 2},  {kit::FileOp::write, 1},          {kit::FileOp::write, 5},
      {kit::FileOp::fchmod, 1}, {kit::FileOp::fsync, 1},         {kit::FileOp::rename, 1},
      {kit::FileOp::fsyncDirectory, 1}, {kit::FileOp::write, 1000},  // never reached: the install ends
  };
  int round = 0;
  for (const auto& [op, n] : killPoints) {
    const auto destination = dir.path() / ("round" + std::to_string(round++)) / "history.sqlite";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillingFileSystem killing(op, n);
      try {
        Orvane2BundledHistorySeedInstaller::installIfNeeded(seed("big"), destination, killing);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << toString(op) << " " << n;
    if (std::filesystem::exists(destination)) {
      EXPECT_EQ(Orvane2BundledHistorySeedInstaller::validate(destination), expected) << toString(op) << " " << n;
    }
    // The next run finishes the job (or finds it done) and clears what the killed one left.
    Orvane2BundledHistorySeedInstaller::installIfNeeded(seed("big"), destination);
    EXPECT_EQ(Orvane2BundledHistorySeedInstaller::validate(destination), expected);
    EXPECT_FALSE(std::filesystem::exists(destination.parent_path() / ".history-seed-installing.sqlite"));
  }
}

}  // namespace
}  // namespace orv::history
