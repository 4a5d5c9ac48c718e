#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Error.h"

struct sqlite3;
struct sqlite3_stmt;

// A thin RAII layer over SQLite's C API. SQL text is fixed in the program (see Sql); values go in
// through bound parameters only.
namespace orv::kit::sqlite {

// The cases of a failed SQLite call, from its primary result code, plus the layer's own checks.
enum class ErrorCase {
  busy,          // "sqlite_busy": another connection held a lock past the busy time-out
  locked,        // "sqlite_locked": a conflict inside this connection or its shared cache
  constraint,    // "sqlite_constraint": NOT NULL, UNIQUE, CHECK, foreign key, STRICT type
  corrupt,       // "sqlite_corrupt": the file's content is damaged
  notADatabase,  // "sqlite_not_a_database": the file is not an SQLite database (or its header is damaged)
  full,          // "sqlite_full": the disk is full
  ioError,       // "sqlite_io_error"
  cantOpen,      // "sqlite_cant_open": missing, a symbolic link, or not accessible
  readOnly,      // "sqlite_read_only"
  typeMismatch,  // "sqlite_type_mismatch": a column read as a type other than the one it holds
  range,         // "sqlite_range": no such parameter or column
  misuse,        // "sqlite_misuse": e.g. a column read without a current row, or two statements in one
  other,         // "sqlite_error"
};

std::string_view toString(ErrorCase errorCase);

class Error : public kit::Error {
 public:
  Error(ErrorCase errorCase, int resultCode, int extendedCode, std::string detail, std::string sqliteMessage = {});

  ErrorCase errorCase() const noexcept { return errorCase_; }
  // SQLite's primary (SQLITE_BUSY…) and extended (SQLITE_CONSTRAINT_FOREIGNKEY…) result codes.
  int resultCode() const noexcept { return resultCode_; }
  int extendedCode() const noexcept { return extendedCode_; }

  bool isBusy() const noexcept { return errorCase_ == ErrorCase::busy; }
  bool isConstraint() const noexcept { return errorCase_ == ErrorCase::constraint; }
  bool isCorrupt() const noexcept {
    return errorCase_ == ErrorCase::corrupt || errorCase_ == ErrorCase::notADatabase;
  }

  const char* what() const noexcept override { return what_.c_str(); }
  // SQLite's own text for the failure (sqlite3_errmsg of the connection, or of the result code where
  // there was none), without the layer's note of what was being done; empty for the layer's own checks.
  const std::string& sqliteMessage() const noexcept { return sqliteMessage_; }

 protected:
  // The layer's own refusal with a text for the user (message()).
  Error(ErrorCase errorCase, int resultCode, std::string detail, std::string userMessage);

 private:
  ErrorCase errorCase_;
  int resultCode_;
  int extendedCode_;
  std::string what_;
  std::string sqliteMessage_;
};

// A database file of the program refused before anything was written to it: another program's file
// (`foreign`) or one a newer version of this program wrote (`newer`). message() is the text for the
// user and the logs and names the file's role; the file is left byte for byte as it was.
class RefusedFile : public Error {
 public:
  enum class Reason { foreign, newer };

  RefusedFile(Reason reason, std::string role, int version, std::string message);

  Reason reason() const noexcept { return reason_; }
  // The file's name as the program knows it ("scheduler.sqlite").
  const std::string& role() const noexcept { return role_; }
  // The user_version the file holds.
  int version() const noexcept { return version_; }

 private:
  Reason reason_;
  std::string role_;
  int version_;
};

// Thrown by Database::restoreFrom when SQLite refuses to begin the copy (sqlite3_backup_init gave no
// backup, e.g. while this connection is inside a transaction); the database is untouched.
class RestoreNotStarted : public Error {
 public:
  using Error::Error;
};

// SQL text known when the program is compiled: a string literal or a constexpr array with static
// storage. Text built at run time does not convert, so no input ever becomes SQL.
class Sql {
 public:
  template <std::size_t N>
  consteval Sql(const char (&text)[N]) : text_(text, N - 1) {}  // NOLINT: implicit by design

  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

enum class ColumnType { integer, real, text, blob, null };

// The version of the SQLite library in use, as a number: 3040001 for release 3.40.1.
int libraryVersionNumber() noexcept;

// A prepared statement. Parameters are numbered from 1 (as in SQL "?1") or named with their prefix
// (":name"); columns are numbered from 0. Column readers check the stored type and never convert: a
// TEXT value read as an integer is an Error(typeMismatch); the Optional readers accept NULL.
// A statement that has returned only part of its rows keeps its read snapshot until reset().
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bindNull(int index);
  Statement& bindInt64(int index, std::int64_t value);
  Statement& bindDouble(int index, double value);
  Statement& bindText(int index, std::string_view value);
  Statement& bindBlob(int index, std::span<const std::uint8_t> value);
  Statement& bindNull(std::string_view name) { return bindNull(parameterIndex(name)); }
  Statement& bindInt64(std::string_view name, std::int64_t value) {
    return bindInt64(parameterIndex(name), value);
  }
  Statement& bindDouble(std::string_view name, double value) {
    return bindDouble(parameterIndex(name), value);
  }
  Statement& bindText(std::string_view name, std::string_view value) {
    return bindText(parameterIndex(name), value);
  }
  Statement& bindBlob(std::string_view name, std::span<const std::uint8_t> value) {
    return bindBlob(parameterIndex(name), value);
  }
  // The number of a named parameter (":name", "@name", "$name"); Error(range) when there is none.
  int parameterIndex(std::string_view name) const;
  // The number of parameters of the statement: the largest parameter number it uses.
  int parameterCount() const;

  // Runs to the next row: true when a row is available, false when the statement has finished.
  // On an error the statement is reset (its bindings stay) and the Error thrown.
  bool step();
  // Steps until the statement has finished (for statements whose rows, if any, are not wanted), then
  // resets it for the next run.
  void run();
  // Makes the statement ready to run again; bindings stay.
  void reset();
  void clearBindings();

  int columnCount() const;
  std::string columnName(int column) const;
  // The number of a result column by name; Error(range) when there is none.
  int columnIndex(std::string_view name) const;
  ColumnType columnType(int column) const;
  bool isNull(int column) const { return columnType(column) == ColumnType::null; }

  std::int64_t columnInt64(int column) const;
  double columnDouble(int column) const;
  std::string columnText(int column) const;
  std::vector<std::uint8_t> columnBlob(int column) const;
  std::optional<std::int64_t> columnOptionalInt64(int column) const;
  std::optional<double> columnOptionalDouble(int column) const;
  std::optional<std::string> columnOptionalText(int column) const;
  std::optional<std::vector<std::uint8_t>> columnOptionalBlob(int column) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  void checkBind(int rc, int index) const;
  // Throws unless a row is current, `column` exists and holds `expected`.
  void expectColumn(int column, ColumnType expected) const;
  void checkColumn(int column) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  bool hasRow_ = false;
};

// How a database file of the program is told apart from other files before it is changed.
struct OwnFile {
  std::string_view role;  // the file's name in messages: "scheduler.sqlite"
  int version = 0;        // the highest user_version this program writes into the file
  // The schema objects (tables, indexes, triggers, views) a file at user_version 0 may hold: the
  // objects of a store that never stamps a version; none for a store that stamps its version in the
  // same step that makes its schema (a version 0 file with objects is then not one of ours).
  std::span<const std::string_view> unversionedObjects;
};

enum class Synchronous {
  full,    // a committed transaction survives power loss: ledgers
  normal,  // may lose the last transactions on power loss, never corrupts: caches that can be rebuilt
};

struct OpenOptions {
  bool readOnly = false;
  bool create = true;  // make the file (mode 0600) when it is missing; ignored with readOnly
  Synchronous synchronous = Synchronous::full;
  std::chrono::milliseconds busyTimeout{5000};
  bool walJournal = true;  // ignored with readOnly
  bool foreignKeys = true;
  // Read-only through SQLite's URI name "file:<percent-encoded path>?immutable=1": SQLite takes no
  // locks and makes no journal or side files, trusting that nobody changes the file meanwhile (a
  // shipped, read-only database). Implies readOnly.
  bool immutable = false;
  // Set: right after the header is read, before the journal mode or anything else is written,
  // refuseForeignOrNewer(own) (RefusedFile); the pointee must outlive the call to open.
  const OwnFile* own = nullptr;
};

// A connection to one database file, opened in SQLite's serialised mode: its calls may come from
// several threads (a backup on the blocking pool while the owner goes on), one at a time; keeping the
// statements of one transaction together is the owner's concern. Database files are never opened
// through a symbolic link.
class Database {
 public:
  // Opens (and with options.create makes) the database and applies the options: busy time-out,
  // foreign keys, WAL journal, synchronous level. A file that is not a database throws
  // Error(notADatabase) here and is left as it is.
  static Database open(const std::filesystem::path& path, const OpenOptions& options = {});
  static Database openReadOnly(const std::filesystem::path& path, OpenOptions options = {});
  // A private database in memory (tests, scratch work).
  static Database openInMemory(const OpenOptions& options = {});

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs fixed SQL of one or more statements without parameters or rows (schema, migrations).
  void exec(Sql sql);
  // Prepares one statement; trailing text after it is refused (Error(misuse)).
  Statement prepare(Sql sql);

  // PRAGMA user_version: the schema version for migrations.
  int userVersion();
  void setUserVersion(int version);
  std::int64_t lastInsertRowId() const;
  // Rows changed by the latest INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  bool inTransaction() const;
  // "wal", "delete", "memory"…
  std::string journalMode();
  bool foreignKeysEnabled();

  // Copies the whole database into `destination` with the online backup interface, while this
  // connection stays usable; the destination is made (mode 0600) or replaced page by page. Waits for
  // locks up to the busy time-out. Blocking.
  void backupTo(const std::filesystem::path& destination);
  // Replaces the whole content of this database ("main": tables, user_version and all) with that of
  // `source`, through the online backup interface, in one step; this connection stays open and
  // usable. SQLITE_BUSY and SQLITE_LOCKED are retried every `pause` until `retryFor` has passed. When
  // the copy does not complete SQLite leaves this database as it was and Error is thrown (with the
  // code of the last step); RestoreNotStarted when the copy cannot begin. Blocking.
  void restoreFrom(Database& source, std::chrono::milliseconds retryFor = std::chrono::milliseconds(5000),
                   std::chrono::milliseconds pause = std::chrono::milliseconds(25));
  // PRAGMA integrity_check: the problems found, empty when the database is sound. Damage that stops
  // the check (SQLite's "database disk image is malformed") is returned as a problem too; other
  // failures (busy, I/O) throw. Blocking; the file is never changed.
  std::vector<std::string> integrityCheck();

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  Database(sqlite3* db, std::filesystem::path path, std::chrono::milliseconds busyTimeout)
      : db_(db), path_(std::move(path)), busyTimeout_(busyTimeout) {}
  static Database openWith(const std::filesystem::path& path, const OpenOptions& options, bool inMemory);

  void execText(const std::string& sql);
  Statement prepareText(std::string_view sql);
  std::string pragmaText(Sql sql);

  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  std::chrono::milliseconds busyTimeout_;
};

// A read-only look at a file of the program before anything is written to it: RefusedFile(newer)
// when its user_version is above `own.version`; RefusedFile(foreign) when its user_version is 0 and
// it holds a schema object (SQLite's own "sqlite_" objects aside) not among `own.unversionedObjects`.
// A new, empty file passes. A file too damaged to read throws Error. Nothing is written.
void refuseForeignOrNewer(Database& db, const OwnFile& own);

// The text of a failed opening of a database file of the program, for the user and the logs: the
// file's role and the cause (another program's or a newer version's file, a symbolic link in the
// file's place, a damaged file, otherwise SQLite's own message).
std::string openFailureText(std::string_view role, const Error& error);

// A transaction as an object: it commits only through commit(); when it goes away uncommitted (an
// error unwinds past it) it rolls back, so the connection never stays inside an open transaction.
class Transaction {
 public:
  enum class Mode {
    immediate,  // takes the write lock at once (waits up to the busy time-out): the usual choice
    deferred,   // takes locks on first use: read-only work
    exclusive,
  };

  explicit Transaction(Database& db, Mode mode = Mode::immediate);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();
  // Rolls back now; the destructor then does nothing.
  void rollback();
  bool isOpen() const noexcept { return open_; }

 private:
  Database& db_;
  bool open_ = false;
};

}  // namespace orv::kit::sqlite
