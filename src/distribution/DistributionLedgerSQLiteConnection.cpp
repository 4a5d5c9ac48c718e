#include "distribution/DistributionLedgerSQLiteConnection.h"

#include <sys/stat.h>

#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Text.h"

namespace orv::distribution {

namespace {

using kit::sqlite::Sql;

DistributionLedgerError connectionViolation(std::string code) { return DistributionLedgerError::invariantViolation(std::move(code)); }

// Runs `f`, reporting SQLite's failures as the ledger's error.
template <class F>
auto translated(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const kit::sqlite::Error& error) {
    throw DistributionLedgerError::sqlite(error);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Row

LedgerSQLiteRow::LedgerSQLiteRow(const kit::sqlite::Statement& statement) {
  const int count = statement.columnCount();
  for (int column = 0; column < count; ++column) {
    Value value;
    switch (statement.columnType(column)) {
      case kit::sqlite::ColumnType::integer:
        value = statement.columnInt64(column);
        break;
      case kit::sqlite::ColumnType::text:
        value = statement.columnText(column);
        break;
      case kit::sqlite::ColumnType::null:
        value = std::monostate{};
        break;
      case kit::sqlite::ColumnType::real:
      case kit::sqlite::ColumnType::blob:
        value = Unsupported{};
        break;
    }
    values_.insert_or_assign(statement.columnName(column), std::move(value));
  }
}

std::string LedgerSQLiteRow::text(std::string_view column) const {
  const auto found = values_.find(column);
  if (found != values_.end()) {
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
  }
  throw connectionViolation("invalid_text_" + std::string(column));
}

std::optional<std::string> LedgerSQLiteRow::optionalText(std::string_view column) const {
  const auto found = values_.find(column);
  if (found == values_.end()) throw connectionViolation("missing_column_" + std::string(column));
  if (std::holds_alternative<std::monostate>(found->second)) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
  throw connectionViolation("invalid_text_" + std::string(column));
}

std::int64_t LedgerSQLiteRow::integer(std::string_view column) const {
  const auto found = values_.find(column);
  if (found != values_.end()) {
    if (const auto* value = std::get_if<std::int64_t>(&found->second)) return *value;
  }
  throw connectionViolation("invalid_integer_" + std::string(column));
}

// ---------------------------------------------------------------------------------------------------
// Connection

DistributionLedgerSQLiteConnection::DistributionLedgerSQLiteConnection(const std::filesystem::path& databasePath) {
  const auto folder = databasePath.parent_path();
  kit::ensureDirectory(folder);  // a failure here ends the opening with the file system's own error
  ::chmod(folder.c_str(), 0700);

  kit::sqlite::OpenOptions options;
  options.synchronous = kit::sqlite::Synchronous::full;
  options.busyTimeout = std::chrono::milliseconds(5000);
  options.walJournal = false;  // set below, with the other settings, and proved
  options.foreignKeys = false;
  try {
    raw_.emplace(kit::sqlite::Database::open(databasePath, options));
  } catch (const kit::sqlite::Error& error) {
    throw DistributionLedgerError::sqlite(error.extendedCode(),
                                          kit::sqlite::openFailureText(databasePath.filename().string(), error));
  }
  try {
    if (kit::sqlite::libraryVersionNumber() < 3037000) throw DistributionLedgerError::unsupportedSchema(0);
    translated([&] {
      raw_->exec("PRAGMA foreign_keys = ON;");
      raw_->exec("PRAGMA synchronous = FULL;");
      raw_->exec("PRAGMA recursive_triggers = ON;");
    });
    // The checks that may refuse the file read only: a refused file keeps every byte, its journal
    // mode included, which the switch to WAL below would change.
    const SchemaPlan plan = inspectSchema();
    translated([&] {
      raw_->exec("PRAGMA journal_mode = WAL;");
      raw_->exec("PRAGMA wal_autocheckpoint = 1000;");
    });
    verifyConfiguration();
    applySchema(plan);
  } catch (...) {
    close();
    throw;
  }
  ::chmod(databasePath.c_str(), 0600);
}

DistributionLedgerSQLiteConnection::~DistributionLedgerSQLiteConnection() { close(); }

void DistributionLedgerSQLiteConnection::verifyConfiguration() {
  const auto first = [&](Sql sql) {
    auto rows = query(sql);
    if (rows.empty()) throw connectionViolation("sqlite_configuration_failed");
    return rows.front();
  };
  const auto foreignKeys = first("PRAGMA foreign_keys;");
  const auto journal = first("PRAGMA journal_mode;");
  const auto synchronous = first("PRAGMA synchronous;");
  const auto recursive = first("PRAGMA recursive_triggers;");
  const auto busy = first("PRAGMA busy_timeout;");
  if (foreignKeys.integer("foreign_keys") != 1 || kit::text::asciiLower(journal.text("journal_mode")) != "wal" ||
      synchronous.integer("synchronous") != 2 || recursive.integer("recursive_triggers") != 1 ||
      busy.integer("timeout") != 5000) {
    throw connectionViolation("sqlite_configuration_failed");
  }
}

kit::sqlite::Database& DistributionLedgerSQLiteConnection::database() {
  if (!raw_) throw DistributionLedgerError::closed();
  return *raw_;
}

bool DistributionLedgerSQLiteConnection::isOpen() const {
  std::lock_guard guard(lock_);
  return raw_.has_value();
}

kit::sqlite::Statement DistributionLedgerSQLiteConnection::prepare(Sql sql, const LedgerSQLiteBindings& bindings) {
  auto& db = database();
  auto statement = translated([&] { return db.prepare(sql); });
  bindAll(statement, bindings);
  return statement;
}

void DistributionLedgerSQLiteConnection::rebind(kit::sqlite::Statement& statement, const LedgerSQLiteBindings& bindings) {
  translated([&] {
    statement.reset();
    statement.clearBindings();
  });
  bindAll(statement, bindings);
}

void DistributionLedgerSQLiteConnection::bindAll(kit::sqlite::Statement& statement, const LedgerSQLiteBindings& bindings) {
  if (statement.parameterCount() != static_cast<int>(bindings.size())) throw connectionViolation("binding_count_mismatch");
  translated([&] {
    int index = 1;
    for (const auto& binding : bindings) {
      if (const auto* text = std::get_if<std::string>(&binding.value())) {
        // Text stops at its first NUL in SQL functions and comparisons: such a value would be stored
        // as another, shorter text. It is refused rather than cut.
        if (text->find('\0') != std::string::npos) throw DistributionLedgerError::invalidValue("sql_text");
        statement.bindText(index, *text);
      } else if (const auto* integer = std::get_if<std::int64_t>(&binding.value())) {
        statement.bindInt64(index, *integer);
      } else {
        statement.bindNull(index);
      }
      ++index;
    }
  });
}

void DistributionLedgerSQLiteConnection::step(kit::sqlite::Statement& statement) {
  translated([&] {
    while (statement.step()) {
    }
  });
}

kit::sqlite::Statement& DistributionLedgerSQLiteConnection::cachedStatement(Sql sql,
                                                                            const LedgerSQLiteBindings& bindings) {
  auto& db = database();
  auto found = statements_.find(sql.text());
  if (found == statements_.end()) {
    auto statement = translated([&] { return db.prepare(sql); });
    found = statements_.emplace(sql.text(), std::move(statement)).first;
  }
  rebind(found->second, bindings);
  return found->second;
}

namespace {

// Resets a kept statement when its use ends, so that it holds no read snapshot between uses.
struct ResetWhenDone {
  kit::sqlite::Statement& statement;
  ~ResetWhenDone() { statement.reset(); }
};

}  // namespace

std::int64_t DistributionLedgerSQLiteConnection::execute(Sql sql, const LedgerSQLiteBindings& bindings) {
  auto& statement = cachedStatement(sql, bindings);
  ResetWhenDone done{statement};
  step(statement);
  return database().changes();
}

std::vector<LedgerSQLiteRow> DistributionLedgerSQLiteConnection::query(Sql sql, const LedgerSQLiteBindings& bindings) {
  auto& statement = cachedStatement(sql, bindings);
  ResetWhenDone done{statement};
  return translated([&] {
    std::vector<LedgerSQLiteRow> rows;
    while (statement.step()) rows.emplace_back(statement);
    return rows;
  });
}

std::int64_t DistributionLedgerSQLiteConnection::scalarInteger(Sql sql, const LedgerSQLiteBindings& bindings) {
  const auto rows = query(sql, bindings);
  if (rows.empty()) throw connectionViolation("missing_scalar");
  return rows.front().integer("value");
}

std::string DistributionLedgerSQLiteConnection::scalarText(Sql sql, const LedgerSQLiteBindings& bindings) {
  const auto rows = query(sql, bindings);
  if (rows.empty()) throw connectionViolation("missing_scalar");
  return rows.front().text("value");
}

void DistributionLedgerSQLiteConnection::executeScript(Sql script) {
  auto& db = database();
  translated([&] { db.exec(script); });
}

std::unique_ptr<kit::sqlite::Transaction> DistributionLedgerSQLiteConnection::begin(
    kit::sqlite::Transaction::Mode mode) {
  auto& db = database();
  return translated([&] { return std::make_unique<kit::sqlite::Transaction>(db, mode); });
}

void DistributionLedgerSQLiteConnection::commit(kit::sqlite::Transaction& tx) {
  translated([&] { tx.commit(); });
}

void DistributionLedgerSQLiteConnection::validateIntegrity() {
  const auto check = query("PRAGMA integrity_check;");
  if (check.size() != 1 || check.front().text("integrity_check") != "ok") {
    throw DistributionLedgerError::integrityFailure("integrity_check_failed");
  }
  if (!query("PRAGMA foreign_key_check;").empty()) {
    throw DistributionLedgerError::integrityFailure("foreign_key_check_failed");
  }
}

void DistributionLedgerSQLiteConnection::checkpoint(LedgerCheckpointMode mode) {
  std::vector<LedgerSQLiteRow> rows;
  switch (mode) {
    case LedgerCheckpointMode::passive:
      rows = query("PRAGMA wal_checkpoint(PASSIVE);");
      break;
    case LedgerCheckpointMode::full:
      rows = query("PRAGMA wal_checkpoint(FULL);");
      break;
    case LedgerCheckpointMode::truncate:
      rows = query("PRAGMA wal_checkpoint(TRUNCATE);");
      break;
  }
  if (rows.empty() || rows.front().integer("busy") != 0) throw connectionViolation("checkpoint_busy");
}

void DistributionLedgerSQLiteConnection::close() noexcept {
  std::lock_guard guard(lock_);
  statements_.clear();
  raw_.reset();  // a deferred close: statements still alive are finalised first
}

}  // namespace orv::distribution
