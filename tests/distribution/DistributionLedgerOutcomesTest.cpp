// Outcomes of a submission in the ledger: classification of the platform's answer, the boundary
// fallback, manual decisions, the manual-processing window, recovery on boot and the read views.

#include <gtest/gtest.h>

#include "LedgerTestSupport.h"
#include "distribution/DistributionLedgerStore.h"
#include "distribution/DistributionRecoveryPlanner.h"
#include "support/TempDir.h"

namespace orv::distribution {
namespace {

using test::ledger::dec;
using test::ledger::period;
using B = LedgerSQLiteBinding;
using Access = DistributionLedgerStoreTestAccess;
namespace SI = DistributionStableIdentity;

#define EXPECT_OUTCOME_ERROR(expression, expected)                        \
  do {                                                                    \
    try {                                                                 \
      expression;                                                         \
      ADD_FAILURE() << "no error from " #expression;                      \
    } catch (const DistributionLedgerError& error) {                      \
      EXPECT_EQ(error, expected) << #expression;                          \
    }                                                                     \
  } while (false)

#define EXPECT_WINDOW_ERROR(expression, expected)                         \
  do {                                                                    \
    try {                                                                 \
      expression;                                                         \
      ADD_FAILURE() << "no error from " #expression;                      \
    } catch (const LedgerManualProcessingError& error) {                  \
      EXPECT_EQ(error, expected) << #expression;                          \
    }                                                                     \
  } while (false)

DistributionLedgerError violation(std::string code) { return DistributionLedgerError::invariantViolation(std::move(code)); }
foundation::ActionID action(std::string_view seed) { return foundation::ActionID(SI::uuid("outcomes/" + std::string(seed))); }
kit::Instant at(double seconds) { return kit::Instant::fromSecondsSince1970(seconds); }

class DistributionLedgerOutcomesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = DistributionLedgerStore::openNow(io_.get_executor(), file(), user_);
    run(store().registerAccount(a_, true, false));
    run(store().registerAccount(b_, true, false));
  }

  std::filesystem::path file() const { return dir_.path() / "Global" / "Distribution" / "ledger.sqlite"; }
  template <class T>
  T run(asio::awaitable<T> operation) {
    return test::ledger::run(io_, std::move(operation));
  }
  DistributionLedgerStore& store() { return *store_; }
  DistributionLedgerSQLiteConnection& db() { return Access::connection(*store_); }

  static foundation::AccountSessionIdentity identityOf(const std::string& name) {
    return {foundation::UserID(SI::uuid("outcomes/user")), foundation::AccountID(SI::uuid("outcomes/account/" + name)),
            1, foundation::SessionInstanceID(SI::uuid("outcomes/session/" + name))};
  }
  // Freezes a cycle of `periodText` with `count` commands for each of A and B; returns its context.
  FrozenDistributionCycleContext frozen(const std::string& periodText, int count = 3) {
    const auto context = test::ledger::sampleContext("outcomes/" + periodText, periodText);
    std::vector<FrozenDistributionCommand> commands;
    for (const auto* session : {&a_, &b_}) {
      for (int i = 1; i <= count; ++i) {
        commands.push_back(test::ledger::sampleCommand(context, session->accountID, session->generation,
                                                       session->sessionInstanceID, "K" + std::to_string(i)));
      }
    }
    run(store().createDraftCycle(context));
    run(store().freezeCycle(context, commands, std::nullopt));
    return context;
  }
  std::vector<DistributionCommandID> commandsOf(const FrozenDistributionCycleContext& context,
                                                const foundation::AccountSessionIdentity& session) {
    std::vector<DistributionCommandID> ids;
    for (const auto& fact : run(store().commandFacts(context.cycleID))) {
      if (fact.accountID == session.accountID) ids.push_back(fact.commandID);
    }
    return ids;
  }
  // Intent, boundary and arming of an attempt over the given commands.
  void send(const foundation::ActionID& attempt, const FrozenDistributionCycleContext& context,
            const foundation::AccountSessionIdentity& session, const std::vector<DistributionCommandID>& ids) {
    run(store().recordSubmissionIntent(attempt, context.cycleID, session.accountID, ids));
    ASSERT_TRUE(run(store().markSendBoundary(attempt)));
    run(store().armBoundaryAssistanceFallback(attempt));
  }
  std::vector<LedgerReceiptItem> receipts(const std::vector<DistributionCommandID>& ids, std::size_t n,
                                          const std::string& prefix = "NO") {
    std::vector<LedgerReceiptItem> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({ids[i], prefix + std::to_string(i), dec("1.95")});
    return out;
  }
  LedgerAttemptState answer(const foundation::ActionID& attempt, LedgerResponseKind kind,
                            std::optional<std::string> returned, std::vector<LedgerReceiptItem> items,
                            std::optional<std::string> code = std::nullopt) {
    std::optional<foundation::PeriodID> p;
    if (returned) p = period(*returned);
    run(store().stageResponse(attempt, kind, p, code, std::move(items)));
    return run(store().classifyResponse(attempt));
  }
  std::string text(kit::sqlite::Sql sql, LedgerSQLiteBindings bindings = {}) {
    return db().scalarText(sql, std::move(bindings));
  }
  std::int64_t number(kit::sqlite::Sql sql, LedgerSQLiteBindings bindings = {}) {
    return db().scalarInteger(sql, std::move(bindings));
  }
  // The states of the commands, in command order, joined with ",".
  std::string states(const std::vector<DistributionCommandID>& ids) {
    std::string out;
    for (const auto& command : ids) {
      if (!out.empty()) out += ",";
      out += text("SELECT state AS value FROM frozen_commands WHERE command_id = ?1;",
                  {B::text(DistributionLedgerStore::id(command))});
    }
    return out;
  }
  std::string incident(const foundation::ActionID& attempt) {
    return text("SELECT coalesce((SELECT reason_code || '/' || active FROM assistance_incidents WHERE attempt_id = ?1), "
                "'-') AS value;",
                {B::text(DistributionLedgerStore::id(attempt))});
  }
  bool paused(const foundation::AccountSessionIdentity& session) {
    return run(store().accountFact(session.accountID)).assistancePaused;
  }
  std::int64_t events(std::string_view type) {
    return number("SELECT count(*) AS value FROM runtime_events WHERE event_type = ?1;", {B::text(std::string(type))});
  }
  LedgerManualActionRequest request(const foundation::ActionID& actionID, const foundation::ActionID& attempt,
                                    const FrozenDistributionCycleContext& context,
                                    const foundation::AccountSessionIdentity& session,
                                    std::vector<DistributionCommandID> expected) {
    return {actionID, attempt, session.accountID, context.cycleID, context.targetPeriod, std::move(expected)};
  }

  test::TempDir dir_;
  boost::asio::io_context io_;
  foundation::UserID user_{SI::uuid("outcomes/user")};
  std::shared_ptr<DistributionLedgerStore> store_;
  foundation::AccountSessionIdentity a_ = identityOf("A");
  foundation::AccountSessionIdentity b_ = identityOf("B");
};

TEST_F(DistributionLedgerOutcomesTest, ClassificationFollowsTheResponseAndItsReceipts) {
  struct Case {
    const char* name;
    LedgerResponseKind kind;
    std::optional<std::string> returned;
    std::size_t receipts;
    std::optional<std::string> code;
    LedgerAttemptState state;
    const char* commands;
    const char* incident;
  };
  const std::vector<Case> cases{
      {"success 2 of 3", LedgerResponseKind::success, "P", 2, std::nullopt, LedgerAttemptState::pendingManual,
       "receipt_pending_manual,receipt_pending_manual,pending_manual", "partial_durable_receipt/1"},
      {"success all", LedgerResponseKind::success, "P", 3, std::nullopt, LedgerAttemptState::receiptSuccess,
       "completed,completed,completed", "send_boundary_unresolved/0"},
      {"wrong period", LedgerResponseKind::success, "999", 3, std::nullopt, LedgerAttemptState::pendingManual,
       "receipt_pending_manual,receipt_pending_manual,receipt_pending_manual", "partial_durable_receipt/1"},
      {"no period", LedgerResponseKind::success, std::nullopt, 3, std::nullopt, LedgerAttemptState::pendingManual,
       "receipt_pending_manual,receipt_pending_manual,receipt_pending_manual", "partial_durable_receipt/1"},
      {"failure", LedgerResponseKind::failure, std::nullopt, 0, std::nullopt, LedgerAttemptState::explicitFailure,
       "explicit_failure,explicit_failure,explicit_failure", "platform_failure/1"},
      {"failure coded", LedgerResponseKind::failure, "P", 0, "E42", LedgerAttemptState::explicitFailure,
       "explicit_failure,explicit_failure,explicit_failure", "E42/1"},
      {"timeout", LedgerResponseKind::timeout, std::nullopt, 0, std::nullopt, LedgerAttemptState::pendingManual,
       "pending_manual,pending_manual,pending_manual", "ambiguous_or_incomplete_response/1"},
      {"empty", LedgerResponseKind::empty, std::nullopt, 0, std::nullopt, LedgerAttemptState::pendingManual,
       "pending_manual,pending_manual,pending_manual", "ambiguous_or_incomplete_response/1"},
      {"disconnected", LedgerResponseKind::disconnected, std::nullopt, 0, std::nullopt,
       LedgerAttemptState::pendingManual, "pending_manual,pending_manual,pending_manual",
       "ambiguous_or_incomplete_response/1"},
      {"invalid", LedgerResponseKind::invalid, std::nullopt, 0, std::nullopt, LedgerAttemptState::pendingManual,
       "pending_manual,pending_manual,pending_manual", "ambiguous_or_incomplete_response/1"},
      {"success without receipts", LedgerResponseKind::success, "P", 0, std::nullopt,
       LedgerAttemptState::pendingManual, "pending_manual,pending_manual,pending_manual",
       "ambiguous_or_incomplete_response/1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto context = frozen(std::to_string(2000 + n));
    const auto attempt = action("classify/" + std::to_string(n++));
    const auto ids = commandsOf(context, a_);
    send(attempt, context, a_, ids);
    const auto returned = c.returned && *c.returned == "P" ? std::optional(context.targetPeriod.rawValue()) : c.returned;
    EXPECT_EQ(answer(attempt, c.kind, returned, receipts(ids, c.receipts, "N" + std::to_string(n)), c.code), c.state)
        << c.name;
    EXPECT_EQ(states(ids), c.commands) << c.name;
    EXPECT_EQ(incident(attempt), c.incident) << c.name;
    EXPECT_EQ(paused(a_), c.state != LedgerAttemptState::receiptSuccess) << c.name;
    // A second classification returns the first one's result and writes nothing.
    const auto before = events("response_classified");
    EXPECT_EQ(run(store().classifyResponse(attempt)), c.state) << c.name;
    EXPECT_EQ(events("response_classified"), before) << c.name;
    // Settle the account again for the next case.
    if (c.state != LedgerAttemptState::receiptSuccess) {
      std::vector<DistributionCommandID> unresolved = ids;
      run(store().abandonPeriod(request(action("settle/" + std::to_string(n)), attempt, context, a_, unresolved)));
      EXPECT_FALSE(paused(a_)) << c.name;
    }
  }
}

TEST_F(DistributionLedgerOutcomesTest, StagingIsKeptOnceAndRepeatsOnlyExactly) {
  const auto context = frozen("3001");
  const auto attempt = action("stage");
  const auto ids = commandsOf(context, a_);
  EXPECT_OUTCOME_ERROR(run(store().stageResponse(action("none"), LedgerResponseKind::empty, std::nullopt, std::nullopt, {})),
                       violation("attempt_missing"));
  run(store().recordSubmissionIntent(attempt, context.cycleID, a_.accountID, ids));
  EXPECT_OUTCOME_ERROR(run(store().stageResponse(attempt, LedgerResponseKind::empty, std::nullopt, std::nullopt, {})),
                       violation("response_before_boundary"));
  ASSERT_TRUE(run(store().markSendBoundary(attempt)));
  EXPECT_OUTCOME_ERROR(
      run(store().stageResponse(attempt, LedgerResponseKind::success, std::nullopt, std::nullopt,
                                {{ids[0], "X", dec("1.9")}, {ids[0], "Y", dec("1.9")}})),
      DistributionLedgerError::invalidValue("receipt_command_ids"));
  EXPECT_OUTCOME_ERROR(run(store().stageResponse(attempt, LedgerResponseKind::success, std::nullopt, std::nullopt,
                                                 {{ids[0], " X", dec("1.9")}})),
                       DistributionLedgerError::invalidValue("odd_no"));
  EXPECT_OUTCOME_ERROR(run(store().stageResponse(attempt, LedgerResponseKind::success, std::nullopt, std::nullopt,
                                                 {{ids[0], "X", dec("1000001")}})),
                       DistributionLedgerError::invalidDecimal("actual_odds"));
  auto items = receipts(ids, 2);
  run(store().stageResponse(attempt, LedgerResponseKind::success, context.targetPeriod, std::nullopt, items));
  std::swap(items[0], items[1]);
  run(store().stageResponse(attempt, LedgerResponseKind::success, context.targetPeriod, std::nullopt, items));
  EXPECT_EQ(events("response_staged"), 1);
  auto changed = items;
  changed[0].oddNo = "OTHER";
  EXPECT_OUTCOME_ERROR(
      run(store().stageResponse(attempt, LedgerResponseKind::success, context.targetPeriod, std::nullopt, changed)),
      violation("response_replay_conflict"));
  EXPECT_OUTCOME_ERROR(
      run(store().stageResponse(attempt, LedgerResponseKind::success, context.targetPeriod, "C1", items)),
      violation("response_replay_conflict"));
  EXPECT_EQ(run(store().classifyResponse(attempt)), LedgerAttemptState::pendingManual);
  // The identical response after classification is still a quiet replay.
  run(store().stageResponse(attempt, LedgerResponseKind::success, context.targetPeriod, std::nullopt, items));
  EXPECT_EQ(run(store().receiptFacts(attempt)).size(), 2u);
}

TEST_F(DistributionLedgerOutcomesTest, ARetryEndingInSuccessSettlesItsDecisionAndResolvesItsParent) {
  const auto context = frozen("3101");
  const auto first = action("retry/first");
  const auto ids = commandsOf(context, a_);
  send(first, context, a_, ids);
  ASSERT_EQ(answer(first, LedgerResponseKind::failure, std::nullopt, {}), LedgerAttemptState::explicitFailure);
  const auto retry = action("retry/second");
  const LedgerRetryRequest retryRequest{action("retry/decision"), retry, first, a_.accountID, context.cycleID,
                                        context.targetPeriod, ids, std::nullopt};
  run(store().beginRetry(retryRequest));
  run(store().beginRetry(retryRequest));  // a same-content repeat creates nothing
  EXPECT_EQ(number("SELECT count(*) AS value FROM submission_attempts;"), 2);
  EXPECT_EQ(states(ids), "submitting,submitting,submitting");
  // While the retry is in flight its parent stays unresolved: its commands are "submitting".
  EXPECT_EQ(run(store().attemptFact(first)).state, LedgerAttemptState::explicitFailure);
  EXPECT_OUTCOME_ERROR(run(store().abandonPeriod(request(action("late"), first, context, a_, ids))),
                       violation("manual_target_not_active_leaf"));
  run(store().validatePreparedRetry(retry, first, context.cycleID, a_.accountID, ids));
  ASSERT_TRUE(run(store().markSendBoundary(retry)));
  run(store().armBoundaryAssistanceFallback(retry));
  EXPECT_EQ(answer(retry, LedgerResponseKind::success, context.targetPeriod.rawValue(), receipts(ids, 3)),
            LedgerAttemptState::receiptSuccess);
  EXPECT_EQ(text("SELECT result_code AS value FROM manual_actions;"), "succeeded");
  EXPECT_EQ(run(store().attemptFact(first)).state, LedgerAttemptState::resolvedMixed);
  EXPECT_FALSE(paused(a_));
  EXPECT_EQ(incident(first), "platform_failure/0");
  const auto resolved = run(store().resolvedManualProjectionTasks());
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0].ledgerActionID, retryRequest.actionID);
}

TEST_F(DistributionLedgerOutcomesTest, TheBoundaryFallbackHoldsTheAccountAndFinalisingKeepsReceipts) {
  const auto context = frozen("3201");
  const auto attempt = action("fallback");
  const auto ids = commandsOf(context, a_);
  run(store().recordSubmissionIntent(attempt, context.cycleID, a_.accountID, ids));
  EXPECT_OUTCOME_ERROR(run(store().armBoundaryAssistanceFallback(attempt)), violation("boundary_fallback_without_boundary"));
  ASSERT_TRUE(run(store().markSendBoundary(attempt)));
  run(store().armBoundaryAssistanceFallback(attempt));
  run(store().armBoundaryAssistanceFallback(attempt));
  EXPECT_EQ(number("SELECT count(*) AS value FROM assistance_incidents WHERE active = 1;"), 1);
  EXPECT_EQ(incident(attempt), "send_boundary_unresolved/1");
  EXPECT_EQ(events("boundary_fallback_armed"), 2);
  EXPECT_TRUE(paused(a_));

  // "explicit_failure" with one receipted command: finalising keeps "completed", turns the receipted
  // failure into "receipt_pending_manual" and the other into "pending_manual".
  run(store().stageResponse(attempt, LedgerResponseKind::failure, std::nullopt, std::nullopt, receipts(ids, 1)));
  ASSERT_EQ(run(store().classifyResponse(attempt)), LedgerAttemptState::pendingManual);
  // Shape the commands as the case needs them (a direct write, as the triggers allow).
  db().execute("UPDATE frozen_commands SET state = 'completed' WHERE command_id = ?1;",
               {B::text(DistributionLedgerStore::id(ids[2]))});
  db().execute("UPDATE frozen_commands SET state = 'explicit_failure' WHERE command_id IN (?1, ?2);",
               {B::text(DistributionLedgerStore::id(ids[0])), B::text(DistributionLedgerStore::id(ids[1]))});
  db().execute("UPDATE submission_attempts SET state = 'explicit_failure' WHERE attempt_id = ?1;",
               {B::text(DistributionLedgerStore::id(attempt))});
  EXPECT_OUTCOME_ERROR(run(store().finalizeBoundaryAsPendingManual(attempt, "bad code")),
                       DistributionLedgerError::invalidValue("assistance_reason"));
  run(store().finalizeBoundaryAsPendingManual(attempt, "response_processing_failure"));
  EXPECT_EQ(run(store().attemptFact(attempt)).state, LedgerAttemptState::pendingManual);
  EXPECT_EQ(states(ids), "receipt_pending_manual,pending_manual,completed");
  EXPECT_EQ(incident(attempt), "response_processing_failure/1");

  const auto unsent = action("fallback/unsent");
  const auto bIds = commandsOf(context, b_);
  run(store().recordSubmissionIntent(unsent, context.cycleID, b_.accountID, bIds));
  run(store().finalizeBeforeSendFailure(unsent, "page_gone"));
  EXPECT_OUTCOME_ERROR(run(store().finalizeBoundaryAsPendingManual(unsent, "x")),
                       violation("pending_manual_without_boundary"));
}

TEST_F(DistributionLedgerOutcomesTest, ExpiredCyclesNoLongerHoldTheirAccounts) {
  const auto c998 = frozen("998");
  const auto c999 = frozen("999");
  const auto attempt = action("expire");
  send(attempt, c998, a_, commandsOf(c998, a_));
  ASSERT_EQ(answer(attempt, LedgerResponseKind::timeout, std::nullopt, {}), LedgerAttemptState::pendingManual);
  EXPECT_TRUE(paused(a_));
  EXPECT_TRUE(run(store().expiredAssistanceProjectionTasks()).empty());

  EXPECT_TRUE(run(store().synchronizeManualProcessingWindow(period("1000"), std::nullopt)));
  EXPECT_FALSE(run(store().synchronizeManualProcessingWindow(period("1000"), std::nullopt)));
  EXPECT_EQ(db().query("SELECT cycle_id FROM runtime_events WHERE event_type = 'manual_processing_expired' "
                       "ORDER BY event_id;")
                .front()
                .text("cycle_id"),
            DistributionLedgerStore::id(c998.cycleID));
  EXPECT_TRUE(run(store().isManualProcessingExpired(c999.cycleID)));
  EXPECT_FALSE(paused(a_));
  EXPECT_EQ(incident(attempt), "ambiguous_or_incomplete_response/0");
  const auto tasks = run(store().expiredAssistanceProjectionTasks());
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].ledgerActionID, foundation::ActionID(c998.cycleID.rawValue()));
  EXPECT_EQ(tasks[0].originalAttemptID, attempt);
  EXPECT_EQ(run(store().expiredAssistanceProjectionTasks()), tasks);
  EXPECT_FALSE(run(store().hasUnfinishedWork(std::nullopt)));
  EXPECT_WINDOW_ERROR(run(store().requireManualProcessingOpen(period("998"))), LedgerManualProcessingError::closed());
}

TEST_F(DistributionLedgerOutcomesTest, TheWindowMovesForwardAndGuardsManualDecisions) {
  for (const char* bad : {"0", "12a", "12345678901234567890"}) {
    EXPECT_WINDOW_ERROR(run(store().synchronizeManualProcessingWindow(period(bad), std::nullopt)),
                        LedgerManualProcessingError::clockUnavailable());
  }
  // Without a window every period is open.
  run(store().requireManualProcessingOpen(period("1000")));
  const auto c1000 = frozen("1000");
  const double T = 2'000'000'000;
  EXPECT_FALSE(run(store().synchronizeManualProcessingWindow(period("1000"), at(T), at(T - 1))));
  EXPECT_FALSE(run(store().synchronizeManualProcessingWindow(period("999"), std::nullopt)));  // never moves back
  EXPECT_WINDOW_ERROR(run(store().requireManualProcessingOpen(period("999"), at(T - 1))),
                      LedgerManualProcessingError::closed());
  run(store().requireManualProcessingOpen(period("1000"), at(T - 1)));
  EXPECT_WINDOW_ERROR(run(store().requireManualProcessingOpen(period("1000"), at(T))),
                      LedgerManualProcessingError::closed());
  EXPECT_WINDOW_ERROR(run(store().requireManualProcessingOpen(period("1001"), at(T - 1))),
                      LedgerManualProcessingError::clockUnavailable());
  EXPECT_FALSE(run(store().isManualProcessingExpired(c1000.cycleID)));
  EXPECT_TRUE(run(store().synchronizeManualProcessingWindow(period("1000"), at(T), at(T))));
  EXPECT_TRUE(run(store().isManualProcessingExpired(c1000.cycleID)));
  EXPECT_EQ(std::string(LedgerManualProcessingError::closed().message()), "已封盘，无法处理！");
  EXPECT_EQ(std::string(LedgerManualProcessingError::clockUnavailable().message()), "开奖时钟尚未就绪，请稍后再试。");
}

TEST_F(DistributionLedgerOutcomesTest, ManualDecisionsAreKeyedIdempotentAndCheckTheirTarget) {
  const auto context = frozen("4001");
  const auto ids = commandsOf(context, a_);
  auto sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  std::string set;
  for (const auto& command : sorted) set += (set.empty() ? "" : ",") + DistributionLedgerStore::id(command);
  const std::string prefix = "CTX:" + DistributionLedgerStore::id(a_.accountID) + ":" +
                             DistributionLedgerStore::id(context.cycleID) + ":4001:";
  const auto verify = request(action("key"), action("target"), context, a_, {ids[2], ids[0], ids[1]});
  EXPECT_EQ(DistributionLedgerStore::manualRequestKey(verify), prefix + set);
  LedgerRetryRequest retry{action("r"), action("n"), action("o"), a_.accountID, context.cycleID,
                           context.targetPeriod, ids, std::nullopt};
  EXPECT_EQ(DistributionLedgerStore::retryRequestKey(retry), prefix + set + "|ALL");
  retry.selectedCommandIDs = std::vector{ids[1], ids[0]};
  EXPECT_EQ(DistributionLedgerStore::retryRequestKey(retry),
            prefix + set + "|IDS:" + DistributionLedgerStore::commandSetText({ids[0], ids[1]}));
  retry.newAttemptID = retry.originalAttemptID;
  EXPECT_OUTCOME_ERROR(run(store().beginRetry(retry)), violation("retry_requires_new_action_ids"));

  const auto attempt = action("decide");
  send(attempt, context, a_, ids);
  ASSERT_EQ(answer(attempt, LedgerResponseKind::success, context.targetPeriod.rawValue(), receipts(ids, 2)),
            LedgerAttemptState::pendingManual);
  // Only "receipt_pending_manual" commands left to retry after the third is selected away: none.
  EXPECT_OUTCOME_ERROR(run(store().beginRetry(LedgerRetryRequest{action("r2"), action("n2"), attempt, a_.accountID,
                                                                 context.cycleID, context.targetPeriod, ids,
                                                                 std::vector{ids[0]}})),
                       violation("retry_selection_invalid"));
  EXPECT_OUTCOME_ERROR(run(store().manuallyVerifySuccess(request(attempt, attempt, context, a_, ids))),
                       DistributionLedgerError::invalidValue("manual_expected_commands"));
  EXPECT_OUTCOME_ERROR(run(store().manuallyVerifySuccess(request(action("v0"), attempt, context, a_, {ids[0]}))),
                       violation("manual_target_stale_command_set"));
  const auto confirmed = request(action("v1"), attempt, context, a_, ids);
  run(store().manuallyVerifySuccess(confirmed));
  run(store().manuallyVerifySuccess(confirmed));
  EXPECT_EQ(events("manual_action"), 1);
  EXPECT_EQ(states(ids), "completed,completed,completed");
  EXPECT_EQ(run(store().attemptFact(attempt)).state, LedgerAttemptState::manualConfirmed);
  EXPECT_FALSE(paused(a_));
  auto other = confirmed;
  other.expectedCommandIDs = {ids[0]};
  EXPECT_OUTCOME_ERROR(run(store().manuallyVerifySuccess(other)), violation("manual_action_replay_conflict"));
  const auto facts = run(store().manualActionFacts());
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0], (LedgerManualActionFact{confirmed.actionID, LedgerManualActionKind::verifySuccess, attempt,
                                              std::nullopt, "confirmed"}));
}

TEST_F(DistributionLedgerOutcomesTest, AnUnsentAttemptUnderReviewMayBeAbandonedButNeverConfirmed) {
  const auto context = frozen("5001");
  const auto ids = commandsOf(context, a_);
  const auto attempt =
      run(store().materializeUnsentManualAttempt(a_.accountID, context.targetPeriod, context.cycleID, ids));
  EXPECT_EQ(states(ids), "ready,ready,ready");
  EXPECT_OUTCOME_ERROR(
      run(store().materializeUnsentManualAttempt(a_.accountID, context.targetPeriod, context.cycleID, ids)),
      violation("manual_unattempted_rows_changed"));
  EXPECT_EQ(number("SELECT count(*) AS value FROM submission_attempts;"), 1);
  EXPECT_EQ(run(store().attemptFailureCode(attempt)), "manual_requested_unattempted");
  EXPECT_TRUE(run(store().hasUnfinishedWork(context.cycleID)));
  EXPECT_FALSE(run(store().hasUnfinishedWork(std::nullopt)));

  run(store().requestManualReviewOfUnsentAttempt(request(action("review"), attempt, context, a_, ids)));
  run(store().requestManualReviewOfUnsentAttempt(request(action("review"), attempt, context, a_, ids)));
  EXPECT_EQ(events("unsent_manual_review_requested"), 1);
  EXPECT_EQ(incident(attempt), "manual_review_not_sent/1");
  EXPECT_TRUE(paused(a_));
  ASSERT_EQ(run(store().manualAttempts(a_.accountID, context.targetPeriod)).size(), 1u);

  const auto before = events("manual_action");
  EXPECT_OUTCOME_ERROR(run(store().manuallyVerifySuccess(request(action("verify"), attempt, context, a_, ids))),
                       violation("manual_target_never_sent"));
  EXPECT_EQ(number("SELECT count(*) AS value FROM manual_actions;"), 0);
  EXPECT_EQ(events("manual_action"), before);
  EXPECT_EQ(states(ids), "pending_manual,pending_manual,pending_manual");

  run(store().abandonPeriod(request(action("abandon"), attempt, context, a_, ids)));
  EXPECT_EQ(run(store().attemptFact(attempt)).state, LedgerAttemptState::abandoned);
  EXPECT_EQ(states(ids), "abandoned,abandoned,abandoned");
  EXPECT_FALSE(paused(a_));
}

TEST_F(DistributionLedgerOutcomesTest, RecoveryOfAnEmptyLedgerOnlyStopsTheRuntime) {
  run(store().setRuntimeState(LedgerRuntimeState::running));
  const auto report = run(store().recoverOnBoot());
  EXPECT_EQ(report, DistributionLedgerRecoveryReport({}, {}));
  const auto fact = run(store().runtimeFact());
  EXPECT_EQ(fact.state, LedgerRuntimeState::stopped);
  EXPECT_EQ(fact.stopReasonCode, "recovery_boot");
  EXPECT_EQ(fact.bootGeneration, 1u);
  EXPECT_EQ(events("runtime_stopped_on_boot"), 1);
  run(store().recoverOnBoot());
  EXPECT_EQ(run(store().runtimeFact()).bootGeneration, 2u);

  // Another user's runtime row: refused, unchanged, and the store is closed.
  const foundation::UserID other(kit::Uuid::random());
  db().execute("UPDATE runtime_session SET user_id = ?1;", {B::text(DistributionLedgerStore::id(other))});
  const auto rows = number("SELECT count(*) AS value FROM runtime_events;");
  EXPECT_OUTCOME_ERROR(run(store().recoverOnBoot()), violation("runtime_missing"));
  EXPECT_OUTCOME_ERROR(run(store().runtimeFact()), DistributionLedgerError::closed());
  store_ = DistributionLedgerStore::openNow(io_.get_executor(), file(), other);
  EXPECT_EQ(number("SELECT count(*) AS value FROM runtime_events;"), rows);
  EXPECT_EQ(run(store().runtimeFact()).bootGeneration, 2u);
}

TEST_F(DistributionLedgerOutcomesTest, FactsAndProjectionsDecodeStrictlyAndBoundTheirLimit) {
  const auto context = frozen("6001");
  const auto ids = commandsOf(context, a_);
  const auto row = [&](kit::sqlite::Sql sql) {
    return db().query(sql, {B::text(DistributionLedgerStore::id(ids[0]))}).front();
  };
  EXPECT_OUTCOME_ERROR(
      Access::commandFact(row("SELECT command_id, cycle_id, account_id, target_period, strategy_id, "
                              "strategy_instance_id, plan_identity, replay_seed_digest, session_instance_id, product_id, "
                              "play_id, original_real, target_real, allocated_real, share_ratio, input_amount_mode, "
                              "virtual_before_rounding, final_virtual, final_virtual_rounding, frozen_odds, rebate, "
                              "state, session_generation, 201 AS allocation_weight_percent, item_key, market "
                              "FROM frozen_commands WHERE command_id = ?1;")),
      violation("invalid_command_fact"));
  EXPECT_EQ(Access::commandFact(row("SELECT *, upper(command_id) AS command_id FROM frozen_commands "
                                    "WHERE command_id = ?1;"))
                .commandID,
            ids[0]);
  EXPECT_OUTCOME_ERROR(run(store().attemptCommandIDs(action("unknown"))), violation("attempt_commands_missing"));

  // A confirmed attempt, then more verify rows on it than any limit reads.
  const auto attempt = action("limits");
  send(attempt, context, a_, ids);
  ASSERT_EQ(answer(attempt, LedgerResponseKind::timeout, std::nullopt, {}), LedgerAttemptState::pendingManual);
  run(store().manuallyVerifySuccess(request(action("limits/verify"), attempt, context, a_, ids)));
  const auto key = DistributionLedgerStore::manualRequestKey(request(action("x"), attempt, context, a_, ids));
  db().transaction([&] {
    for (int i = 0; i < 4100; ++i) {
      db().execute(
          "INSERT INTO manual_actions (action_id, account_id, cycle_id, action_type, original_attempt_id, "
          "new_attempt_id, request_key, expected_command_set, selected_command_set, result_code, created_at) "
          "VALUES (?1, ?2, ?3, 'verify_success', ?4, NULL, ?5, NULL, NULL, 'confirmed', ?6);",
          {B::text(kit::Uuid::random().lowerString()), B::text(DistributionLedgerStore::id(a_.accountID)),
           B::text(DistributionLedgerStore::id(context.cycleID)), B::text(DistributionLedgerStore::id(attempt)),
           B::text(key), B::integer(i)});
    }
  });
  EXPECT_EQ(run(store().resolvedManualProjectionTasks(0)).size(), 1u);
  EXPECT_EQ(run(store().resolvedManualProjectionTasks(5000)).size(), 4096u);
  EXPECT_EQ(run(store().resolvedManualProjectionTasks()).size(), 512u);

  EXPECT_EQ(run(store().submissionAttemptIfPresent(action("absent"), context.cycleID, a_.accountID, ids)), std::nullopt);
  EXPECT_EQ(run(store().submissionAttemptIfPresent(attempt, context.cycleID, a_.accountID, {ids[2], ids[1], ids[0]}))
                ->state,
            LedgerAttemptState::manualConfirmed);
  EXPECT_OUTCOME_ERROR(
      run(store().submissionAttemptIfPresent(attempt, context.cycleID, a_.accountID, {ids[0], ids[1]})),
      violation("attempt_replay_conflict"));
}

TEST_F(DistributionLedgerOutcomesTest, APartialReceiptWaitsForAPersonUntilVerifiedAsANewUserWould) {
  const auto context = frozen("1001");
  const auto ids = commandsOf(context, a_);
  const auto attempt = action("done/A");
  send(attempt, context, a_, ids);
  ASSERT_EQ(answer(attempt, LedgerResponseKind::success, "1001", receipts(ids, 2)), LedgerAttemptState::pendingManual);
  EXPECT_TRUE(paused(a_));
  const auto held = run(store().unresolvedAssistanceProjectionTasks());
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].accountID, a_.accountID);
  EXPECT_EQ(held[0].reasonCode, "partial_durable_receipt");
  EXPECT_TRUE(run(store().hasUnfinishedWork(std::nullopt)));

  // A person confirms, reading the attempt and its commands as a new user of the ledger would.
  run(store().shutdown());
  store_ = DistributionLedgerStore::openNow(io_.get_executor(), file(), user_);
  const auto waiting = run(store().latestManualAttempt(a_.accountID, period("1001")));
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->attemptID, attempt);
  const auto unresolved = run(store().attemptCommandIDs(attempt));
  run(store().manuallyVerifySuccess(request(action("done/verify"), attempt, context, a_, unresolved)));
  EXPECT_EQ(run(store().attemptFact(attempt)).state, LedgerAttemptState::manualConfirmed);
  EXPECT_FALSE(paused(a_));
  const auto released = run(store().resolvedManualProjectionTasks());
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].accountID, a_.accountID);
  EXPECT_EQ(released[0].originalAttemptID, attempt);
  EXPECT_TRUE(run(store().unresolvedAssistanceProjectionTasks()).empty());
}

TEST_F(DistributionLedgerOutcomesTest, HistoryIsArchivedByPeriodAndClearedByEvents) {
  for (const char* bad : {"0", "-3", "12a"}) {
    EXPECT_OUTCOME_ERROR(run(store().archiveSubmissionHistory(period(bad))),
                         DistributionLedgerError::invalidValue("history_period"));
  }
  const auto c100 = frozen("100");
  const auto c101 = frozen("101");
  const auto c102 = frozen("102");
  const auto revision = run(store().submissionHistoryRevision());
  EXPECT_TRUE(run(store().archiveSubmissionHistory(period("102"))));
  EXPECT_FALSE(run(store().archiveSubmissionHistory(period("102"))));
  EXPECT_NE(run(store().submissionHistoryRevision()), revision);
  const auto archived = db().query(
      "SELECT cycle_id, detail_code FROM runtime_events WHERE event_type = 'submission_history_archived' "
      "ORDER BY event_id;");
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_EQ(archived[0].text("cycle_id"), DistributionLedgerStore::id(c100.cycleID));
  EXPECT_EQ(archived[1].text("cycle_id"), DistributionLedgerStore::id(c101.cycleID));
  EXPECT_EQ(archived[1].text("detail_code"), "draw_clock_102");
  EXPECT_FALSE(run(store().isSubmissionHistoryArchived(c102.cycleID)));
  EXPECT_EQ(run(store().latestManagementCycle(std::nullopt))->context.cycleID, c102.cycleID);
  // An archived period is closed to manual decisions.
  EXPECT_WINDOW_ERROR(run(store().requireManualProcessingOpen(period("100"))), LedgerManualProcessingError::closed());

  const auto page = run(store().submissionHistoryPeriodCycles(std::nullopt));
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].cycleID, c101.cycleID);
  EXPECT_EQ(page[1].cycleID, c100.cycleID);
  EXPECT_EQ(run(store().submissionHistoryCycles(period("102"), std::nullopt, 101)).size(), 3u);
  EXPECT_OUTCOME_ERROR(run(store().submissionHistoryCycles(period("102"), std::nullopt, 102)),
                       DistributionLedgerError::invalidValue("history_page"));
  run(store().clearArchivedSubmissionHistory());
  run(store().clearArchivedSubmissionHistory());
  EXPECT_EQ(number("SELECT count(*) AS value FROM runtime_events WHERE event_type = 'submission_history_hidden';"), 2);
  EXPECT_TRUE(run(store().submissionHistoryPeriodCycles(std::nullopt)).empty());
  EXPECT_EQ(run(store().submissionHistoryCycles(period("102"), std::nullopt, 10)).size(), 1u);

  // The plan total is read back from its event as an exact decimal.
  const auto totalled = test::ledger::sampleContext("outcomes/total", "7001");
  run(store().createDraftCycle(totalled));
  run(store().freezeCycle(totalled,
                          {test::ledger::sampleCommand(totalled, a_.accountID, 1, a_.sessionInstanceID, "T1")},
                          *kit::Decimal::parse("1500.5")));
  EXPECT_EQ(run(store().frozenPlanTotal(totalled.cycleID)), kit::Decimal::parse("1500.5"));
  EXPECT_EQ(run(store().frozenPlanTotal(c100.cycleID)), std::nullopt);
  EXPECT_TRUE(run(store().platformResponseFacts(c100.cycleID)).empty());
}

TEST(DistributionRecoveryPlannerTest, OneFactPerActionInActionOrderAndConflictsNamed) {
  const foundation::AccountID a(SI::uuid("plan/account/a"));
  const foundation::AccountID b(SI::uuid("plan/account/b"));
  const auto fact = [](std::string_view action, const foundation::AccountID& account, RecoveredSubmissionState state) {
    return RecoveredDistributionFact{foundation::ActionID(SI::uuid("plan/" + std::string(action))), account,
                                     period("1001"), state};
  };
  EXPECT_EQ(DistributionRecoveryPlanner::plan({}), DistributionRecoveryPlan({}, {}));
  const auto x = fact("x", a, RecoveredSubmissionState::crossedBoundaryWithoutResponse);
  const auto y = fact("y", a, RecoveredSubmissionState::crossedBoundaryWithoutResponse);
  const auto z = fact("z", b, RecoveredSubmissionState::persistedReceipt);
  const auto plan = DistributionRecoveryPlanner::plan({z, x, y, x});
  EXPECT_EQ(plan, DistributionRecoveryPlanner::plan({y, x, z}));
  EXPECT_EQ(plan.restoredFacts.size(), 3u);
  EXPECT_TRUE(std::is_sorted(plan.restoredFacts.begin(), plan.restoredFacts.end(), [](const auto& l, const auto& r) {
    return l.actionID.rawValue().lowerString() < r.actionID.rawValue().lowerString();
  }));
  EXPECT_EQ(plan.accountsRequiringManualAssistance, std::unordered_set<foundation::AccountID>{a});
  EXPECT_EQ(plan.runtimeState, DistributionRuntimeState::stopped);

  auto x2 = x;
  x2.state = RecoveredSubmissionState::definitelyNotSent;
  auto z2 = z;
  z2.accountID = a;
  try {
    DistributionRecoveryPlanner::plan({x, z, x2, z2});
    ADD_FAILURE() << "no conflict";
  } catch (const DistributionRecoveryError& error) {
    EXPECT_EQ(error, DistributionRecoveryError::conflictingActionFacts(x.actionID));
  }
  EXPECT_EQ(recoveredSubmissionState("definitelyNotSent"), RecoveredSubmissionState::definitelyNotSent);
  EXPECT_EQ(recoveredSubmissionState("DefinitelyNotSent"), std::nullopt);
  EXPECT_EQ(recoveredSubmissionState("definitely_not_sent"), std::nullopt);
}

}  // namespace
}  // namespace orv::distribution
