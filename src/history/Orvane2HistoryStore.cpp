#include "history/Orvane2HistoryStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "history/Orvane2HistoryBackup.h"
#include "kit/DiagnosticLog.h"
#include "kit/Sqlite.h"

namespace orv::history {

namespace sqlite = kit::sqlite;

namespace {

constexpr char kCreateDraws[] =
    "CREATE TABLE IF NOT EXISTS draws (period INTEGER PRIMARY KEY, open_at INTEGER NOT NULL, biz_day TEXT NOT NULL, "
    "raw20 TEXT NOT NULL, ball1 INTEGER NOT NULL, ball2 INTEGER NOT NULL, ball3 INTEGER NOT NULL, sum INTEGER NOT "
    "NULL, size TEXT NOT NULL, parity TEXT NOT NULL, extreme TEXT NOT NULL, leopard INTEGER NOT NULL, combo TEXT "
    "NOT NULL, source TEXT NOT NULL);";
constexpr char kCreateConflicts[] =
    "CREATE TABLE IF NOT EXISTS conflict_reported (period INTEGER PRIMARY KEY, stage TEXT NOT NULL, at INTEGER NOT "
    "NULL);";
constexpr char kTablesMissingMessage[] = "历史库缺少开奖记录表（draws），请从备份恢复";
constexpr char kInsertDraw[] =
    "INSERT OR IGNORE INTO draws (period, open_at, biz_day, raw20, ball1, ball2, ball3, sum, size, parity, extreme, "
    "leopard, combo, source) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?);";
// SQLite's text of a failure, without the layer's note of what was being done.
std::string messageOf(const sqlite::Error& error) {
  return error.sqliteMessage().empty() ? std::string(error.what()) : error.sqliteMessage();
}

// Runs `f`, turning SQLite's errors into the store's.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const sqlite::Error& error) {
    throw Orvane2HistoryStoreError::sql(messageOf(error));
  }
}

// Optional sign, then decimal digits only, within 64 bits.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (negative) return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                             : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

// The open time in whole seconds, halves away from zero; refused when it does not fit.
std::int64_t openAtSeconds(const kit::Instant& at) {
  const double seconds = at.secondsSince1970;
  if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.0e18) {
    throw Orvane2HistoryStoreError::sql("open time out of range");
  }
  return std::llround(seconds);
}

std::int64_t truncatedSeconds(const kit::Instant& at) {
  const double seconds = at.secondsSince1970;
  if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.0e18) {
    throw Orvane2HistoryStoreError::sql("time out of range");
  }
  return static_cast<std::int64_t>(std::trunc(seconds));
}

void bindRecord(sqlite::Statement& statement, const Orvane2HistoryRecord& record, std::int64_t openAt) {
  statement.clearBindings();
  statement.bindInt64(1, record.period)
      .bindInt64(2, openAt)
      .bindText(3, record.bizDay)
      .bindText(4, Orvane2HistoryStore::raw20Text(record.raw20))
      .bindInt64(5, static_cast<std::int32_t>(record.draw.ball1))
      .bindInt64(6, static_cast<std::int32_t>(record.draw.ball2))
      .bindInt64(7, static_cast<std::int32_t>(record.draw.ball3))
      .bindInt64(8, static_cast<std::int32_t>(record.draw.sum))
      .bindText(9, record.draw.size)
      .bindText(10, record.draw.parity)
      .bindText(11, record.draw.extreme)
      .bindInt64(12, record.draw.isLeopard ? 1 : 0)
      .bindText(13, record.draw.combo)
      .bindText(14, record.source);
}

Orvane2HistoryRecord decodeRecord(const sqlite::Statement& row) {
  Orvane2HistoryRecord record;
  record.period = row.columnInt64(0);
  record.openAt = kit::Instant::fromSecondsSince1970(static_cast<double>(row.columnInt64(1)));
  record.bizDay = row.columnText(2);
  record.raw20 = Orvane2HistoryStore::parseRaw20(row.columnText(3));
  record.draw.ball1 = static_cast<std::int32_t>(row.columnInt64(4));
  record.draw.ball2 = static_cast<std::int32_t>(row.columnInt64(5));
  record.draw.ball3 = static_cast<std::int32_t>(row.columnInt64(6));
  record.draw.sum = static_cast<std::int32_t>(row.columnInt64(7));
  record.draw.size = row.columnText(8);
  record.draw.parity = row.columnText(9);
  record.draw.extreme = row.columnText(10);
  record.draw.isLeopard = row.columnInt64(11) != 0;
  record.draw.combo = row.columnText(12);
  record.source = row.columnText(13);
  return record;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "2025-01-01": four-digit year, month 01…12 and a day that month has.
bool isBusinessDayText(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!isDigit(day[i])) return false;
  }
  const int year = (day[0] - '0') * 1000 + (day[1] - '0') * 100 + (day[2] - '0') * 10 + (day[3] - '0');
  const int month = (day[5] - '0') * 10 + (day[6] - '0');
  const int dayOfMonth = (day[8] - '0') * 10 + (day[9] - '0');
  if (month < 1 || month > 12 || dayOfMonth < 1) return false;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return dayOfMonth <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Why a record cannot stand for a draw, or nothing when it can.
std::optional<std::string> damageOf(const Orvane2HistoryRecord& record) {
  if (!Orvane2Converter::accepts(record.raw20)) return "raw20 is not twenty distinct numbers 1-80";
  const Orvane2Draw draw = Orvane2Converter::compute(record.raw20);
  if (draw.ball1 != record.draw.ball1 || draw.ball2 != record.draw.ball2 || draw.ball3 != record.draw.ball3) {
    return "balls disagree with raw20";
  }
  if (draw.sum != record.draw.sum) return "sum disagrees with raw20";
  if (!isBusinessDayText(record.bizDay)) return "business day not in the form 2025-01-01";
  return std::nullopt;
}

// A stored row read back: the record, or why the row is damaged. Its raw20 text must be exactly what
// the store writes for the numbers it holds.
struct StoredRow {
  Orvane2HistoryRecord record;
  std::optional<std::string> damage;
};

StoredRow readRow(const sqlite::Statement& row) {
  StoredRow stored{decodeRecord(row), std::nullopt};
  if (Orvane2HistoryStore::raw20Text(stored.record.raw20) != row.columnText(3)) {
    stored.damage = "raw20 text is not a list of decimal numbers";
  } else {
    stored.damage = damageOf(stored.record);
  }
  return stored;
}

std::optional<std::int64_t> scalar(sqlite::Database& db, sqlite::Sql sql) {
  auto statement = db.prepare(sql);
  if (!statement.step()) return std::nullopt;
  return statement.columnOptionalInt64(0);
}

bool contains(const std::vector<std::int64_t>& sorted, std::int64_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

// Adds the periods (any order) to a sorted list without duplicates.
void mergeInto(std::vector<std::int64_t>& sorted, std::vector<std::int64_t> added) {
  if (added.empty()) return;
  std::sort(added.begin(), added.end());
  std::vector<std::int64_t> merged;
  merged.reserve(sorted.size() + added.size());
  std::merge(sorted.begin(), sorted.end(), added.begin(), added.end(), std::back_inserter(merged));
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  sorted = std::move(merged);
}

void removeFrom(std::vector<std::int64_t>& sorted, std::vector<std::int64_t> removed) {
  if (removed.empty() || sorted.empty()) return;
  std::sort(removed.begin(), removed.end());
  std::vector<std::int64_t> kept;
  kept.reserve(sorted.size());
  std::set_difference(sorted.begin(), sorted.end(), removed.begin(), removed.end(), std::back_inserter(kept));
  sorted = std::move(kept);
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) {
    // A path that does not exist cannot be the live file; compare the spellings as a last resort.
    return std::filesystem::weakly_canonical(a) == std::filesystem::weakly_canonical(b);
  }
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

struct Orvane2HistoryStore::Impl {
  explicit Impl(sqlite::Database database) : db(std::move(database)) {}

  sqlite::Database db;

  // Sorted periods of draws and known-absent marks, valid for `dataVersion`.
  bool cacheValid = false;
  std::int64_t dataVersion = 0;
  std::vector<std::int64_t> drawPeriods;
  std::vector<std::int64_t> absentPeriods;

  // Set when the file was opened without its draws table: every operation but a restore refuses.
  bool tablesMissing = false;
  // Damaged rows already reported, so that each is written to the diagnostic log once.
  std::unordered_set<std::int64_t> reportedDamage;

  void requireTables() const {
    if (tablesMissing) throw Orvane2HistoryStoreError::sql(kTablesMissingMessage);
  }

  void reportDamage(std::int64_t period, const std::string& damage) {
    if (!reportedDamage.insert(period).second) return;
    kit::writeLog(kit::DiagnosticSeverity::error, "history",
                  "damaged draw row " + std::to_string(period) + " in " + db.path().filename().string() + ": " +
                      damage + "; it counts as missing until it is fetched again");
  }

  // The records of the rows, damaged rows left out (and reported): they are never handed out as draws.
  std::vector<Orvane2HistoryRecord> soundRecords(sqlite::Statement& statement) {
    std::vector<Orvane2HistoryRecord> records;
    while (statement.step()) {
      auto row = readRow(statement);
      if (row.damage) {
        reportDamage(row.record.period, *row.damage);
        continue;
      }
      records.push_back(std::move(row.record));
    }
    return records;
  }

  // The periods held by sound rows only: a damaged row is a gap, so collection fetches its draw again.
  void ensureCache() {
    const auto version = scalar(db, "PRAGMA data_version;").value_or(-1);
    if (cacheValid && version == dataVersion) return;
    cacheValid = false;
    drawPeriods.clear();
    absentPeriods.clear();
    auto draws = db.prepare("SELECT * FROM draws ORDER BY period;");
    while (draws.step()) {
      if (!readRow(draws).damage) drawPeriods.push_back(draws.columnInt64(0));
    }
    auto absent = db.prepare("SELECT period FROM known_absent ORDER BY period;");
    while (absent.step()) absentPeriods.push_back(absent.columnInt64(0));
    dataVersion = version;
    cacheValid = true;
  }

  // A write batch: BEGIN IMMEDIATE, the statement once, every element, COMMIT; any failure rolls the
  // whole batch back (a failed COMMIT too) and throws the failing statement's message.
  template <class Body>
  void writeBatch(Body&& body) {
    guarded([&] {
      sqlite::Transaction transaction(db, sqlite::Transaction::Mode::immediate);
      body();
      transaction.commit();
    });
  }

  std::vector<std::int64_t> periodsOf(sqlite::Statement& statement) {
    std::vector<std::int64_t> periods;
    while (statement.step()) periods.push_back(statement.columnInt64(0));
    return periods;
  }
};

namespace {

void migrateBusinessDayIfNeeded(sqlite::Database& db);

// WAL journal, then the tables, the index and the business-day migration.
void configure(sqlite::Database& db) {
  guarded([&] {
    auto journal = db.prepare("PRAGMA journal_mode=WAL;");
    if (!journal.step() || journal.columnText(0) != "wal") {
      throw Orvane2HistoryStoreError::sql("journal mode is not wal");
    }
  });
  guarded([&] {
    db.exec(kCreateDraws);
    db.exec("CREATE INDEX IF NOT EXISTS idx_draws_bizday ON draws(biz_day);");
    db.exec("CREATE TABLE IF NOT EXISTS known_absent (period INTEGER PRIMARY KEY, note TEXT NOT NULL);");
    db.exec(kCreateConflicts);
  });
  migrateBusinessDayIfNeeded(db);
}

void migrateBusinessDayIfNeeded(sqlite::Database& db) {
  const auto version = guarded([&] { return scalar(db, "PRAGMA user_version;").value_or(0); });
  if (version >= Orvane2HistoryStore::businessDayRuleVersion) return;
  const foundation::Orvane28OfficialDrawSchedule schedule;  // throws when the official zone is missing
  guarded([&] {
    sqlite::Transaction transaction(db, sqlite::Transaction::Mode::immediate);
    std::vector<std::pair<std::int64_t, std::string>> updates;
    std::vector<std::int64_t> deletes;
    {
      auto rows = db.prepare("SELECT period, open_at, biz_day FROM draws;");
      while (rows.step()) {
        const std::int64_t period = rows.columnInt64(0);
        const auto openAt = kit::Instant::fromSecondsSince1970(static_cast<double>(rows.columnInt64(1)));
        std::string day = schedule.businessDay(openAt);
        if (day < Orvane2HistorySeedPolicy::minimumBusinessDay) {
          deletes.push_back(period);
        } else if (day != rows.columnText(2)) {
          updates.emplace_back(period, std::move(day));
        }
      }
    }
    auto update = db.prepare("UPDATE draws SET biz_day = ? WHERE period = ?;");
    for (const auto& [period, day] : updates) {
      update.reset();
      update.bindText(1, day).bindInt64(2, period);
      update.run();
    }
    auto remove = db.prepare("DELETE FROM draws WHERE period = ?;");
    for (const auto period : deletes) {
      remove.reset();
      remove.bindInt64(1, period);
      remove.run();
    }
    db.exec("PRAGMA user_version = 2;");
    transaction.commit();
  });
}

}  // namespace

Orvane2HistoryWriteConflict::Orvane2HistoryWriteConflict(std::vector<std::int64_t> periods, std::string source)
    : kit::Error("historyWriteConflict"), periods_(std::move(periods)), source_(std::move(source)) {}

Orvane2HistoryStoreError::Orvane2HistoryStoreError(Case failureCase, std::string message)
    : kit::Error(failureCase == Case::cannotOpen ? "cannotOpen" : "sql", std::move(message)), case_(failureCase) {}

std::string Orvane2HistoryStore::raw20Text(const std::vector<std::int64_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(numbers[i]);
  }
  return text;
}

std::vector<std::int64_t> Orvane2HistoryStore::parseRaw20(std::string_view text) {
  std::vector<std::int64_t> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (auto value = parseDecimal(piece)) numbers.push_back(*value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return numbers;
}

std::shared_ptr<Orvane2HistoryStore> Orvane2HistoryStore::open(asio::any_io_executor pool,
                                                               const std::filesystem::path& path) {
  sqlite::OpenOptions options;
  options.synchronous = sqlite::Synchronous::normal;
  options.busyTimeout = std::chrono::milliseconds(5000);
  // The journal mode is set only once the file is known to be one this version may change.
  options.walJournal = false;
  options.foreignKeys = false;
  std::optional<sqlite::Database> db;
  try {
    db.emplace(sqlite::Database::open(path, options));
  } catch (const sqlite::Error& error) {
    // Named by its file: the two stores of a history fail alike.
    const auto text = sqlite::openFailureText(path.filename().string(), error);
    if (error.errorCase() == sqlite::ErrorCase::cantOpen) throw Orvane2HistoryStoreError::cannotOpen(text);
    throw Orvane2HistoryStoreError::sql(text);
  } catch (const kit::Error& error) {
    throw Orvane2HistoryStoreError::cannotOpen(error.message().empty() ? "open failed" : error.message());
  }
  const auto [version, schemaObjects, hasDraws] = guarded([&] {
    const auto found = [&](sqlite::Sql sql) { return scalar(*db, sql).value_or(0); };
    return std::tuple{found("PRAGMA user_version;"), found("SELECT COUNT(*) FROM sqlite_master;"),
                      found("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'draws';") > 0};
  });
  // A newer program's file: its format is not ours to read, let alone to migrate back.
  if (version > businessDayRuleVersion) {
    throw Orvane2HistoryStoreError::cannotOpen("历史库版本 " + std::to_string(version) + " 高于本程序支持的版本 " +
                                               std::to_string(businessDayRuleVersion) + "，拒绝打开（文件未改动）");
  }
  auto impl = std::make_unique<Impl>(std::move(*db));
  // A file that was set up before (a version, or tables of its own) but has lost its draws table is
  // damaged, not new: it is left exactly as it is, never given a fresh empty table, until a restore.
  if (!hasDraws && (version != 0 || schemaObjects > 0)) {
    impl->tablesMissing = true;
    kit::writeLog(kit::DiagnosticSeverity::error, "history",
                  path.filename().string() + " has lost its draws table; it stays untouched until restored");
  } else {
    configure(impl->db);
  }
  return std::shared_ptr<Orvane2HistoryStore>(new Orvane2HistoryStore(std::move(pool), std::move(impl)));
}

Orvane2HistoryStore::Orvane2HistoryStore(asio::any_io_executor pool, std::unique_ptr<Impl> impl)
    : kit::Actor(std::move(pool)), impl_(std::move(impl)) {}

Orvane2HistoryStore::~Orvane2HistoryStore() = default;

const std::filesystem::path& Orvane2HistoryStore::path() const noexcept { return impl_->db.path(); }

void Orvane2HistoryStore::requireTables() const { impl_->requireTables(); }

asio::awaitable<void> Orvane2HistoryStore::restoreFromBackup(std::filesystem::path backupPath) {
  // The one operation a file without its draws table still takes: the way back to a sound history.
  return onStrand(invoke([this, backupPath] {
    if (!Orvane2HistoryBackup::integrityCheck(backupPath)) {
      throw Orvane2BackupError(Orvane2BackupError::Case::integrityFailed, "备份完整性检查未通过，拒绝恢复");
    }
    if (sameFile(impl_->db.path(), backupPath)) {
      throw Orvane2BackupError(Orvane2BackupError::Case::backupFailed, "恢复源不能是当前数据库");
    }
    std::optional<sqlite::Database> source;
    try {
      sqlite::OpenOptions options;
      options.foreignKeys = false;
      source.emplace(sqlite::Database::openReadOnly(backupPath, options));
    } catch (const kit::Error&) {
      throw Orvane2BackupError(Orvane2BackupError::Case::cannotOpen, "无法打开恢复备份");
    }
    impl_->cacheValid = false;
    try {
      impl_->db.restoreFrom(*source);
    } catch (const sqlite::RestoreNotStarted&) {
      throw Orvane2BackupError(Orvane2BackupError::Case::backupFailed, "无法建立恢复事务");
    } catch (const sqlite::Error&) {
      throw Orvane2BackupError(Orvane2BackupError::Case::backupFailed, "恢复事务未完成");
    }
    impl_->reportedDamage.clear();
    if (impl_->tablesMissing) {
      impl_->tablesMissing =
          scalar(impl_->db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'draws';").value_or(0) == 0;
    }
  }));
}

asio::awaitable<std::int64_t> Orvane2HistoryStore::insert(std::vector<Orvane2HistoryRecord> records) {
  return run([this, records = std::move(records)]() -> std::int64_t {
    if (records.empty()) return 0;
    std::vector<std::int64_t> openAts;
    openAts.reserve(records.size());
    for (const auto& record : records) openAts.push_back(openAtSeconds(record.openAt));
    std::int64_t written = 0;
    std::vector<std::int64_t> added;
    impl_->writeBatch([&] {
      auto statement = impl_->db.prepare(kInsertDraw);
      for (std::size_t i = 0; i < records.size(); ++i) {
        statement.reset();
        bindRecord(statement, records[i], openAts[i]);
        statement.run();
        if (impl_->db.changes() >= 1) {
          ++written;
          if (!damageOf(records[i])) added.push_back(records[i].period);
        }
      }
    });
    if (impl_->cacheValid) mergeInto(impl_->drawPeriods, std::move(added));
    return written;
  });
}

asio::awaitable<Orvane2InsertReport> Orvane2HistoryStore::insertChecked(std::vector<Orvane2HistoryRecord> records) {
  return run([this, records = std::move(records)]() -> Orvane2InsertReport {
    Orvane2InsertReport report;
    if (records.empty()) return report;
    std::vector<std::int64_t> openAts;
    openAts.reserve(records.size());
    for (const auto& record : records) openAts.push_back(openAtSeconds(record.openAt));
    std::vector<std::int64_t> added;
    impl_->writeBatch([&] {
      auto statement = impl_->db.prepare(kInsertDraw);
      auto lookup = impl_->db.prepare("SELECT * FROM draws WHERE period = ?;");
      auto remove = impl_->db.prepare("DELETE FROM draws WHERE period = ?;");
      for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        // A failing lookup throws and rolls the batch back: it never counts as "not stored".
        lookup.reset();
        lookup.clearBindings();
        lookup.bindInt64(1, record.period);
        if (lookup.step()) {
          const auto row = readRow(lookup);
          lookup.reset();
          const auto incomingDamage = damageOf(record);
          if (row.damage && !incomingDamage) {
            // A damaged row is no draw: a sound draw fetched again for its period takes its place.
            remove.reset();
            remove.clearBindings();
            remove.bindInt64(1, record.period);
            remove.run();
            kit::writeLog(kit::DiagnosticSeverity::notice, "history",
                          "damaged draw row " + std::to_string(record.period) + " in " +
                              impl_->db.path().filename().string() + " replaced by the draw fetched again");
            impl_->reportedDamage.erase(record.period);
          } else {
            auto stored = row.record.raw20;
            std::sort(stored.begin(), stored.end());
            auto incoming = record.raw20;
            std::sort(incoming.begin(), incoming.end());
            if (stored == incoming && !row.damage) {
              ++report.duplicate;
            } else {
              report.conflictPeriods.push_back(record.period);
            }
            continue;
          }
        }
        statement.reset();
        bindRecord(statement, record, openAts[i]);
        statement.run();
        if (impl_->db.changes() >= 1) {
          ++report.inserted;
          if (!damageOf(record)) added.push_back(record.period);
        }
      }
    });
    if (impl_->cacheValid) mergeInto(impl_->drawPeriods, std::move(added));
    return report;
  });
}

asio::awaitable<std::int64_t> Orvane2HistoryStore::recordKnownAbsent(std::vector<std::int64_t> periods,
                                                                     std::string note) {
  return run([this, periods = std::move(periods), note = std::move(note)]() -> std::int64_t {
    if (periods.empty()) return 0;
    std::int64_t recorded = 0;
    std::vector<std::int64_t> added;
    impl_->writeBatch([&] {
      auto statement = impl_->db.prepare("INSERT OR IGNORE INTO known_absent(period, note) VALUES (?,?);");
      for (const auto period : periods) {
        statement.reset();
        statement.clearBindings();
        statement.bindInt64(1, period).bindText(2, note);
        statement.run();
        if (impl_->db.changes() >= 1) {
          ++recorded;
          added.push_back(period);
        }
      }
    });
    if (impl_->cacheValid) mergeInto(impl_->absentPeriods, std::move(added));
    return recorded;
  });
}

asio::awaitable<std::vector<std::int64_t>> Orvane2HistoryStore::registerConflicts(std::vector<std::int64_t> periods,
                                                                                 std::string stage, kit::Instant at) {
  return run([this, periods = std::move(periods), stage = std::move(stage), at]() -> std::vector<std::int64_t> {
    std::vector<std::int64_t> fresh;
    if (periods.empty()) return fresh;
    const std::int64_t seconds = truncatedSeconds(at);
    impl_->writeBatch([&] {
      auto statement =
          impl_->db.prepare("INSERT OR IGNORE INTO conflict_reported(period, stage, at) VALUES (?,?,?);");
      for (const auto period : periods) {
        statement.reset();
        statement.clearBindings();
        statement.bindInt64(1, period).bindText(2, stage).bindInt64(3, seconds);
        statement.run();
        if (impl_->db.changes() > 0) fresh.push_back(period);
      }
    });
    return fresh;
  });
}

namespace {
std::int64_t deleteBy(Orvane2HistoryStore::Impl& impl, sqlite::Sql sql, const std::vector<std::int64_t>& periods,
                      std::vector<std::int64_t>& cache) {
  if (periods.empty()) return 0;
  std::int64_t deleted = 0;
  impl.writeBatch([&] {
    auto statement = impl.db.prepare(sql);
    for (const auto period : periods) {
      statement.reset();
      statement.clearBindings();
      statement.bindInt64(1, period);
      statement.run();
      deleted += impl.db.changes();
    }
  });
  if (impl.cacheValid) removeFrom(cache, periods);
  return deleted;
}
}  // namespace

asio::awaitable<std::int64_t> Orvane2HistoryStore::deletePeriods(std::vector<std::int64_t> periods) {
  return run([this, periods = std::move(periods)] {
    return deleteBy(*impl_, "DELETE FROM draws WHERE period = ?;", periods, impl_->drawPeriods);
  });
}

asio::awaitable<std::int64_t> Orvane2HistoryStore::deleteKnownAbsent(std::vector<std::int64_t> periods) {
  return run([this, periods = std::move(periods)] {
    return deleteBy(*impl_, "DELETE FROM known_absent WHERE period = ?;", periods, impl_->absentPeriods);
  });
}

asio::awaitable<std::int64_t> Orvane2HistoryStore::count() {
  return run([this] { return guarded([&] { return scalar(impl_->db, "SELECT COUNT(*) FROM draws;").value_or(0); }); });
}

asio::awaitable<std::int64_t> Orvane2HistoryStore::conflictReportedCount() {
  return run([this] {
    return guarded([&] { return scalar(impl_->db, "SELECT COUNT(*) FROM conflict_reported;").value_or(0); });
  });
}

asio::awaitable<std::int64_t> Orvane2HistoryStore::knownAbsentCount() {
  return run([this] {
    return guarded([&] { return scalar(impl_->db, "SELECT COUNT(*) FROM known_absent;").value_or(0); });
  });
}

asio::awaitable<std::optional<std::int64_t>> Orvane2HistoryStore::maxPeriod() {
  return run([this] { return guarded([&] { return scalar(impl_->db, "SELECT MAX(period) FROM draws;"); }); });
}

asio::awaitable<std::optional<std::int64_t>> Orvane2HistoryStore::minPeriod() {
  return run([this] { return guarded([&] { return scalar(impl_->db, "SELECT MIN(period) FROM draws;"); }); });
}

asio::awaitable<std::optional<std::int64_t>> Orvane2HistoryStore::maxKnownAbsentPeriod() {
  return run([this] { return guarded([&] { return scalar(impl_->db, "SELECT MAX(period) FROM known_absent;"); }); });
}

asio::awaitable<std::vector<std::int64_t>> Orvane2HistoryStore::knownAbsentUpTo(std::int64_t period) {
  return run([this, period] {
    return guarded([&] {
      auto statement = impl_->db.prepare("SELECT period FROM known_absent WHERE period <= ? ORDER BY period;");
      statement.bindInt64(1, period);
      return impl_->periodsOf(statement);
    });
  });
}

asio::awaitable<bool> Orvane2HistoryStore::isKnownAbsent(std::int64_t period) {
  return run([this, period] {
    return guarded([&] {
      auto statement = impl_->db.prepare("SELECT 1 FROM known_absent WHERE period = ?;");
      statement.bindInt64(1, period);
      return statement.step();
    });
  });
}

asio::awaitable<std::optional<Orvane2HistoryRecord>> Orvane2HistoryStore::record(std::int64_t period) {
  return run([this, period] {
    return guarded([&]() -> std::optional<Orvane2HistoryRecord> {
      auto statement = impl_->db.prepare("SELECT * FROM draws WHERE period = ?;");
      statement.bindInt64(1, period);
      if (!statement.step()) return std::nullopt;
      auto row = readRow(statement);
      if (row.damage) {
        impl_->reportDamage(period, *row.damage);
        return std::nullopt;
      }
      return std::move(row.record);
    });
  });
}

asio::awaitable<std::vector<Orvane2HistoryRecord>> Orvane2HistoryStore::records(std::int64_t from, std::int64_t to) {
  return run([this, from, to] {
    return guarded([&] {
      auto statement = impl_->db.prepare("SELECT * FROM draws WHERE period BETWEEN ? AND ? ORDER BY period ASC;");
      statement.bindInt64(1, from).bindInt64(2, to);
      return impl_->soundRecords(statement);
    });
  });
}

asio::awaitable<std::vector<Orvane2HistoryRecord>> Orvane2HistoryStore::latest(std::int64_t n) {
  const std::int64_t limit = std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int32_t>::max());
  return run([this, limit] {
    return guarded([&] {
      auto statement = impl_->db.prepare("SELECT * FROM draws ORDER BY period DESC LIMIT ?;");
      statement.bindInt64(1, limit);
      return impl_->soundRecords(statement);
    });
  });
}

asio::awaitable<std::vector<Orvane2HistoryRecord>> Orvane2HistoryStore::recordsByBizDay(std::string day) {
  return run([this, day = std::move(day)] {
    return guarded([&] {
      auto statement = impl_->db.prepare("SELECT * FROM draws WHERE biz_day = ? ORDER BY period ASC;");
      statement.bindText(1, day);
      return impl_->soundRecords(statement);
    });
  });
}

asio::awaitable<std::vector<Orvane2HistoryRecord>> Orvane2HistoryStore::recordsOlderThan(std::int64_t openAtEpoch) {
  return run([this, openAtEpoch] {
    return guarded([&] {
      auto statement = impl_->db.prepare("SELECT * FROM draws WHERE open_at < ? ORDER BY period ASC;");
      statement.bindInt64(1, openAtEpoch);
      return impl_->soundRecords(statement);
    });
  });
}

asio::awaitable<std::vector<std::int64_t>> Orvane2HistoryStore::missingPeriods(std::int64_t from, std::int64_t to) {
  return run([this, from, to] {
    std::vector<std::int64_t> missing;
    if (to < from) return missing;
    guarded([&] { impl_->ensureCache(); });
    const auto& draws = impl_->drawPeriods;
    const auto& absent = impl_->absentPeriods;
    auto d = std::lower_bound(draws.begin(), draws.end(), from);
    auto a = std::lower_bound(absent.begin(), absent.end(), from);
    for (std::int64_t p = from;; ++p) {
      while (d != draws.end() && *d < p) ++d;
      while (a != absent.end() && *a < p) ++a;
      const bool present = (d != draws.end() && *d == p) || (a != absent.end() && *a == p);
      if (!present) missing.push_back(p);
      if (p == to) break;
    }
    return missing;
  });
}

asio::awaitable<std::optional<std::int64_t>> Orvane2HistoryStore::completeTopFloor() {
  return run([this]() -> std::optional<std::int64_t> {
    guarded([&] { impl_->ensureCache(); });
    const auto& draws = impl_->drawPeriods;
    if (draws.empty()) return std::nullopt;
    // The highest stored period whose predecessor is neither stored nor known absent, the lowest
    // stored period itself excluded; the lowest stored period when there is none.
    for (std::size_t i = draws.size() - 1; i > 0; --i) {
      const std::int64_t d = draws[i];
      if (draws[i - 1] == d - 1) continue;
      if (contains(impl_->absentPeriods, d - 1)) continue;
      return d;
    }
    return draws.front();
  });
}

}  // namespace orv::history
