#include "history/Orvane2HistoryBackup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "kit/FileError.h"
#include "kit/Sqlite.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

namespace sqlite = kit::sqlite;

void makeDatabase(const std::filesystem::path& path, int rows, const std::string& tag) {
  sqlite::OpenOptions options;
  options.synchronous = sqlite::Synchronous::normal;
  sqlite::Database db = sqlite::Database::open(path, options);
  db.exec("CREATE TABLE IF NOT EXISTS draws (period INTEGER PRIMARY KEY, raw20 TEXT NOT NULL, tag TEXT NOT NULL)");
  sqlite::Transaction transaction(db);
  auto insert = db.prepare("INSERT INTO draws (period, raw20, tag) VALUES (?1, ?2, ?3)");
  for (int i = 0; i < rows; ++i) {
    insert.bindInt64(1, i).bindText(2, std::string(200, static_cast<char>('a' + i % 26))).bindText(3, tag).run();
  }
  transaction.commit();
}

std::string tagOf(const std::filesystem::path& path) {
  sqlite::OpenOptions options;
  options.foreignKeys = false;
  sqlite::Database db = sqlite::Database::openReadOnly(path, options);
  auto statement = db.prepare("SELECT tag, COUNT(*) FROM draws GROUP BY tag");
  EXPECT_TRUE(statement.step());
  return statement.columnText(0) + ":" + std::to_string(statement.columnInt64(1));
}

// Overwrites the middle of the file (not its header) with garbage.
void damage(const std::filesystem::path& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(path) / 2));
  const std::string garbage(8192, '\x5a');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

template <class Action>
Orvane2BackupError backupErrorOf(Action action) {
  try {
    action();
  } catch (const Orvane2BackupError& error) {
    return error;
  }
  ADD_FAILURE() << "expected a backup error";
  return Orvane2BackupError(Orvane2BackupError::Case::io, "none");
}

class Orvane2HistoryBackupTest : public ::testing::Test {
 protected:
  std::filesystem::path base() const { return dir.path() / "history.sqlite"; }
  std::filesystem::path backupPath() const { return dir.path() / "history-base-backup.sqlite"; }
  orv::test::TempDir dir;
};

TEST_F(Orvane2HistoryBackupTest, IntegrityCheckAnswers) {
  const auto missing = dir.path() / "missing.sqlite";
  EXPECT_EQ(backupErrorOf([&] { Orvane2HistoryBackup::integrityCheck(missing); }),
            Orvane2BackupError(Orvane2BackupError::Case::io, "库文件不存在: " + missing.string()));
  EXPECT_FALSE(std::filesystem::exists(missing));  // never created

  makeDatabase(base(), 2000, "one");
  EXPECT_TRUE(Orvane2HistoryBackup::integrityCheck(base()));

  const auto text = dir.path() / "notes.txt";
  std::ofstream(text) << std::string(5000, 'n');
  EXPECT_FALSE(Orvane2HistoryBackup::integrityCheck(text));
  EXPECT_EQ(readBytes(text), std::string(5000, 'n'));

  damage(base());
  EXPECT_FALSE(Orvane2HistoryBackup::integrityCheck(base()));
}

TEST_F(Orvane2HistoryBackupTest, BackupReplacesTheOldOneAndLeavesNothingBehind) {
  makeDatabase(base(), 500, "first");
  Orvane2HistoryBackup::backup(base(), backupPath());
  EXPECT_EQ(tagOf(backupPath()), "first:500");

  std::filesystem::remove(base());
  makeDatabase(base(), 700, "second");
  Orvane2HistoryBackup::backup(base(), backupPath());
  for (const char* suffix : {".new", "-wal", "-shm", ".new-wal", ".new-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(backupPath().string() + suffix)) << suffix;
  }
  EXPECT_EQ(tagOf(backupPath()), "second:700");
}

TEST_F(Orvane2HistoryBackupTest, ADamagedSourceNeverReplacesAGoodBackup) {
  makeDatabase(base(), 2000, "good");
  Orvane2HistoryBackup::backup(base(), backupPath());
  const auto goodBackup = readBytes(backupPath());
  const auto leftover = backupPath().string() + ".new";
  std::ofstream(leftover) << "an earlier half copy";

  damage(base());
  EXPECT_EQ(backupErrorOf([&] { Orvane2HistoryBackup::backup(base(), backupPath()); }),
            Orvane2BackupError(Orvane2BackupError::Case::integrityFailed,
                               "基础库完整性检查未通过，拒绝备份（保护旧备份）"));
  EXPECT_EQ(readBytes(backupPath()), goodBackup);
  EXPECT_EQ(readBytes(leftover), "an earlier half copy");

  // A restore from a damaged backup leaves the live file alone.
  const auto live = dir.path() / "live.sqlite";
  makeDatabase(live, 10, "live");
  const auto liveBytes = readBytes(live);
  EXPECT_EQ(backupErrorOf([&] { Orvane2HistoryBackup::restore(base(), live); }),
            Orvane2BackupError(Orvane2BackupError::Case::integrityFailed, "备份完整性检查未通过，拒绝恢复"));
  EXPECT_EQ(readBytes(live), liveBytes);
  Orvane2HistoryBackup::restore(backupPath(), live);
  EXPECT_EQ(tagOf(live), "good:2000");
}

TEST_F(Orvane2HistoryBackupTest, ASoundButEmptierBaseNeverReplacesABackupHoldingMore) {
  makeDatabase(base(), 500, "good");
  Orvane2HistoryBackup::backup(base(), backupPath());
  const auto goodBackup = readBytes(backupPath());
  const Orvane2BackupError refused(Orvane2BackupError::Case::integrityFailed,
                                   "基础库开奖记录少于现有备份，拒绝备份（保护旧备份）");

  // Emptied to 0 bytes, emptied of its rows, or without its draws table.
  const std::vector<std::pair<std::string, std::function<void()>>> emptied = {
      {"zero bytes", [] {}},
      {"rows deleted", [&] {
         makeDatabase(base(), 30, "emptied");
         sqlite::Database db = sqlite::Database::open(base());
         db.exec("DELETE FROM draws");
       }},
      {"table dropped", [&] {
         sqlite::Database db = sqlite::Database::open(base());
         db.exec("CREATE TABLE known_absent (period INTEGER PRIMARY KEY, note TEXT NOT NULL)");
       }},
  };
  for (const auto& [name, make] : emptied) {
    std::filesystem::remove(base());
    std::filesystem::remove(base().string() + "-wal");
    std::filesystem::remove(base().string() + "-shm");
    std::ofstream(base(), std::ios::trunc).close();
    make();
    ASSERT_TRUE(Orvane2HistoryBackup::integrityCheck(base())) << name;
    EXPECT_FALSE(Orvane2HistoryBackup::baseHoldsItsHistory(base(), backupPath())) << name;
    EXPECT_EQ(backupErrorOf([&] { Orvane2HistoryBackup::backup(base(), backupPath()); }), refused) << name;
    EXPECT_EQ(readBytes(backupPath()), goodBackup) << name;
  }
  // Without a backup an empty base is a new history; with fewer rows than the backup it is not
  // backed up, yet it still holds a history.
  std::filesystem::remove(base());
  makeDatabase(base(), 0, "new");
  EXPECT_TRUE(Orvane2HistoryBackup::baseHoldsItsHistory(base(), dir.path() / "none.sqlite"));
  std::filesystem::remove(base());
  makeDatabase(base(), 20, "fewer");
  EXPECT_TRUE(Orvane2HistoryBackup::baseHoldsItsHistory(base(), backupPath()));
  EXPECT_EQ(backupErrorOf([&] { Orvane2HistoryBackup::backup(base(), backupPath()); }), refused);
  EXPECT_EQ(readBytes(backupPath()), goodBackup);
  std::filesystem::remove(base());
  makeDatabase(base(), 600, "grown");  // past the backup: replaced as usual
  Orvane2HistoryBackup::backup(base(), backupPath());
  EXPECT_EQ(tagOf(backupPath()), "grown:600");
}

TEST_F(Orvane2HistoryBackupTest, FailuresOfTheCopyAndOfTheReplacement) {
  makeDatabase(base(), 50, "x");
  const auto elsewhere = dir.path() / "no-such-folder" / "backup.sqlite";
  EXPECT_EQ(backupErrorOf([&] { Orvane2HistoryBackup::backup(base(), elsewhere); }),
            Orvane2BackupError(Orvane2BackupError::Case::cannotOpen, "目标: " + elsewhere.string() + ".new"));

  Orvane2HistoryBackup::backup(base(), backupPath());
  const auto oldBackup = readBytes(backupPath());
  orv::test::FaultyFileSystem faulty;
  faulty.fail(kit::FileOp::rename, EIO);
  EXPECT_THROW(Orvane2HistoryBackup::backup(base(), backupPath(), faulty), kit::FileError);
  EXPECT_EQ(readBytes(backupPath()), oldBackup);
  EXPECT_TRUE(Orvane2HistoryBackup::integrityCheck(backupPath().string() + ".new"));  // the checked copy waits
}

TEST_F(Orvane2HistoryBackupTest, BackupsToOneDestinationTakeTurns) {
  const auto a = dir.path() / "a.sqlite";
  const auto b = dir.path() / "b.sqlite";
  makeDatabase(a, 3000, "a");
  makeDatabase(b, 3000, "b");
  for (int round = 0; round < 5; ++round) {
    std::exception_ptr errors[2];
    std::thread first([&] {
      try {
        Orvane2HistoryBackup::backup(a, backupPath());
      } catch (...) {
        errors[0] = std::current_exception();
      }
    });
    std::thread second([&] {
      try {
        Orvane2HistoryBackup::backup(b, backupPath());
      } catch (...) {
        errors[1] = std::current_exception();
      }
    });
    first.join();
    second.join();
    EXPECT_FALSE(errors[0]);
    EXPECT_FALSE(errors[1]);
    EXPECT_TRUE(Orvane2HistoryBackup::integrityCheck(backupPath()));
    const auto tag = tagOf(backupPath());
    EXPECT_TRUE(tag == "a:3000" || tag == "b:3000") << tag;
  }
}

}  // namespace
}  // namespace orv::history
