#pragma once

// The SQL texts of the ledger schema as string-literal pieces, so that the creation script, the
// migration scripts and the trigger constants share one spelling of every statement (the schema
// digests compare them token for token). Included by DistributionLedgerSchema.cpp, by the store's
// queries that must repeat the condition of a partial index, and by tests that write older ledger files.

#define ORV_LEDGER_ZERO_UUID "'00000000-0000-0000-0000-000000000000'"
#define ORV_LEDGER_ZERO_DIGEST "'00000000000000000000000000000000'"

// The decimal text rule of one column C with maximum M (L = the number of characters of M, L1 = L + 1,
// L2 = L + 2). ZERO is the zero condition: " AND C GLOB '*[1-9]*'" when zero is refused, empty when
// it is allowed. The rule is written so that the integrity check, which evaluates it for every stored
// row, does little work: only digits and "." (so no blank at either end); a first character 1-9, or
// "0" alone, or "0." and a digit; then by the position P of the first ".": without one, C is the
// integer part; with one, no second "." and 1 to 24 characters after it, and the integer part (P - 1
// characters) shorter than M, or as long and below M, or equal to M with a fraction of zeros only.
#define ORV_LEDGER_DECIMAL_RULE(C, M, L, L1, L2, ZERO)                                                         \
  "typeof(" C ") = 'text' AND " C " NOT GLOB '*[^0-9.]*' AND (" C " GLOB '[1-9]*' OR " C " = '0' OR " C       \
  " GLOB '0.[0-9]*') AND CASE instr(" C ", '.') WHEN 0 THEN length(" C ") < " L " OR (length(" C ") = " L     \
  " AND " C " <= '" M "') ELSE " C " NOT GLOB '*.*.*' AND length(" C ") - instr(" C ", '.') BETWEEN 1 AND 24" \
  " AND (instr(" C ", '.') <= " L " OR (instr(" C ", '.') = " L1 " AND (substr(" C ", 1, " L ") < '" M        \
  "' OR (substr(" C ", 1, " L ") = '" M "' AND trim(substr(" C ", " L2 "), '0') = '')))) END" ZERO
#define ORV_LEDGER_DECIMAL_POSITIVE(C, M, L, L1, L2) ORV_LEDGER_DECIMAL_RULE(C, M, L, L1, L2, " AND " C " GLOB '*[1-9]*'")
#define ORV_LEDGER_DECIMAL_NONNEGATIVE(C, M, L, L1, L2) ORV_LEDGER_DECIMAL_RULE(C, M, L, L1, L2, "")
#define ORV_LEDGER_MONEY(C) ORV_LEDGER_DECIMAL_POSITIVE(C, "1000000000000", "13", "14", "15")

#define ORV_LEDGER_MANIFEST_V2_TABLE                                                    \
  "CREATE TABLE ledger_schema_manifest (\n"                                           \
  "  singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),\n"                    \
  "  schema_version INTEGER NOT NULL CHECK (schema_version = 2),\n"                   \
  "  fingerprint TEXT NOT NULL CHECK (length(fingerprint) BETWEEN 1 AND 128)\n"      \
  ") STRICT;\n"                                                                        \
  "INSERT INTO ledger_schema_manifest (singleton_id, schema_version, fingerprint)\n" \
  "  VALUES (1, 2, 'v2-central-ledger-20260904-r1-allocation-evidence');\n"

// The manifest of the current version; a file of version 2 gets it in place of the one above.
#define ORV_LEDGER_MANIFEST_V3_TABLE                                                    \
  "CREATE TABLE ledger_schema_manifest (\n"                                           \
  "  singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),\n"                    \
  "  schema_version INTEGER NOT NULL CHECK (schema_version = 3),\n"                   \
  "  fingerprint TEXT NOT NULL CHECK (length(fingerprint) BETWEEN 1 AND 128)\n"      \
  ") STRICT;\n"                                                                        \
  "INSERT INTO ledger_schema_manifest (singleton_id, schema_version, fingerprint)\n" \
  "  VALUES (1, 3, 'v3-central-ledger-20260904-r1-indexed-lookups');\n"

#define ORV_LEDGER_RUNTIME_SESSION_TABLE                                                                          \
  "CREATE TABLE runtime_session (\n"                                                                             \
  "  singleton_id INTEGER PRIMARY KEY CHECK (singleton_id = 1),\n"                                              \
  "  user_id TEXT NOT NULL,\n"                                                                                   \
  "  effective_state TEXT NOT NULL CHECK (effective_state IN ('stopped', 'running', 'paused', 'needs_attention')),\n" \
  "  last_stop_reason TEXT,\n"                                                                                   \
  "  boot_generation INTEGER NOT NULL DEFAULT 0 CHECK (boot_generation >= 0),\n"                                 \
  "  updated_at INTEGER NOT NULL\n"                                                                              \
  ") STRICT;\n"

// Columns that the migration from legacy version 1 (revision r5) adds, with their types, defaults
// and checks.
#define ORV_LEDGER_ACCOUNT_SESSION_GENERATION "session_generation INTEGER NOT NULL DEFAULT 1 CHECK (session_generation > 0)"
#define ORV_LEDGER_ACCOUNT_SESSION_INSTANCE \
  "session_instance_id TEXT NOT NULL DEFAULT " ORV_LEDGER_ZERO_UUID " CHECK (length(session_instance_id) = 36)"
#define ORV_LEDGER_CYCLE_STRATEGY_ID \
  "strategy_id TEXT NOT NULL DEFAULT " ORV_LEDGER_ZERO_UUID " CHECK (length(strategy_id) = 36)"
#define ORV_LEDGER_CYCLE_PLAN_IDENTITY \
  "plan_identity TEXT NOT NULL DEFAULT " ORV_LEDGER_ZERO_DIGEST " CHECK (length(plan_identity) = 32)"
#define ORV_LEDGER_CYCLE_REPLAY_SEED \
  "replay_seed_digest TEXT NOT NULL DEFAULT " ORV_LEDGER_ZERO_DIGEST " CHECK (length(replay_seed_digest) = 32)"
#define ORV_LEDGER_COMMAND_TARGET_PERIOD \
  "target_period TEXT NOT NULL DEFAULT 'legacy' CHECK (length(trim(target_period)) BETWEEN 1 AND 64)"
#define ORV_LEDGER_COMMAND_STRATEGY_INSTANCE \
  "strategy_instance_id TEXT NOT NULL DEFAULT " ORV_LEDGER_ZERO_UUID " CHECK (length(strategy_instance_id) = 36)"
#define ORV_LEDGER_COMMAND_TARGET_REAL \
  "target_real ANY NOT NULL DEFAULT '1' CHECK (" ORV_LEDGER_MONEY("target_real") ")"
#define ORV_LEDGER_COMMAND_WEIGHT \
  "allocation_weight_percent INTEGER NOT NULL DEFAULT 100 CHECK (allocation_weight_percent BETWEEN 0 AND 200)"
#define ORV_LEDGER_COMMAND_INPUT_MODE                                                        \
  "input_amount_mode TEXT NOT NULL DEFAULT 'actual' CHECK (input_amount_mode IN ('truncate', " \
  "'half_up', 'round_up', 'actual'))"
#define ORV_LEDGER_COMMAND_ROUNDING                                                                        \
  "final_virtual_rounding TEXT NOT NULL DEFAULT 'half_up' CHECK (final_virtual_rounding IN ('truncate', " \
  "'half_up', 'round_up'))"

#define ORV_LEDGER_ACCOUNTS_TABLE                                                               \
  "CREATE TABLE accounts (\n"                                                                  \
  "  account_id TEXT NOT NULL PRIMARY KEY,\n"                                                  \
  "  user_id TEXT NOT NULL,\n"                                                                 \
  "  logged_in INTEGER NOT NULL DEFAULT 1 CHECK (logged_in IN (0, 1)),\n"                      \
  "  user_disabled INTEGER NOT NULL DEFAULT 0 CHECK (user_disabled IN (0, 1)),\n"              \
  "  assistance_paused INTEGER NOT NULL DEFAULT 0 CHECK (assistance_paused IN (0, 1)),\n"      \
  "  assistance_reason TEXT,\n"                                                                \
  "  " ORV_LEDGER_ACCOUNT_SESSION_GENERATION ",\n"                                             \
  "  " ORV_LEDGER_ACCOUNT_SESSION_INSTANCE ",\n"                                               \
  "  updated_at INTEGER NOT NULL,\n"                                                           \
  "  CHECK (assistance_reason IS NULL OR assistance_paused = 1),\n"                            \
  "  CHECK (assistance_reason IS NULL OR length(assistance_reason) BETWEEN 1 AND 64)\n"        \
  ") STRICT;\n"

#define ORV_LEDGER_PERIOD_CYCLES_TABLE                                                             \
  "CREATE TABLE period_cycles (\n"                                                                \
  "  cycle_id TEXT NOT NULL PRIMARY KEY,\n"                                                       \
  "  user_id TEXT NOT NULL,\n"                                                                    \
  "  strategy_instance_id TEXT NOT NULL,\n"                                                       \
  "  target_period TEXT NOT NULL CHECK (length(trim(target_period)) BETWEEN 1 AND 64),\n"         \
  "  state TEXT NOT NULL CHECK (state IN ('draft', 'frozen', 'archived', 'needs_attention')),\n" \
  "  created_at INTEGER NOT NULL,\n"                                                              \
  "  frozen_at INTEGER,\n"                                                                        \
  "  " ORV_LEDGER_CYCLE_STRATEGY_ID ",\n"                                                         \
  "  " ORV_LEDGER_CYCLE_PLAN_IDENTITY ",\n"                                                       \
  "  " ORV_LEDGER_CYCLE_REPLAY_SEED ",\n"                                                         \
  "  UNIQUE (user_id, strategy_instance_id, target_period),\n"                                    \
  "  CHECK ((state = 'draft') = (frozen_at IS NULL))\n"                                           \
  ") STRICT;\n"

#define ORV_LEDGER_COMMAND_STATES \
  "('ready', 'submitting', 'completed', 'explicit_failure', 'pending_manual', 'receipt_pending_manual', 'abandoned')"

// The decimal checks of the table rules of frozen_commands.
#define ORV_LEDGER_COMMAND_DECIMAL_CHECKS                                          \
  "  CHECK (" ORV_LEDGER_MONEY("original_real") "),\n"                             \
  "  CHECK (" ORV_LEDGER_MONEY("allocated_real") "),\n"                            \
  "  CHECK (" ORV_LEDGER_DECIMAL_POSITIVE("share_ratio", "10", "2", "3", "4") "),\n"         \
  "  CHECK (" ORV_LEDGER_MONEY("virtual_before_rounding") "),\n"                   \
  "  CHECK (" ORV_LEDGER_MONEY("final_virtual") "),\n"                             \
  "  CHECK (" ORV_LEDGER_DECIMAL_POSITIVE("frozen_odds", "1000000", "7", "8", "9") "),\n"    \
  "  CHECK (" ORV_LEDGER_DECIMAL_NONNEGATIVE("rebate", "100", "3", "4", "5") ")\n"

#define ORV_LEDGER_FROZEN_COMMANDS_TABLE                                                             \
  "CREATE TABLE frozen_commands (\n"                                                                \
  "  command_id TEXT NOT NULL PRIMARY KEY,\n"                                                       \
  "  cycle_id TEXT NOT NULL REFERENCES period_cycles (cycle_id) ON DELETE RESTRICT,\n"              \
  "  account_id TEXT NOT NULL REFERENCES accounts (account_id) ON DELETE RESTRICT,\n"               \
  "  product_id TEXT NOT NULL CHECK (length(trim(product_id)) BETWEEN 1 AND 64),\n"                 \
  "  play_id TEXT NOT NULL CHECK (length(trim(play_id)) BETWEEN 1 AND 128),\n"                      \
  "  item_key TEXT NOT NULL CHECK (length(trim(item_key)) BETWEEN 1 AND 128),\n"                    \
  "  original_real ANY NOT NULL,\n"                                                                 \
  "  allocated_real ANY NOT NULL,\n"                                                                \
  "  share_ratio ANY NOT NULL,\n"                                                                   \
  "  virtual_before_rounding ANY NOT NULL,\n"                                                       \
  "  final_virtual ANY NOT NULL,\n"                                                                 \
  "  market TEXT NOT NULL CHECK (length(trim(market)) BETWEEN 1 AND 16),\n"                         \
  "  frozen_odds ANY NOT NULL,\n"                                                                   \
  "  rebate ANY NOT NULL,\n"                                                                        \
  "  " ORV_LEDGER_COMMAND_TARGET_PERIOD ",\n"                                                       \
  "  " ORV_LEDGER_CYCLE_STRATEGY_ID ",\n"                                                           \
  "  " ORV_LEDGER_COMMAND_STRATEGY_INSTANCE ",\n"                                                   \
  "  " ORV_LEDGER_CYCLE_PLAN_IDENTITY ",\n"                                                         \
  "  " ORV_LEDGER_CYCLE_REPLAY_SEED ",\n"                                                           \
  "  " ORV_LEDGER_ACCOUNT_SESSION_GENERATION ",\n"                                                  \
  "  " ORV_LEDGER_ACCOUNT_SESSION_INSTANCE ",\n"                                                    \
  "  " ORV_LEDGER_COMMAND_TARGET_REAL ",\n"                                                         \
  "  " ORV_LEDGER_COMMAND_WEIGHT ",\n"                                                              \
  "  " ORV_LEDGER_COMMAND_INPUT_MODE ",\n"                                                          \
  "  " ORV_LEDGER_COMMAND_ROUNDING ",\n"                                                            \
  "  state TEXT NOT NULL CHECK (state IN " ORV_LEDGER_COMMAND_STATES "),\n"                         \
  "  created_at INTEGER NOT NULL,\n"                                                                \
  "  UNIQUE (cycle_id, account_id, product_id, play_id, item_key),\n" ORV_LEDGER_COMMAND_DECIMAL_CHECKS \
  ") STRICT;\n"

#define ORV_LEDGER_SUBMISSION_ATTEMPTS_TABLE                                                                  \
  "CREATE TABLE submission_attempts (\n"                                                                     \
  "  attempt_id TEXT NOT NULL PRIMARY KEY,\n"                                                                \
  "  cycle_id TEXT NOT NULL REFERENCES period_cycles (cycle_id) ON DELETE RESTRICT,\n"                       \
  "  account_id TEXT NOT NULL REFERENCES accounts (account_id) ON DELETE RESTRICT,\n"                        \
  "  previous_attempt_id TEXT REFERENCES submission_attempts (attempt_id) ON DELETE RESTRICT,\n"             \
  "  manual_action_id TEXT UNIQUE REFERENCES manual_actions (action_id) ON DELETE RESTRICT\n"                \
  "    DEFERRABLE INITIALLY DEFERRED,\n"                                                                     \
  "  state TEXT NOT NULL CHECK (state IN ('intent_recorded', 'interrupted_before_send', "                    \
  "'send_boundary_crossed', 'response_staged', 'receipt_success', 'manual_confirmed', 'explicit_failure', "   \
  "'pending_manual', 'abandoned', 'resolved_mixed')),\n"                                                     \
  "  send_boundary_crossed INTEGER NOT NULL DEFAULT 0 CHECK (send_boundary_crossed IN (0, 1)),\n"           \
  "  response_kind TEXT CHECK (response_kind IS NULL OR response_kind IN ('success', 'failure', 'empty', "   \
  "'timeout', 'disconnected', 'invalid')),\n"                                                                \
  "  returned_period TEXT CHECK (returned_period IS NULL OR length(trim(returned_period)) BETWEEN 1 AND 64),\n" \
  "  failure_code TEXT CHECK (failure_code IS NULL OR length(failure_code) BETWEEN 1 AND 64),\n"             \
  "  created_at INTEGER NOT NULL,\n"                                                                         \
  "  boundary_at INTEGER,\n"                                                                                 \
  "  response_at INTEGER,\n"                                                                                 \
  "  CHECK (boundary_at IS NULL OR send_boundary_crossed = 1),\n"                                            \
  "  CHECK ((previous_attempt_id IS NULL) = (manual_action_id IS NULL))\n"                                   \
  ") STRICT;\n"

#define ORV_LEDGER_ATTEMPT_ITEMS_TABLE                                                                     \
  "CREATE TABLE attempt_items (\n"                                                                        \
  "  attempt_id TEXT NOT NULL REFERENCES submission_attempts (attempt_id) ON DELETE RESTRICT,\n"          \
  "  command_id TEXT NOT NULL REFERENCES frozen_commands (command_id) ON DELETE RESTRICT,\n"              \
  "  previous_command_state TEXT NOT NULL CHECK (previous_command_state IN ('ready', 'explicit_failure', " \
  "'pending_manual')),\n"                                                                                 \
  "  PRIMARY KEY (attempt_id, command_id)\n"                                                              \
  ") STRICT;\n"

#define ORV_LEDGER_RECEIPT_ITEMS_TABLE                                                                      \
  "CREATE TABLE receipt_items (\n"                                                                         \
  "  attempt_id TEXT NOT NULL,\n"                                                                          \
  "  command_id TEXT NOT NULL,\n"                                                                          \
  "  odd_no TEXT NOT NULL CHECK (length(trim(odd_no)) BETWEEN 1 AND 128),\n"                               \
  "  actual_odds ANY NOT NULL,\n"                                                                          \
  "  PRIMARY KEY (attempt_id, command_id),\n"                                                              \
  "  UNIQUE (attempt_id, odd_no),\n"                                                                       \
  "  FOREIGN KEY (attempt_id, command_id) REFERENCES attempt_items (attempt_id, command_id) ON DELETE RESTRICT,\n" \
  "  CHECK (" ORV_LEDGER_DECIMAL_POSITIVE("actual_odds", "1000000", "7", "8", "9") ")\n"                              \
  ") STRICT;\n"

#define ORV_LEDGER_MANUAL_ACTIONS_TABLE                                                                       \
  "CREATE TABLE manual_actions (\n"                                                                          \
  "  action_id TEXT NOT NULL PRIMARY KEY,\n"                                                                 \
  "  account_id TEXT NOT NULL REFERENCES accounts (account_id) ON DELETE RESTRICT,\n"                        \
  "  cycle_id TEXT NOT NULL REFERENCES period_cycles (cycle_id) ON DELETE RESTRICT,\n"                       \
  "  action_type TEXT NOT NULL CHECK (action_type IN ('verify_success', 'retry_all', 'retry_selected', "     \
  "'abandon_period')),\n"                                                                                    \
  "  original_attempt_id TEXT NOT NULL REFERENCES submission_attempts (attempt_id) ON DELETE RESTRICT,\n"     \
  "  new_attempt_id TEXT REFERENCES submission_attempts (attempt_id) ON DELETE RESTRICT\n"                   \
  "    DEFERRABLE INITIALLY DEFERRED,\n"                                                                     \
  "  request_key TEXT NOT NULL,\n"                                                                           \
  "  expected_command_set TEXT,\n"                                                                           \
  "  selected_command_set TEXT,\n"                                                                           \
  "  result_code TEXT NOT NULL CHECK (length(result_code) BETWEEN 1 AND 64),\n"                              \
  "  created_at INTEGER NOT NULL,\n"                                                                         \
  "  UNIQUE (new_attempt_id),\n"                                                                             \
  "  CHECK ((action_type IN ('retry_all', 'retry_selected') AND new_attempt_id IS NOT NULL\n"               \
  "      AND expected_command_set IS NOT NULL AND length(expected_command_set) > 0\n"                       \
  "      AND selected_command_set IS NOT NULL AND length(selected_command_set) > 0)\n"                      \
  "    OR (action_type IN ('verify_success', 'abandon_period') AND new_attempt_id IS NULL\n"                \
  "      AND expected_command_set IS NULL AND selected_command_set IS NULL))\n"                             \
  ") STRICT;\n"

#define ORV_LEDGER_ASSISTANCE_INCIDENTS_TABLE                                                         \
  "CREATE TABLE assistance_incidents (\n"                                                            \
  "  attempt_id TEXT NOT NULL PRIMARY KEY REFERENCES submission_attempts (attempt_id) ON DELETE RESTRICT,\n" \
  "  account_id TEXT NOT NULL REFERENCES accounts (account_id) ON DELETE RESTRICT,\n"                \
  "  cycle_id TEXT NOT NULL REFERENCES period_cycles (cycle_id) ON DELETE RESTRICT,\n"               \
  "  reason_code TEXT NOT NULL CHECK (length(reason_code) BETWEEN 1 AND 64),\n"                      \
  "  active INTEGER NOT NULL CHECK (active IN (0, 1)),\n"                                            \
  "  created_at INTEGER NOT NULL,\n"                                                                 \
  "  resolved_at INTEGER,\n"                                                                         \
  "  CHECK (active = 0 OR resolved_at IS NULL)\n"                                                    \
  ") STRICT;\n"

#define ORV_LEDGER_RUNTIME_EVENTS_TABLE                                                     \
  "CREATE TABLE runtime_events (\n"                                                        \
  "  event_id INTEGER PRIMARY KEY AUTOINCREMENT,\n"                                        \
  "  event_type TEXT NOT NULL CHECK (length(event_type) BETWEEN 1 AND 64),\n"              \
  "  account_id TEXT REFERENCES accounts (account_id) ON DELETE RESTRICT,\n"               \
  "  cycle_id TEXT REFERENCES period_cycles (cycle_id) ON DELETE RESTRICT,\n"              \
  "  attempt_id TEXT REFERENCES submission_attempts (attempt_id) ON DELETE RESTRICT,\n"    \
  "  detail_code TEXT NOT NULL CHECK (length(detail_code) BETWEEN 1 AND 64),\n"            \
  "  created_at INTEGER NOT NULL\n"                                                        \
  ") STRICT;\n"

// ---- Triggers, in the order of the creation script.

#define ORV_LEDGER_TRIGGER_CONFLICTING_RECEIPT                                                          \
  "CREATE TRIGGER prevent_conflicting_receipt_insert BEFORE INSERT ON receipt_items\n"                 \
  "WHEN EXISTS (SELECT 1 FROM receipt_items WHERE attempt_id = NEW.attempt_id\n"                       \
  "  AND (command_id = NEW.command_id OR odd_no = NEW.odd_no))\n"                                      \
  "BEGIN SELECT RAISE(ABORT, 'durable receipt identity already exists'); END;\n"

#define ORV_LEDGER_TRIGGER_COMMAND_USER_SCOPE                                                                \
  "CREATE TRIGGER validate_frozen_command_user_scope BEFORE INSERT ON frozen_commands\n"                    \
  "WHEN NOT EXISTS (SELECT 1 FROM period_cycles AS c JOIN accounts AS a ON a.account_id = NEW.account_id\n" \
  "  WHERE c.cycle_id = NEW.cycle_id AND c.user_id = a.user_id\n"                                          \
  "    AND c.target_period = NEW.target_period AND c.strategy_id = NEW.strategy_id\n"                       \
  "    AND c.strategy_instance_id = NEW.strategy_instance_id AND c.plan_identity = NEW.plan_identity\n"     \
  "    AND c.replay_seed_digest = NEW.replay_seed_digest\n"                                                 \
  "    AND a.session_generation = NEW.session_generation AND a.session_instance_id = NEW.session_instance_id)\n" \
  "BEGIN SELECT RAISE(ABORT, 'frozen command crosses cycle or session scope'); END;\n"

#define ORV_LEDGER_TRIGGER_CYCLE_FACTS                                                                       \
  "CREATE TRIGGER prevent_period_cycle_fact_update BEFORE UPDATE OF cycle_id, user_id, strategy_id,\n"      \
  "  strategy_instance_id, target_period, plan_identity, replay_seed_digest, created_at ON period_cycles\n" \
  "BEGIN SELECT RAISE(ABORT, 'period cycle facts are immutable'); END;\n"

#define ORV_LEDGER_TRIGGERS_ATTEMPTS                                                                            \
  "CREATE TRIGGER validate_attempt_lineage BEFORE INSERT ON submission_attempts\n"                             \
  "WHEN NEW.previous_attempt_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM submission_attempts\n"               \
  "  WHERE attempt_id = NEW.previous_attempt_id AND cycle_id = NEW.cycle_id AND account_id = NEW.account_id)\n" \
  "BEGIN SELECT RAISE(ABORT, 'attempt lineage crosses scope'); END;\n"                                         \
  "CREATE TRIGGER prevent_attempt_identity_replace BEFORE INSERT ON submission_attempts\n"                     \
  "WHEN EXISTS (SELECT 1 FROM submission_attempts WHERE attempt_id = NEW.attempt_id)\n"                        \
  "BEGIN SELECT RAISE(ABORT, 'submission attempt identity is immutable'); END;\n"                              \
  "CREATE TRIGGER validate_attempt_insert_mode BEFORE INSERT ON submission_attempts\n"                         \
  "WHEN NOT ((NEW.previous_attempt_id IS NULL AND NEW.manual_action_id IS NULL)\n"                             \
  "  OR (NEW.previous_attempt_id IS NOT NULL AND NEW.manual_action_id IS NOT NULL\n"                           \
  "    AND NEW.state = 'intent_recorded'))\n"                                                                   \
  "BEGIN SELECT RAISE(ABORT, 'submission attempt insert mode is invalid'); END;\n"                             \
  "CREATE TRIGGER validate_retry_attempt_manual_binding BEFORE INSERT ON submission_attempts\n"                \
  "WHEN NEW.previous_attempt_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM manual_actions\n"                    \
  "  WHERE action_id = NEW.manual_action_id AND action_type IN ('retry_all', 'retry_selected')\n"              \
  "    AND original_attempt_id = NEW.previous_attempt_id AND new_attempt_id = NEW.attempt_id\n"                \
  "    AND account_id = NEW.account_id AND cycle_id = NEW.cycle_id\n"                                           \
  "    AND expected_command_set IS NOT NULL AND selected_command_set IS NOT NULL)\n"                           \
  "BEGIN SELECT RAISE(ABORT, 'retry attempt has invalid manual action'); END;\n"                               \
  "CREATE TRIGGER prevent_attempt_identity_update BEFORE UPDATE OF attempt_id, cycle_id, account_id,\n"        \
  "  previous_attempt_id, manual_action_id, created_at ON submission_attempts\n"                               \
  "BEGIN SELECT RAISE(ABORT, 'submission attempt identity is immutable'); END;\n"                              \
  "CREATE TRIGGER prevent_attempt_delete BEFORE DELETE ON submission_attempts\n"                               \
  "BEGIN SELECT RAISE(ABORT, 'submission attempts are immutable'); END;\n"

#define ORV_LEDGER_TRIGGERS_ATTEMPT_ITEMS                                                                       \
  "CREATE TRIGGER validate_attempt_item_scope BEFORE INSERT ON attempt_items\n"                                \
  "WHEN NOT EXISTS (SELECT 1 FROM submission_attempts AS a JOIN frozen_commands AS c\n"                        \
  "  ON c.command_id = NEW.command_id\n"                                                                       \
  "  WHERE a.attempt_id = NEW.attempt_id AND a.cycle_id = c.cycle_id AND a.account_id = c.account_id)\n"       \
  "BEGIN SELECT RAISE(ABORT, 'attempt item crosses scope'); END;\n"                                            \
  "CREATE TRIGGER validate_attempt_item_origin BEFORE INSERT ON attempt_items\n"                               \
  "WHEN NOT EXISTS (SELECT 1 FROM submission_attempts AS a JOIN frozen_commands AS c\n"                        \
  "  ON c.command_id = NEW.command_id\n"                                                                       \
  "  WHERE a.attempt_id = NEW.attempt_id AND a.cycle_id = c.cycle_id AND a.account_id = c.account_id\n"        \
  "    AND c.state = NEW.previous_command_state AND a.state = 'intent_recorded'\n"                             \
  "    AND ((a.previous_attempt_id IS NULL AND a.manual_action_id IS NULL AND c.state = 'ready'\n"             \
  "        AND NOT EXISTS (SELECT 1 FROM attempt_items AS i WHERE i.command_id = NEW.command_id))\n"           \
  "      OR (a.previous_attempt_id IS NOT NULL AND a.manual_action_id IS NOT NULL\n"                           \
  "        AND c.state IN ('pending_manual', 'explicit_failure')\n"                                            \
  "        AND EXISTS (SELECT 1 FROM manual_actions AS m WHERE m.action_id = a.manual_action_id\n"             \
  "          AND instr(',' || m.selected_command_set || ',', ',' || NEW.command_id || ',') > 0)\n"             \
  "        AND EXISTS (SELECT 1 FROM submission_attempts AS p JOIN attempt_items AS pi\n"                      \
  "          ON pi.attempt_id = p.attempt_id AND pi.command_id = NEW.command_id\n"                             \
  "          WHERE p.attempt_id = a.previous_attempt_id AND p.cycle_id = a.cycle_id\n"                         \
  "            AND p.account_id = a.account_id AND p.state IN ('pending_manual', 'explicit_failure')))))\n"    \
  "BEGIN SELECT RAISE(ABORT, 'attempt item origin is invalid'); END;\n"                                        \
  "CREATE TRIGGER prevent_attempt_item_replace BEFORE INSERT ON attempt_items\n"                               \
  "WHEN EXISTS (SELECT 1 FROM attempt_items WHERE attempt_id = NEW.attempt_id AND command_id = NEW.command_id)\n" \
  "BEGIN SELECT RAISE(ABORT, 'attempt item identity is immutable'); END;\n"                                    \
  "CREATE TRIGGER prevent_attempt_item_update BEFORE UPDATE ON attempt_items\n"                                \
  "BEGIN SELECT RAISE(ABORT, 'attempt items are immutable'); END;\n"                                           \
  "CREATE TRIGGER prevent_attempt_item_delete BEFORE DELETE ON attempt_items\n"                                \
  "BEGIN SELECT RAISE(ABORT, 'attempt items are immutable'); END;\n"

// The commands of the original attempt, in command order, whose state is one of STATES.
#define ORV_LEDGER_ORIGINAL_SET(STATES, MORE)                                                            \
  "(SELECT group_concat(command_id, ',') FROM (SELECT i.command_id AS command_id FROM attempt_items AS i\n" \
  "      JOIN frozen_commands AS c ON c.command_id = i.command_id\n"                                      \
  "      WHERE i.attempt_id = NEW.original_attempt_id AND c.state IN " STATES MORE "\n"                   \
  "      ORDER BY i.command_id))"
#define ORV_LEDGER_RETRYABLE_MORE \
  "\n        AND NOT EXISTS (SELECT 1 FROM receipt_items AS r WHERE r.command_id = i.command_id)"
#define ORV_LEDGER_SELECTED_MORE                                                                   \
  ORV_LEDGER_RETRYABLE_MORE                                                                         \
  "\n        AND instr(',' || NEW.selected_command_set || ',', ',' || i.command_id || ',') > 0"

#define ORV_LEDGER_TRIGGERS_MANUAL_ACTIONS                                                                     \
  "CREATE TRIGGER validate_manual_action_scope BEFORE INSERT ON manual_actions\n"                             \
  "WHEN EXISTS (SELECT 1 FROM manual_actions WHERE action_id = NEW.action_id)\n"                              \
  "  OR NOT EXISTS (SELECT 1 FROM submission_attempts AS o JOIN period_cycles AS pc ON pc.cycle_id = o.cycle_id\n" \
  "  WHERE o.attempt_id = NEW.original_attempt_id AND o.cycle_id = NEW.cycle_id AND o.account_id = NEW.account_id\n" \
  "    AND ((NEW.action_type IN ('verify_success', 'abandon_period')\n"                                       \
  "        AND NEW.new_attempt_id IS NULL AND NEW.expected_command_set IS NULL\n"                             \
  "        AND NEW.selected_command_set IS NULL\n"                                                            \
  "        AND NEW.request_key LIKE 'CTX:' || NEW.account_id || ':' || NEW.cycle_id || ':'\n"                 \
  "          || pc.target_period || ':%'\n"                                                                   \
  "        AND ((NEW.action_type = 'verify_success' AND o.state IN ('manual_confirmed', 'resolved_mixed'))\n" \
  "          OR (NEW.action_type = 'abandon_period'\n"                                                        \
  "            AND o.state IN ('pending_manual', 'abandoned', 'resolved_mixed')\n"                            \
  "            AND EXISTS (SELECT 1 FROM attempt_items AS i JOIN frozen_commands AS c\n"                      \
  "              ON c.command_id = i.command_id\n"                                                            \
  "              WHERE i.attempt_id = o.attempt_id AND c.state = 'abandoned')))\n"                            \
  "        AND NOT EXISTS (SELECT 1 FROM submission_attempts WHERE manual_action_id = NEW.action_id))\n"      \
  "      OR (NEW.action_type IN ('retry_all', 'retry_selected') AND NEW.new_attempt_id IS NOT NULL\n"         \
  "        AND o.state IN ('pending_manual', 'explicit_failure')\n"                                           \
  "        AND NEW.expected_command_set IS\n"                                                                 \
  "          " ORV_LEDGER_ORIGINAL_SET("('pending_manual', 'receipt_pending_manual', 'explicit_failure')", "") "\n" \
  "        AND NEW.request_key IS 'CTX:' || NEW.account_id || ':' || NEW.cycle_id || ':' || pc.target_period\n" \
  "          || ':' || NEW.expected_command_set\n"                                                            \
  "          || CASE NEW.action_type WHEN 'retry_all' THEN '|ALL' ELSE '|IDS:' || NEW.selected_command_set END\n" \
  "        AND NEW.selected_command_set IS\n"                                                                 \
  "          " ORV_LEDGER_ORIGINAL_SET("('pending_manual', 'explicit_failure')", ORV_LEDGER_SELECTED_MORE) "\n" \
  "        AND (NEW.action_type = 'retry_selected' OR NEW.selected_command_set IS\n"                          \
  "          " ORV_LEDGER_ORIGINAL_SET("('pending_manual', 'explicit_failure')", ORV_LEDGER_RETRYABLE_MORE) "))))\n" \
  "BEGIN SELECT RAISE(ABORT, 'manual action crosses scope'); END;\n"                                          \
  "CREATE TRIGGER materialize_retry_authorization AFTER INSERT ON manual_actions\n"                           \
  "WHEN NEW.action_type IN ('retry_all', 'retry_selected')\n"                                                 \
  "BEGIN\n"                                                                                                   \
  "  INSERT INTO submission_attempts (attempt_id, cycle_id, account_id, previous_attempt_id, manual_action_id,\n" \
  "      state, send_boundary_crossed, created_at)\n"                                                         \
  "    VALUES (NEW.new_attempt_id, NEW.cycle_id, NEW.account_id, NEW.original_attempt_id, NEW.action_id,\n"   \
  "      'intent_recorded', 0, NEW.created_at);\n"                                                            \
  "  INSERT INTO attempt_items (attempt_id, command_id, previous_command_state)\n"                            \
  "    SELECT NEW.new_attempt_id, i.command_id, c.state FROM attempt_items AS i\n"                            \
  "      JOIN frozen_commands AS c ON c.command_id = i.command_id\n"                                          \
  "      WHERE i.attempt_id = NEW.original_attempt_id\n"                                                      \
  "        AND instr(',' || NEW.selected_command_set || ',', ',' || i.command_id || ',') > 0\n"               \
  "      ORDER BY i.command_id;\n"                                                                            \
  "  UPDATE frozen_commands SET state = 'submitting'\n"                                                       \
  "    WHERE command_id IN (SELECT command_id FROM attempt_items WHERE attempt_id = NEW.new_attempt_id);\n"   \
  "  SELECT RAISE(ABORT, 'retry authorization materialization is incomplete')\n"                              \
  "    WHERE NEW.selected_command_set IS NOT (SELECT group_concat(command_id, ',') FROM (\n"                  \
  "      SELECT i.command_id AS command_id FROM attempt_items AS i\n"                                         \
  "        JOIN frozen_commands AS c ON c.command_id = i.command_id\n"                                        \
  "        WHERE i.attempt_id = NEW.new_attempt_id AND c.state = 'submitting' ORDER BY i.command_id));\n"     \
  "END;\n"                                                                                                    \
  "CREATE TRIGGER prevent_manual_action_identity_update BEFORE UPDATE OF action_id, account_id, cycle_id,\n"  \
  "  action_type, original_attempt_id, new_attempt_id, request_key, expected_command_set,\n"                  \
  "  selected_command_set, created_at ON manual_actions\n"                                                    \
  "BEGIN SELECT RAISE(ABORT, 'manual action identity is immutable'); END;\n"                                  \
  "CREATE TRIGGER prevent_manual_action_delete BEFORE DELETE ON manual_actions\n"                             \
  "BEGIN SELECT RAISE(ABORT, 'manual actions are immutable'); END;\n"

#define ORV_LEDGER_TRIGGERS_RECEIPTS                                              \
  "CREATE TRIGGER prevent_receipt_update BEFORE UPDATE ON receipt_items\n"       \
  "BEGIN SELECT RAISE(ABORT, 'durable receipts are immutable'); END;\n"          \
  "CREATE TRIGGER prevent_receipt_delete BEFORE DELETE ON receipt_items\n"       \
  "BEGIN SELECT RAISE(ABORT, 'durable receipts are immutable'); END;\n"

#define ORV_LEDGER_TRIGGER_ABANDONMENT_LEGACY                                                  \
  "CREATE TRIGGER prevent_abandon_with_durable_receipt BEFORE UPDATE OF state ON frozen_commands\n" \
  "WHEN NEW.state = 'abandoned'\n"                                                            \
  "  AND EXISTS (SELECT 1 FROM receipt_items WHERE command_id = NEW.command_id)\n"            \
  "BEGIN SELECT RAISE(ABORT, 'cannot abandon a command with a durable receipt'); END;\n"

#define ORV_LEDGER_TRIGGER_ABANDONMENT_CURRENT                                                 \
  "CREATE TRIGGER prevent_abandon_with_durable_receipt BEFORE UPDATE OF state ON frozen_commands\n" \
  "WHEN NEW.state = 'abandoned' AND OLD.state <> 'receipt_pending_manual'\n"                  \
  "  AND EXISTS (SELECT 1 FROM receipt_items WHERE command_id = NEW.command_id)\n"            \
  "BEGIN SELECT RAISE(ABORT, 'cannot abandon a command with a durable receipt'); END;\n"

#define ORV_LEDGER_TRIGGER_COMMAND_FACTS                                                                       \
  "CREATE TRIGGER prevent_frozen_command_fact_update BEFORE UPDATE OF cycle_id, account_id, target_period,\n" \
  "  strategy_id, strategy_instance_id, plan_identity, replay_seed_digest, session_generation,\n"             \
  "  session_instance_id, product_id, play_id, item_key, original_real, target_real, allocated_real,\n"       \
  "  share_ratio, allocation_weight_percent, input_amount_mode, virtual_before_rounding, final_virtual,\n"     \
  "  final_virtual_rounding, market, frozen_odds, rebate, created_at ON frozen_commands\n"                     \
  "BEGIN SELECT RAISE(ABORT, 'frozen command facts are immutable'); END;\n"

#define ORV_LEDGER_TRIGGER_COMMAND_DELETE                            \
  "CREATE TRIGGER prevent_frozen_command_delete BEFORE DELETE ON frozen_commands\n" \
  "BEGIN SELECT RAISE(ABORT, 'frozen commands are immutable'); END;\n"

#define ORV_LEDGER_INDEXES                                                                              \
  "CREATE INDEX idx_commands_cycle_account ON frozen_commands (cycle_id, account_id);\n"               \
  "CREATE INDEX idx_attempts_cycle_account ON submission_attempts (cycle_id, account_id, created_at);\n" \
  "CREATE INDEX idx_assistance_account_active ON assistance_incidents (account_id, active);\n"          \
  "CREATE INDEX idx_events_cycle ON runtime_events (cycle_id, event_id);\n"

// The indexes of version 3, so that no step of a submission, and no question asked of the ledger
// periodically, reads rows in proportion to the ledger's history: the attempts and receipts of one
// command; the retries of one attempt; the commands not settled yet (a partial index: a query uses it
// by repeating its condition word for word); and the periods whose manual processing has expired.
#define ORV_LEDGER_UNSETTLED_COMMAND_STATES "('submitting', 'pending_manual', 'receipt_pending_manual', 'explicit_failure')"
#define ORV_LEDGER_INDEXES_V3                                                                             \
  "CREATE INDEX idx_attempt_items_command ON attempt_items (command_id);\n"                              \
  "CREATE INDEX idx_receipts_command ON receipt_items (command_id);\n"                                   \
  "CREATE INDEX idx_attempts_previous ON submission_attempts (previous_attempt_id)\n"                    \
  "  WHERE previous_attempt_id IS NOT NULL;\n"                                                           \
  "CREATE INDEX idx_commands_unsettled ON frozen_commands (account_id, cycle_id)\n"                      \
  "  WHERE state IN " ORV_LEDGER_UNSETTLED_COMMAND_STATES ";\n"                                          \
  "CREATE INDEX idx_events_expired ON runtime_events (cycle_id) WHERE event_type = 'manual_processing_expired';\n"

// The tables after the manifest, in creation order, sharing between the current schema and the
// legacy files the tables that the migration leaves as they are.
#define ORV_LEDGER_UNCHANGED_TABLES                                                           \
  ORV_LEDGER_SUBMISSION_ATTEMPTS_TABLE ORV_LEDGER_ATTEMPT_ITEMS_TABLE ORV_LEDGER_RECEIPT_ITEMS_TABLE \
      ORV_LEDGER_MANUAL_ACTIONS_TABLE ORV_LEDGER_ASSISTANCE_INCIDENTS_TABLE ORV_LEDGER_RUNTIME_EVENTS_TABLE

#define ORV_LEDGER_CREATE_V2 ORV_LEDGER_MANIFEST_V2_TABLE ORV_LEDGER_CREATE_AFTER_MANIFEST
#define ORV_LEDGER_CREATE_CURRENT ORV_LEDGER_MANIFEST_V3_TABLE ORV_LEDGER_CREATE_AFTER_MANIFEST ORV_LEDGER_INDEXES_V3

#define ORV_LEDGER_CREATE_AFTER_MANIFEST                                                                  \
  ORV_LEDGER_RUNTIME_SESSION_TABLE ORV_LEDGER_ACCOUNTS_TABLE                  \
      ORV_LEDGER_PERIOD_CYCLES_TABLE ORV_LEDGER_FROZEN_COMMANDS_TABLE ORV_LEDGER_UNCHANGED_TABLES         \
          ORV_LEDGER_TRIGGER_CONFLICTING_RECEIPT ORV_LEDGER_TRIGGER_COMMAND_USER_SCOPE                    \
              ORV_LEDGER_TRIGGER_CYCLE_FACTS ORV_LEDGER_TRIGGERS_ATTEMPTS ORV_LEDGER_TRIGGERS_ATTEMPT_ITEMS \
                  ORV_LEDGER_TRIGGERS_MANUAL_ACTIONS ORV_LEDGER_TRIGGERS_RECEIPTS                         \
                      ORV_LEDGER_TRIGGER_ABANDONMENT_LEGACY ORV_LEDGER_TRIGGER_COMMAND_FACTS              \
                          ORV_LEDGER_TRIGGER_COMMAND_DELETE ORV_LEDGER_INDEXES
