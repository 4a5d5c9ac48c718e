#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "distribution/DistributionLedgerError.h"
#include "kit/Sqlite.h"

namespace orv::distribution {

// The value bound to one "?" placeholder.
class LedgerSQLiteBinding {
 public:
  static LedgerSQLiteBinding text(std::string value) { return LedgerSQLiteBinding(std::move(value)); }
  static LedgerSQLiteBinding integer(std::int64_t value) { return LedgerSQLiteBinding(value); }
  static LedgerSQLiteBinding null() { return LedgerSQLiteBinding(std::monostate{}); }
  static LedgerSQLiteBinding optionalText(std::optional<std::string> value) {
    return value ? text(std::move(*value)) : null();
  }

  const std::variant<std::monostate, std::string, std::int64_t>& value() const noexcept { return value_; }

 private:
  template <class T>
  explicit LedgerSQLiteBinding(T value) : value_(std::move(value)) {}
  std::variant<std::monostate, std::string, std::int64_t> value_;
};

using LedgerSQLiteBindings = std::vector<LedgerSQLiteBinding>;

// One result row, read by column name with strict types (no conversion between storage classes).
// When two result columns share a name, the later one wins.
class LedgerSQLiteRow {
 public:
  struct Unsupported {
    friend bool operator==(Unsupported, Unsupported) = default;
  };
  using Value = std::variant<std::monostate, std::string, std::int64_t, Unsupported>;  // null, text, integer, REAL/BLOB

  explicit LedgerSQLiteRow(const kit::sqlite::Statement& statement);
  LedgerSQLiteRow() = default;

  // invariantViolation("invalid_text_" + column) unless a text cell.
  std::string text(std::string_view column) const;
  // Nothing for NULL; "missing_column_" + column when absent, "invalid_text_" + column for another type.
  std::optional<std::string> optionalText(std::string_view column) const;
  // invariantViolation("invalid_integer_" + column) unless an integer cell.
  std::int64_t integer(std::string_view column) const;

  const std::map<std::string, Value, std::less<>>& values() const noexcept { return values_; }

 private:
  std::map<std::string, Value, std::less<>> values_;
};

enum class LedgerCheckpointMode { passive, full, truncate };

// The live connection settings, as the store reports them.
struct LedgerSQLiteConfiguration {
  bool foreignKeysEnabled = false;
  std::string journalMode;
  int synchronousLevel = 0;
  bool recursiveTriggersEnabled = false;
  int busyTimeoutMilliseconds = 0;
  int schemaVersion = 0;

  friend bool operator==(const LedgerSQLiteConfiguration&, const LedgerSQLiteConfiguration&) = default;
};

// The one SQLite connection of a user's ledger. Opening makes the folder (0700) and the file (0600,
// so its WAL and shared-memory files too), applies and proves the fixed settings (WAL, synchronous
// FULL, foreign keys, recursive triggers, 5000 ms busy time-out) and brings the file to the current
// schema, or refuses it untouched. Every failure is a DistributionLedgerError; SQL is fixed text.
class DistributionLedgerSQLiteConnection {
 public:
  explicit DistributionLedgerSQLiteConnection(const std::filesystem::path& databasePath);
  ~DistributionLedgerSQLiteConnection();
  DistributionLedgerSQLiteConnection(const DistributionLedgerSQLiteConnection&) = delete;
  DistributionLedgerSQLiteConnection& operator=(const DistributionLedgerSQLiteConnection&) = delete;

  // The changed-row count of the most recent INSERT, UPDATE or DELETE on the connection.
  std::int64_t execute(kit::sqlite::Sql sql, const LedgerSQLiteBindings& bindings = {});
  // Runs one statement once per element of `rows`, compiled once (a freeze writes thousands of rows
  // through one statement whose checks cost more to compile than to run); `afterEach` runs after
  // every row. Each row's bindings are checked as execute() checks them.
  template <class RowBindings, class AfterEach>
  void executeEach(kit::sqlite::Sql sql, std::size_t rows, RowBindings bindingsOf, AfterEach afterEach) {
    auto statement = prepare(sql, bindingsOf(std::size_t{0}));
    for (std::size_t row = 0; row < rows; ++row) {
      if (row > 0) rebind(statement, bindingsOf(row));
      step(statement);
      afterEach(row);
    }
  }
  std::vector<LedgerSQLiteRow> query(kit::sqlite::Sql sql, const LedgerSQLiteBindings& bindings = {});
  // The column "value" of the first row; invariantViolation("missing_scalar") without a row.
  std::int64_t scalarInteger(kit::sqlite::Sql sql, const LedgerSQLiteBindings& bindings = {});
  std::string scalarText(kit::sqlite::Sql sql, const LedgerSQLiteBindings& bindings = {});
  void executeScript(kit::sqlite::Sql script);

  // Runs `body` inside one "BEGIN IMMEDIATE" transaction: commits when it returns, rolls back when it
  // or the commit throws (a failing rollback never replaces the error). Transactions do not nest.
  template <class F>
  std::invoke_result_t<F&> transaction(F body) {
    auto tx = begin(kit::sqlite::Transaction::Mode::immediate);
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      body();
      commit(*tx);
    } else {
      auto result = body();
      commit(*tx);
      return result;
    }
  }

  // integrity_check must answer exactly "ok" ("integrity_check_failed"); foreign_key_check nothing
  // ("foreign_key_check_failed").
  void validateIntegrity();
  // invariantViolation("checkpoint_busy") when the checkpoint did not complete; the connection stays usable.
  void checkpoint(LedgerCheckpointMode mode);
  // Never fails; idempotent. Afterwards every call fails with `closed`.
  void close() noexcept;
  bool isOpen() const;

  // The schema records of the live database, sorted (type, name, table): every object whose name is
  // not "sqlite_%", as type|name|table|normalised SQL.
  std::vector<std::string> currentSchemaRecords();

 private:
  kit::sqlite::Database& database();
  kit::sqlite::Statement prepare(kit::sqlite::Sql sql, const LedgerSQLiteBindings& bindings);
  void rebind(kit::sqlite::Statement& statement, const LedgerSQLiteBindings& bindings);
  void bindAll(kit::sqlite::Statement& statement, const LedgerSQLiteBindings& bindings);
  void step(kit::sqlite::Statement& statement);
  std::unique_ptr<kit::sqlite::Transaction> begin(kit::sqlite::Transaction::Mode mode);
  void commit(kit::sqlite::Transaction& tx);
  void verifyConfiguration();

  // Schema step (creation, validation, migration): DistributionLedgerSQLiteConnectionSchema.cpp.
  // inspectSchema() reads only and refuses what cannot be taken; applySchema() makes every change in
  // one exclusive transaction.
  enum class LegacyVersionOneKind { r5, r6 };
  struct SchemaPlan {
    std::int64_t version = 0;
    std::optional<LegacyVersionOneKind> legacy;
    // PRAGMA data_version right after the integrity check: unchanged later, no other connection has
    // committed since the check.
    std::int64_t checkedDataVersion = 0;
  };
  SchemaPlan inspectSchema();
  void applySchema(const SchemaPlan& plan);
  void validateSchemaManifest(std::int32_t expectedVersion, bool allowLegacyAbandonment);
  // True when it amended the trigger.
  bool amendUnresolvedReceiptAbandonmentIfNeeded();
  LegacyVersionOneKind validateLegacyVersionOne();
  void validateDeclaredSchemaPragmas(const std::vector<std::string>& indexNames);
  std::vector<std::string> namesOf(kit::sqlite::Sql sql);

  // The statement of `sql`, prepared on first use and kept for the connection's life (its trigger
  // programs and checks are compiled once), reset and bound afresh.
  kit::sqlite::Statement& cachedStatement(kit::sqlite::Sql sql, const LedgerSQLiteBindings& bindings);

  mutable std::mutex lock_;  // guards only closing
  std::unordered_map<std::string_view, kit::sqlite::Statement> statements_;
  std::optional<kit::sqlite::Database> raw_;
};

}  // namespace orv::distribution
