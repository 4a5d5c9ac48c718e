#pragma once

// Ledger files written outside the program: legacy version 1 files of revisions r5 and r6, and raw
// SQL run on a file (for foreign and hand-changed schemas).

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "distribution/DistributionLedgerSchema.h"
#include "distribution/DistributionLedgerSchemaText.h"

namespace orv::test::ledger {

// Runs `sql` on the file with SQLite's own interface (no foreign keys, default journal).
inline void execRaw(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + file.string());
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message != nullptr ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("exec: " + text);
}

#define ORV_LEDGER_MANIFEST_V1_TABLE                                                   \
  "CREATE TABLE ledger_schema_manifest (\n"                                          \
  "  singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),\n"                   \
  "  schema_version INTEGER NOT NULL CHECK (schema_version = 1),\n"                  \
  "  fingerprint TEXT NOT NULL CHECK (length(fingerprint) BETWEEN 1 AND 128)\n"     \
  ") STRICT;\n"

// Legacy version 1, revision r5: the tables before the allocation evidence columns, without
// prevent_period_cycle_fact_update, with the earlier scope and fact triggers of frozen commands and
// the legacy abandonment trigger.
inline constexpr char kR5Schema[] =
    ORV_LEDGER_MANIFEST_V1_TABLE
    "INSERT INTO ledger_schema_manifest (singleton_id, schema_version, fingerprint)\n"
    "  VALUES (1, 1, 'v1-central-ledger-20260904-r5');\n" ORV_LEDGER_RUNTIME_SESSION_TABLE
    "CREATE TABLE accounts (\n"
    "  account_id TEXT NOT NULL PRIMARY KEY,\n"
    "  user_id TEXT NOT NULL,\n"
    "  logged_in INTEGER NOT NULL DEFAULT 1 CHECK (logged_in IN (0, 1)),\n"
    "  user_disabled INTEGER NOT NULL DEFAULT 0 CHECK (user_disabled IN (0, 1)),\n"
    "  assistance_paused INTEGER NOT NULL DEFAULT 0 CHECK (assistance_paused IN (0, 1)),\n"
    "  assistance_reason TEXT,\n"
    "  updated_at INTEGER NOT NULL,\n"
    "  CHECK (assistance_reason IS NULL OR assistance_paused = 1),\n"
    "  CHECK (assistance_reason IS NULL OR length(assistance_reason) BETWEEN 1 AND 64)\n"
    ") STRICT;\n"
    "CREATE TABLE period_cycles (\n"
    "  cycle_id TEXT NOT NULL PRIMARY KEY,\n"
    "  user_id TEXT NOT NULL,\n"
    "  strategy_instance_id TEXT NOT NULL,\n"
    "  target_period TEXT NOT NULL CHECK (length(trim(target_period)) BETWEEN 1 AND 64),\n"
    "  state TEXT NOT NULL CHECK (state IN ('draft', 'frozen', 'archived', 'needs_attention')),\n"
    "  created_at INTEGER NOT NULL,\n"
    "  frozen_at INTEGER,\n"
    "  UNIQUE (user_id, strategy_instance_id, target_period),\n"
    "  CHECK ((state = 'draft') = (frozen_at IS NULL))\n"
    ") STRICT;\n"
    "CREATE TABLE frozen_commands (\n"
    "  command_id TEXT NOT NULL PRIMARY KEY,\n"
    "  cycle_id TEXT NOT NULL REFERENCES period_cycles (cycle_id) ON DELETE RESTRICT,\n"
    "  account_id TEXT NOT NULL REFERENCES accounts (account_id) ON DELETE RESTRICT,\n"
    "  product_id TEXT NOT NULL CHECK (length(trim(product_id)) BETWEEN 1 AND 64),\n"
    "  play_id TEXT NOT NULL CHECK (length(trim(play_id)) BETWEEN 1 AND 128),\n"
    "  item_key TEXT NOT NULL CHECK (length(trim(item_key)) BETWEEN 1 AND 128),\n"
    "  original_real ANY NOT NULL,\n"
    "  allocated_real ANY NOT NULL,\n"
    "  share_ratio ANY NOT NULL,\n"
    "  virtual_before_rounding ANY NOT NULL,\n"
    "  final_virtual ANY NOT NULL,\n"
    "  market TEXT NOT NULL CHECK (length(trim(market)) BETWEEN 1 AND 16),\n"
    "  frozen_odds ANY NOT NULL,\n"
    "  rebate ANY NOT NULL,\n"
    "  state TEXT NOT NULL CHECK (state IN " ORV_LEDGER_COMMAND_STATES "),\n"
    "  created_at INTEGER NOT NULL,\n"
    "  UNIQUE (cycle_id, account_id, product_id, play_id, item_key),\n" ORV_LEDGER_COMMAND_DECIMAL_CHECKS
    ") STRICT;\n" ORV_LEDGER_UNCHANGED_TABLES ORV_LEDGER_TRIGGER_CONFLICTING_RECEIPT
    "CREATE TRIGGER validate_frozen_command_user_scope BEFORE INSERT ON frozen_commands\n"
    "WHEN NOT EXISTS (SELECT 1 FROM period_cycles AS c JOIN accounts AS a ON a.account_id = NEW.account_id\n"
    "  WHERE c.cycle_id = NEW.cycle_id AND c.user_id = a.user_id)\n"
    "BEGIN SELECT RAISE(ABORT, 'frozen command crosses cycle or session scope'); END;\n" ORV_LEDGER_TRIGGERS_ATTEMPTS
        ORV_LEDGER_TRIGGERS_ATTEMPT_ITEMS ORV_LEDGER_TRIGGERS_MANUAL_ACTIONS ORV_LEDGER_TRIGGERS_RECEIPTS
            ORV_LEDGER_TRIGGER_ABANDONMENT_LEGACY
    "CREATE TRIGGER prevent_frozen_command_fact_update BEFORE UPDATE OF cycle_id, account_id, product_id,\n"
    "  play_id, item_key, original_real, allocated_real, share_ratio, virtual_before_rounding, final_virtual,\n"
    "  market, frozen_odds, rebate, created_at ON frozen_commands\n"
    "BEGIN SELECT RAISE(ABORT, 'frozen command facts are immutable'); END;\n" ORV_LEDGER_TRIGGER_COMMAND_DELETE
        ORV_LEDGER_INDEXES "PRAGMA user_version = 1;\n";

// The r5 file's rows: user 0a…, two accounts, a frozen cycle of period 1001 and three ready commands.
inline constexpr char kR5Rows[] =
    "INSERT INTO runtime_session VALUES (1, '0a0a0a0a-0000-4000-8000-000000000001', 'stopped', 'initial_open', 3, 1);\n"
    "INSERT INTO accounts (account_id, user_id, updated_at) VALUES\n"
    "  ('aaaaaaaa-0000-4000-8000-000000000001', '0a0a0a0a-0000-4000-8000-000000000001', 1),\n"
    "  ('AAAAAAAA-0000-4000-8000-000000000002', '0a0a0a0a-0000-4000-8000-000000000001', 1);\n"
    "INSERT INTO period_cycles VALUES ('cccccccc-0000-4000-8000-000000000001', "
    "'0a0a0a0a-0000-4000-8000-000000000001', '5555AAAA-0000-4000-8000-000000000001', '1001', 'frozen', 1, 2);\n"
    "INSERT INTO frozen_commands VALUES\n"
    "  ('dddddddd-0000-4000-8000-000000000001', 'cccccccc-0000-4000-8000-000000000001', "
    "'aaaaaaaa-0000-4000-8000-000000000001', 'orvane20', 'sum.13', 'A1', '150.5', '50', '2.5', '200', '200', 'A', "
    "'1.95', '0', 'ready', 2),\n"
    "  ('dddddddd-0000-4000-8000-000000000002', 'cccccccc-0000-4000-8000-000000000001', "
    "'aaaaaaaa-0000-4000-8000-000000000001', 'orvane20', 'sum.13', 'A2', '150.5', '50', '2.5', '200', '200', 'A', "
    "'1.95', '0', 'ready', 2),\n"
    "  ('dddddddd-0000-4000-8000-000000000003', 'cccccccc-0000-4000-8000-000000000001', "
    "'AAAAAAAA-0000-4000-8000-000000000002', 'orvane20', 'sum.13', 'A1', '99', '99', '10', '99', '99', 'B', "
    "'1.95', '1.5', 'ready', 2);\n";

inline void writeR5(const std::filesystem::path& file, bool withRows = true) {
  execRaw(file, kR5Schema);
  if (withRows) execRaw(file, kR5Rows);
}

// Revision r6: r5 with the allocation evidence columns and triggers of version 2 already in place,
// its manifest still at version 1.
inline void writeR6(const std::filesystem::path& file, bool withRows = true) {
  writeR5(file, withRows);
  execRaw(file, std::string(distribution::DistributionLedgerSchema::migrateVersionOneToVersionTwo.text()));
  execRaw(file,
          "DROP TABLE ledger_schema_manifest;\n" ORV_LEDGER_MANIFEST_V1_TABLE
          "INSERT INTO ledger_schema_manifest (singleton_id, schema_version, fingerprint)\n"
          "  VALUES (1, 1, 'v1-central-ledger-20260904-r6-allocation-evidence');\n"
          "PRAGMA user_version = 1;\n");
}

// Turns a file of the current version into the version 2 file it would have been: the indexes of
// the current version dropped, the version 2 manifest in place.
inline constexpr char kDowngradeToVersionTwo[] =
    "DROP INDEX idx_attempt_items_command;\n"
    "DROP INDEX idx_receipts_command;\n"
    "DROP INDEX idx_attempts_previous;\n"
    "DROP INDEX idx_commands_unsettled;\n"
    "DROP INDEX idx_events_expired;\n"
    "DROP TABLE ledger_schema_manifest;\n" ORV_LEDGER_MANIFEST_V2_TABLE "PRAGMA user_version = 2;\n";

// Every row of every table of the file, as SQL literals, table by table in row order.
inline std::map<std::string, std::vector<std::string>> everyRow(sqlite3* db) {
  const auto column = [](sqlite3_stmt* statement, int i) {
    const auto* text = sqlite3_column_text(statement, i);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
  };
  std::vector<std::string> tables;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                     -1, &statement, nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW) tables.push_back(column(statement, 0));
  sqlite3_finalize(statement);
  std::map<std::string, std::vector<std::string>> rows;
  for (const auto& table : tables) {
    // One literal per row: every column through quote(), joined.
    std::string columns;
    sqlite3_prepare_v2(db, ("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid").c_str(), -1,
                       &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      columns += (columns.empty() ? "quote(" : " || ',' || quote(") + column(statement, 0) + ")";
    }
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, ("SELECT " + columns + " FROM " + table + " ORDER BY rowid").c_str(), -1, &statement, nullptr);
    auto& out = rows[table];
    while (sqlite3_step(statement) == SQLITE_ROW) out.push_back(column(statement, 0));
    sqlite3_finalize(statement);
  }
  return rows;
}

inline std::map<std::string, std::vector<std::string>> everyRow(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + file.string());
  auto rows = everyRow(db);
  sqlite3_close(db);
  return rows;
}

}  // namespace orv::test::ledger
