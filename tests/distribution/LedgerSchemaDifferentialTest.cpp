// The current schema (version 2 with the indexes of lookups added) and the ledger's questions about
// unsettled work, rewritten to go through those indexes, against version 2 and the questions as they
// were: the same random operations on a file of each kind give the same refusals, answers and rows.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "LedgerSchemaFixtures.h"
#include "distribution/DistributionLedgerSchema.h"
#include "distribution/LedgerUnsettledQueries.h"
#include "support/TempDir.h"

namespace orv::distribution {
namespace {

namespace Schema = DistributionLedgerSchema;

// The questions as version 2 asked them, each reading every row it might need.
constexpr char kOldRefreshIncidents[] =
    "UPDATE assistance_incidents SET "
    "active = CASE WHEN computed.open THEN 1 ELSE 0 END, "
    "resolved_at = CASE WHEN computed.open THEN NULL ELSE coalesce(resolved_at, ?2) END "
    "FROM (SELECT n.attempt_id AS incident, ("
    "  EXISTS (SELECT 1 FROM attempt_items AS i JOIN frozen_commands AS c ON c.command_id = i.command_id "
    "    WHERE i.attempt_id = n.attempt_id AND c.state IN ('pending_manual', 'receipt_pending_manual', "
    "    'explicit_failure')) "
    "  OR EXISTS (WITH RECURSIVE descendants (attempt_id) AS ("
    "      SELECT s.attempt_id FROM submission_attempts AS s WHERE s.previous_attempt_id = n.attempt_id "
    "      UNION SELECT s.attempt_id FROM submission_attempts AS s "
    "      JOIN descendants AS d ON s.previous_attempt_id = d.attempt_id) "
    "    SELECT 1 FROM descendants AS d JOIN submission_attempts AS s ON s.attempt_id = d.attempt_id "
    "    WHERE s.state IN ('intent_recorded', 'send_boundary_crossed', 'response_staged', 'pending_manual', "
    "    'explicit_failure'))) AS open "
    "  FROM assistance_incidents AS n WHERE n.account_id = ?1) AS computed "
    "WHERE assistance_incidents.attempt_id = computed.incident;";
constexpr char kOldExpireIncidents[] =
    "UPDATE assistance_incidents SET active = 0, resolved_at = coalesce(resolved_at, ?2) "
    "WHERE account_id = ?1 AND EXISTS (SELECT 1 FROM runtime_events AS e "
    "WHERE e.cycle_id = assistance_incidents.cycle_id AND e.event_type = 'manual_processing_expired');";
constexpr char kOldAccountNeedsAssistance[] =
    "SELECT (EXISTS (SELECT 1 FROM period_cycles AS p CROSS JOIN frozen_commands AS c ON c.cycle_id = p.cycle_id "
    "AND c.account_id = ?1 WHERE NOT EXISTS (SELECT 1 FROM runtime_events AS e WHERE e.cycle_id = p.cycle_id "
    "AND e.event_type = 'manual_processing_expired') "
    "AND c.state IN ('pending_manual', 'receipt_pending_manual', 'explicit_failure')) "
    "OR EXISTS (SELECT 1 FROM assistance_incidents WHERE account_id = ?1 AND active = 1)) AS value;";
constexpr char kOldUnfinishedWork[] =
    "SELECT EXISTS (SELECT 1 FROM frozen_commands AS c WHERE c.state = 'submitting' OR "
    "((c.state IN ('pending_manual', 'receipt_pending_manual', 'explicit_failure') "
    "OR (c.state = 'ready' AND c.cycle_id = ?1)) AND NOT EXISTS (SELECT 1 FROM runtime_events AS e "
    "WHERE e.cycle_id = c.cycle_id AND e.event_type = 'manual_processing_expired'))) AS value;";

// One raw file with the connection settings of the ledger (foreign keys, recursive triggers).
class RawLedger {
 public:
  RawLedger(const std::filesystem::path& file, const std::string& script) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    // Nothing here needs to outlive the test: no journal file, no waiting for the disk.
    exec("PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = ON; PRAGMA journal_mode = MEMORY; "
         "PRAGMA synchronous = OFF;");
    exec(script);
  }
  ~RawLedger() { sqlite3_close(db_); }
  RawLedger(const RawLedger&) = delete;
  RawLedger& operator=(const RawLedger&) = delete;

  void exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    if (rc != SQLITE_OK) throw std::runtime_error(text);
  }

  // Runs one statement with text parameters (an empty optional binds NULL); returns "ok" or the
  // refusal, then the rows it produced.
  std::string run(const std::string& sql, const std::vector<std::optional<std::string>>& parameters = {}) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      return std::string("prepare: ") + sqlite3_errmsg(db_);
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      if (parameters[i]) {
        sqlite3_bind_text(statement, index, parameters[i]->c_str(), -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(statement, index);
      }
    }
    std::string out;
    int rc = 0;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      out += "|";
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const auto* text = sqlite3_column_text(statement, c);
        out += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
        out += ",";
      }
    }
    const std::string result = rc == SQLITE_DONE ? "ok" + out : std::string("refused: ") + sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    return result;
  }

  std::map<std::string, std::vector<std::string>> rows() {
    auto all = test::ledger::everyRow(db_);
    all.erase("ledger_schema_manifest");  // of its own version in each file
    return all;
  }

  std::string text(const std::string& sql) {
    const std::string result = run(sql);
    return result.size() > 3 ? result.substr(3) : "";
  }

 private:
  sqlite3* db_ = nullptr;
};

// The same ledger written twice: `older` with version 2 and its questions, `current` with the
// current schema and the store's questions.
class LedgerSchemaDifferentialTest : public ::testing::Test {
 protected:
  static std::string withRows(const std::string& schema) {
    std::string sql = schema + std::string(Schema::amendUnresolvedReceiptAbandonment.text());
    sql += "INSERT INTO accounts (account_id, user_id, session_generation, session_instance_id, updated_at) VALUES "
           "('a0', 'u1', 1, '11111111-1111-1111-1111-111111111110', 0), "
           "('a1', 'u1', 1, '11111111-1111-1111-1111-111111111111', 0);";
    for (int cycle = 0; cycle < 3; ++cycle) {
      const std::string c = "c" + std::to_string(cycle);
      const std::string period = std::to_string(1001 + cycle);
      sql += "INSERT INTO period_cycles VALUES ('" + c + "', 'u1', '33333333-3333-3333-3333-333333333333', '" + period +
             "', 'frozen', 0, 0, '22222222-2222-2222-2222-222222222222', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', "
             "'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb');";
      for (int account = 0; account < 2; ++account) {
        for (int n = 0; n < 6; ++n) {
          const std::string k = "k" + std::to_string(cycle) + std::to_string(account) + std::to_string(n);
          sql += "INSERT INTO frozen_commands (command_id, cycle_id, account_id, product_id, play_id, item_key, "
                 "original_real, allocated_real, share_ratio, virtual_before_rounding, final_virtual, market, "
                 "frozen_odds, rebate, target_period, strategy_id, strategy_instance_id, plan_identity, "
                 "replay_seed_digest, session_generation, session_instance_id, target_real, state, created_at) "
                 "VALUES ('" + k + "', '" + c + "', 'a" + std::to_string(account) + "', 'p', 'play', '" + k +
                 "', '150.5', '50', '2.5', '200', '200', 'A', '1.95', '0', '" + period +
                 "', '22222222-2222-2222-2222-222222222222', '33333333-3333-3333-3333-333333333333', "
                 "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 1, "
                 "'11111111-1111-1111-1111-11111111111" + std::to_string(account) + "', '150.5', 'ready', 0);";
        }
      }
    }
    return sql;
  }

  test::TempDir dir_;
};

const char* const kCommandStates[] = {"ready",          "submitting",             "completed", "explicit_failure",
                                      "pending_manual", "receipt_pending_manual", "abandoned"};
const char* const kAttemptStates[] = {"intent_recorded", "interrupted_before_send", "send_boundary_crossed",
                                      "response_staged", "receipt_success",         "manual_confirmed",
                                      "explicit_failure", "pending_manual",         "abandoned",
                                      "resolved_mixed"};

TEST_F(LedgerSchemaDifferentialTest, RandomOperationsGiveTheSameRefusalsAnswersAndRows) {
  int retries = 0;
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto folder = dir_.path() / std::to_string(seed);
    std::filesystem::create_directories(folder);
    RawLedger older(folder / "older.sqlite", withRows(std::string(Schema::createVersionTwo.text())));
    RawLedger current(folder / "current.sqlite", withRows(std::string(Schema::createCurrent.text())));
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto command = [&] {
      return "k" + std::to_string(pick(3)) + std::to_string(pick(2)) + std::to_string(pick(6));
    };
    const auto attempt = [&] { return "t" + std::to_string(pick(16)); };
    // A command that has been carried by an attempt, when there is one.
    const auto carried = [&] {
      const std::string k = older.text("SELECT command_id FROM attempt_items ORDER BY rowid DESC LIMIT 1 OFFSET " +
                                       std::to_string(pick(6)) + ";");
      return k.empty() ? command() : k.substr(0, k.size() - 1);
    };
    const auto account = [&] { return "a" + std::to_string(pick(2)); };
    const auto cycle = [&] { return "c" + std::to_string(pick(3)); };
    int clock = 0;
    int accepted = 0;

    for (int step = 0; step < 600; ++step) {
      ++clock;
      std::string sql;
      std::vector<std::optional<std::string>> parameters;
      std::string oldSql;  // when the two files ask different questions
      const int kind = pick(12);
      if (kind == 0) {
        // An attempt; mostly of a cycle and account whose commands it can carry.
        sql = "INSERT INTO submission_attempts (attempt_id, cycle_id, account_id, state, created_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5);";
        parameters = {attempt(), cycle(), account(), pick(4) == 0 ? kAttemptStates[pick(10)] : "intent_recorded",
                      std::to_string(clock)};
      } else if (kind == 1) {
        // An item: mostly of a ready command never carried yet; its previous state is usually the
        // command's own.
        std::string k = command();
        std::string intent;
        if (pick(4) != 0) {
          const std::string row = older.text(
              "SELECT c.command_id, a.attempt_id FROM submission_attempts AS a JOIN frozen_commands AS c "
              "ON c.cycle_id = a.cycle_id AND c.account_id = a.account_id WHERE a.state = 'intent_recorded' "
              "AND c.state = 'ready' AND c.command_id NOT IN (SELECT command_id FROM attempt_items) "
              "ORDER BY a.rowid DESC, c.command_id LIMIT 1 OFFSET " + std::to_string(pick(3)) + ";");
          if (!row.empty()) {
            k = row.substr(0, row.find(','));
            intent = row.substr(k.size() + 1, row.size() - k.size() - 2);
          }
        }
        const std::string state = older.text("SELECT state FROM frozen_commands WHERE command_id = '" + k + "';");
        sql = "INSERT INTO attempt_items VALUES (?1, ?2, ?3);";
        parameters = {attempt(), k,
                      pick(4) == 0 ? std::string(kCommandStates[pick(7)]) : state.substr(0, state.size() - 1)};
        if (!intent.empty()) {
          parameters[0] = intent;
        } else if (pick(3) != 0) {
          // An attempt of the command's own cycle and account makes more items pass.
          const std::string own = older.text("SELECT attempt_id FROM submission_attempts WHERE cycle_id = 'c" +
                                             k.substr(1, 1) + "' AND account_id = 'a" + k.substr(2, 1) +
                                             "' ORDER BY created_at DESC LIMIT 1;");
          if (!own.empty()) parameters[0] = own.substr(0, own.size() - 1);
        }
      } else if (kind == 2) {
        sql = "UPDATE frozen_commands SET state = ?1 WHERE command_id = ?2;";
        parameters = {kCommandStates[pick(7)], pick(4) == 0 ? command() : carried()};
      } else if (kind == 3) {
        sql = "UPDATE submission_attempts SET state = ?1, send_boundary_crossed = 1 WHERE attempt_id = ?2;";
        parameters = {kAttemptStates[pick(10)], attempt()};
        if (pick(2) == 0) {
          // As a classification that leaves an attempt waiting for a person: its commands wait too.
          const std::string carrying = older.text(
              "SELECT attempt_id FROM submission_attempts WHERE state IN ('intent_recorded', 'send_boundary_crossed') "
              "AND attempt_id IN (SELECT attempt_id FROM attempt_items) ORDER BY rowid DESC LIMIT 1;");
          if (!carrying.empty()) {
            const bool failed = pick(2) == 0;
            parameters = {failed ? "explicit_failure" : "pending_manual", carrying.substr(0, carrying.size() - 1)};
            const std::string waiting =
                std::string("UPDATE frozen_commands SET state = '") + (failed ? "explicit_failure" : "pending_manual") +
                "' WHERE command_id IN (SELECT command_id FROM attempt_items WHERE attempt_id = ?1) "
                "AND state = 'submitting';";
            ASSERT_EQ(current.run(waiting, {parameters[1]}), older.run(waiting, {parameters[1]}));
          }
        }
      } else if (kind == 4) {
        sql = "INSERT INTO receipt_items VALUES (?1, ?2, ?3, '1.95');";
        parameters = {attempt(), pick(4) == 0 ? command() : carried(), "ODD-" + std::to_string(pick(20))};
        if (pick(3) != 0) {
          // The attempt that carried the command.
          const std::string own = older.text("SELECT attempt_id FROM attempt_items WHERE command_id = '" +
                                             *parameters[1] + "' ORDER BY rowid DESC LIMIT 1;");
          if (!own.empty()) parameters[0] = own.substr(0, own.size() - 1);
        }
      } else if (kind == 5) {
        // An incident as the store records one: of the attempt's own account and cycle.
        const std::string t = attempt();
        sql = "INSERT INTO assistance_incidents (attempt_id, account_id, cycle_id, reason_code, active, created_at, "
              "resolved_at) SELECT attempt_id, account_id, cycle_id, 'reason', 1, ?2, NULL FROM submission_attempts "
              "WHERE attempt_id = ?1 ON CONFLICT (attempt_id) DO UPDATE SET reason_code = excluded.reason_code, "
              "active = 1, resolved_at = NULL WHERE assistance_incidents.account_id = excluded.account_id "
              "AND assistance_incidents.cycle_id = excluded.cycle_id;";
        parameters = {t, std::to_string(clock)};
      } else if (kind == 6) {
        sql = "INSERT INTO runtime_events (event_type, cycle_id, detail_code, created_at) "
              "VALUES ('manual_processing_expired', ?1, 'software_sealed', ?2);";
        parameters = {cycle(), std::to_string(clock)};
      } else if (kind == 7) {
        // A retry of an attempt, with the sets and request key the ledger's rule expects (sometimes one
        // of them wrong).
        std::string o = attempt();
        const std::string waiting = older.text(
            "SELECT attempt_id FROM submission_attempts WHERE state IN ('pending_manual', 'explicit_failure') "
            "ORDER BY rowid DESC LIMIT 1 OFFSET " + std::to_string(pick(3)) + ";");
        if (!waiting.empty() && pick(4) != 0) o = waiting.substr(0, waiting.size() - 1);
        const std::string row = older.text(
            "SELECT a.account_id, a.cycle_id, p.target_period FROM submission_attempts AS a "
            "JOIN period_cycles AS p ON p.cycle_id = a.cycle_id WHERE a.attempt_id = '" + o + "';");
        if (row.empty()) continue;
        const auto comma = [](const std::string& text, int n) {
          std::size_t from = 0;
          for (int i = 0; i < n; ++i) from = text.find(',', from) + 1;
          return text.substr(from, text.find(',', from) - from);
        };
        const std::string a = comma(row, 0), c = comma(row, 1), period = comma(row, 2);
        const auto set = [&](const std::string& where) {
          const std::string text = older.text(
              "SELECT group_concat(command_id, ',') FROM (SELECT i.command_id FROM attempt_items AS i JOIN "
              "frozen_commands AS c ON c.command_id = i.command_id WHERE i.attempt_id = '" + o + "' AND " + where +
              " ORDER BY i.command_id);");
          return text.substr(0, text.size() - 1);
        };
        const std::string expected = set("c.state IN ('pending_manual', 'receipt_pending_manual', 'explicit_failure')");
        std::string selected = set("c.state IN ('pending_manual', 'explicit_failure') AND NOT EXISTS "
                                   "(SELECT 1 FROM receipt_items AS r WHERE r.command_id = i.command_id)");
        if (expected == "NULL" || selected == "NULL" || expected.empty() || selected.empty()) continue;
        const bool all = pick(2) == 0;
        if (!all && pick(2) == 0) selected = selected.substr(0, selected.find(','));
        if (pick(6) == 0) selected = "k000";
        const std::string key =
            "CTX:" + a + ":" + c + ":" + period + ":" + expected + (all ? "|ALL" : "|IDS:" + selected);
        sql = "INSERT INTO manual_actions VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'pending', ?10);";
        parameters = {"m" + std::to_string(pick(4) == 0 ? pick(10) : 100 + step), a, c,
                      all ? "retry_all" : "retry_selected", o, pick(4) == 0 ? attempt() : "r" + std::to_string(step),
                      key, expected, selected, std::to_string(clock)};
      } else if (kind == 8) {
        // A verification or an abandonment of an attempt.
        const std::string o = attempt();
        const std::string row = older.text(
            "SELECT a.account_id || ':' || a.cycle_id || ':' || p.target_period, a.account_id, a.cycle_id FROM "
            "submission_attempts AS a JOIN period_cycles AS p ON p.cycle_id = a.cycle_id WHERE a.attempt_id = '" + o +
            "';");
        if (row.empty()) continue;
        const std::string context = row.substr(0, row.find(','));
        const std::string a = context.substr(0, context.find(':'));
        const std::string c = context.substr(a.size() + 1, context.find(':', a.size() + 1) - a.size() - 1);
        sql = "INSERT INTO manual_actions (action_id, account_id, cycle_id, action_type, original_attempt_id, "
              "request_key, result_code, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'done', ?7);";
        parameters = {"m" + std::to_string(pick(4) == 0 ? pick(10) : 100 + step), a, c,
                      pick(2) == 0 ? "verify_success" : "abandon_period", o,
                      "CTX:" + context + ":x", std::to_string(clock)};
      } else if (kind <= 10) {
        // The refresh of an account's assistance: its incidents, then their expiry.
        const std::string a = account();
        const std::string now = std::to_string(1000 + clock);
        for (const auto& [older_sql, current_sql] :
             {std::pair<std::string, std::string>{kOldRefreshIncidents, std::string(LedgerUnsettledQueries::refreshIncidents.text())},
              {kOldExpireIncidents, std::string(LedgerUnsettledQueries::expireIncidents.text())}}) {
          const std::string before = older.run(older_sql, {a, now});
          EXPECT_EQ(current.run(current_sql, {a, now}), before) << "step " << step;
        }
      } else {
        const std::string a = account();
        EXPECT_EQ(current.run(std::string(LedgerUnsettledQueries::accountNeedsAssistance.text()), {a}),
                  older.run(kOldAccountNeedsAssistance, {a}))
            << "step " << step;
        const std::optional<std::string> prepared = pick(3) == 0 ? std::nullopt : std::optional<std::string>(cycle());
        EXPECT_EQ(current.run(std::string(LedgerUnsettledQueries::unfinishedWork.text()), {prepared}),
                  older.run(kOldUnfinishedWork, {prepared}))
            << "step " << step;
      }
      if (!sql.empty()) {
        const std::string answer = older.run(sql, parameters);
        if (answer.starts_with("ok")) ++accepted;
        ASSERT_EQ(current.run(sql, parameters), answer) << "step " << step << ": " << sql;
        if (kind == 1 && answer.starts_with("ok")) {
          // As the ledger records an intent: the carried command is being submitted.
          const std::string submitting = "UPDATE frozen_commands SET state = 'submitting' WHERE command_id = ?1;";
          ASSERT_EQ(current.run(submitting, {parameters[1]}), older.run(submitting, {parameters[1]}));
        }
      }
      ASSERT_EQ(current.rows(), older.rows()) << "step " << step;
    }
    // The sequence reached the rules' accepting side too, not only refusals.
    EXPECT_GT(accepted, 100);
    const std::string states = older.text(
        "SELECT count(DISTINCT state) FROM frozen_commands WHERE command_id IN (SELECT command_id FROM attempt_items);");
    EXPECT_NE(states, "0,");
    retries += std::stoi(older.text("SELECT count(*) FROM submission_attempts WHERE previous_attempt_id IS NOT NULL;"));
  }
  // Retry chains were among them (the descendants an incident waits on).
  EXPECT_GT(retries, 0);
}

}  // namespace
}  // namespace orv::distribution
