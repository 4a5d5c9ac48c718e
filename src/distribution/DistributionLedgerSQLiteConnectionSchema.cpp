// The schema step of the ledger connection: creation of an empty file, migration of version 2 and
// legacy version 1 files, and proof that a file carries exactly the expected schema of its version.

#include <algorithm>
#include <set>

#include "distribution/DistributionLedgerSQLiteConnection.h"
#include "distribution/DistributionLedgerSchema.h"
#include "distribution/LedgerCrashPoint.h"
#include "kit/Text.h"
#include "kit/Uuid.h"

namespace orv::distribution {

namespace {

using kit::sqlite::Sql;
namespace Schema = DistributionLedgerSchema;
namespace Record = DistributionLedgerSchemaRecord;

DistributionLedgerError schemaIntegrity(std::string code) { return DistributionLedgerError::integrityFailure(std::move(code)); }

struct DeclaredTable {
  std::string_view name;
  std::size_t foreignKeyRows;
  std::set<std::string> anyColumns;
};

const std::vector<DeclaredTable>& declaredTables() {
  static const std::vector<DeclaredTable> tables{
      {"accounts", 0, {}},
      {"assistance_incidents", 3, {}},
      {"attempt_items", 2, {}},
      {"frozen_commands",
       2,
       {"original_real", "target_real", "allocated_real", "share_ratio", "virtual_before_rounding", "final_virtual",
        "frozen_odds", "rebate"}},
      {"ledger_schema_manifest", 0, {}},
      {"manual_actions", 4, {}},
      {"period_cycles", 0, {}},
      {"receipt_items", 2, {"actual_odds"}},
      {"runtime_events", 3, {}},
      {"runtime_session", 0, {}},
      {"submission_attempts", 4, {}},
  };
  return tables;
}

const std::vector<std::string>& versionTwoTriggerNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all{"prevent_conflicting_receipt_insert",
                                 "validate_frozen_command_user_scope",
                                 "prevent_period_cycle_fact_update",
                                 "validate_attempt_lineage",
                                 "prevent_attempt_identity_replace",
                                 "validate_attempt_insert_mode",
                                 "validate_retry_attempt_manual_binding",
                                 "prevent_attempt_identity_update",
                                 "prevent_attempt_delete",
                                 "validate_attempt_item_scope",
                                 "validate_attempt_item_origin",
                                 "prevent_attempt_item_replace",
                                 "prevent_attempt_item_update",
                                 "prevent_attempt_item_delete",
                                 "validate_manual_action_scope",
                                 "materialize_retry_authorization",
                                 "prevent_manual_action_identity_update",
                                 "prevent_manual_action_delete",
                                 "prevent_receipt_update",
                                 "prevent_receipt_delete",
                                 "prevent_abandon_with_durable_receipt",
                                 "prevent_frozen_command_fact_update",
                                 "prevent_frozen_command_delete"};
    std::sort(all.begin(), all.end());
    return all;
  }();
  return names;
}

template <class Range>
std::vector<std::string> asStrings(const Range& range) {
  return std::vector<std::string>(std::begin(range), std::end(range));
}

// Runs `body` inside one "BEGIN EXCLUSIVE" transaction; any failure rolls it back (a failing
// rollback is ignored) and the first error leaves.
template <class F>
void exclusively(kit::sqlite::Database& db, F body) {
  std::optional<kit::sqlite::Transaction> tx;
  try {
    tx.emplace(db, kit::sqlite::Transaction::Mode::exclusive);
  } catch (const kit::sqlite::Error& error) {
    throw DistributionLedgerError::sqlite(error);
  }
  body();
  try {
    tx->commit();
  } catch (const kit::sqlite::Error& error) {
    throw DistributionLedgerError::sqlite(error);
  }
}

}  // namespace

std::vector<std::string> DistributionLedgerSQLiteConnection::currentSchemaRecords() {
  const auto rows = query(
      "SELECT type, name, tbl_name, coalesce(sql, '') AS sql FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' "
      "ORDER BY type, name, tbl_name;");
  std::vector<std::string> records;
  records.reserve(rows.size());
  for (const auto& row : rows) {
    records.push_back(Record::record(row.text("type"), row.text("name"), row.text("tbl_name"), row.text("sql")));
  }
  return records;
}

std::vector<std::string> DistributionLedgerSQLiteConnection::namesOf(Sql sql) {
  std::vector<std::string> names;
  for (const auto& row : query(sql)) names.push_back(row.text("name"));
  return names;
}

DistributionLedgerSQLiteConnection::SchemaPlan DistributionLedgerSQLiteConnection::inspectSchema() {
  validateIntegrity();
  SchemaPlan plan;
  plan.checkedDataVersion = scalarInteger("SELECT data_version AS value FROM pragma_data_version;");
  const auto versionRows = query("PRAGMA user_version;");
  if (versionRows.empty()) throw DistributionLedgerError::invariantViolation("missing_schema_version");
  plan.version = versionRows.front().integer("user_version");
  // The schema and its version are made in one step: a version 0 file with any schema object is not ours.
  try {
    kit::sqlite::refuseForeignOrNewer(database(), kit::sqlite::OwnFile{"ledger.sqlite", Schema::version, {}});
  } catch (const kit::sqlite::RefusedFile& refused) {
    if (refused.reason() == kit::sqlite::RefusedFile::Reason::newer) {
      throw DistributionLedgerError::unsupportedSchema(static_cast<std::int32_t>(plan.version));
    }
    throw DistributionLedgerError::invariantViolation("unversioned_nonempty_schema");
  } catch (const kit::sqlite::Error& error) {
    throw DistributionLedgerError::sqlite(error);
  }
  if (plan.version == Schema::version || plan.version == Schema::versionTwo) {
    validateSchemaManifest(static_cast<std::int32_t>(plan.version), true);
  } else if (plan.version == 1) {
    plan.legacy = validateLegacyVersionOne();
  }
  return plan;
}

void DistributionLedgerSQLiteConnection::applySchema(const SchemaPlan& plan) {
  exclusively(database(), [&] {
    if (plan.version != Schema::version) {
      if (plan.version == 0) {
        executeScript(Schema::createCurrent);
      } else {
        if (plan.legacy == LegacyVersionOneKind::r6) {
          executeScript(Schema::migrateVersionOneR6ToVersionTwo);
        } else if (plan.legacy == LegacyVersionOneKind::r5) {
          executeScript(Schema::migrateVersionOneToVersionTwo);
        }
        executeScript(Schema::migrateVersionTwoToCurrent);
      }
      LedgerCrashPoint::reach(LedgerCrashPoint::schemaScriptRan);
      executeScript("PRAGMA user_version = 3;");
      validateSchemaManifest(Schema::version, true);
    }
    const bool amended = amendUnresolvedReceiptAbandonmentIfNeeded();
    validateSchemaManifest(Schema::version, false);
    // The full check costs seconds on a large ledger. An opening checks it once: the check above,
    // before anything was read, still holds when nothing has been written since, neither here (no
    // script, no amendment) nor by another connection (the data version is unchanged).
    const bool unchangedSinceCheck =
        plan.version == Schema::version && !amended &&
        scalarInteger("SELECT data_version AS value FROM pragma_data_version;") == plan.checkedDataVersion;
    if (!unchangedSinceCheck) validateIntegrity();
  });
}

void DistributionLedgerSQLiteConnection::validateSchemaManifest(std::int32_t expectedVersion, bool allowLegacyAbandonment) {
  const bool current = expectedVersion == Schema::version;
  auto records = currentSchemaRecords();
  const std::string legacy = Record::abandonmentSchemaRecord(Schema::legacyAbandonmentTrigger);
  const std::string amendedTrigger = Record::abandonmentSchemaRecord(Schema::currentAbandonmentTrigger);
  const bool hasCurrent = std::find(records.begin(), records.end(), amendedTrigger) != records.end();
  const bool hasLegacy = std::find(records.begin(), records.end(), legacy) != records.end();
  if (!hasCurrent && !(allowLegacyAbandonment && hasLegacy)) throw schemaIntegrity("abandonment_schema_manifest_mismatch");
  std::replace(records.begin(), records.end(), amendedTrigger, legacy);
  const std::string digest = Record::schemaDigest(records);
  const bool known = current ? digest == Schema::currentManifestDigest ||
                                   digest == Schema::migratedVersionOneR5ManifestDigest ||
                                   digest == Schema::migratedVersionOneR6ManifestDigest
                             : digest == Schema::versionTwoManifestDigest ||
                                   digest == Schema::versionTwoFromVersionOneManifestDigest;
  if (!known) throw schemaIntegrity("schema_manifest_mismatch");
  validateDeclaredSchemaPragmas(current ? asStrings(Schema::indexNames) : asStrings(Schema::versionTwoIndexNames));
  const auto manifest =
      query("SELECT schema_version, fingerprint FROM ledger_schema_manifest WHERE singleton_id = 1;");
  if (manifest.empty() || manifest.front().integer("schema_version") != expectedVersion ||
      manifest.front().text("fingerprint") != (current ? Schema::fingerprint : Schema::versionTwoFingerprint)) {
    throw schemaIntegrity("schema_fingerprint_mismatch");
  }
}

bool DistributionLedgerSQLiteConnection::amendUnresolvedReceiptAbandonmentIfNeeded() {
  const auto records = currentSchemaRecords();
  const std::string legacy = Record::abandonmentSchemaRecord(Schema::legacyAbandonmentTrigger);
  if (std::find(records.begin(), records.end(), legacy) == records.end()) return false;
  executeScript(Schema::amendUnresolvedReceiptAbandonment);
  return true;
}

void DistributionLedgerSQLiteConnection::validateDeclaredSchemaPragmas(const std::vector<std::string>& indexNames) {
  const auto tables = query(
      "SELECT name, strict FROM pragma_table_list WHERE schema = 'main' AND type = 'table' "
      "AND name NOT LIKE 'sqlite_%' ORDER BY name;");
  std::vector<std::string> names;
  for (const auto& row : tables) {
    if (row.integer("strict") != 1) throw schemaIntegrity("schema_table_manifest_mismatch");
    names.push_back(row.text("name"));
  }
  if (names != asStrings(Schema::tableNames)) throw schemaIntegrity("schema_table_manifest_mismatch");

  for (const auto& table : declaredTables()) {
    const auto columns = query("SELECT name, type, hidden FROM pragma_table_xinfo(?1);",
                               {LedgerSQLiteBinding::text(std::string(table.name))});
    if (columns.empty()) throw schemaIntegrity("schema_column_manifest_mismatch");
    std::set<std::string> anyColumns;
    for (const auto& column : columns) {
      const std::string type = kit::text::asciiUpper(column.text("type"));
      if ((type != "INTEGER" && type != "TEXT" && type != "ANY") || column.integer("hidden") != 0) {
        throw schemaIntegrity("schema_column_manifest_mismatch");
      }
      if (type == "ANY") anyColumns.insert(column.text("name"));
    }
    if (anyColumns != table.anyColumns) throw schemaIntegrity("schema_any_manifest_mismatch");
    const auto keys = scalarInteger("SELECT count(*) AS value FROM pragma_foreign_key_list(?1);",
                                    {LedgerSQLiteBinding::text(std::string(table.name))});
    if (static_cast<std::size_t>(keys) != table.foreignKeyRows) throw schemaIntegrity("schema_foreign_key_manifest_mismatch");
  }

  if (namesOf("SELECT name FROM sqlite_schema WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name;") !=
      indexNames) {
    throw schemaIntegrity("schema_index_manifest_mismatch");
  }
}

DistributionLedgerSQLiteConnection::LegacyVersionOneKind DistributionLedgerSQLiteConnection::validateLegacyVersionOne() {
  const auto manifest =
      query("SELECT schema_version, fingerprint FROM ledger_schema_manifest WHERE singleton_id = 1;");
  if (manifest.empty() || manifest.front().integer("schema_version") != 1) {
    throw schemaIntegrity("legacy_schema_fingerprint_mismatch");
  }
  const std::string fingerprint = manifest.front().text("fingerprint");
  LegacyVersionOneKind kind;
  if (fingerprint == Schema::legacyVersionOneFingerprint) {
    kind = LegacyVersionOneKind::r5;
  } else if (fingerprint == Schema::legacyVersionOneR6Fingerprint) {
    kind = LegacyVersionOneKind::r6;
  } else {
    throw schemaIntegrity("legacy_schema_fingerprint_mismatch");
  }

  if (namesOf("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name;") !=
      asStrings(Schema::tableNames)) {
    throw schemaIntegrity("legacy_schema_table_mismatch");
  }
  std::vector<std::string> triggers = versionTwoTriggerNames();
  if (kind == LegacyVersionOneKind::r5) std::erase(triggers, "prevent_period_cycle_fact_update");
  if (namesOf("SELECT name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name;") != triggers) {
    throw schemaIntegrity("legacy_schema_trigger_mismatch");
  }
  if (namesOf("SELECT name FROM sqlite_schema WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name;") !=
      asStrings(Schema::versionTwoIndexNames)) {
    throw schemaIntegrity("legacy_schema_index_mismatch");
  }
  const auto hasColumn = [&](std::string table, std::string_view column) {
    for (const auto& row : query("SELECT name FROM pragma_table_xinfo(?1);", {LedgerSQLiteBinding::text(std::move(table))})) {
      if (row.text("name") == column) return true;
    }
    return false;
  };
  const bool allPresent = hasColumn("accounts", "session_generation") && hasColumn("period_cycles", "strategy_id") &&
                          hasColumn("frozen_commands", "target_period");
  if (allPresent != (kind == LegacyVersionOneKind::r6)) throw schemaIntegrity("legacy_schema_column_mismatch");

  const std::string digest = Record::schemaDigest(currentSchemaRecords());
  if (kind == LegacyVersionOneKind::r5 && digest != Schema::legacyVersionOneR5ManifestDigest) {
    throw schemaIntegrity("legacy_r5_schema_manifest_mismatch");
  }
  if (kind == LegacyVersionOneKind::r6 && digest != Schema::legacyVersionOneR6ManifestDigest) {
    throw schemaIntegrity("legacy_r6_schema_manifest_mismatch");
  }

  for (const auto& row : query("SELECT account_id FROM accounts;")) {
    if (!kit::Uuid::parse(row.text("account_id"))) throw schemaIntegrity("legacy_account_identity_invalid");
  }
  for (const auto& row : query("SELECT cycle_id, strategy_instance_id FROM period_cycles;")) {
    if (!kit::Uuid::parse(row.text("cycle_id")) || !kit::Uuid::parse(row.text("strategy_instance_id"))) {
      throw schemaIntegrity("legacy_cycle_identity_invalid");
    }
  }
  return kind;
}

}  // namespace orv::distribution
