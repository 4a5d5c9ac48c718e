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

// Writes a draws row holding the draw of test::numbersFrom(1), bypassing the store.
void insertSoundRow(sqlite::Database& db, std::int64_t period, std::int64_t openAt, const std::string& bizDay) {
  const auto numbers = test::numbersFrom(1);
  const Orvane2Draw draw = Orvane2Converter::compute(numbers);
  auto insert = db.prepare("INSERT INTO draws VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'seed');");
  insert.bindInt64(1, period).bindInt64(2, openAt).bindText(3, bizDay).bindText(4, Orvane2HistoryStore::raw20Text(numbers));
  insert.bindInt64(5, draw.ball1).bindInt64(6, draw.ball2).bindInt64(7, draw.ball3).bindInt64(8, draw.sum);
  insert.bindText(9, draw.size).bindText(10, draw.parity).bindText(11, draw.extreme);
  insert.bindInt64(12, draw.isLeopard ? 1 : 0).bindText(13, draw.combo);
  insert.run();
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
        "INSERT INTO known_absent VALUES (1, 'x');");
    // 2025-06-02 10:30Z is 03:30 in Vancouver: business day 2025-06-01, filed under the calendar date.
    insertSoundRow(db, 10, 1748860200, "2025-06-02");
    // 2025-06-02 12:00Z is 05:00 in Vancouver: already right.
    insertSoundRow(db, 11, 1748865600, "2025-06-02");
    // 2024-12-31: before the first day kept.
    insertSoundRow(db, 9, 1735660800, "2024-12-31");
  }
  auto store = open();
  EXPECT_EQ(userVersion(file()), 2);
  EXPECT_EQ(await(store->record(10))->bizDay, "2025-06-01");
  EXPECT_EQ(await(store->record(11))->bizDay, "2025-06-02");
  EXPECT_EQ(await(store->record(9)), std::nullopt);
  EXPECT_TRUE(await(store->isKnownAbsent(1)));
  EXPECT_EQ(await(store->record(10))->raw20, test::numbersFrom(1));

  // A later opening changes nothing, even a business day written wrongly since.
  {
    sqlite::Database db = sqlite::Database::open(file());
    db.exec("UPDATE draws SET biz_day = '2025-06-09' WHERE period = 11");
  }
  auto again = open();
  EXPECT_EQ(await(again->record(11))->bizDay, "2025-06-09");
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

TEST_F(Orvane2HistoryStoreTest, DamagedRowsAreNeverServedAsDrawsAndAFetchedDrawTakesTheirPlace) {
  auto store = open();
  await(store->insert(drawRecords(1000, 1011)));
  // Rows damaged by hand: every one still passes SQLite's integrity check.
  const std::vector<std::pair<std::int64_t, sqlite::Sql>> damages = {
      {1001, "UPDATE draws SET raw20 = '1,2,3' WHERE period = 1001"},
      {1002, "UPDATE draws SET raw20 = 'a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t' WHERE period = 1002"},
      {1003, "UPDATE draws SET raw20 = '1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,81' WHERE period = 1003"},
      {1004, "UPDATE draws SET raw20 = '1,1,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20' WHERE period = 1004"},
      {1005, "UPDATE draws SET sum = 999 WHERE period = 1005"},
      {1006, "UPDATE draws SET biz_day = '' WHERE period = 1006"},
      {1007, "UPDATE draws SET ball2 = ball2 + 1 WHERE period = 1007"},
      {1008, "UPDATE draws SET raw20 = raw20 || ',' WHERE period = 1008"},
  };
  {
    sqlite::Database db = sqlite::Database::open(file());
    for (const auto& [period, sql] : damages) db.exec(sql);
    EXPECT_TRUE(db.integrityCheck().empty());
  }
  const auto damaged = span(1001, 1008);
  for (const auto period : damaged) EXPECT_EQ(await(store->record(period)), std::nullopt) << period;
  const std::vector<std::int64_t> sound = {1000, 1009, 1010, 1011};
  EXPECT_EQ(test::periodsOf(await(store->records(1000, 1011))), sound);
  EXPECT_EQ(test::periodsOf(await(store->latest(3))), (std::vector<std::int64_t>{1011, 1010, 1009}));
  EXPECT_EQ(test::periodsOf(await(store->recordsByBizDay(drawRecord(1000).bizDay))), sound);
  EXPECT_EQ(await(store->missingPeriods(1000, 1011)), damaged);
  EXPECT_EQ(await(store->completeTopFloor()), 1009);

  // A draw that is itself no draw does not take a damaged row's place.
  auto wrong = drawRecord(1001);
  wrong.draw.sum += 1;
  EXPECT_EQ(await(store->insertChecked({wrong})), (Orvane2InsertReport{0, 0, {1001}}));
  EXPECT_EQ(await(store->record(1001)), std::nullopt);

  // Collection fetching the periods again puts sound draws in their place; a sound row stays.
  EXPECT_EQ(await(store->insertChecked(drawRecords(1000, 1011))), (Orvane2InsertReport{8, 4, {}}));
  EXPECT_EQ(await(store->records(1000, 1011)), drawRecords(1000, 1011));
  EXPECT_TRUE(await(store->missingPeriods(1000, 1011)).empty());
  EXPECT_EQ(await(store->completeTopFloor()), 1000);
}

TEST_F(Orvane2HistoryStoreTest, ANewerFileIsRefusedAndOneWithoutItsDrawsIsNeverStartedOver) {
  const auto bytesOf = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto settle = [&] {
    sqlite::OpenOptions options;
    options.walJournal = false;
    sqlite::Database db = sqlite::Database::open(file(), options);
    db.exec("PRAGMA journal_mode = DELETE");
  };
  {
    auto store = open();
    await(store->insert(drawRecords(1000, 1004)));
  }
  const auto backupPath = dir.path() / "history-base-backup.sqlite";
  Orvane2HistoryBackup::backup(file(), backupPath);

  // A newer program's file: refused, not a byte changed.
  {
    sqlite::Database db = sqlite::Database::open(file());
    db.setUserVersion(99);
  }
  settle();
  const auto newer = bytesOf(file());
  try {
    open();
    ADD_FAILURE() << "a newer file opened";
  } catch (const Orvane2HistoryStoreError& error) {
    EXPECT_EQ(error, Orvane2HistoryStoreError::cannotOpen("历史库版本 99 高于本程序支持的版本 2，拒绝打开（文件未改动）"));
  }
  EXPECT_EQ(bytesOf(file()), newer);

  // A file that lost its draws table opens, untouched: no new empty table, every operation refused.
  {
    sqlite::Database db = sqlite::Database::open(file());
    db.setUserVersion(2);
    db.exec("DROP TABLE draws");
  }
  settle();
  const auto tableless = bytesOf(file());
  auto store = open();
  const auto refused = Orvane2HistoryStoreError::sql("历史库缺少开奖记录表（draws），请从备份恢复");
  EXPECT_EQ(storeErrorOf(store->count()), refused);
  EXPECT_EQ(storeErrorOf(store->insert(drawRecords(1005, 1005))), refused);
  EXPECT_EQ(storeErrorOf(store->recordKnownAbsent({1006}, "x")), refused);
  EXPECT_EQ(storeErrorOf(store->missingPeriods(1000, 1004)), refused);
  EXPECT_EQ(bytesOf(file()), tableless);

  // The way back: a restore from the backup.
  await(store->restoreFromBackup(backupPath));
  EXPECT_EQ(await(store->count()), 5);
  EXPECT_EQ(await(store->records(1000, 1004)), drawRecords(1000, 1004));
}

}  // namespace
}  // namespace orv::history
