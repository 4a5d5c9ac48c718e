#include "distribution/DistributionLedgerSchema.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "LedgerSchemaFixtures.h"
#include "LedgerTestSupport.h"
#include "distribution/DistributionLedgerSQLiteConnection.h"
#include "support/TempDir.h"

namespace orv::distribution {
namespace {

namespace Schema = DistributionLedgerSchema;
namespace Record = DistributionLedgerSchemaRecord;
using test::ledger::execRaw;
using B = LedgerSQLiteBinding;

// The schema records of a file as read with SQLite's own interface (nothing migrated).
std::vector<std::string> rawRecords(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema WHERE name NOT LIKE "
                     "'sqlite_%' ORDER BY type, name, tbl_name",
                     -1, &statement, nullptr);
  std::vector<std::string> records;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto column = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))); };
    records.push_back(Record::record(column(0), column(1), column(2), column(3)));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return records;
}

std::string normalizedDigest(std::vector<std::string> records) {
  std::replace(records.begin(), records.end(), Record::abandonmentSchemaRecord(Schema::currentAbandonmentTrigger),
               Record::abandonmentSchemaRecord(Schema::legacyAbandonmentTrigger));
  return Record::schemaDigest(records);
}

std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

DistributionLedgerError openError(const std::filesystem::path& file) {
  try {
    DistributionLedgerSQLiteConnection connection(file);
  } catch (const DistributionLedgerError& error) {
    return error;
  }
  ADD_FAILURE() << "the file opened";
  return DistributionLedgerError::closed();
}

class LedgerSchemaTest : public ::testing::Test {
 protected:
  std::filesystem::path file(std::string name = "ledger.sqlite") const { return dir_.path() / "Distribution" / name; }
  void makeFolder() { std::filesystem::create_directories(file().parent_path()); }

  test::TempDir dir_;
};

TEST_F(LedgerSchemaTest, TheDigestsAreThoseOfTheSchemaTexts) {
  makeFolder();
  execRaw(file("current.sqlite"), std::string(Schema::createCurrent.text()));
  EXPECT_EQ(Record::schemaDigest(rawRecords(file("current.sqlite"))), Schema::currentManifestDigest);

  execRaw(file("v2.sqlite"), std::string(Schema::createVersionTwo.text()));
  EXPECT_EQ(Record::schemaDigest(rawRecords(file("v2.sqlite"))), Schema::versionTwoManifestDigest);
  execRaw(file("v2.sqlite"), std::string(Schema::migrateVersionTwoToCurrent.text()));
  EXPECT_EQ(Record::schemaDigest(rawRecords(file("v2.sqlite"))), Schema::currentManifestDigest);

  test::ledger::writeR5(file("r5.sqlite"));
  EXPECT_EQ(Record::schemaDigest(rawRecords(file("r5.sqlite"))), Schema::legacyVersionOneR5ManifestDigest);
  execRaw(file("r5.sqlite"), std::string(Schema::migrateVersionOneToVersionTwo.text()));
  EXPECT_EQ(normalizedDigest(rawRecords(file("r5.sqlite"))), Schema::versionTwoFromVersionOneManifestDigest);
  execRaw(file("r5.sqlite"), std::string(Schema::migrateVersionTwoToCurrent.text()));
  EXPECT_EQ(normalizedDigest(rawRecords(file("r5.sqlite"))), Schema::migratedVersionOneR5ManifestDigest);

  test::ledger::writeR6(file("r6.sqlite"));
  EXPECT_EQ(Record::schemaDigest(rawRecords(file("r6.sqlite"))), Schema::legacyVersionOneR6ManifestDigest);
  execRaw(file("r6.sqlite"), std::string(Schema::migrateVersionOneR6ToVersionTwo.text()));
  EXPECT_EQ(normalizedDigest(rawRecords(file("r6.sqlite"))), Schema::versionTwoFromVersionOneManifestDigest);
  execRaw(file("r6.sqlite"), std::string(Schema::migrateVersionTwoToCurrent.text()));
  EXPECT_EQ(normalizedDigest(rawRecords(file("r6.sqlite"))), Schema::migratedVersionOneR6ManifestDigest);
}

TEST_F(LedgerSchemaTest, ANewFileHasTheCurrentSchemaSettingsAndPrivateModes) {
  {
    DistributionLedgerSQLiteConnection connection(file());
    EXPECT_EQ(normalizedDigest(connection.currentSchemaRecords()), Schema::currentManifestDigest);
    const auto records = connection.currentSchemaRecords();
    EXPECT_NE(std::find(records.begin(), records.end(), Record::abandonmentSchemaRecord(Schema::currentAbandonmentTrigger)),
              records.end());
    EXPECT_EQ(connection.scalarInteger("SELECT user_version AS value FROM pragma_user_version;"), 3);
    EXPECT_EQ(connection.scalarText("SELECT fingerprint AS value FROM ledger_schema_manifest;"), Schema::fingerprint);
    EXPECT_EQ(connection.scalarInteger("SELECT count(*) AS value FROM sqlite_schema WHERE type = 'trigger';"), 23);
    struct stat info {};
    ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const auto* suffix : {"", "-wal", "-shm"}) {
      ASSERT_EQ(::stat((file().string() + suffix).c_str(), &info), 0) << suffix;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
    }
  }
  // Opening again proves the schema and changes nothing.
  DistributionLedgerSQLiteConnection again(file());
  EXPECT_EQ(normalizedDigest(again.currentSchemaRecords()), Schema::currentManifestDigest);
}

TEST_F(LedgerSchemaTest, EveryDecimalCheckIsTheDecimalConstraintOfItsColumn) {
  DistributionLedgerSQLiteConnection connection(file());
  const auto sqlOf = [&](std::string table) {
    return connection.scalarText("SELECT sql AS value FROM sqlite_schema WHERE type = 'table' AND name = ?1;",
                                 {B::text(std::move(table))});
  };
  const std::string commands = sqlOf("frozen_commands");
  const struct {
    const char* column;
    const char* maximum;
    bool zero;
  } columns[] = {{"original_real", "1000000000000", false}, {"allocated_real", "1000000000000", false},
                 {"share_ratio", "10", false},              {"virtual_before_rounding", "1000000000000", false},
                 {"final_virtual", "1000000000000", false}, {"frozen_odds", "1000000", false},
                 {"rebate", "100", true},                   {"target_real", "1000000000000", false}};
  for (const auto& c : columns) {
    EXPECT_NE(commands.find("CHECK (" + Schema::decimalConstraint(c.column, c.maximum, c.zero) + ")"), std::string::npos)
        << c.column;
  }
  EXPECT_NE(sqlOf("receipt_items").find("CHECK (" + Schema::decimalConstraint("actual_odds", "1000000", false) + ")"),
            std::string::npos);
}

// A ledger with one account, a frozen cycle, a command "k1" carried by attempt "t1": rows written
// directly, for the checks and triggers of the schema.
class LedgerSchemaRowsTest : public LedgerSchemaTest {
 protected:
  void SetUp() override {
    connection_ = std::make_unique<DistributionLedgerSQLiteConnection>(file());
    c().execute(
        "INSERT INTO accounts (account_id, user_id, session_generation, session_instance_id, updated_at) "
        "VALUES ('a1', 'u1', 1, '11111111-1111-1111-1111-111111111111', 0);");
    c().execute(
        "INSERT INTO period_cycles VALUES ('c1', 'u1', '33333333-3333-3333-3333-333333333333', '1001', 'frozen', 0, 0, "
        "'22222222-2222-2222-2222-222222222222', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb');");
    insertCommand("k1", "A1", {});
    c().execute(
        "INSERT INTO submission_attempts (attempt_id, cycle_id, account_id, state, created_at) "
        "VALUES ('t1', 'c1', 'a1', 'intent_recorded', 0);");
    c().execute("INSERT INTO attempt_items VALUES ('t1', 'k1', 'ready');");
  }

  DistributionLedgerSQLiteConnection& c() { return *connection_; }

  // A command whose decimals are valid except for those given (column → binding).
  void insertCommand(const std::string& id, const std::string& key, const std::map<std::string, B>& decimals) {
    const auto value = [&](const char* column, const char* fallback) {
      const auto found = decimals.find(column);
      return found != decimals.end() ? found->second : B::text(fallback);
    };
    c().execute(
        "INSERT INTO frozen_commands (command_id, cycle_id, account_id, product_id, play_id, item_key, original_real, "
        "allocated_real, share_ratio, virtual_before_rounding, final_virtual, market, frozen_odds, rebate, "
        "target_period, strategy_id, strategy_instance_id, plan_identity, replay_seed_digest, session_generation, "
        "session_instance_id, target_real, state, created_at) VALUES (?1, 'c1', 'a1', 'p', 'play', ?2, ?3, ?4, ?5, "
        "?6, ?7, 'A', ?8, ?9, '1001', '22222222-2222-2222-2222-222222222222', "
        "'33333333-3333-3333-3333-333333333333', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', "
        "'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 1, '11111111-1111-1111-1111-111111111111', ?10, 'ready', 0);",
        {B::text(id), B::text(key), value("original_real", "150.5"), value("allocated_real", "50"),
         value("share_ratio", "2.5"), value("virtual_before_rounding", "200"), value("final_virtual", "200"),
         value("frozen_odds", "1.95"), value("rebate", "0"), value("target_real", "150.5")});
  }

  std::unique_ptr<DistributionLedgerSQLiteConnection> connection_;
};

TEST_F(LedgerSchemaRowsTest, DecimalTextPassesTheChecksExactlyWhenItPassesTheTextRule) {
  const std::vector<std::string> texts{
      "0", "0.0", "10.000", "1." + std::string(24, '5'), "1", "7", "10", "10.0", "10.5", "9.999999", "100",
      "100.000", "100.0001", "101", "99.99", "1000000", "1000000.0", "1000000.1", "1000000000000",
      "1000000000000.000", "1000000000000.1", "1000000000001", "0.001", "0.000", "12.340",
      "", "00", "01", ".5", "5.", "1.2.3", "-0", "-1", "+1", "1e3", "1 000", " 1", "1 ", "1,5",
      "1." + std::string(25, '5'), "١"};
  const struct {
    const char* column;
    const char* maximum;
    bool zero;
  } columns[] = {{"original_real", "1000000000000", false}, {"share_ratio", "10", false},
                 {"frozen_odds", "1000000", false},         {"rebate", "100", true},
                 {"target_real", "1000000000000", false},   {"final_virtual", "1000000000000", false}};
  int n = 0;
  for (const auto& column : columns) {
    for (const auto& text : texts) {
      bool expected = false;
      if (const auto value = LedgerDecimalText::make(text)) {
        try {
          LedgerDecimalText::validated(*value, column.column, column.maximum, column.zero);
          expected = true;
        } catch (const DistributionLedgerError&) {
        }
      }
      bool stored = true;
      try {
        ++n;
        insertCommand("x" + std::to_string(n), "K" + std::to_string(n), {{column.column, B::text(text)}});
      } catch (const DistributionLedgerError& error) {
        EXPECT_EQ(error.errorCase(), DistributionLedgerError::Case::sqlite) << error.what();
        stored = false;
      }
      EXPECT_EQ(stored, expected) << column.column << " \"" << text << "\"";
    }
    // A decimal bound as a number is refused, never converted.
    ++n;
    EXPECT_THROW(insertCommand("n" + std::to_string(n), "N" + std::to_string(n), {{column.column, B::integer(1)}}),
                 DistributionLedgerError);
  }
  // actual_odds of receipts: the same rule with the odds bound.
  c().execute("INSERT INTO receipt_items VALUES ('t1', 'k1', 'ODD-1', '1000000.000');");
  EXPECT_THROW(c().execute("INSERT INTO receipt_items VALUES ('t1', 'k1', 'ODD-2', '0');"), DistributionLedgerError);
}

TEST_F(LedgerSchemaRowsTest, TriggersKeepFactsAppendOnlyAndGuardAbandonment) {
  const auto refusal = [&](kit::sqlite::Sql sql) {
    try {
      c().execute(sql);
    } catch (const DistributionLedgerError& error) {
      return error.detail();
    }
    return std::string("accepted");
  };
  EXPECT_EQ(refusal("UPDATE frozen_commands SET state = 'completed', rebate = rebate WHERE command_id = 'k1';"),
            "frozen command facts are immutable");
  EXPECT_EQ(refusal("UPDATE period_cycles SET target_period = '1002';"), "period cycle facts are immutable");
  EXPECT_EQ(refusal("INSERT OR REPLACE INTO submission_attempts (attempt_id, cycle_id, account_id, state, created_at) "
                    "VALUES ('t1', 'c1', 'a1', 'intent_recorded', 5);"),
            "submission attempt identity is immutable");
  EXPECT_NE(refusal("INSERT OR REPLACE INTO attempt_items VALUES ('t1', 'k1', 'ready');"), "accepted");
  c().execute("INSERT INTO receipt_items VALUES ('t1', 'k1', 'ODD-1', '1.95');");
  EXPECT_EQ(refusal("INSERT OR REPLACE INTO receipt_items VALUES ('t1', 'k1', 'ODD-9', '2');"),
            "durable receipt identity already exists");
  EXPECT_EQ(refusal("DELETE FROM receipt_items;"), "durable receipts are immutable");
  EXPECT_EQ(c().scalarText("SELECT odd_no AS value FROM receipt_items;"), "ODD-1");

  // A receipted command pending manual confirmation may not be abandoned; waiting on its receipt, it may.
  c().execute("UPDATE frozen_commands SET state = 'pending_manual' WHERE command_id = 'k1';");
  EXPECT_EQ(refusal("UPDATE frozen_commands SET state = 'abandoned' WHERE command_id = 'k1';"),
            "cannot abandon a command with a durable receipt");
  c().execute("UPDATE frozen_commands SET state = 'receipt_pending_manual' WHERE command_id = 'k1';");
  EXPECT_EQ(refusal("UPDATE frozen_commands SET state = 'abandoned' WHERE command_id = 'k1';"), "accepted");
  EXPECT_EQ(refusal("DELETE FROM frozen_commands;"), "frozen commands are immutable");
}

TEST_F(LedgerSchemaRowsTest, ARetryActionMaterialisesItsAttemptInTheSameStatement) {
  insertCommand("k2", "A2", {});
  c().execute("INSERT INTO attempt_items VALUES ('t1', 'k2', 'ready');");
  c().execute("UPDATE frozen_commands SET state = 'pending_manual';");
  c().execute("UPDATE submission_attempts SET state = 'pending_manual', send_boundary_crossed = 1;");
  // The selection must be sorted, without repeats and retryable.
  EXPECT_THROW(c().execute("INSERT INTO manual_actions VALUES ('m0', 'a1', 'c1', 'retry_selected', 't1', 't9', "
                           "'CTX:a1:c1:1001:k1,k2|IDS:k2,k1', 'k1,k2', 'k2,k1', 'pending', 5);"),
               DistributionLedgerError);
  EXPECT_EQ(c().execute("INSERT INTO manual_actions VALUES ('m1', 'a1', 'c1', 'retry_selected', 't1', 't2', "
                        "'CTX:a1:c1:1001:k1,k2|IDS:k2', 'k1,k2', 'k2', 'pending', 5);"),
            1);
  const auto attempt = c().query("SELECT state, previous_attempt_id, manual_action_id FROM submission_attempts "
                                 "WHERE attempt_id = 't2';");
  ASSERT_EQ(attempt.size(), 1u);
  EXPECT_EQ(attempt.front().text("state"), "intent_recorded");
  EXPECT_EQ(attempt.front().text("previous_attempt_id"), "t1");
  EXPECT_EQ(c().scalarText("SELECT group_concat(command_id || ':' || previous_command_state) AS value "
                           "FROM attempt_items WHERE attempt_id = 't2';"),
            "k2:pending_manual");
  EXPECT_EQ(c().scalarText("SELECT group_concat(command_id || ':' || state) AS value FROM "
                           "(SELECT command_id, state FROM frozen_commands ORDER BY command_id);"),
            "k1:pending_manual,k2:submitting");
}

TEST_F(LedgerSchemaTest, AFileOfTheCurrentVersionIsProvedBeforeUse) {
  makeFolder();
  // Layout and keyword case do not change the digest.
  std::string variant(Schema::createCurrent.text());
  for (std::size_t at = 0; (at = variant.find('\n', at)) != std::string::npos; at += 3) variant.replace(at, 1, "\n\t ");
  for (std::size_t at = 0; (at = variant.find("CREATE TABLE", at)) != std::string::npos;) variant.replace(at, 12, "create   table");
  execRaw(file("variant.sqlite"), variant + "PRAGMA user_version = 3;");
  EXPECT_NO_THROW(DistributionLedgerSQLiteConnection{file("variant.sqlite")});

  const std::string current(Schema::createCurrent.text());
  execRaw(file("index.sqlite"), current + "CREATE INDEX extra ON accounts (user_id); PRAGMA user_version = 3;");
  EXPECT_EQ(openError(file("index.sqlite")), DistributionLedgerError::integrityFailure("schema_manifest_mismatch"));

  execRaw(file("foreign.sqlite"),
          current + "UPDATE ledger_schema_manifest SET fingerprint = 'v3-other'; PRAGMA user_version = 3;");
  EXPECT_EQ(openError(file("foreign.sqlite")), DistributionLedgerError::integrityFailure("schema_fingerprint_mismatch"));

  // The legacy abandonment trigger is replaced in the opening transaction.
  execRaw(file("legacy.sqlite"), current + "PRAGMA user_version = 3;");
  {
    DistributionLedgerSQLiteConnection connection(file("legacy.sqlite"));
  }
  const auto records = rawRecords(file("legacy.sqlite"));
  EXPECT_NE(std::find(records.begin(), records.end(), Record::abandonmentSchemaRecord(Schema::currentAbandonmentTrigger)),
            records.end());
}

TEST_F(LedgerSchemaTest, FilesItCannotTakeAreRefusedByteForByte) {
  makeFolder();
  execRaw(file("v4.sqlite"), "CREATE TABLE t (a INTEGER) STRICT; PRAGMA user_version = 4;");
  execRaw(file("view.sqlite"), "CREATE VIEW v AS SELECT 1;");
  test::ledger::writeR5(file("badid.sqlite"), false);
  std::string rows = test::ledger::kR5Rows;
  for (std::size_t at = 0; (at = rows.find("aaaaaaaa-0000-4000-8000-000000000001", at)) != std::string::npos;) {
    rows.replace(at, 36, "not-a-uuid");
  }
  execRaw(file("badid.sqlite"), rows);
  const std::pair<const char*, DistributionLedgerError> cases[] = {
      {"v4.sqlite", DistributionLedgerError::unsupportedSchema(4)},
      {"view.sqlite", DistributionLedgerError::invariantViolation("unversioned_nonempty_schema")},
      {"badid.sqlite", DistributionLedgerError::integrityFailure("legacy_account_identity_invalid")},
  };
  for (const auto& [name, expected] : cases) {
    const std::string before = bytesOf(file(name));
    EXPECT_EQ(openError(file(name)), expected) << name;
    EXPECT_TRUE(bytesOf(file(name)) == before) << name;
  }
}

TEST_F(LedgerSchemaTest, LegacyFilesMigrateToTheCurrentVersion) {
  makeFolder();
  test::ledger::writeR5(file("r5.sqlite"));
  {
    DistributionLedgerSQLiteConnection connection(file("r5.sqlite"));
    EXPECT_EQ(normalizedDigest(connection.currentSchemaRecords()), Schema::migratedVersionOneR5ManifestDigest);
    EXPECT_EQ(connection.scalarText("SELECT fingerprint AS value FROM ledger_schema_manifest;"), Schema::fingerprint);
    EXPECT_EQ(connection.scalarText("SELECT group_concat(session_generation || '/' || session_instance_id, ' ') AS "
                                    "value FROM (SELECT * FROM accounts ORDER BY account_id);"),
              "1/aaaaaaaa-0000-4000-8000-000000000002 1/aaaaaaaa-0000-4000-8000-000000000001");
    const auto cycle = connection.query("SELECT strategy_id, plan_identity, replay_seed_digest FROM period_cycles;");
    EXPECT_EQ(cycle.front().text("strategy_id"), "5555aaaa-0000-4000-8000-000000000001");
    EXPECT_EQ(cycle.front().text("plan_identity"), "cccccccc000040008000000000000001");
    EXPECT_EQ(cycle.front().text("replay_seed_digest"), "5555aaaa000040008000000000000001");
    const auto commands = connection.query(
        "SELECT target_period, strategy_instance_id, session_instance_id, target_real, original_real, "
        "allocation_weight_percent, input_amount_mode, final_virtual_rounding FROM frozen_commands "
        "WHERE command_id = 'dddddddd-0000-4000-8000-000000000003';");
    EXPECT_EQ(commands.front().text("target_period"), "1001");
    EXPECT_EQ(commands.front().text("strategy_instance_id"), "5555AAAA-0000-4000-8000-000000000001");
    EXPECT_EQ(commands.front().text("session_instance_id"), "aaaaaaaa-0000-4000-8000-000000000002");
    EXPECT_EQ(commands.front().text("target_real"), "99");
    EXPECT_EQ(commands.front().integer("allocation_weight_percent"), 100);
    EXPECT_EQ(commands.front().text("input_amount_mode"), "actual");
    EXPECT_EQ(commands.front().text("final_virtual_rounding"), "half_up");
    EXPECT_EQ(connection.scalarInteger("SELECT count(*) AS value FROM frozen_commands;"), 3);
  }
  const auto migrated = rawRecords(file("r5.sqlite"));
  { DistributionLedgerSQLiteConnection again(file("r5.sqlite")); }
  EXPECT_EQ(rawRecords(file("r5.sqlite")), migrated);

  test::ledger::writeR6(file("r6.sqlite"));
  auto before = rawRecords(file("r6.sqlite"));
  { DistributionLedgerSQLiteConnection connection(file("r6.sqlite")); }
  auto after = rawRecords(file("r6.sqlite"));
  // Beside the manifest, only the current version's indexes are new.
  const auto notManifest = [](const std::string& r) { return r.find("|ledger_schema_manifest|") == std::string::npos; };
  std::erase_if(before, [&](const std::string& r) { return !notManifest(r); });
  std::erase_if(after, [&](const std::string& r) { return !notManifest(r); });
  execRaw(file("current.sqlite"), std::string(Schema::createCurrent.text()));
  for (const auto& r : rawRecords(file("current.sqlite"))) {
    const bool added = std::none_of(std::begin(Schema::versionTwoIndexNames), std::end(Schema::versionTwoIndexNames),
                                    [&](std::string_view name) { return r.starts_with("index|" + std::string(name) + "|"); });
    if (r.starts_with("index|") && added) before.push_back(r);
  }
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  std::replace(before.begin(), before.end(), Record::abandonmentSchemaRecord(Schema::legacyAbandonmentTrigger),
               Record::abandonmentSchemaRecord(Schema::currentAbandonmentTrigger));
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace orv::distribution
