#include "kit/Sqlite.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <type_traits>

#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::kit::sqlite {
namespace {

using namespace std::chrono_literals;

// Only SQL fixed in the program converts to Sql.
static_assert(std::is_constructible_v<Sql, const char (&)[9]>);
static_assert(!std::is_constructible_v<Sql, std::string>);
static_assert(!std::is_constructible_v<Sql, const char*>);
static_assert(!std::is_constructible_v<Sql, std::string_view>);

constexpr char kSchema[] = R"sql(
  CREATE TABLE account (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE) STRICT;
  CREATE TABLE bet (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES account(id),
    amount INTEGER NOT NULL,
    odds REAL,
    note TEXT,
    digest BLOB
  ) STRICT;
)sql";

// The first error that `action` throws as sqlite::Error.
template <class Action>
std::optional<Error> errorOf(Action&& action) {
  try {
    action();
  } catch (const Error& error) {
    return error;
  }
  return std::nullopt;
}

class SqliteTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "ledger.sqlite"; }

  Database openLedger(const OpenOptions& options = {}) {
    Database db = Database::open(file(), options);
    if (db.userVersion() == 0) {
      db.exec(kSchema);
      db.setUserVersion(1);
    }
    return db;
  }

  static void addAccount(Database& db, std::int64_t id, std::string_view name) {
    db.prepare("INSERT INTO account (id, name) VALUES (?1, ?2)").bindInt64(1, id).bindText(2, name).run();
  }

  static std::int64_t count(Database& db) {
    Statement statement = db.prepare("SELECT count(*) FROM account");
    EXPECT_TRUE(statement.step());
    return statement.columnInt64(0);
  }

  test::TempDir dir_;
};

TEST_F(SqliteTest, OpensAPrivateWalDatabaseWithForeignKeysAndTheChosenSync) {
  test::ScopedUmask umask(022);
  Database db = openLedger();
  addAccount(db, 1, "a1");  // makes the WAL file
  EXPECT_EQ(db.journalMode(), "wal");
  EXPECT_TRUE(db.foreignKeysEnabled());
  EXPECT_EQ(test::modeOf(file()), 0600u);
  EXPECT_EQ(test::modeOf(dir_.path() / "ledger.sqlite-wal"), 0600u);
  Statement sync = db.prepare("PRAGMA synchronous");
  ASSERT_TRUE(sync.step());
  EXPECT_EQ(sync.columnInt64(0), 2);  // FULL

  OpenOptions cache;
  cache.synchronous = Synchronous::normal;
  Database cacheDb = Database::open(dir_.path() / "cache.sqlite", cache);
  Statement cacheSync = cacheDb.prepare("PRAGMA synchronous");
  ASSERT_TRUE(cacheSync.step());
  EXPECT_EQ(cacheSync.columnInt64(0), 1);  // NORMAL

  Database scratch = Database::openInMemory();
  EXPECT_EQ(scratch.journalMode(), "memory");
  EXPECT_TRUE(scratch.foreignKeysEnabled());
}

TEST_F(SqliteTest, StoresEveryTypeThroughBoundParameters) {
  Database db = openLedger();
  addAccount(db, 7, "a7");
  const std::vector<std::uint8_t> digest{0x00, 0xff, 0x10};
  Statement insert = db.prepare(
      "INSERT INTO bet (account_id, amount, odds, note, digest) VALUES (:account, :amount, :odds, :note, "
      ":digest)");
  insert.bindInt64(":account", 7)
      .bindInt64(":amount", INT64_MAX)
      .bindDouble(":odds", 2.5)
      .bindText(":note", "备注")
      .bindBlob(":digest", digest)
      .run();
  EXPECT_EQ(db.lastInsertRowId(), 1);
  EXPECT_EQ(db.changes(), 1);
  // Empty text and empty blob stay empty values, not NULL; NULL reads back as no value.
  insert.bindInt64(":amount", INT64_MIN)
      .bindNull(":odds")
      .bindText(":note", "")
      .bindBlob(":digest", {})
      .run();
  insert.bindInt64(":amount", 0).bindNull(":odds").bindNull(":note").bindNull(":digest").run();
  EXPECT_EQ(db.lastInsertRowId(), 3);

  Statement select = db.prepare("SELECT amount, odds, note, digest FROM bet ORDER BY id");
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.columnInt64(select.columnIndex("amount")), INT64_MAX);
  EXPECT_EQ(select.columnDouble(1), 2.5);
  EXPECT_EQ(select.columnText(2), "备注");
  EXPECT_EQ(select.columnBlob(3), digest);
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.columnInt64(0), INT64_MIN);
  EXPECT_EQ(select.columnOptionalDouble(1), std::nullopt);
  EXPECT_EQ(select.columnOptionalText(2), std::optional<std::string>(""));
  EXPECT_EQ(select.columnOptionalBlob(3),
            std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{}));
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.columnOptionalText(2), std::nullopt);
  EXPECT_EQ(select.columnOptionalBlob(3), std::nullopt);
  EXPECT_FALSE(select.step());

  // The statement runs again after a reset.
  select.reset();
  EXPECT_TRUE(select.step());
}

TEST_F(SqliteTest, CountsTheParametersOfAStatementAndReportsTheLibraryVersion) {
  Database db = openLedger();
  EXPECT_EQ(db.prepare("SELECT id FROM account").parameterCount(), 0);
  EXPECT_EQ(db.prepare("SELECT id FROM account WHERE id = ? OR name = ?").parameterCount(), 2);
  // Numbered parameters count up to the largest number used.
  EXPECT_EQ(db.prepare("SELECT id FROM account WHERE id = ?3").parameterCount(), 3);
  EXPECT_EQ(libraryVersionNumber(), sqlite3_libversion_number());
  EXPECT_GE(libraryVersionNumber(), 3037000);
}

TEST_F(SqliteTest, RefusesWrongTypesInsteadOfConverting) {
  Database db = openLedger();
  addAccount(db, 1, "a1");
  // STRICT refuses text in an INTEGER column.
  auto refused = errorOf(
      [&] { db.prepare("INSERT INTO bet (account_id, amount) VALUES (1, ?1)").bindText(1, "abc").run(); });
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->isConstraint());
  EXPECT_EQ(refused->extendedCode(), SQLITE_CONSTRAINT_DATATYPE);
  EXPECT_EQ(refused->code(), "sqlite_constraint");

  db.prepare("INSERT INTO bet (account_id, amount, note) VALUES (1, 5, '12')").run();
  Statement select = db.prepare("SELECT amount, note, odds FROM bet");
  struct Case {
    const char* name;
    std::function<void()> read;
  };
  const std::vector<Case> mismatches = {
      {"text read as integer", [&] { select.columnInt64(1); }},
      {"integer read as text", [&] { select.columnText(0); }},
      {"integer read as real", [&] { select.columnDouble(0); }},
      {"integer read as blob", [&] { select.columnBlob(0); }},
      {"null read as integer", [&] { select.columnInt64(2); }},
      {"text read as optional integer", [&] { select.columnOptionalInt64(1); }},
  };
  EXPECT_EQ(errorOf([&] { select.columnInt64(0); })->errorCase(), ErrorCase::misuse);  // no row yet
  ASSERT_TRUE(select.step());
  for (const Case& c : mismatches) {
    auto error = errorOf(c.read);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->errorCase(), ErrorCase::typeMismatch) << c.name;
  }
  EXPECT_EQ(errorOf([&] { select.columnInt64(3); })->errorCase(), ErrorCase::range);
  EXPECT_EQ(errorOf([&] { select.columnIndex("missing"); })->errorCase(), ErrorCase::range);
  EXPECT_EQ(errorOf([&] { select.parameterIndex(":missing"); })->errorCase(), ErrorCase::range);
  EXPECT_EQ(errorOf([&] { db.prepare("SELECT 1; SELECT 2"); })->errorCase(), ErrorCase::misuse);
}

TEST_F(SqliteTest, EnforcesForeignKeys) {
  Database db = openLedger();
  auto error = errorOf([&] { db.prepare("INSERT INTO bet (account_id, amount) VALUES (99, 1)").run(); });
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->isConstraint());
  EXPECT_EQ(error->extendedCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
}

TEST_F(SqliteTest, AFailedStepInsideATransactionRollsItBack) {
  Database db = openLedger();
  auto failed = errorOf([&] {
    Transaction transaction(db);
    addAccount(db, 1, "a1");
    addAccount(db, 2, "a1");  // UNIQUE name
    transaction.commit();
  });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->extendedCode(), SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_FALSE(db.inTransaction());
  EXPECT_EQ(count(db), 0);

  // The connection takes the next transaction as usual.
  Transaction next(db);
  addAccount(db, 1, "a1");
  next.commit();
  EXPECT_FALSE(next.isOpen());
  EXPECT_EQ(count(db), 1);
}

TEST_F(SqliteTest, OnlyCommittedRowsSurviveReopening) {
  {
    Database db = openLedger();
    Transaction committed(db, Transaction::Mode::deferred);
    addAccount(db, 1, "kept");
    committed.commit();
    Transaction abandoned(db);
    addAccount(db, 2, "dropped");
  }
  Database db = openLedger();
  EXPECT_EQ(db.userVersion(), 1);
  Statement names = db.prepare("SELECT name FROM account");
  ASSERT_TRUE(names.step());
  EXPECT_EQ(names.columnText(0), "kept");
  EXPECT_FALSE(names.step());
}

TEST_F(SqliteTest, ASecondWriterGetsABusyErrorAfterItsTimeOut) {
  Database holder = openLedger();
  OpenOptions impatient;
  impatient.busyTimeout = 100ms;
  Database waiter = Database::open(file(), impatient);
  {
    Transaction writing(holder);
    addAccount(holder, 1, "a1");
    const auto start = std::chrono::steady_clock::now();
    auto busy = errorOf([&] { Transaction second(waiter); });
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->isBusy());
    EXPECT_EQ(busy->resultCode(), SQLITE_BUSY);
    EXPECT_EQ(busy->code(), "sqlite_busy");
    EXPECT_GE(waited, 90ms);
    EXPECT_LT(waited, 2s);
    EXPECT_FALSE(waiter.inTransaction());
    // A reader still sees the last committed state meanwhile.
    EXPECT_EQ(count(waiter), 0);
    writing.commit();
  }
  Transaction now(waiter);
  addAccount(waiter, 2, "a2");
  now.commit();
  EXPECT_EQ(count(holder), 2);
}

TEST_F(SqliteTest, ReadOnlyAndRefusedOpens) {
  {
    Database db = openLedger();
    addAccount(db, 1, "a1");
  }
  Database reader = Database::openReadOnly(file());
  EXPECT_EQ(count(reader), 1);
  EXPECT_EQ(errorOf([&] { addAccount(reader, 2, "a2"); })->errorCase(), ErrorCase::readOnly);

  OpenOptions noCreate;
  noCreate.create = false;
  EXPECT_EQ(errorOf([&] { Database::open(dir_.path() / "absent.sqlite", noCreate); })->errorCase(),
            ErrorCase::cantOpen);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "absent.sqlite"));
  std::filesystem::create_symlink(file(), dir_.path() / "link.sqlite");
  const auto link = errorOf([&] { Database::open(dir_.path() / "link.sqlite"); });
  EXPECT_EQ(link->errorCase(), ErrorCase::cantOpen);
  EXPECT_EQ(openFailureText("link.sqlite", *link), "link.sqlite 是符号链接，未打开（数据文件不经链接打开）");
  test::spit(dir_.path() / "noise.sqlite", std::string(3000, 'x'));
  const auto noise = errorOf([&] { Database::open(dir_.path() / "noise.sqlite"); });
  EXPECT_EQ(openFailureText("noise.sqlite", *noise), "noise.sqlite 已损坏或不是数据库文件，未打开，文件保持原样");
  EXPECT_EQ(errorOf([&] { Database::open(dir_.path() / "missing-folder/x.sqlite"); })->errorCase(),
            ErrorCase::cantOpen);
}

// Files made by raw SQLite, as another program or a newer version of ours would leave them.
void rawFile(const std::filesystem::path& path, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
}

TEST_F(SqliteTest, AFileOfAnotherProgramOrANewerVersionIsRefusedBeforeAnythingIsWritten) {
  static constexpr std::string_view kObjects[] = {"account", "bet", "bet_account"};
  const OwnFile own{"book.sqlite", 1, kObjects};
  const OwnFile stamped{"stamped.sqlite", 2, {}};
  struct Case {
    const char* name;
    const char* sql;  // nullptr: no file at all
    const OwnFile* own;
    std::optional<RefusedFile::Reason> refused;
    const char* text;  // part of the refusal's message
  };
  const Case cases[] = {
      {"absent", nullptr, &own, std::nullopt, ""},
      {"empty", "", &own, std::nullopt, ""},
      {"ours unversioned", "CREATE TABLE account (id); CREATE INDEX bet_account ON account(id);", &own,
       std::nullopt, ""},
      {"ours at our version", "CREATE TABLE whatever (id); PRAGMA user_version = 1;", &own, std::nullopt, ""},
      {"another program's", "CREATE TABLE photos (id);", &own, RefusedFile::Reason::foreign, "「photos」"},
      {"ours with a stranger", "CREATE TABLE account (id); CREATE VIEW zz AS SELECT 1;", &own,
       RefusedFile::Reason::foreign, "「zz」"},
      {"a name with a line feed", "CREATE TABLE \"a\nb\" (id);", &own, RefusedFile::Reason::foreign, "「a?b」"},
      {"newer", "CREATE TABLE account (id); PRAGMA user_version = 99;", &own, RefusedFile::Reason::newer,
       "文件版本 99，本程序支持到 1"},
      {"unversioned objects of a stamped store", "CREATE TABLE t (id);", &stamped, RefusedFile::Reason::foreign,
       "stamped.sqlite 不是本程序的数据文件"},
  };
  int index = 0;
  for (const auto& c : cases) {
    const auto path = dir_.path() / ("case-" + std::to_string(index++) + ".sqlite");
    if (c.sql != nullptr) rawFile(path, c.sql);
    const std::string before = c.sql != nullptr ? test::slurp(path) : std::string();
    OpenOptions options;
    options.own = c.own;
    try {
      Database db = Database::open(path, options);
      EXPECT_FALSE(c.refused) << c.name;
      EXPECT_EQ(db.journalMode(), "wal") << c.name;
    } catch (const RefusedFile& error) {
      ASSERT_TRUE(c.refused) << c.name << ": " << error.what();
      EXPECT_EQ(error.reason(), *c.refused) << c.name;
      EXPECT_EQ(error.role(), c.own->role) << c.name;
      EXPECT_NE(error.message().find(c.text), std::string::npos) << c.name << ": " << error.message();
      EXPECT_NE(error.message().find(std::string(c.own->role)), std::string::npos) << c.name;
      EXPECT_EQ(test::slurp(path), before) << c.name;  // not even the journal mode was written
      EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal")) << c.name;
    }
  }
  // The look alone, on an open connection, reads only.
  rawFile(dir_.path() / "photos.sqlite", "CREATE TABLE photos (id);");
  OpenOptions plain;
  plain.walJournal = false;
  Database db = Database::open(dir_.path() / "photos.sqlite", plain);
  EXPECT_THROW(refuseForeignOrNewer(db, own), RefusedFile);
  static constexpr std::string_view kPhotos[] = {"photos"};
  EXPECT_NO_THROW(refuseForeignOrNewer(db, OwnFile{"photos.sqlite", 0, kPhotos}));
}

TEST_F(SqliteTest, BackupCopiesACheckedDatabase) {
  Database db = openLedger();
  {
    Transaction transaction(db);
    for (int i = 0; i < 2'000; ++i) addAccount(db, i, "account-" + std::to_string(i));
    transaction.commit();
  }
  EXPECT_TRUE(db.integrityCheck().empty());
  const auto copyPath = dir_.path() / "history-base-backup.sqlite";
  db.backupTo(copyPath);
  addAccount(db, 5'000, "after the copy");  // the source stays usable
  db.backupTo(copyPath);                    // and a second copy replaces the first

  Database copy = Database::open(copyPath);
  EXPECT_TRUE(copy.integrityCheck().empty());
  EXPECT_EQ(count(copy), 2'001);
  EXPECT_EQ(copy.userVersion(), 1);
  EXPECT_EQ(test::modeOf(copyPath), 0600u);
}

TEST_F(SqliteTest, RestoreReplacesTheWholeContentOfAnOpenConnection) {
  const auto backupPath = dir_.path() / "copy.sqlite";
  {
    Database source = Database::open(backupPath);
    source.exec(kSchema);
    source.setUserVersion(7);
    addAccount(source, 1, "from the copy");
  }
  // The live connection's own busy wait is short, so that the copy's retries are what is timed.
  OpenOptions shortWait;
  shortWait.busyTimeout = 20ms;
  Database live = openLedger(shortWait);
  for (int i = 10; i < 15; ++i) addAccount(live, i, "live-" + std::to_string(i));
  Database reader = Database::open(file());  // another connection to the live file

  Database source = Database::openReadOnly(backupPath);
  live.restoreFrom(source);
  EXPECT_EQ(count(live), 1);
  EXPECT_EQ(live.userVersion(), 7);
  EXPECT_EQ(count(reader), 1);
  addAccount(live, 2, "after");  // the connection goes on as before
  EXPECT_EQ(count(reader), 2);

  // A writer elsewhere keeps the copy from finishing: it is retried, then given up, and the live
  // database stays as it was.
  Transaction holding(reader);
  addAccount(reader, 3, "held");
  const auto start = std::chrono::steady_clock::now();
  auto busy = errorOf([&] { live.restoreFrom(source, 200ms, 25ms); });
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  ASSERT_TRUE(busy);
  EXPECT_TRUE(busy->isBusy());
  EXPECT_FALSE(busy->sqliteMessage().empty());
  holding.rollback();
  EXPECT_EQ(count(live), 2);

  // Inside a transaction of its own the copy cannot begin.
  Transaction open(live);
  EXPECT_THROW(live.restoreFrom(source), RestoreNotStarted);
}

class CorruptSqliteTest : public SqliteTest {
 protected:
  // A closed database of many pages, checkpointed into the main file.
  void makeDatabase() {
    Database db = openLedger();
    Transaction transaction(db);
    for (int i = 0; i < 3'000; ++i) addAccount(db, i, std::string(60, 'n') + std::to_string(i));
    transaction.commit();
  }

  void overwrite(std::size_t offset, std::size_t length) {
    std::fstream out(file(), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    const std::string garbage(length, '\x5a');
    out.write(garbage.data(), static_cast<std::streamsize>(length));
  }
};

TEST_F(CorruptSqliteTest, DamagedPagesAreReportedAndTheFileIsLeftAsItIs) {
  struct Damage {
    const char* name;
    std::size_t offset;
    std::size_t length;
  };
  const Damage damages[] = {
      {"whole pages", 4096 * 3, 4096 * 8},
      {"cell pointers of one leaf", 4096 * 12 + 8, 24},
      {"the last page", 0, 4096},  // offset set below
  };
  for (Damage damage : damages) {
    std::filesystem::remove(file());
    makeDatabase();
    const auto size = std::filesystem::file_size(file());
    ASSERT_GT(size, 20u * 4096);
    if (damage.offset == 0) damage.offset = size - 4096;
    overwrite(damage.offset, damage.length);
    const std::string damaged = test::slurp(file());

    Database db = Database::open(file());
    const std::vector<std::string> problems = db.integrityCheck();
    EXPECT_FALSE(problems.empty()) << damage.name;
    EXPECT_EQ(test::slurp(file()), damaged) << damage.name;
  }
}

TEST_F(CorruptSqliteTest, ADamagedHeaderFailsTheOpen) {
  makeDatabase();
  overwrite(0, 100);
  const std::string damaged = test::slurp(file());
  auto error = errorOf([&] { Database::open(file()); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCase(), ErrorCase::notADatabase);
  EXPECT_TRUE(error->isCorrupt());
  EXPECT_EQ(test::slurp(file()), damaged);
}

}  // namespace
}  // namespace orv::kit::sqlite

namespace orv::kit::sqlite {
namespace {

TEST(SqliteImmutableTest, OpensAPathWithUriCharactersAndLeavesNoSideFiles) {
  test::TempDir dir;
  const auto folder = dir.path() / "a b?c#d%e";
  std::filesystem::create_directories(folder);
  const auto path = folder / "seed.sqlite";
  {
    OpenOptions options;
    options.walJournal = false;
    Database db = Database::open(path, options);
    db.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (7);");
  }
  OpenOptions immutable;
  immutable.immutable = true;
  Database db = Database::open(path, immutable);
  Statement statement = db.prepare("SELECT x FROM t");
  ASSERT_TRUE(statement.step());
  EXPECT_EQ(statement.columnInt64(0), 7);
  EXPECT_THROW(db.exec("INSERT INTO t VALUES (8)"), Error);
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);  // no journal, -wal or -shm beside the file
}

}  // namespace
}  // namespace orv::kit::sqlite
