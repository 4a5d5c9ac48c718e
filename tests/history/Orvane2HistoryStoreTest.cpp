#include "history/Orvane2HistoryStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HistoryTestSupport.h"
#include "history/Orvane2HistoryBackup.h"
#include "kit/Sqlite.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

namespace sqlite = kit::sqlite;
using test::drawRecord;
using test::drawRecords;
using test::span;

class Orvane2HistoryStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "history.sqlite"; }

  std::shared_ptr<Orvane2HistoryStore> open(const std::filesystem::path& path) {
    return Orvane2HistoryStore::open(io.get_executor(), path);
  }
  std::shared_ptr<Orvane2HistoryStore> open() { return open(file()); }

  template <class T>
  T await(asio::awaitable<T> op) {
    return test::await(io, std::move(op));
  }

  template <class T>
  Orvane2HistoryStoreError storeErrorOf(asio::awaitable<T> op) {
    try {
      await(std::move(op));
    } catch (const Orvane2HistoryStoreError& error) {
      return error;
    }
    ADD_FAILURE() << "expected a store error";
    return Orvane2HistoryStoreError::sql("none");
  }

  template <class T>
  Orvane2BackupError backupErrorOf(asio::awaitable<T> op) {
    try {
      await(std::move(op));
    } catch (const Orvane2BackupError& error) {
      return error;
    }
    ADD_FAILURE() << "expected a backup error";
    return Orvane2BackupError(Orvane2BackupError::Case::io, "none");
  }

  static std::int64_t userVersion(const std::filesystem::path& path) {
    sqlite::OpenOptions options;
    options.foreignKeys = false;
    return sqlite::Database::openReadOnly(path, options).userVersion();
  }

  orv::test::TempDir dir;
  boost::asio::io_context io;
};

TEST_F(Orvane2HistoryStoreTest, ANewFileIsEmptyAndAtTheCurrentVersion) {
  auto store = open();
  EXPECT_EQ(await(store->count()), 0);
  EXPECT_EQ(await(store->minPeriod()), std::nullopt);
  EXPECT_EQ(await(store->maxPeriod()), std::nullopt);
  EXPECT_EQ(await(store->completeTopFloor()), std::nullopt);
  EXPECT_TRUE(await(store->latest(5)).empty());
  EXPECT_EQ(await(store->missingPeriods(10, 12)), (std::vector<std::int64_t>{10, 11, 12}));
  EXPECT_TRUE(await(store->missingPeriods(12, 10)).empty());
  EXPECT_EQ(userVersion(file()), 2);
}

TEST_F(Orvane2HistoryStoreTest, ReadsAnswerByPeriodRangeDayAndAge) {
  auto store = open();
  EXPECT_EQ(await(store->insert(drawRecords(1000, 1009))), 10);
  EXPECT_EQ(test::periodsOf(await(store->latest(3))), (std::vector<std::int64_t>{1009, 1008, 1007}));
  EXPECT_TRUE(await(store->latest(0)).empty());
  EXPECT_TRUE(await(store->latest(-3)).empty());
  EXPECT_EQ(await(store->latest(std::numeric_limits<std::int64_t>::max())).size(), 10u);
  EXPECT_EQ(test::periodsOf(await(store->records(1003, 1005))), span(1003, 1005));
  EXPECT_TRUE(await(store->records(20, 10)).empty());
  EXPECT_EQ(await(store->record(1004)), drawRecord(1004));
  EXPECT_EQ(await(store->record(999)), std::nullopt);
  const auto day = drawRecord(1004).bizDay;
  EXPECT_EQ(await(store->recordsByBizDay(day)).size(), 10u);
  EXPECT_TRUE(await(store->recordsByBizDay("2025-6-1")).empty());
  const auto cutoff = static_cast<std::int64_t>(test::openAtOf(1002).secondsSince1970);
  EXPECT_EQ(test::periodsOf(await(store->recordsOlderThan(cutoff))), span(1000, 1001));  // strictly older
}

TEST_F(Orvane2HistoryStoreTest, AStoredDrawIsNeverReplaced) {
  auto store = open();
  await(store->insert({drawRecord(1000, 1)}));
  auto other = drawRecord(1000, 40, "seed", kit::Instant{5});
  EXPECT_EQ(await(store->insert({other})), 0);
  EXPECT_EQ(await(store->record(1000)), drawRecord(1000, 1));

  // The same numbers in another order are a duplicate; one number different is a conflict, and the
  // rest of the batch is still written.
  auto shuffled = drawRecord(1000, 1);
  std::reverse(shuffled.raw20.begin(), shuffled.raw20.end());
  auto changed = drawRecord(1000, 1);
  changed.raw20[19] = 80;
  const auto report = await(store->insertChecked({shuffled, changed, drawRecord(1001)}));
  EXPECT_EQ(report, (Orvane2InsertReport{1, 1, {1000}}));
  EXPECT_EQ(await(store->record(1000)), drawRecord(1000, 1));

  // One batch holding a new period twice with other numbers: written once, then a conflict.
  EXPECT_EQ(await(store->insertChecked({drawRecord(1005, 1), drawRecord(1005, 30)})),
            (Orvane2InsertReport{1, 0, {1005}}));
  EXPECT_TRUE(await(store->insertChecked({})) == Orvane2InsertReport{});
}

TEST_F(Orvane2HistoryStoreTest, TimesAreStoredInWholeSeconds) {
  auto store = open();
  await(store->insert({drawRecord(1000, 1, "live", kit::Instant{100.5}), drawRecord(1001, 1, "live", kit::Instant{-0.5})}));
  EXPECT_EQ(await(store->record(1000))->openAt, kit::Instant{101});
  EXPECT_EQ(await(store->record(1001))->openAt, kit::Instant{-1});
  EXPECT_THROW(await(store->insert({drawRecord(1002, 1, "live", kit::Instant{std::nan("")})})),
               Orvane2HistoryStoreError);

  EXPECT_EQ(await(store->registerConflicts({7}, "live", kit::Instant{12.9})), (std::vector<std::int64_t>{7}));
  EXPECT_TRUE(await(store->registerConflicts({7}, "merge", kit::Instant{99})).empty());
  EXPECT_EQ(await(store->conflictReportedCount()), 1);
  sqlite::Database db = sqlite::Database::open(file());
  auto row = db.prepare("SELECT stage, at FROM conflict_reported WHERE period = 7");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.columnText(0), "live");
  EXPECT_EQ(row.columnInt64(1), 12);
  row.reset();

  EXPECT_EQ(await(store->recordKnownAbsent({9}, "first")), 1);
  EXPECT_EQ(await(store->recordKnownAbsent({9}, "second")), 0);
  auto note = db.prepare("SELECT note FROM known_absent WHERE period = 9");
  ASSERT_TRUE(note.step());
  EXPECT_EQ(note.columnText(0), "first");
}

TEST_F(Orvane2HistoryStoreTest, CompleteTopFloorFindsTheNewestCompleteRun) {
  struct Case {
    std::vector<std::int64_t> draws;
    std::vector<std::int64_t> absent;
    std::optional<std::int64_t> floor;
  };
  const std::vector<Case> cases = {
      {{100, 101, 102, 104, 105}, {}, 104},
      {{100, 101, 102, 104, 105}, {103}, 100},
      {{100, 101, 105}, {104}, 100},  // the hole below a known-absent period is not looked for
      {{100}, {}, 100},
      {{}, {5}, std::nullopt},
  };
  int index = 0;
  for (const auto& c : cases) {
    auto store = open(dir.path() / ("floor-" + std::to_string(index++) + ".sqlite"));
    std::vector<Orvane2HistoryRecord> records;
    for (auto p : c.draws) records.push_back(drawRecord(p));
    await(store->insert(records));
    await(store->recordKnownAbsent(c.absent, "backfill-official-gap"));
    EXPECT_EQ(await(store->completeTopFloor()), c.floor) << "case " << index;
  }
}

TEST_F(Orvane2HistoryStoreTest, GapAnswersFollowWritesOfOtherConnections) {
  auto store = open();
  auto other = open();  // a second owner of the same file
  await(store->insert(drawRecords(100, 105)));
  EXPECT_EQ(await(store->missingPeriods(100, 107)), (std::vector<std::int64_t>{106, 107}));
  await(other->insert({drawRecord(106)}));
  await(other->recordKnownAbsent({107}, "backfill-official-gap"));
  EXPECT_TRUE(await(store->missingPeriods(100, 107)).empty());
  await(other->deletePeriods({102}));
  EXPECT_EQ(await(store->missingPeriods(100, 107)), (std::vector<std::int64_t>{102}));
  EXPECT_EQ(await(store->completeTopFloor()), 103);
  EXPECT_EQ(await(store->deleteKnownAbsent({107, 108})), 1);
  EXPECT_EQ(await(other->missingPeriods(106, 107)), (std::vector<std::int64_t>{107}));
  EXPECT_EQ(await(store->deletePeriods({100, 100, 1})), 1);
  EXPECT_EQ(await(other->minPeriod()), 101);
}

TEST_F(Orvane2HistoryStoreTest, AnOlderFileHasItsBusinessDaysMigratedOnce) {
  {
    sqlite::Database db = sqlite::Database::open(file());
    db.exec(
        "CREATE TABLE draws (period INTEGER PRIMARY KEY, open_at INTEGER NOT NULL, biz_day TEXT NOT NULL, raw20 TEXT "
        "NOT NULL, ball1 INTEGER NOT NULL, ball2 INTEGER NOT NULL, ball3 INTEGER NOT NULL, sum INTEGER NOT NULL, size "
        "TEXT NOT NULL, parity TEXT NOT NULL, extreme TEXT NOT NULL, leopard INTEGER NOT NULL, combo TEXT NOT NULL, "
        "source TEXT NOT NULL);"
        "CREATE TABLE known_absent (period INTEGER PRIMARY KEY, note TEXT NOT NULL);"
        // 2025-06-02 10:30Z is 03:30 in Vancouver: business day 2025-06-01, filed under the calendar date.
        "INSERT INTO draws VALUES (10, 1748860200, '2025-06-02', '1,2', 1, 2, 3, 6, '小', '双', '普通', 0, '小双', 'seed');"
        // 2025-06-02 12:00Z is 05:00 in Vancouver: already right.
        "INSERT INTO draws VALUES (11, 1748865600, '2025-06-02', '1,2', 1, 2, 3, 6, '小', '双', '普通', 0, '小双', 'seed');"
        // 2024-12-31: before the first day kept.
        "INSERT INTO draws VALUES (9, 1735660800, '2024-12-31', '1,2', 1, 2, 3, 6, '小', '双', '普通', 0, '小双', 'seed');"
        "INSERT INTO known_absent VALUES (1, 'x');");
  }
  auto store = open();
  EXPECT_EQ(userVersion(file()), 2);
  EXPECT_EQ(await(store->record(10))->bizDay, "2025-06-01");
  EXPECT_EQ(await(store->record(11))->bizDay, "2025-06-02");
  EXPECT_EQ(await(store->record(9)), std::nullopt);
  EXPECT_TRUE(await(store->isKnownAbsent(1)));
  EXPECT_EQ(await(store->record(10))->raw20, (std::vector<std::int64_t>{1, 2}));

  // A later opening changes nothing, even a business day written wrongly since.
  {
    sqlite::Database db = sqlite::Database::open(file());
    db.exec("UPDATE draws SET biz_day = 'kept' WHERE period = 11");
  }
  auto again = open();
  EXPECT_EQ(await(again->record(11))->bizDay, "kept");
}

TEST_F(Orvane2HistoryStoreTest, RestoreCopiesACheckedBackupButNeverTheLiveFileItself) {
  auto store = open();
  await(store->insert(drawRecords(1000, 1004)));
  const auto backupPath = dir.path() / "history-base-backup.sqlite";
  Orvane2HistoryBackup::backup(file(), backupPath);
  await(store->insert(drawRecords(1005, 1009)));
  await(store->recordKnownAbsent({1010}, "x"));
  EXPECT_EQ(await(store->missingPeriods(1000, 1010)), std::vector<std::int64_t>{});

  std::filesystem::create_directories(dir.path() / "sub");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path() / "sub");
  for (const std::filesystem::path& spelling :
       {file(), std::filesystem::path("../history.sqlite"), std::filesystem::path("./../sub/../history.sqlite")}) {
    EXPECT_EQ(backupErrorOf(store->restoreFromBackup(spelling)),
              Orvane2BackupError(Orvane2BackupError::Case::backupFailed, "恢复源不能是当前数据库"))
        << spelling;
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(await(store->count()), 10);

  const auto damaged = dir.path() / "damaged.sqlite";
  {
    std::ofstream out(damaged, std::ios::binary);
    out << std::string(8192, 'x');
  }
  EXPECT_EQ(backupErrorOf(store->restoreFromBackup(damaged)),
            Orvane2BackupError(Orvane2BackupError::Case::integrityFailed, "备份完整性检查未通过，拒绝恢复"));

  await(store->restoreFromBackup(backupPath));
  EXPECT_EQ(await(store->count()), 5);
  EXPECT_EQ(await(store->missingPeriods(1000, 1010)), span(1005, 1010));  // no stale gap answers
  EXPECT_EQ(await(store->insert({drawRecord(1005)})), 1);                  // and the store goes on
}

// Real SQLite failures: every batch is all or nothing and each failure is an error, never a short answer.
TEST_F(Orvane2HistoryStoreTest, AWriterHoldingTheLockPastTheTimeOutFailsTheBatchInRealTime) {
  auto store = open();
  sqlite::Database holder = sqlite::Database::open(file());
  sqlite::Transaction holding(holder);
  const auto start = std::chrono::steady_clock::now();
  const auto error = storeErrorOf(store->insert(drawRecords(1000, 1002)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
  EXPECT_EQ(error.failureCase(), Orvane2HistoryStoreError::Case::sql);
  EXPECT_EQ(error.message(), "database is locked");
  holding.rollback();
  EXPECT_EQ(await(store->count()), 0);
  EXPECT_EQ(await(store->insert(drawRecords(1000, 1002))), 3);  // the connection is not left in a transaction
}

TEST_F(Orvane2HistoryStoreTest, AFileThatCannotGrowUndoesTheWholeBatch) {
  {
    auto store = open();
    await(store->insert(drawRecords(1, 10)));
  }
  {
    sqlite::Database db = sqlite::Database::open(file());
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // A child whose files may not grow past 64 KiB writes a batch of 2,000 draws: the write fails
  // part way, with SQLite's message, and nothing of the batch stays.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    boost::asio::io_context childIo;
    int code = 3;
    try {
      auto store = Orvane2HistoryStore::open(childIo.get_executor(), file());
      rlimit limit{64 * 1024, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      try {
        test::await(childIo, store->insert(drawRecords(100, 2099)));
        code = 1;
      } catch (const Orvane2HistoryStoreError& error) {
        code = error.message() == "disk I/O error" ? 0 : 2;
        if (code != 0) std::fprintf(stderr, "child: %s\n", error.message().c_str());
      }
      // Whichever statement failed, the COMMIT included, the connection is out of its transaction:
      // once the file may grow again the next batch goes through.
      limit.rlim_cur = RLIM_INFINITY;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      if (code == 0 && test::await(childIo, store->insert(drawRecords(5000, 5001))) != 2) code = 4;
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto store = open();
  EXPECT_EQ(await(store->count()), 12);
  EXPECT_EQ(await(store->record(100)), std::nullopt);
  EXPECT_EQ(await(store->insert(drawRecords(100, 109))), 10);
}

TEST_F(Orvane2HistoryStoreTest, DamageIsAnErrorNotAShortAnswer) {
  {
    auto store = open();
    std::vector<Orvane2HistoryRecord> many;
    for (std::int64_t p = 1; p <= 3000; ++p) many.push_back(drawRecord(p));
    await(store->insert(many));
  }
  {
    sqlite::Database db = sqlite::Database::open(file());
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  const auto size = std::filesystem::file_size(file());
  {
    std::fstream out(file(), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(size / 2));
    const std::string garbage(16384, '\x5a');
    out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  auto store = open();
  EXPECT_EQ(storeErrorOf(store->records(1, 3000)).failureCase(), Orvane2HistoryStoreError::Case::sql);
  EXPECT_THROW(await(store->missingPeriods(1, 3000)), Orvane2HistoryStoreError);

  // A damaged header fails the opening.
  {
    std::fstream out(file(), std::ios::binary | std::ios::in | std::ios::out);
    out.write("garbage garbage!", 16);
  }
  EXPECT_THROW(open(), Orvane2HistoryStoreError);
}

}  // namespace
}  // namespace orv::history
