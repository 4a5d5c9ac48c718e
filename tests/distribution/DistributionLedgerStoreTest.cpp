#include "distribution/DistributionLedgerStore.h"

#include <gtest/gtest.h>

#include "LedgerTestSupport.h"
#include "kit/Text.h"
#include "support/TempDir.h"

namespace orv::distribution {
namespace {

using test::ledger::dec;
using test::ledger::period;
using B = LedgerSQLiteBinding;
using Access = DistributionLedgerStoreTestAccess;

#define EXPECT_LEDGER_ERROR(expression, expected)                         \
  do {                                                                    \
    try {                                                                 \
      expression;                                                         \
      ADD_FAILURE() << "no error from " #expression;                      \
    } catch (const DistributionLedgerError& error) {                      \
      EXPECT_EQ(error, expected) << #expression;                          \
    }                                                                     \
  } while (false)

class DistributionLedgerStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = open(); }

  std::filesystem::path file() const { return dir_.path() / "Global" / "Distribution" / "ledger.sqlite"; }
  std::shared_ptr<DistributionLedgerStore> open(std::optional<foundation::UserID> user = std::nullopt) {
    return DistributionLedgerStore::openNow(io_.get_executor(), file(), user.value_or(user_));
  }
  template <class T>
  T run(asio::awaitable<T> operation) {
    return test::ledger::run(io_, std::move(operation));
  }
  DistributionLedgerStore& store() { return *store_; }
  DistributionLedgerSQLiteConnection& db() { return Access::connection(*store_); }

  foundation::AccountSessionIdentity identity(const foundation::AccountID& account, std::uint64_t generation,
                                              std::optional<foundation::SessionInstanceID> session = std::nullopt) {
    return {user_, account, generation, session.value_or(foundation::SessionInstanceID(kit::Uuid::random()))};
  }
  // Registers the account under a new session; returns it.
  foundation::AccountSessionIdentity registered(const foundation::AccountID& account, std::uint64_t generation = 1) {
    auto id = identity(account, generation);
    run(store().registerAccount(id, true, false));
    return id;
  }
  std::vector<FrozenDistributionCommand> commandsFor(const FrozenDistributionCycleContext& context,
                                                     const foundation::AccountSessionIdentity& session, int count,
                                                     const std::string& prefix = "A") {
    std::vector<FrozenDistributionCommand> commands;
    for (int i = 1; i <= count; ++i) {
      commands.push_back(test::ledger::sampleCommand(context, session.accountID, session.generation,
                                                     session.sessionInstanceID, prefix + std::to_string(i)));
    }
    return commands;
  }
  std::vector<DistributionCommandID> idsOf(const std::vector<FrozenDistributionCommand>& commands) {
    std::vector<DistributionCommandID> ids;
    for (const auto& c : commands) ids.push_back(c.commandID);
    return ids;
  }
  // "type:detail" of the events, in order; of one cycle when given.
  std::vector<std::string> events(std::optional<DistributionCycleID> cycle = std::nullopt) {
    const auto rows = cycle ? db().query("SELECT event_type || ':' || detail_code AS e FROM runtime_events "
                                         "WHERE cycle_id = ?1 ORDER BY event_id;",
                                         {B::text(DistributionLedgerStore::id(*cycle))})
                            : db().query("SELECT event_type || ':' || detail_code AS e FROM runtime_events "
                                         "ORDER BY event_id;");
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.text("e"));
    return out;
  }
  std::int64_t count(kit::sqlite::Sql sql) { return db().scalarInteger(sql); }
  std::string commandStates() {
    return db().scalarText(
        "SELECT coalesce(group_concat(state, ','), '') AS value FROM (SELECT state FROM frozen_commands "
        "ORDER BY item_key);");
  }

  test::TempDir dir_;
  boost::asio::io_context io_;
  foundation::UserID user_{kit::Uuid::random()};
  std::shared_ptr<DistributionLedgerStore> store_;
};

TEST_F(DistributionLedgerStoreTest, OpensUnderALeasePerCanonicalFileAndUser) {
  const auto fact = run(store().runtimeFact());
  EXPECT_EQ(fact, (LedgerRuntimeFact{user_, LedgerRuntimeState::stopped, std::string("initial_open"), 0}));
  const auto configuration = run(store().sqliteConfiguration());
  EXPECT_EQ(configuration, (LedgerSQLiteConfiguration{true, "wal", 2, true, 5000, 3}));

  EXPECT_LEDGER_ERROR(open(), DistributionLedgerError::storeAlreadyOpen());
  // "." and ".." components and a symbolic link lead to the same key.
  const auto dotted = dir_.path() / "Global" / "." / "Distribution" / ".." / "Distribution" / "ledger.sqlite";
  EXPECT_LEDGER_ERROR(DistributionLedgerStore::openNow(io_.get_executor(), dotted, user_),
                      DistributionLedgerError::storeAlreadyOpen());
  std::filesystem::create_directory_symlink(dir_.path() / "Global", dir_.path() / "link");
  EXPECT_LEDGER_ERROR(
      DistributionLedgerStore::openNow(io_.get_executor(), dir_.path() / "link" / "Distribution" / "ledger.sqlite", user_),
      DistributionLedgerError::storeAlreadyOpen());
  EXPECT_LEDGER_ERROR(DistributionLedgerStore::openNow(io_.get_executor(), dir_.path() / "x" / "", user_),
                      DistributionLedgerError::invalidValue("database_url"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x"));

  run(store().shutdown());
  run(store().shutdown());  // a second shutdown does nothing
  EXPECT_LEDGER_ERROR(run(store().runtimeFact()), DistributionLedgerError::closed());
  // Another user's ledger: the lease passes, the runtime row refuses, and the lease is free again.
  EXPECT_LEDGER_ERROR(open(foundation::UserID(kit::Uuid::random())),
                      DistributionLedgerError::invariantViolation("runtime_user_mismatch"));
  store_ = open();
  EXPECT_EQ(run(store().runtimeFact()).stopReasonCode, "initial_open");
}

TEST_F(DistributionLedgerStoreTest, RuntimeStateAndEventCodes) {
  run(store().setRuntimeState(LedgerRuntimeState::running));
  const auto fact = run(store().runtimeFact());
  EXPECT_EQ(fact.state, LedgerRuntimeState::running);
  EXPECT_FALSE(fact.stopReasonCode);
  EXPECT_EQ(events(), (std::vector<std::string>{"runtime_state_changed:running"}));
  for (const std::string& bad : {std::string(65, 'a'), std::string("a b"), std::string("a.b"), std::string()}) {
    EXPECT_LEDGER_ERROR(Access::recordEvent(store(), bad, "x"), DistributionLedgerError::invalidValue("event_type"));
  }
  EXPECT_LEDGER_ERROR(Access::recordEvent(store(), "x", ""), DistributionLedgerError::invalidValue("detail_code"));
  Access::recordEvent(store(), std::string(64, 'Z'), "a-b_c:9");
  EXPECT_EQ(events().size(), 2u);

  db().execute("DELETE FROM runtime_session;");
  EXPECT_LEDGER_ERROR(run(store().setRuntimeState(LedgerRuntimeState::paused)),
                      DistributionLedgerError::invariantViolation("runtime_missing"));
  EXPECT_EQ(events().size(), 2u);
  EXPECT_EQ(DistributionLedgerStore::microsFromSeconds(1.0000005), 1000001);
  EXPECT_EQ(DistributionLedgerStore::microsFromSeconds(1.0000004), 1000000);
}

TEST_F(DistributionLedgerStoreTest, TheConnectionBindsAndReadsStrictly) {
  EXPECT_LEDGER_ERROR(db().execute("UPDATE accounts SET logged_in = ?1 WHERE account_id = ?2;", {B::integer(1)}),
                      DistributionLedgerError::invariantViolation("binding_count_mismatch"));
  // A text that SQL would cut at its NUL is refused rather than stored as another text.
  EXPECT_LEDGER_ERROR(db().query("SELECT ?1 AS value;", {B::text(std::string("A1\0B", 4))}),
                      DistributionLedgerError::invalidValue("sql_text"));
  const auto row = db().query("SELECT '5' AS t, NULL AS n, 1.5 AS r, 1 AS d, 2 AS d;").front();
  EXPECT_LEDGER_ERROR(row.integer("t"), DistributionLedgerError::invariantViolation("invalid_integer_t"));
  EXPECT_LEDGER_ERROR(row.text("n"), DistributionLedgerError::invariantViolation("invalid_text_n"));
  EXPECT_FALSE(row.optionalText("n"));
  EXPECT_LEDGER_ERROR(row.optionalText("zz"), DistributionLedgerError::invariantViolation("missing_column_zz"));
  EXPECT_LEDGER_ERROR(row.text("r"), DistributionLedgerError::invariantViolation("invalid_text_r"));
  EXPECT_LEDGER_ERROR(row.integer("r"), DistributionLedgerError::invariantViolation("invalid_integer_r"));
  EXPECT_EQ(row.integer("d"), 2);
  EXPECT_LEDGER_ERROR(db().scalarInteger("SELECT 1 AS value WHERE 0;"),
                      DistributionLedgerError::invariantViolation("missing_scalar"));
  EXPECT_EQ(db().scalarInteger("SELECT 7 AS value UNION ALL SELECT 8;"), 7);
  // A throwing body leaves no trace.
  EXPECT_THROW(db().transaction([&] {
    db().execute("UPDATE runtime_session SET last_stop_reason = 'gone';");
    throw std::runtime_error("body");
  }),
               std::runtime_error);
  EXPECT_EQ(db().scalarText("SELECT last_stop_reason AS value FROM runtime_session;"), "initial_open");
  const auto long_ = DistributionLedgerError::sqlite(19, std::string(300, 'x') + "中");
  EXPECT_EQ(long_.detail().size(), 256u);
}

TEST_F(DistributionLedgerStoreTest, ACheckpointUnderAReaderIsBusyAndTheStoreStaysUsable) {
  Access::recordEvent(store(), "x", "y");
  kit::sqlite::OpenOptions options;
  options.create = false;
  auto reader = kit::sqlite::Database::open(file(), options);
  kit::sqlite::Transaction snapshot(reader, kit::sqlite::Transaction::Mode::deferred);
  reader.prepare("SELECT count(*) FROM runtime_events").step();
  Access::recordEvent(store(), "x", "z");
  EXPECT_LEDGER_ERROR(run(store().shutdown(LedgerCheckpointMode::truncate)),
                      DistributionLedgerError::invariantViolation("checkpoint_busy"));
  EXPECT_EQ(run(store().runtimeFact()).state, LedgerRuntimeState::stopped);
  snapshot.rollback();
  run(store().shutdown());
}

TEST_F(DistributionLedgerStoreTest, RegistersAccountsAndMovesThemToNewerSessionsOnly) {
  const foundation::AccountID account(kit::Uuid::random());
  const auto first = identity(account, 2);
  run(store().registerAccount(first, true, false));
  run(store().registerAccount(first, true, false));  // a repetition writes nothing
  EXPECT_EQ(events(), (std::vector<std::string>{"account_registered:local_fact"}));
  EXPECT_LEDGER_ERROR(run(store().registerAccount(first, false, false)),
                      DistributionLedgerError::invariantViolation("account_replay_conflict"));
  EXPECT_LEDGER_ERROR(run(store().registerAccount(identity(account, 2), true, false)),
                      DistributionLedgerError::invariantViolation("account_session_not_newer"));
  EXPECT_LEDGER_ERROR(run(store().registerAccount(identity(account, 1), true, false)),
                      DistributionLedgerError::invariantViolation("account_session_not_newer"));
  EXPECT_LEDGER_ERROR(run(store().registerAccount(identity(account, 0), true, false)),
                      DistributionLedgerError::invalidValue("account_session_identity"));
  auto foreign = identity(account, 5);
  foreign.userID = foundation::UserID(kit::Uuid::random());
  EXPECT_LEDGER_ERROR(run(store().registerAccount(foreign, true, false)),
                      DistributionLedgerError::invalidValue("account_session_identity"));

  // A newer session replaces the session and both flags and keeps the assistance pause.
  db().execute("UPDATE accounts SET assistance_paused = 1, assistance_reason = 'unresolved_submission';");
  const auto third = identity(account, 3);
  run(store().registerAccount(third, false, true));
  EXPECT_EQ(run(store().accountFact(account)),
            (LedgerAccountFact{account, 3, third.sessionInstanceID, false, true, true, std::string("unresolved_submission")}));
  EXPECT_EQ(events().back(), "account_session_changed:new_generation");

  run(store().setAccountLoggedIn(account, false));  // already false: still written
  EXPECT_EQ(events().back(), "login_fact_changed:false");
  run(store().setUserDisabled(account, false));
  EXPECT_EQ(events().back(), "user_participation_changed:false");
  const foundation::AccountID absent(kit::Uuid::random());
  const auto before = events().size();
  EXPECT_LEDGER_ERROR(run(store().setUserDisabled(absent, true)), DistributionLedgerError::invariantViolation("account_missing"));
  EXPECT_LEDGER_ERROR(run(store().accountFact(absent)), DistributionLedgerError::invariantViolation("account_missing"));
  EXPECT_EQ(events().size(), before);

  // An account row of another user of the same file is not this user's.
  db().execute("UPDATE accounts SET user_id = 'someone-else';");
  EXPECT_LEDGER_ERROR(run(store().registerAccount(identity(account, 9), true, false)),
                      DistributionLedgerError::invariantViolation("account_replay_conflict"));
  EXPECT_LEDGER_ERROR(run(store().accountFact(account)), DistributionLedgerError::invariantViolation("account_missing"));
  EXPECT_LEDGER_ERROR(run(store().setAccountLoggedIn(account, true)),
                      DistributionLedgerError::invariantViolation("account_missing"));
}

TEST_F(DistributionLedgerStoreTest, DraftsRepeatOrConflictAndAStaleDraftIsReplaced) {
  const auto context = test::ledger::sampleContext();
  run(store().createDraftCycle(context));
  run(store().createDraftCycle(context));
  EXPECT_EQ(events(context.cycleID), (std::vector<std::string>{"cycle_created:draft"}));
  EXPECT_EQ(count("SELECT count(*) AS value FROM period_cycles WHERE frozen_at IS NULL AND state = 'draft';"), 1);
  auto otherPlan = context;
  otherPlan.planIdentity = *DistributionPlanIdentity::make(std::string(32, 'e'));
  EXPECT_LEDGER_ERROR(run(store().createDraftCycle(otherPlan)),
                      DistributionLedgerError::invariantViolation("cycle_replay_conflict"));
  EXPECT_EQ(run(store().cycleState(context.strategyInstanceID, context.targetPeriod)), LedgerCycleState::draft);
  EXPECT_FALSE(run(store().cycleState(context.strategyInstanceID, period("1002"))));

  // A new cycle for the same instance and period replaces the stale draft and its events.
  auto next = context;
  next.cycleID = DistributionCycleID(kit::Uuid::random());
  run(store().createDraftCycle(next));
  EXPECT_EQ(count("SELECT count(*) AS value FROM period_cycles;"), 1);
  EXPECT_TRUE(events(context.cycleID).empty());
  EXPECT_EQ(events(next.cycleID),
            (std::vector<std::string>{"cycle_draft_replaced:" + DistributionLedgerStore::id(context.cycleID).substr(0, 8),
                                      "cycle_created:draft"}));
  EXPECT_LEDGER_ERROR(run(store().cycleFact(context.cycleID)), DistributionLedgerError::invariantViolation("invalid_cycle_fact"));
  EXPECT_EQ(run(store().cycleFact(next.cycleID)), (LedgerCycleFact{next, LedgerCycleState::draft}));
}

TEST_F(DistributionLedgerStoreTest, FreezesACycleWithItsCommandsInOneTransaction) {
  const auto context = test::ledger::sampleContext();
  const auto a = registered(foundation::AccountID(kit::Uuid::random()));
  const auto b = registered(foundation::AccountID(kit::Uuid::random()));
  const auto c = registered(foundation::AccountID(kit::Uuid::random()));
  run(store().createDraftCycle(context));
  std::vector<FrozenDistributionCommand> commands;
  for (const auto& [session, prefix] : {std::pair{a, "A"}, std::pair{b, "B"}, std::pair{c, "C"}}) {
    for (auto& command : commandsFor(context, session, 4, prefix)) commands.push_back(command);
  }
  EXPECT_LEDGER_ERROR(run(store().freezeCycle(context, {}, std::nullopt)), DistributionLedgerError::invalidValue("commands"));
  EXPECT_LEDGER_ERROR(run(store().freezeCycle(context, {commands[0], commands[0]}, std::nullopt)),
                      DistributionLedgerError::invalidValue("commands"));
  EXPECT_LEDGER_ERROR(run(store().freezeCycle(context, commands, kit::Decimal(-1))),
                      DistributionLedgerError::invalidDecimal("plan_total"));
  auto padded = commands;
  padded[2].itemKey = " A1";
  EXPECT_LEDGER_ERROR(run(store().freezeCycle(context, padded, std::nullopt)),
                      DistributionLedgerError::invalidValue("command_identity"));
  auto heavy = commands;
  heavy[2].allocationWeightPercent = 201;
  EXPECT_LEDGER_ERROR(run(store().freezeCycle(context, heavy, std::nullopt)),
                      DistributionLedgerError::invalidValue("command_identity"));
  auto elsewhere = commands;
  elsewhere[5].targetPeriod = period("1002");
  EXPECT_LEDGER_ERROR(run(store().freezeCycle(context, elsewhere, std::nullopt)),
                      DistributionLedgerError::invariantViolation("command_cycle_context_mismatch"));
  auto zeroOdds = commands;
  zeroOdds[1].frozenOdds = dec("0");
  EXPECT_LEDGER_ERROR(run(store().freezeCycle(context, zeroOdds, std::nullopt)),
                      DistributionLedgerError::invalidDecimal("frozen_odds"));
  EXPECT_FALSE(run(store().hasFrozenCycle(context.targetPeriod)));

  run(store().freezeCycle(context, commands, kit::Decimal::fromText("1500.50")));
  EXPECT_EQ(events(context.cycleID),
            (std::vector<std::string>{"cycle_created:draft", "cycle_plan_total:1500:5", "cycle_frozen:commands_12"}));
  EXPECT_EQ(count("SELECT count(*) AS value FROM frozen_commands AS f JOIN period_cycles AS p USING (cycle_id) "
                  "WHERE f.state = 'ready' AND f.created_at = p.frozen_at;"),
            12);
  EXPECT_EQ(run(store().cycleFact(context.cycleID)).state, LedgerCycleState::frozen);
  EXPECT_TRUE(run(store().hasFrozenCycle(context.targetPeriod)));
  EXPECT_EQ(Access::manualExpiryCandidates(store()).at(context.cycleID), 1001);
  EXPECT_EQ(Access::submissionArchiveCandidates(store()).at(context.cycleID), 1001);

  // Frozen once: a second freeze, a replayed draft and another cycle for the period are refused.
  EXPECT_LEDGER_ERROR(run(store().freezeCycle(context, commands, std::nullopt)),
                      DistributionLedgerError::invariantViolation("cycle_not_draft"));
  EXPECT_LEDGER_ERROR(run(store().createDraftCycle(context)),
                      DistributionLedgerError::invariantViolation("cycle_replay_conflict"));
  auto again = context;
  again.cycleID = DistributionCycleID(kit::Uuid::random());
  try {
    run(store().createDraftCycle(again));
    ADD_FAILURE();
  } catch (const DistributionLedgerError& error) {
    EXPECT_EQ(error.errorCase(), DistributionLedgerError::Case::sqlite);
  }
  EXPECT_EQ(count("SELECT count(*) AS value FROM frozen_commands;"), 12);
  EXPECT_EQ(events(context.cycleID).size(), 3u);
}

TEST_F(DistributionLedgerStoreTest, AFreezeThatTheSchemaRefusesLeavesADraft) {
  const auto context = test::ledger::sampleContext("refused", "A-7");
  const foundation::AccountID account(kit::Uuid::random());
  const auto old = registered(account, 1);
  run(store().createDraftCycle(context));
  const auto commands = commandsFor(context, old, 2);
  registered(account, 2);  // the account moved to a newer session after the split was made
  try {
    run(store().freezeCycle(context, commands, std::nullopt));
    ADD_FAILURE();
  } catch (const DistributionLedgerError& error) {
    EXPECT_EQ(error.detail(), "frozen command crosses cycle or session scope");
  }
  // A command for an account that was never registered fails on its foreign key.
  const auto unknown = commandsFor(context, identity(foundation::AccountID(kit::Uuid::random()), 1), 1);
  EXPECT_THROW(run(store().freezeCycle(context, unknown, std::nullopt)), DistributionLedgerError);
  EXPECT_EQ(run(store().cycleFact(context.cycleID)).state, LedgerCycleState::draft);
  EXPECT_EQ(count("SELECT count(*) AS value FROM frozen_commands;"), 0);
  EXPECT_EQ(events(context.cycleID), (std::vector<std::string>{"cycle_created:draft"}));
  EXPECT_TRUE(Access::manualExpiryCandidates(store()).empty());

  // A full disk in the middle of the freeze leaves nothing behind either.
  const auto fresh = registered(foundation::AccountID(kit::Uuid::random()));
  const auto many = commandsFor(context, fresh, 400);
  const auto pages = db().scalarInteger("SELECT page_count AS value FROM pragma_page_count;");
  ASSERT_LT(pages, 56);
  db().query("PRAGMA max_page_count = 60;");
  try {
    run(store().freezeCycle(context, many, std::nullopt));
    ADD_FAILURE();
  } catch (const DistributionLedgerError& error) {
    EXPECT_EQ(error.number() & 0xff, 13) << error.what();  // SQLITE_FULL
  }
  EXPECT_EQ(count("SELECT count(*) AS value FROM frozen_commands;"), 0);
  EXPECT_EQ(run(store().cycleFact(context.cycleID)).state, LedgerCycleState::draft);
}

class DistributionLedgerAttemptTest : public DistributionLedgerStoreTest {
 protected:
  void SetUp() override {
    DistributionLedgerStoreTest::SetUp();
    account_ = registered(foundation::AccountID(kit::Uuid::random()));
    run(store().createDraftCycle(context_));
    commands_ = commandsFor(context_, *account_, 3);
    run(store().freezeCycle(context_, commands_, std::nullopt));
  }
  void intent(const foundation::ActionID& attempt, std::vector<DistributionCommandID> ids) {
    run(store().recordSubmissionIntent(attempt, context_.cycleID, account_->accountID, std::move(ids)));
  }

  FrozenDistributionCycleContext context_ = test::ledger::sampleContext();
  std::optional<foundation::AccountSessionIdentity> account_;
  std::vector<FrozenDistributionCommand> commands_;
};

TEST_F(DistributionLedgerAttemptTest, AnIntentTakesReadyCommandsOnceAndRepeatsWithoutWriting) {
  const foundation::ActionID attempt(kit::Uuid::random());
  auto ids = idsOf(commands_);
  db().execute("UPDATE frozen_commands SET state = 'submitting' WHERE item_key = 'A3';");
  EXPECT_LEDGER_ERROR(intent(attempt, ids), DistributionLedgerError::invariantViolation("command_not_attempt_eligible"));
  EXPECT_EQ(commandStates(), "ready,ready,submitting");
  EXPECT_EQ(count("SELECT count(*) AS value FROM submission_attempts;"), 0);
  db().execute("UPDATE frozen_commands SET state = 'ready';");

  EXPECT_LEDGER_ERROR(intent(attempt, {}), DistributionLedgerError::invalidValue("attempt_commands"));
  EXPECT_LEDGER_ERROR(intent(attempt, {ids[0], ids[0]}), DistributionLedgerError::invalidValue("attempt_commands"));
  intent(attempt, {ids[0], ids[1]});
  intent(attempt, {ids[1], ids[0]});  // the same intent in another order
  EXPECT_EQ(commandStates(), "submitting,submitting,ready");
  EXPECT_EQ(count("SELECT count(*) AS value FROM runtime_events WHERE event_type = 'submission_intent';"), 1);
  EXPECT_LEDGER_ERROR(intent(attempt, ids), DistributionLedgerError::invariantViolation("action_replay_conflict"));
  EXPECT_EQ(run(store().attemptFact(attempt)),
            (LedgerAttemptFact{attempt, std::nullopt, context_.cycleID, account_->accountID,
                               LedgerAttemptState::intentRecorded, false, std::nullopt}));

  // Finalised before sending, the commands are ready again, yet no new first attempt may take them.
  EXPECT_LEDGER_ERROR(run(store().finalizeBeforeSendFailure(attempt, "bad code")),
                      DistributionLedgerError::invalidValue("failure_code"));
  run(store().finalizeBeforeSendFailure(attempt, "write_not_started"));
  run(store().finalizeBeforeSendFailure(attempt, "another_reason"));
  EXPECT_EQ(db().scalarText("SELECT failure_code AS value FROM submission_attempts;"), "write_not_started");
  EXPECT_EQ(commandStates(), "ready,ready,ready");
  EXPECT_EQ(events().back(), "submission_not_sent:write_not_started");
  EXPECT_LEDGER_ERROR(run(store().markSendBoundary(attempt)),
                      DistributionLedgerError::invariantViolation("boundary_without_intent"));
  try {
    intent(foundation::ActionID(kit::Uuid::random()), {ids[0]});
    ADD_FAILURE();
  } catch (const DistributionLedgerError& error) {
    EXPECT_EQ(error.detail(), "attempt item origin is invalid");
  }
  EXPECT_EQ(count("SELECT count(*) AS value FROM submission_attempts;"), 1);
  EXPECT_EQ(DistributionLedgerStore::actionID(kit::text::asciiUpper(DistributionLedgerStore::id(attempt))), attempt);
  EXPECT_FALSE(DistributionLedgerStore::actionID(""));
}

TEST_F(DistributionLedgerAttemptTest, TheBoundaryIsCrossedOnceAndARepetitionSaysSo) {
  const foundation::ActionID attempt(kit::Uuid::random());
  intent(attempt, idsOf(commands_));
  EXPECT_TRUE(run(store().markSendBoundary(attempt)));
  EXPECT_FALSE(run(store().markSendBoundary(attempt)));
  EXPECT_EQ(count("SELECT count(*) AS value FROM runtime_events WHERE event_type = 'send_boundary_crossed';"), 1);
  const auto fact = run(store().attemptFact(attempt));
  EXPECT_EQ(fact.state, LedgerAttemptState::sendBoundaryCrossed);
  EXPECT_TRUE(fact.sendBoundaryCrossed);
  EXPECT_EQ(commandStates(), "submitting,submitting,submitting");
  EXPECT_LEDGER_ERROR(run(store().finalizeBeforeSendFailure(attempt, "late")),
                      DistributionLedgerError::invariantViolation("before_send_failure_after_boundary"));
  // A replayed intent of the attempt is accepted, and its boundary tells the caller not to send.
  intent(attempt, idsOf(commands_));
  EXPECT_FALSE(run(store().markSendBoundary(attempt)));
  const foundation::ActionID unknown(kit::Uuid::random());
  EXPECT_LEDGER_ERROR(run(store().markSendBoundary(unknown)), DistributionLedgerError::invariantViolation("attempt_missing"));
  EXPECT_LEDGER_ERROR(run(store().attemptFact(unknown)), DistributionLedgerError::invariantViolation("attempt_missing"));
}

TEST_F(DistributionLedgerAttemptTest, DiagnosticsAreBoundedCodeWordsOfAKnownAttempt) {
  const foundation::ActionID attempt(kit::Uuid::random());
  EXPECT_LEDGER_ERROR(run(store().recordSubmissionDiagnostics(attempt, {})),
                      DistributionLedgerError::invariantViolation("attempt_missing"));
  intent(attempt, {commands_[0].commandID});
  std::vector<std::string> codes;
  for (int i = 0; i < 16; ++i) codes.push_back("code_" + std::to_string(i));
  codes[15] = std::string(60, 'a') + "-_:9";
  run(store().recordSubmissionDiagnostics(attempt, codes));
  const auto stored = db().query("SELECT detail_code FROM runtime_events WHERE event_type = 'submission_diagnostic' "
                                 "ORDER BY event_id;");
  ASSERT_EQ(stored.size(), 16u);
  EXPECT_EQ(stored.back().text("detail_code"), codes[15]);
  codes.push_back("one_more");
  EXPECT_LEDGER_ERROR(run(store().recordSubmissionDiagnostics(attempt, codes)),
                      DistributionLedgerError::invalidValue("diagnostic_count"));
  EXPECT_LEDGER_ERROR(run(store().recordSubmissionDiagnostics(attempt, {"has blank"})),
                      DistributionLedgerError::invalidValue("diagnostic"));
  EXPECT_LEDGER_ERROR(run(store().recordSubmissionDiagnostics(attempt, {std::string(65, 'a')})),
                      DistributionLedgerError::invalidValue("diagnostic"));
}

}  // namespace
}  // namespace orv::distribution
