#include "kit/Sqlite.h"

#include "kit/Url.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace orv::kit::sqlite {

namespace {

ErrorCase caseOf(int resultCode) {
  switch (resultCode & 0xff) {
    case SQLITE_BUSY:
      return ErrorCase::busy;
    case SQLITE_LOCKED:
      return ErrorCase::locked;
    case SQLITE_CONSTRAINT:
      return ErrorCase::constraint;
    case SQLITE_CORRUPT:
      return ErrorCase::corrupt;
    case SQLITE_NOTADB:
      return ErrorCase::notADatabase;
    case SQLITE_FULL:
      return ErrorCase::full;
    case SQLITE_IOERR:
      return ErrorCase::ioError;
    case SQLITE_CANTOPEN:
      return ErrorCase::cantOpen;
    case SQLITE_READONLY:
      return ErrorCase::readOnly;
    case SQLITE_MISMATCH:
      return ErrorCase::typeMismatch;
    case SQLITE_RANGE:
      return ErrorCase::range;
    case SQLITE_MISUSE:
      return ErrorCase::misuse;
    default:
      return ErrorCase::other;
  }
}

// The error of a failed call `rc` on connection `db` (which may be null), with what was being done.
Error failure(int rc, sqlite3* db, std::string_view doing) {
  std::string detail(doing);
  detail += ": ";
  std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  detail += message;
  return Error(caseOf(rc), rc & 0xff, rc, std::move(detail), std::move(message));
}

// The layer's own failures, with the result code that SQLite uses for the same case.
Error ownFailure(ErrorCase errorCase, int rc, std::string detail) {
  return Error(errorCase, rc, rc, std::move(detail));
}

void check(int rc, sqlite3* db, std::string_view doing) {
  if (rc != SQLITE_OK) throw failure(rc, db, doing);
}

ColumnType columnTypeOf(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return ColumnType::integer;
    case SQLITE_FLOAT:
      return ColumnType::real;
    case SQLITE_TEXT:
      return ColumnType::text;
    case SQLITE_BLOB:
      return ColumnType::blob;
    default:
      return ColumnType::null;
  }
}

std::string_view nameOf(ColumnType type) {
  switch (type) {
    case ColumnType::integer:
      return "INTEGER";
    case ColumnType::real:
      return "REAL";
    case ColumnType::text:
      return "TEXT";
    case ColumnType::blob:
      return "BLOB";
    case ColumnType::null:
      return "NULL";
  }
  return "?";
}

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n;") == std::string_view::npos; }

// SQLite creates files with the umask's mode; a database must be private to the user, and its WAL and
// shared-memory files take the database file's mode. So the file is made empty (a valid empty
// database) with mode 0600 before SQLite opens it.
void createPrivateFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;
    const int error = errno;
    throw ownFailure(ErrorCase::cantOpen, SQLITE_CANTOPEN,
                     "create " + path.string() + ": " + std::system_category().message(error));
  }
  ::fchmod(fd, 0600);
  ::close(fd);
}

}  // namespace

std::string_view toString(ErrorCase errorCase) {
  switch (errorCase) {
    case ErrorCase::busy:
      return "sqlite_busy";
    case ErrorCase::locked:
      return "sqlite_locked";
    case ErrorCase::constraint:
      return "sqlite_constraint";
    case ErrorCase::corrupt:
      return "sqlite_corrupt";
    case ErrorCase::notADatabase:
      return "sqlite_not_a_database";
    case ErrorCase::full:
      return "sqlite_full";
    case ErrorCase::ioError:
      return "sqlite_io_error";
    case ErrorCase::cantOpen:
      return "sqlite_cant_open";
    case ErrorCase::readOnly:
      return "sqlite_read_only";
    case ErrorCase::typeMismatch:
      return "sqlite_type_mismatch";
    case ErrorCase::range:
      return "sqlite_range";
    case ErrorCase::misuse:
      return "sqlite_misuse";
    case ErrorCase::other:
      return "sqlite_error";
  }
  return "sqlite_error";
}

Error::Error(ErrorCase errorCase, int resultCode, int extendedCode, std::string detail, std::string sqliteMessage)
    : kit::Error(std::string(toString(errorCase))),
      errorCase_(errorCase),
      resultCode_(resultCode),
      extendedCode_(extendedCode),
      what_(std::string(toString(errorCase)) + ": " + detail),
      sqliteMessage_(std::move(sqliteMessage)) {}

RefusedFile::RefusedFile(Reason reason, std::string role, int version, std::string message)
    : Error(ErrorCase::other, SQLITE_ERROR,
            std::string(reason == Reason::foreign ? "foreign file " : "newer file ") + role + ": " + message, message),
      reason_(reason),
      role_(std::move(role)),
      version_(version) {}

Error::Error(ErrorCase errorCase, int resultCode, std::string detail, std::string userMessage)
    : kit::Error(std::string(toString(errorCase)), std::move(userMessage)),
      errorCase_(errorCase),
      resultCode_(resultCode),
      extendedCode_(resultCode),
      what_(std::string(toString(errorCase)) + ": " + detail) {}

int libraryVersionNumber() noexcept { return sqlite3_libversion_number(); }

// ---------------------------------------------------------------------------------------------------
// Statement

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)), hasRow_(other.hasRow_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    db_ = other.db_;
    statement_ = std::exchange(other.statement_, nullptr);
    hasRow_ = other.hasRow_;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

void Statement::checkBind(int rc, int index) const {
  if (rc != SQLITE_OK) throw failure(rc, db_, "bind parameter " + std::to_string(index));
}

Statement& Statement::bindNull(int index) {
  checkBind(sqlite3_bind_null(statement_, index), index);
  return *this;
}

Statement& Statement::bindInt64(int index, std::int64_t value) {
  checkBind(sqlite3_bind_int64(statement_, index, value), index);
  return *this;
}

Statement& Statement::bindDouble(int index, double value) {
  checkBind(sqlite3_bind_double(statement_, index, value), index);
  return *this;
}

Statement& Statement::bindText(int index, std::string_view value) {
  // A null pointer would bind NULL: an empty text must stay an empty text.
  const char* data = value.data() != nullptr ? value.data() : "";
  checkBind(sqlite3_bind_text64(statement_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8), index);
  return *this;
}

Statement& Statement::bindBlob(int index, std::span<const std::uint8_t> value) {
  // Likewise an empty blob must not become NULL.
  const int rc = value.empty()
                     ? sqlite3_bind_zeroblob(statement_, index, 0)
                     : sqlite3_bind_blob64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT);
  checkBind(rc, index);
  return *this;
}

int Statement::parameterIndex(std::string_view name) const {
  const int index = sqlite3_bind_parameter_index(statement_, std::string(name).c_str());
  if (index == 0) throw ownFailure(ErrorCase::range, SQLITE_RANGE, "no parameter " + std::string(name));
  return index;
}

int Statement::parameterCount() const { return sqlite3_bind_parameter_count(statement_); }

bool Statement::step() {
  hasRow_ = false;
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) {
    hasRow_ = true;
    return true;
  }
  if (rc == SQLITE_DONE) return false;
  Error error = failure(rc, db_, std::string("step ") + sqlite3_sql(statement_));
  sqlite3_reset(statement_);
  throw error;
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  hasRow_ = false;
  // The result repeats the error of the last step, which step() has reported already.
  sqlite3_reset(statement_);
}

void Statement::clearBindings() { sqlite3_clear_bindings(statement_); }

int Statement::columnCount() const { return sqlite3_column_count(statement_); }

std::string Statement::columnName(int column) const {
  if (column < 0 || column >= columnCount()) {
    throw ownFailure(ErrorCase::range, SQLITE_RANGE, "no column " + std::to_string(column));
  }
  const char* name = sqlite3_column_name(statement_, column);
  return name != nullptr ? name : "";
}

int Statement::columnIndex(std::string_view name) const {
  const int count = columnCount();
  for (int column = 0; column < count; ++column) {
    const char* candidate = sqlite3_column_name(statement_, column);
    if (candidate != nullptr && name == candidate) return column;
  }
  throw ownFailure(ErrorCase::range, SQLITE_RANGE, "no column " + std::string(name));
}

void Statement::checkColumn(int column) const {
  if (!hasRow_) {
    throw ownFailure(ErrorCase::misuse, SQLITE_MISUSE,
                     std::string("no current row in ") + sqlite3_sql(statement_));
  }
  if (column < 0 || column >= sqlite3_data_count(statement_)) {
    throw ownFailure(ErrorCase::range, SQLITE_RANGE, "no column " + std::to_string(column));
  }
}

ColumnType Statement::columnType(int column) const {
  checkColumn(column);
  return columnTypeOf(sqlite3_column_type(statement_, column));
}

void Statement::expectColumn(int column, ColumnType expected) const {
  const ColumnType actual = columnType(column);
  if (actual != expected) {
    throw ownFailure(ErrorCase::typeMismatch, SQLITE_MISMATCH,
                     "column " + columnName(column) + " holds " + std::string(nameOf(actual)) + ", read as " +
                         std::string(nameOf(expected)));
  }
}

std::int64_t Statement::columnInt64(int column) const {
  expectColumn(column, ColumnType::integer);
  return sqlite3_column_int64(statement_, column);
}

double Statement::columnDouble(int column) const {
  expectColumn(column, ColumnType::real);
  return sqlite3_column_double(statement_, column);
}

std::string Statement::columnText(int column) const {
  expectColumn(column, ColumnType::text);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  if (text == nullptr && size > 0) throw failure(SQLITE_NOMEM, db_, "read column " + columnName(column));
  return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

std::vector<std::uint8_t> Statement::columnBlob(int column) const {
  expectColumn(column, ColumnType::blob);
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  if (data == nullptr && size > 0) throw failure(SQLITE_NOMEM, db_, "read column " + columnName(column));
  return data != nullptr ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

std::optional<std::int64_t> Statement::columnOptionalInt64(int column) const {
  if (isNull(column)) return std::nullopt;
  return columnInt64(column);
}

std::optional<double> Statement::columnOptionalDouble(int column) const {
  if (isNull(column)) return std::nullopt;
  return columnDouble(column);
}

std::optional<std::string> Statement::columnOptionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return columnText(column);
}

std::optional<std::vector<std::uint8_t>> Statement::columnOptionalBlob(int column) const {
  if (isNull(column)) return std::nullopt;
  return columnBlob(column);
}

// ---------------------------------------------------------------------------------------------------
// Database

Database Database::open(const std::filesystem::path& path, const OpenOptions& options) {
  return openWith(path, options, /*inMemory=*/false);
}

Database Database::openReadOnly(const std::filesystem::path& path, OpenOptions options) {
  options.readOnly = true;
  return openWith(path, options, /*inMemory=*/false);
}

Database Database::openInMemory(const OpenOptions& options) { return openWith(":memory:", options, true); }

Database Database::openWith(const std::filesystem::path& path, const OpenOptions& options, bool inMemory) {
  int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_EXRESCODE;
  if (inMemory) {
    flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY;
  } else {
    flags |= SQLITE_OPEN_NOFOLLOW;
    if (options.immutable) {
      flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    } else if (options.readOnly) {
      flags |= SQLITE_OPEN_READONLY;
    } else {
      flags |= SQLITE_OPEN_READWRITE;
      if (options.create) createPrivateFile(path);
    }
  }

  sqlite3* raw = nullptr;
  const std::string name =
      options.immutable && !inMemory ? "file:" + percentEncode(path.string(), "/") + "?immutable=1" : path.string();
  const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  // From here the connection is closed by the Database, also when a setting below fails.
  Database db(raw, path, options.busyTimeout);
  check(rc, raw, "open " + path.string());
  sqlite3_extended_result_codes(raw, 1);
  check(sqlite3_busy_timeout(raw, static_cast<int>(options.busyTimeout.count())), raw, "set busy time-out");

  // Reads the header: a file that is not a database fails here, not at some later statement.
  db.pragmaText("PRAGMA schema_version");
  if (options.own != nullptr && !inMemory) refuseForeignOrNewer(db, *options.own);
  if (options.foreignKeys) db.exec("PRAGMA foreign_keys = ON");
  if (!options.readOnly && !options.immutable && !inMemory && options.walJournal) {
    const std::string mode = db.pragmaText("PRAGMA journal_mode = WAL");
    if (mode != "wal") {
      throw ownFailure(ErrorCase::other, SQLITE_ERROR,
                       "open " + path.string() + ": journal mode " + mode + ", not wal");
    }
  }
  if (options.immutable) return db;
  db.exec(options.synchronous == Synchronous::full ? Sql("PRAGMA synchronous = FULL")
                                                   : Sql("PRAGMA synchronous = NORMAL"));
  return db;
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      busyTimeout_(other.busyTimeout_) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    path_ = std::move(other.path_);
    busyTimeout_ = other.busyTimeout_;
  }
  return *this;
}

// close_v2 waits for statements that are still alive to be finalised before it lets go of the file.
Database::~Database() { sqlite3_close_v2(db_); }

void Database::exec(Sql sql) { execText(std::string(sql.text())); }

void Database::execText(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message != nullptr ? message : "";
  sqlite3_free(message);
  if (rc != SQLITE_OK) {
    throw Error(caseOf(rc), rc & 0xff, sqlite3_extended_errcode(db_), "exec " + sql + ": " + text, text);
  }
}

Statement Database::prepare(Sql sql) { return prepareText(sql.text()); }

Statement Database::prepareText(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(raw);
    throw failure(rc, db_, "prepare " + std::string(sql));
  }
  Statement statement(db_, raw);
  if (raw == nullptr)
    throw ownFailure(ErrorCase::misuse, SQLITE_MISUSE, "prepare: no statement in " + std::string(sql));
  if (tail != nullptr && !isBlank(std::string_view(tail, sql.data() + sql.size() - tail))) {
    throw ownFailure(ErrorCase::misuse, SQLITE_MISUSE,
                     "prepare: more than one statement in " + std::string(sql));
  }
  return statement;
}

std::string Database::pragmaText(Sql sql) {
  Statement statement = prepare(sql);
  if (!statement.step()) return {};
  const ColumnType type = statement.columnType(0);
  if (type == ColumnType::text) return statement.columnText(0);
  if (type == ColumnType::integer) return std::to_string(statement.columnInt64(0));
  return {};
}

int Database::userVersion() { return std::stoi(pragmaText("PRAGMA user_version")); }

void Database::setUserVersion(int version) { execText("PRAGMA user_version = " + std::to_string(version)); }

std::int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

bool Database::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::string Database::journalMode() { return pragmaText("PRAGMA journal_mode"); }

bool Database::foreignKeysEnabled() { return pragmaText("PRAGMA foreign_keys") == "1"; }

void Database::backupTo(const std::filesystem::path& destination) {
  OpenOptions options;
  options.walJournal = false;  // the copy takes the journal mode of the source's header
  options.foreignKeys = false;
  options.busyTimeout = busyTimeout_;
  Database target = open(destination, options);

  sqlite3_backup* backup = sqlite3_backup_init(target.db_, "main", db_, "main");
  if (backup == nullptr)
    throw failure(sqlite3_extended_errcode(target.db_), target.db_, "backup to " + destination.string());

  constexpr int kPagesPerStep = 256;
  constexpr int kPauseMs = 5;
  const auto deadline = std::chrono::steady_clock::now() + busyTimeout_;
  int rc;
  while (true) {
    rc = sqlite3_backup_step(backup, kPagesPerStep);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_OK) continue;
    if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    sqlite3_sleep(kPauseMs);
  }
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    throw Error(caseOf(rc), rc & 0xff, rc, "backup to " + destination.string() + ": " + sqlite3_errstr(rc));
  }
  check(finished, target.db_, "backup to " + destination.string());
}

void Database::restoreFrom(Database& source, std::chrono::milliseconds retryFor,
                           std::chrono::milliseconds pause) {
  sqlite3_backup* backup = sqlite3_backup_init(db_, "main", source.db_, "main");
  if (backup == nullptr) {
    const int rc = sqlite3_extended_errcode(db_);
    const std::string message = sqlite3_errmsg(db_);
    throw RestoreNotStarted(caseOf(rc), rc & 0xff, rc, "restore from " + source.path_.string() + ": " + message,
                            message);
  }
  const auto deadline = std::chrono::steady_clock::now() + retryFor;
  int rc;
  while (true) {
    rc = sqlite3_backup_step(backup, -1);  // every page in one step: the copy is all or nothing
    const int primary = rc & 0xff;
    if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    sqlite3_sleep(static_cast<int>(pause.count()));
  }
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    throw Error(caseOf(rc), rc & 0xff, rc, "restore from " + source.path_.string() + ": " + sqlite3_errstr(rc),
                sqlite3_errstr(rc));
  }
  check(finished, db_, "restore from " + source.path_.string());
}

std::vector<std::string> Database::integrityCheck() {
  std::vector<std::string> problems;
  try {
    Statement statement = prepare("PRAGMA integrity_check");
    while (statement.step()) {
      std::string line = statement.columnText(0);
      if (line != "ok") problems.push_back(std::move(line));
    }
  } catch (const Error& error) {
    // Damage that stops the check is a finding of the check like the ones it lists.
    if (!error.isCorrupt()) throw;
    problems.emplace_back(error.what());
  }
  return problems;
}

// ---------------------------------------------------------------------------------------------------
// Files of the program

namespace {

// A name read from a file, fit for a message: control characters as "?", at most 64 bytes of it.
std::string printableName(std::string_view name) {
  std::string out;
  for (const char c : name.substr(0, 64)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
  if (name.size() > 64) out += "…";
  return out;
}

}  // namespace

void refuseForeignOrNewer(Database& db, const OwnFile& own) {
  const std::string role(own.role);
  Statement version = db.prepare("PRAGMA user_version");
  const std::int64_t found = version.step() ? version.columnInt64(0) : 0;
  version.reset();
  if (found > own.version) {
    throw RefusedFile(RefusedFile::Reason::newer, role, static_cast<int>(found),
                      role + " 由更新版本的程序写入（文件版本 " + std::to_string(found) + "，本程序支持到 " +
                          std::to_string(own.version) + "），未打开，文件保持原样");
  }
  if (found != 0) return;
  Statement objects = db.prepare("SELECT name FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
  while (objects.step()) {
    const std::string name = objects.columnType(0) == ColumnType::text ? objects.columnText(0) : std::string();
    const bool ours = std::find(own.unversionedObjects.begin(), own.unversionedObjects.end(), name) !=
                      own.unversionedObjects.end();
    if (!ours) {
      objects.reset();
      throw RefusedFile(RefusedFile::Reason::foreign, role, 0,
                        role + " 不是本程序的数据文件（其中有「" + printableName(name) + "」），未打开，文件保持原样");
    }
  }
}

std::string openFailureText(std::string_view role, const Error& error) {
  const std::string name(role);
  if (const auto* refused = dynamic_cast<const RefusedFile*>(&error)) return refused->message();
  if (error.extendedCode() == SQLITE_CANTOPEN_SYMLINK) return name + " 是符号链接，未打开（数据文件不经链接打开）";
  if (error.isCorrupt()) return name + " 已损坏或不是数据库文件，未打开，文件保持原样";
  const std::string& cause = error.sqliteMessage().empty() ? std::string(error.what()) : error.sqliteMessage();
  return name + " 无法打开：" + cause;
}

// ---------------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Database& db, Mode mode) : db_(db) {
  switch (mode) {
    case Mode::immediate:
      db_.exec("BEGIN IMMEDIATE");
      break;
    case Mode::deferred:
      db_.exec("BEGIN DEFERRED");
      break;
    case Mode::exclusive:
      db_.exec("BEGIN EXCLUSIVE");
      break;
  }
  open_ = true;
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    rollback();
  } catch (...) {
    // Destructors must not throw; a failed rollback still ends the transaction in SQLite's view
    // or leaves it to be rolled back when the connection closes.
  }
}

void Transaction::commit() {
  try {
    db_.exec("COMMIT");
  } catch (...) {
    // Some errors (a full disk, an I/O error) make SQLite roll back by itself.
    if (!db_.inTransaction()) open_ = false;
    throw;
  }
  open_ = false;
}

void Transaction::rollback() {
  if (!open_) return;
  open_ = false;
  // SQLite may have rolled back already (after a full disk, an I/O error, an interrupt).
  if (db_.inTransaction()) db_.exec("ROLLBACK");
}

}  // namespace orv::kit::sqlite
