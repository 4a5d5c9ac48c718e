#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Sqlite.h"

namespace orv::distribution {

// The format of the ledger database: schema version 2, eleven STRICT tables, twenty-three triggers,
// four named indexes and the one-row manifest, with the expected digests of their texts.
namespace DistributionLedgerSchema {

inline constexpr std::int32_t version = 2;
inline constexpr std::string_view fingerprint = "v2-central-ledger-20260904-r1-allocation-evidence";
inline constexpr std::string_view legacyVersionOneFingerprint = "v1-central-ledger-20260904-r5";
inline constexpr std::string_view legacyVersionOneR6Fingerprint = "v1-central-ledger-20260904-r6-allocation-evidence";

// Digests of the normalised schema records (the abandonment trigger in its legacy form) of a file
// made by createCurrent and of files migrated from legacy version 1 r5 and r6; and the plain digests
// of unmigrated r5 and r6 files.
extern const std::string_view currentManifestDigest;
extern const std::string_view migratedVersionOneR5ManifestDigest;
extern const std::string_view migratedVersionOneR6ManifestDigest;
extern const std::string_view legacyVersionOneR5ManifestDigest;
extern const std::string_view legacyVersionOneR6ManifestDigest;

// The creation script; it carries the legacy abandonment trigger, which the schema step replaces.
extern const kit::sqlite::Sql createCurrent;
// validate_frozen_command_user_scope, prevent_period_cycle_fact_update, prevent_frozen_command_fact_update,
// as in the creation script.
extern const kit::sqlite::Sql currentAllocationTriggers;
extern const std::string_view legacyAbandonmentTrigger;
extern const std::string_view currentAbandonmentTrigger;
// Drops prevent_abandon_with_durable_receipt and creates its current form.
extern const kit::sqlite::Sql amendUnresolvedReceiptAbandonment;
// From legacy version 1 r5 (columns added and filled, manifest replaced, allocation triggers in their
// current form) and from r6 (manifest replaced).
extern const kit::sqlite::Sql migrateVersionOneToCurrent;
extern const kit::sqlite::Sql migrateVersionOneR6ToCurrent;

// The boolean SQL expression of the decimal text rule for one column, as the creation script places it
// inside CHECK( … ). `maximum` is a text of decimal digits.
std::string decimalConstraint(std::string_view column, std::string_view maximum, bool allowsZero);

inline constexpr std::string_view tableNames[] = {
    "accounts",      "assistance_incidents", "attempt_items",   "frozen_commands",
    "ledger_schema_manifest", "manual_actions", "period_cycles", "receipt_items",
    "runtime_events", "runtime_session",     "submission_attempts",
};
inline constexpr std::string_view indexNames[] = {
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
