#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Sqlite.h"

namespace orv::distribution {

// The format of the ledger database: schema version 3, eleven STRICT tables, twenty-three triggers,
// nine named indexes and the one-row manifest, with the expected digests of their texts. Version 2
// is version 3 without five of the indexes; a file of version 2 (or of legacy version 1, through
// version 2) is migrated in the transaction that opens it.
namespace DistributionLedgerSchema {

inline constexpr std::int32_t version = 3;
inline constexpr std::string_view fingerprint = "v3-central-ledger-20260904-r1-indexed-lookups";
inline constexpr std::int32_t versionTwo = 2;
inline constexpr std::string_view versionTwoFingerprint = "v2-central-ledger-20260904-r1-allocation-evidence";
inline constexpr std::string_view legacyVersionOneFingerprint = "v1-central-ledger-20260904-r5";
inline constexpr std::string_view legacyVersionOneR6Fingerprint = "v1-central-ledger-20260904-r6-allocation-evidence";

// Digests of the normalised schema records (the abandonment trigger in its legacy form) of a file
// made by createCurrent (or made by createVersionTwo and migrated) and of files migrated from legacy
// version 1 r5 and r6; the same of version 2 files, made by createVersionTwo or migrated from version
// 1; and the plain digests of unmigrated r5 and r6 files.
extern const std::string_view currentManifestDigest;
extern const std::string_view migratedVersionOneR5ManifestDigest;
extern const std::string_view migratedVersionOneR6ManifestDigest;
extern const std::string_view versionTwoManifestDigest;
extern const std::string_view versionTwoFromVersionOneManifestDigest;
extern const std::string_view legacyVersionOneR5ManifestDigest;
extern const std::string_view legacyVersionOneR6ManifestDigest;

// The creation scripts of the current version and of version 2; both carry the legacy abandonment
// trigger, which the schema step replaces.
extern const kit::sqlite::Sql createCurrent;
extern const kit::sqlite::Sql createVersionTwo;
// validate_frozen_command_user_scope, prevent_period_cycle_fact_update, prevent_frozen_command_fact_update,
// as in the creation script.
extern const kit::sqlite::Sql currentAllocationTriggers;
extern const std::string_view legacyAbandonmentTrigger;
extern const std::string_view currentAbandonmentTrigger;
// Drops prevent_abandon_with_durable_receipt and creates its current form.
extern const kit::sqlite::Sql amendUnresolvedReceiptAbandonment;
// From legacy version 1 r5 (columns added and filled, manifest replaced, allocation triggers in their
// current form) and from r6 (manifest replaced) to version 2; from version 2 to the current version
// (indexes added, manifest replaced).
extern const kit::sqlite::Sql migrateVersionOneToVersionTwo;
extern const kit::sqlite::Sql migrateVersionOneR6ToVersionTwo;
extern const kit::sqlite::Sql migrateVersionTwoToCurrent;

// The boolean SQL expression of the decimal text rule for one column, as the creation script places it
// inside CHECK( … ). `maximum` is a text of decimal digits.
std::string decimalConstraint(std::string_view column, std::string_view maximum, bool allowsZero);

inline constexpr std::string_view tableNames[] = {
    "accounts",      "assistance_incidents", "attempt_items",   "frozen_commands",
    "ledger_schema_manifest", "manual_actions", "period_cycles", "receipt_items",
    "runtime_events", "runtime_session",     "submission_attempts",
};
inline constexpr std::string_view indexNames[] = {
    "idx_assistance_account_active", "idx_attempt_items_command", "idx_attempts_cycle_account",
    "idx_attempts_previous",         "idx_commands_cycle_account", "idx_commands_unsettled",
    "idx_events_cycle",              "idx_events_expired",         "idx_receipts_command"};
inline constexpr std::string_view versionTwoIndexNames[] = {
    "idx_assistance_account_active", "idx_attempts_cycle_account", "idx_commands_cycle_account", "idx_events_cycle"};

}  // namespace DistributionLedgerSchema

// The text by which one schema object enters the schema digest.
namespace DistributionLedgerSchemaRecord {

// type|name|table|sql, the SQL split at white space, joined with single spaces and lower-cased.
std::string record(std::string_view type, std::string_view name, std::string_view table, std::string_view sql);
// The record that a CREATE TRIGGER statement of prevent_abandon_with_durable_receipt produces.
std::string abandonmentSchemaRecord(std::string_view triggerStatement);
// DistributionStableIdentity::digest of the joined records.
std::string schemaDigest(std::span<const std::string> records);

}  // namespace DistributionLedgerSchemaRecord

}  // namespace orv::distribution
