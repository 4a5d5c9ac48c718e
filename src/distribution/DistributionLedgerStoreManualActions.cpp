// A person's decisions on an attempt that waits for one: confirm that the orders were placed, give up
// the attempt's remaining commands for the period, or send them again under a new attempt. Each is
// one transaction, idempotent by its action identifier.

#include <algorithm>
#include <set>

#include "distribution/DistributionLedgerStore.h"
#include "distribution/LedgerCrashPoint.h"

namespace orv::distribution {

namespace {

using B = LedgerSQLiteBinding;

DistributionLedgerError manualViolation(std::string code) { return DistributionLedgerError::invariantViolation(std::move(code)); }

kit::Instant wallClock() {
  return kit::Instant::fromSecondsSince1970(static_cast<double>(DistributionLedgerStore::nowMicros()) / 1'000'000.0);
}

std::string joinedSorted(const std::vector<DistributionCommandID>& commandIDs) {
  std::vector<std::string> texts;
  for (const auto& command : commandIDs) texts.push_back(DistributionLedgerStore::id(command));
  std::sort(texts.begin(), texts.end());
  std::string joined;
  for (const auto& text : texts) {
    if (!joined.empty()) joined += ',';
    joined += text;
  }
  return joined;
}

std::string contextPrefix(const foundation::AccountID& account, const DistributionCycleID& cycle,
                          const foundation::PeriodID& period) {
  return "CTX:" + DistributionLedgerStore::id(account) + ":" + DistributionLedgerStore::id(cycle) + ":" +
         period.rawValue() + ":";
}

}  // namespace

std::string DistributionLedgerStore::manualRequestKey(const LedgerManualActionRequest& request) {
  return contextPrefix(request.accountID, request.cycleID, request.targetPeriod) +
         joinedSorted(request.expectedCommandIDs);
}

std::string DistributionLedgerStore::commandSetText(const std::vector<DistributionCommandID>& commandIDs) {
  return joinedSorted(commandIDs);
}

std::string DistributionLedgerStore::retryRequestKey(const LedgerRetryRequest& request) {
  return contextPrefix(request.accountID, request.cycleID, request.targetPeriod) +
         commandSetText(request.expectedCommandIDs) +
         (request.selectedCommandIDs ? "|IDS:" + commandSetText(*request.selectedCommandIDs) : std::string("|ALL"));
}

bool DistributionLedgerStore::manualActionReplay(const foundation::ActionID& actionID, LedgerManualActionKind kind,
                                                 const foundation::ActionID& originalAttemptID,
                                                 const std::optional<foundation::ActionID>& newAttemptID,
                                                 const std::string& requestKey) {
  const auto rows = connection_->query(
      "SELECT action_type, original_attempt_id, new_attempt_id, request_key FROM manual_actions WHERE action_id = ?1;",
      {B::text(id(actionID))});
  if (rows.empty()) return false;
  const auto& row = rows.front();
  const auto storedNew = row.optionalText("new_attempt_id");
  const bool sameNew = newAttemptID ? (storedNew && *storedNew == id(*newAttemptID)) : !storedNew;
  if (row.text("action_type") == foundation::toString(kind) && row.text("original_attempt_id") == id(originalAttemptID) &&
      sameNew && row.text("request_key") == requestKey) {
    return true;
  }
  throw manualViolation("manual_action_replay_conflict");
}

LedgerSQLiteRow DistributionLedgerStore::validateManualTarget(const LedgerManualActionRequest& request) {
  checkManualProcessingOpen(request.targetPeriod, wallClock());
  std::set<std::string> expected;
  for (const auto& command : request.expectedCommandIDs) expected.insert(id(command));
  if (request.actionID == request.attemptID || request.expectedCommandIDs.empty() ||
      expected.size() != request.expectedCommandIDs.size()) {
    throw DistributionLedgerError::invalidValue("manual_expected_commands");
  }
  if (connection_->scalarInteger("SELECT EXISTS (SELECT 1 FROM submission_attempts WHERE attempt_id = ?1) AS value;",
                                 {B::text(id(request.actionID))}) != 0) {
    throw manualViolation("manual_action_identity_collision");
  }
  const std::string attempt = id(request.attemptID);
  auto rows = connection_->query(
      "SELECT a.attempt_id, a.cycle_id, a.account_id, a.state, a.send_boundary_crossed, c.target_period "
      "FROM submission_attempts AS a JOIN period_cycles AS c ON c.cycle_id = a.cycle_id WHERE a.attempt_id = ?1;",
      {B::text(attempt)});
  if (rows.empty()) throw manualViolation("manual_target_not_unresolved");
  auto row = std::move(rows.front());
  const auto state = foundation::parseRawValue<LedgerAttemptState>(row.text("state"));
  if (!state || (*state != LedgerAttemptState::pendingManual && *state != LedgerAttemptState::explicitFailure)) {
    throw manualViolation("manual_target_not_unresolved");
  }
  if (row.text("account_id") != id(request.accountID) || row.text("cycle_id") != id(request.cycleID) ||
      row.text("target_period") != request.targetPeriod.rawValue()) {
    throw manualViolation("manual_target_context_mismatch");
  }
  if (connection_->scalarInteger(
          "WITH RECURSIVE descendants (attempt_id) AS (SELECT attempt_id FROM submission_attempts "
          "WHERE previous_attempt_id = ?1 UNION SELECT s.attempt_id FROM submission_attempts AS s "
          "JOIN descendants AS d ON s.previous_attempt_id = d.attempt_id) "
          "SELECT EXISTS (SELECT 1 FROM descendants AS d JOIN submission_attempts AS s ON s.attempt_id = d.attempt_id "
          "WHERE s.state IN ('intent_recorded', 'send_boundary_crossed', 'response_staged', 'pending_manual', "
          "'explicit_failure')) AS value;",
          {B::text(attempt)}) != 0) {
    throw manualViolation("manual_target_not_active_leaf");
  }
  std::vector<std::string> unresolved;
  for (const auto& item : connection_->query(
           "SELECT i.command_id FROM attempt_items AS i JOIN frozen_commands AS c ON c.command_id = i.command_id "
           "WHERE i.attempt_id = ?1 AND c.state IN ('pending_manual', 'receipt_pending_manual', 'explicit_failure') "
           "ORDER BY i.command_id;",
           {B::text(attempt)})) {
    unresolved.push_back(item.text("command_id"));
  }
  if (unresolved != std::vector<std::string>(expected.begin(), expected.end())) {
    throw manualViolation("manual_target_stale_command_set");
  }
  return row;
}

void DistributionLedgerStore::insertManualAction(const foundation::ActionID& actionID, const LedgerSQLiteRow& attempt,
                                                 LedgerManualActionKind kind, const foundation::ActionID& originalAttemptID,
                                                 const std::optional<foundation::ActionID>& newAttemptID,
                                                 const std::string& requestKey, const std::string& result,
                                                 const std::optional<std::string>& expectedCommandSet,
                                                 const std::optional<std::string>& selectedCommandSet) {
  const auto account = accountID(attempt.text("account_id"));
  const auto cycle = cycleID(attempt.text("cycle_id"));
  if (!account || !cycle) throw manualViolation("invalid_attempt_identity");
  validatedCode(result, "manual_result");
  const std::string kindWord(foundation::toString(kind));
  const auto optional = [](const std::optional<std::string>& text) { return text ? B::text(*text) : B::null(); };
  connection_->execute(
      "INSERT INTO manual_actions (action_id, account_id, cycle_id, action_type, original_attempt_id, new_attempt_id, "
      "request_key, expected_command_set, selected_command_set, result_code, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11);",
      {B::text(id(actionID)), B::text(id(*account)), B::text(id(*cycle)), B::text(kindWord),
       B::text(id(originalAttemptID)), newAttemptID ? B::text(id(*newAttemptID)) : B::null(), B::text(requestKey),
       optional(expectedCommandSet), optional(selectedCommandSet), B::text(result), B::integer(nowMicros())});
  recordEvent("manual_action", account, cycle, originalAttemptID, kindWord);
}

asio::awaitable<void> DistributionLedgerStore::manuallyVerifySuccess(LedgerManualActionRequest request) {
  return onActor([this, request = std::move(request)] {
    requireOpen();
    checkManualProcessingOpen(request.targetPeriod, wallClock());
    connection_->transaction([&] {
      const std::string key = manualRequestKey(request);
      if (manualActionReplay(request.actionID, LedgerManualActionKind::verifySuccess, request.attemptID, std::nullopt,
                             key)) {
        return;
      }
      const auto row = validateManualTarget(request);
      // An attempt that never crossed the send boundary (an unsent one under review) cannot have placed
      // anything: confirming it as a success would record orders that were never sent.
      if (row.integer("send_boundary_crossed") != 1) throw manualViolation("manual_target_never_sent");
      const std::string attempt = id(request.attemptID);
      connection_->execute(
          "UPDATE frozen_commands SET state = 'completed' WHERE command_id IN (SELECT command_id FROM attempt_items "
          "WHERE attempt_id = ?1) AND state IN ('pending_manual', 'receipt_pending_manual', 'explicit_failure');",
          {B::text(attempt)});
      const bool anyAbandoned =
          connection_->scalarInteger(
              "SELECT EXISTS (SELECT 1 FROM attempt_items AS i JOIN frozen_commands AS c ON c.command_id = i.command_id "
              "WHERE i.attempt_id = ?1 AND c.state = 'abandoned') AS value;",
              {B::text(attempt)}) != 0;
      connection_->execute("UPDATE submission_attempts SET state = ?1 WHERE attempt_id = ?2;",
                           {B::text(anyAbandoned ? "resolved_mixed" : "manual_confirmed"), B::text(attempt)});
      insertManualAction(request.actionID, row, LedgerManualActionKind::verifySuccess, request.attemptID, std::nullopt,
                         key, "confirmed", std::nullopt, std::nullopt);
      const auto account = accountID(row.text("account_id"));
      if (!account) throw manualViolation("invalid_attempt_identity");
      closeResolvedAncestors(request.attemptID);
      refreshAssistance(*account);
    });
  });
}

asio::awaitable<void> DistributionLedgerStore::abandonPeriod(LedgerManualActionRequest request) {
  return onActor([this, request = std::move(request)] {
    requireOpen();
    checkManualProcessingOpen(request.targetPeriod, wallClock());
    connection_->transaction([&] {
      const std::string key = manualRequestKey(request);
      if (manualActionReplay(request.actionID, LedgerManualActionKind::abandonPeriod, request.attemptID, std::nullopt,
                             key)) {
        return;
      }
      const auto row = validateManualTarget(request);
      const std::string attempt = id(request.attemptID);
      const auto commands = connection_->query(
          "SELECT i.command_id, c.state FROM attempt_items AS i JOIN frozen_commands AS c ON c.command_id = i.command_id "
          "WHERE i.attempt_id = ?1 ORDER BY i.command_id;",
          {B::text(attempt)});
      bool anyCompleted = false;
      for (const auto& command : commands) {
        const std::string state = command.text("state");
        if (state == "ready" || state == "submitting") throw manualViolation("abandon_while_active");
        anyCompleted = anyCompleted || state == "completed";
      }
      for (const auto& command : commands) {
        const std::string state = command.text("state");
        if (state == "pending_manual" || state == "receipt_pending_manual" || state == "explicit_failure") {
          connection_->execute("UPDATE frozen_commands SET state = 'abandoned' WHERE command_id = ?1;",
                               {B::text(command.text("command_id"))});
        }
      }
      connection_->execute("UPDATE submission_attempts SET state = ?1 WHERE attempt_id = ?2;",
                           {B::text(anyCompleted ? "resolved_mixed" : "abandoned"), B::text(attempt)});
      insertManualAction(request.actionID, row, LedgerManualActionKind::abandonPeriod, request.attemptID, std::nullopt,
                         key, "abandoned_unresolved", std::nullopt, std::nullopt);
      const auto account = accountID(row.text("account_id"));
      if (!account) throw manualViolation("invalid_attempt_identity");
      closeResolvedAncestors(request.attemptID);
      refreshAssistance(*account);
    });
  });
}

asio::awaitable<void> DistributionLedgerStore::beginRetry(LedgerRetryRequest request) {
  return onActor([this, request = std::move(request)] {
    requireOpen();
    checkManualProcessingOpen(request.targetPeriod, wallClock());
    if (request.newAttemptID == request.originalAttemptID || request.actionID == request.originalAttemptID ||
        request.actionID == request.newAttemptID) {
      throw manualViolation("retry_requires_new_action_ids");
    }
    connection_->transaction([&] {
      const auto kind =
          request.selectedCommandIDs ? LedgerManualActionKind::retrySelected : LedgerManualActionKind::retryAll;
      const std::string key = retryRequestKey(request);
      const std::string expected = commandSetText(request.expectedCommandIDs);
      if (manualActionReplay(request.actionID, kind, request.originalAttemptID, request.newAttemptID, key)) return;
      const auto row = validateManualTarget(LedgerManualActionRequest{request.actionID, request.originalAttemptID,
                                                                      request.accountID, request.cycleID,
                                                                      request.targetPeriod, request.expectedCommandIDs});
      std::vector<DistributionCommandID> retryable;
      for (const auto& item : connection_->query(
               "SELECT i.command_id, c.state, EXISTS (SELECT 1 FROM receipt_items AS r "
               "WHERE r.command_id = i.command_id) AS has_receipt FROM attempt_items AS i "
               "JOIN frozen_commands AS c ON c.command_id = i.command_id WHERE i.attempt_id = ?1 ORDER BY i.command_id;",
               {B::text(id(request.originalAttemptID))})) {
        const std::string state = item.text("state");
        if ((state == "pending_manual" || state == "explicit_failure") && item.integer("has_receipt") == 0) {
          if (const auto command = commandID(item.text("command_id"))) retryable.push_back(*command);
        }
      }
      const auto selection = request.selectedCommandIDs.value_or(retryable);
      std::set<std::string> distinct;
      for (const auto& command : selection) distinct.insert(id(command));
      std::set<std::string> allowed;
      for (const auto& command : retryable) allowed.insert(id(command));
      if (selection.empty() || distinct.size() != selection.size() ||
          !std::includes(allowed.begin(), allowed.end(), distinct.begin(), distinct.end())) {
        throw manualViolation("retry_selection_invalid");
      }
      const auto cycle = cycleID(row.text("cycle_id"));
      const auto account = accountID(row.text("account_id"));
      if (!cycle || !account) throw manualViolation("invalid_attempt_identity");
      insertManualAction(request.actionID, row, kind, request.originalAttemptID, request.newAttemptID, key, "started",
                         expected, commandSetText(selection));
      const auto created = connection_->query(
          "SELECT state FROM submission_attempts WHERE attempt_id = ?1 AND previous_attempt_id = ?2 "
          "AND manual_action_id = ?3;",
          {B::text(id(request.newAttemptID)), B::text(id(request.originalAttemptID)), B::text(id(request.actionID))});
      if (created.empty() || created.front().text("state") != "intent_recorded") {
        throw manualViolation("retry_intent_materialization_failed");
      }
      recordEvent("submission_intent", account, cycle, request.newAttemptID, "persisted");
    });
    LedgerCrashPoint::reach(LedgerCrashPoint::retryCommitted);
  });
}

asio::awaitable<std::vector<LedgerManualActionFact>> DistributionLedgerStore::manualActionFacts() {
  return onActor([this] {
    requireOpen();
    std::vector<LedgerManualActionFact> facts;
    for (const auto& row : connection_->query(
             "SELECT action_id, action_type, original_attempt_id, new_attempt_id, result_code FROM manual_actions "
             "ORDER BY created_at, action_id;")) {
      const auto action = actionID(row.text("action_id"));
      const auto kind = foundation::parseRawValue<LedgerManualActionKind>(row.text("action_type"));
      const auto original = actionID(row.text("original_attempt_id"));
      if (!action || !kind || !original) throw manualViolation("invalid_manual_action");
      std::optional<foundation::ActionID> newAttempt;
      if (const auto text = row.optionalText("new_attempt_id")) newAttempt = actionID(*text);
      facts.push_back(LedgerManualActionFact{*action, *kind, *original, newAttempt, row.text("result_code")});
    }
    return facts;
  });
}

}  // namespace orv::distribution
