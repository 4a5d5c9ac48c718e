#include "distribution/DistributionLedgerSchema.h"

#include "distribution/DistributionLedgerSchemaText.h"
#include "distribution/DistributionStableIdentity.h"
#include "kit/Text.h"

namespace orv::distribution {

namespace DistributionLedgerSchema {

const std::string_view currentManifestDigest = "796cf9c15f6ed70689b535d8369211f8";
const std::string_view migratedVersionOneR5ManifestDigest = "258f708e084c029a3ca9f7d50e7ed06d";
const std::string_view migratedVersionOneR6ManifestDigest = "258f708e084c029a3ca9f7d50e7ed06d";
const std::string_view versionTwoManifestDigest = "14faaab73f9880a2e6b158e543a56221";
const std::string_view versionTwoFromVersionOneManifestDigest = "6a313274f578e6cec4c939bb75cf5906";
const std::string_view legacyVersionOneR5ManifestDigest = "f17e5b7b396bb89229fbaac75d2fc103";
const std::string_view legacyVersionOneR6ManifestDigest = "5065b61620449ebd21c94bfd533e291f";

const kit::sqlite::Sql createCurrent{ORV_LEDGER_CREATE_CURRENT};
const kit::sqlite::Sql createVersionTwo{ORV_LEDGER_CREATE_V2};
const kit::sqlite::Sql currentAllocationTriggers{
    ORV_LEDGER_TRIGGER_COMMAND_USER_SCOPE ORV_LEDGER_TRIGGER_CYCLE_FACTS ORV_LEDGER_TRIGGER_COMMAND_FACTS};
const std::string_view legacyAbandonmentTrigger = ORV_LEDGER_TRIGGER_ABANDONMENT_LEGACY;
const std::string_view currentAbandonmentTrigger = ORV_LEDGER_TRIGGER_ABANDONMENT_CURRENT;
const kit::sqlite::Sql amendUnresolvedReceiptAbandonment{
    "DROP TRIGGER prevent_abandon_with_durable_receipt;\n" ORV_LEDGER_TRIGGER_ABANDONMENT_CURRENT};

#define ORV_LEDGER_REPLACE_MANIFEST(TABLE)                                   \
  "ALTER TABLE ledger_schema_manifest RENAME TO ledger_schema_manifest_old;\n" \
  TABLE "DROP TABLE ledger_schema_manifest_old;\n"

const kit::sqlite::Sql migrateVersionOneToVersionTwo{
    "DROP TRIGGER validate_frozen_command_user_scope;\n"
    "DROP TRIGGER prevent_frozen_command_fact_update;\n"
    "ALTER TABLE accounts ADD COLUMN " ORV_LEDGER_ACCOUNT_SESSION_GENERATION ";\n"
    "ALTER TABLE accounts ADD COLUMN " ORV_LEDGER_ACCOUNT_SESSION_INSTANCE ";\n"
    "ALTER TABLE period_cycles ADD COLUMN " ORV_LEDGER_CYCLE_STRATEGY_ID ";\n"
    "ALTER TABLE period_cycles ADD COLUMN " ORV_LEDGER_CYCLE_PLAN_IDENTITY ";\n"
    "ALTER TABLE period_cycles ADD COLUMN " ORV_LEDGER_CYCLE_REPLAY_SEED ";\n"
    "ALTER TABLE frozen_commands ADD COLUMN " ORV_LEDGER_COMMAND_TARGET_PERIOD ";\n"
    "ALTER TABLE frozen_commands ADD COLUMN " ORV_LEDGER_CYCLE_STRATEGY_ID ";\n"
    "ALTER TABLE frozen_commands ADD COLUMN " ORV_LEDGER_COMMAND_STRATEGY_INSTANCE ";\n"
    "ALTER TABLE frozen_commands ADD COLUMN " ORV_LEDGER_CYCLE_PLAN_IDENTITY ";\n"
    "ALTER TABLE frozen_commands ADD COLUMN " ORV_LEDGER_CYCLE_REPLAY_SEED ";\n"
    "ALTER TABLE frozen_commands ADD COLUMN " ORV_LEDGER_ACCOUNT_SESSION_GENERATION ";\n"
    "ALTER TABLE frozen_commands ADD COLUMN " ORV_LEDGER_ACCOUNT_SESSION_INSTANCE ";\n"
    "ALTER TABLE frozen_commands ADD COLUMN " ORV_LEDGER_COMMAND_TARGET_REAL ";\n"
    "ALTER TABLE frozen_commands ADD COLUMN " ORV_LEDGER_COMMAND_WEIGHT ";\n"
    "ALTER TABLE frozen_commands ADD COLUMN " ORV_LEDGER_COMMAND_INPUT_MODE ";\n"
    "ALTER TABLE frozen_commands ADD COLUMN " ORV_LEDGER_COMMAND_ROUNDING ";\n"
    "UPDATE accounts SET session_generation = 1, session_instance_id = lower(account_id);\n"
    "UPDATE period_cycles SET strategy_id = lower(strategy_instance_id),\n"
    "  plan_identity = replace(lower(cycle_id), '-', ''),\n"
    "  replay_seed_digest = replace(lower(strategy_instance_id), '-', '');\n"
    "UPDATE frozen_commands SET\n"
    "  target_period = (SELECT c.target_period FROM period_cycles AS c WHERE c.cycle_id = frozen_commands.cycle_id),\n"
    "  strategy_id = (SELECT c.strategy_id FROM period_cycles AS c WHERE c.cycle_id = frozen_commands.cycle_id),\n"
    "  strategy_instance_id = (SELECT c.strategy_instance_id FROM period_cycles AS c\n"
    "    WHERE c.cycle_id = frozen_commands.cycle_id),\n"
    "  plan_identity = (SELECT c.plan_identity FROM period_cycles AS c WHERE c.cycle_id = frozen_commands.cycle_id),\n"
    "  replay_seed_digest = (SELECT c.replay_seed_digest FROM period_cycles AS c\n"
    "    WHERE c.cycle_id = frozen_commands.cycle_id),\n"
    "  session_generation = (SELECT a.session_generation FROM accounts AS a\n"
    "    WHERE a.account_id = frozen_commands.account_id),\n"
    "  session_instance_id = (SELECT a.session_instance_id FROM accounts AS a\n"
    "    WHERE a.account_id = frozen_commands.account_id),\n"
    "  target_real = original_real, allocation_weight_percent = 100, input_amount_mode = 'actual',\n"
    "  final_virtual_rounding = 'half_up';\n" ORV_LEDGER_REPLACE_MANIFEST(ORV_LEDGER_MANIFEST_V2_TABLE)
        ORV_LEDGER_TRIGGER_COMMAND_USER_SCOPE
        ORV_LEDGER_TRIGGER_CYCLE_FACTS ORV_LEDGER_TRIGGER_COMMAND_FACTS};

const kit::sqlite::Sql migrateVersionOneR6ToVersionTwo{ORV_LEDGER_REPLACE_MANIFEST(ORV_LEDGER_MANIFEST_V2_TABLE)};

const kit::sqlite::Sql migrateVersionTwoToCurrent{ORV_LEDGER_INDEXES_V3 ORV_LEDGER_REPLACE_MANIFEST(ORV_LEDGER_MANIFEST_V3_TABLE)};

std::string decimalConstraint(std::string_view column, std::string_view maximum, bool allowsZero) {
  // The same text as ORV_LEDGER_DECIMAL_RULE builds (see DistributionLedgerSchemaText.h).
  const std::string c(column);
  const std::string m(maximum);
  const std::string l = std::to_string(maximum.size());
  const std::string l1 = std::to_string(maximum.size() + 1);
  const std::string l2 = std::to_string(maximum.size() + 2);
  const std::string zero = allowsZero ? "" : " AND " + c + " GLOB '*[1-9]*'";
  return "typeof(" + c + ") = 'text' AND " + c + " NOT GLOB '*[^0-9.]*' AND (" + c + " GLOB '[1-9]*' OR " + c +
         " = '0' OR " + c + " GLOB '0.[0-9]*') AND CASE instr(" + c + ", '.') WHEN 0 THEN length(" + c + ") < " + l +
         " OR (length(" + c + ") = " + l + " AND " + c + " <= '" + m + "') ELSE " + c +
         " NOT GLOB '*.*.*' AND length(" + c + ") - instr(" + c + ", '.') BETWEEN 1 AND 24 AND (instr(" + c +
         ", '.') <= " + l + " OR (instr(" + c + ", '.') = " + l1 + " AND (substr(" + c + ", 1, " + l + ") < '" + m +
         "' OR (substr(" + c + ", 1, " + l + ") = '" + m + "' AND trim(substr(" + c + ", " + l2 +
         "), '0') = '')))) END" + zero;
}

}  // namespace DistributionLedgerSchema

namespace DistributionLedgerSchemaRecord {

std::string record(std::string_view type, std::string_view name, std::string_view table, std::string_view sql) {
  std::string normalized;
  std::string piece;
  const auto flush = [&] {
    if (piece.empty()) return;
    if (!normalized.empty()) normalized += ' ';
    normalized += piece;
    piece.clear();
  };
  for (const char32_t c : kit::text::codePoints(sql)) {
    if (kit::text::isTrimCharacter(c)) {
      flush();
    } else {
      kit::text::appendUtf8(piece, c);
    }
  }
  flush();
  std::string out(type);
  out += '|';
  out += name;
  out += '|';
  out += table;
  out += '|';
  out += kit::text::toLower(normalized);
  return out;
}

std::string abandonmentSchemaRecord(std::string_view triggerStatement) {
  std::string sql = kit::text::trim(triggerStatement);
  const auto first = sql.find_first_not_of(';');
  const auto last = sql.find_last_not_of(';');
  sql = first == std::string::npos ? std::string() : sql.substr(first, last - first + 1);
  return record("trigger", "prevent_abandon_with_durable_receipt", "frozen_commands", sql);
}

std::string schemaDigest(std::span<const std::string> records) {
  return DistributionStableIdentity::digest(DistributionStableIdentity::joined(records));
}

}  // namespace DistributionLedgerSchemaRecord

}  // namespace orv::distribution
