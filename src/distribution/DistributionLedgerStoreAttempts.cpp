// The first half of a submission's two-phase record: the intent before anything is sent, the undo of
// an attempt that provably never left the machine, and the send boundary right before the write.

#include <algorithm>
#include <set>

#include "distribution/DistributionLedgerStore.h"
#include "distribution/LedgerCrashPoint.h"

namespace orv::distribution {

namespace {

using B = LedgerSQLiteBinding;

DistributionLedgerError attemptViolation(std::string code) { return DistributionLedgerError::invariantViolation(std::move(code)); }

}  // namespace

asio::awaitable<void> DistributionLedgerStore::recordSubmissionDiagnostics(foundation::ActionID attemptID,
                                                                           std::vector<std::string> codes) {
  return onActor([this, attemptID, codes = std::move(codes)] {
    requireOpen();
    if (codes.size() > 16) throw DistributionLedgerError::invalidValue("diagnostic_count");
    for (const auto& code : codes) validatedCode(code, "diagnostic");
    const auto rows = connection_->query("SELECT account_id, cycle_id FROM submission_attempts WHERE attempt_id = ?1;",
                                         {B::text(id(attemptID))});
    if (rows.empty()) throw attemptViolation("attempt_missing");
    const std::string account = rows.front().text("account_id");
    const std::string cycle = rows.front().text("cycle_id");
    connection_->transaction([&] {
      for (const auto& code : codes) {
        connection_->execute(
            "INSERT INTO runtime_events (event_type, account_id, cycle_id, attempt_id, detail_code, created_at) "
            "VALUES ('submission_diagnostic', ?1, ?2, ?3, ?4, ?5);",
            {B::text(account), B::text(cycle), B::text(id(attemptID)), B::text(code), B::integer(nowMicros())});
      }
    });
  });
}

asio::awaitable<void> DistributionLedgerStore::recordSubmissionIntent(foundation::ActionID attemptID,
                                                                      DistributionCycleID cycleID,
                                                                      foundation::AccountID accountID,
                                                                      std::vector<DistributionCommandID> commandIDs) {
  return onActor([this, attemptID, cycleID, accountID, commandIDs = std::move(commandIDs)] {
    requireOpen();
    connection_->transaction([&] { recordIntent(attemptID, cycleID, accountID, commandIDs); });
    LedgerCrashPoint::reach(LedgerCrashPoint::intentCommitted);
  });
}

void DistributionLedgerStore::recordIntent(const foundation::ActionID& attemptID, const DistributionCycleID& cycleID,
                                           const foundation::AccountID& accountID,
                                           const std::vector<DistributionCommandID>& commandIDs) {
  std::set<std::string> sorted;
  for (const auto& command : commandIDs) sorted.insert(id(command));
  if (commandIDs.empty() || sorted.size() != commandIDs.size()) {
    throw DistributionLedgerError::invalidValue("attempt_commands");
  }
  const std::string attempt = id(attemptID);
  const std::string cycle = id(cycleID);
  const std::string account = id(accountID);
  const auto existing = connection_->query(
      "SELECT cycle_id, account_id, previous_attempt_id, manual_action_id FROM submission_attempts "
      "WHERE attempt_id = ?1;",
      {B::text(attempt)});
  if (!existing.empty()) {
    const auto& row = existing.front();
    std::vector<std::string> stored;
    for (const auto& item :
         connection_->query("SELECT command_id FROM attempt_items WHERE attempt_id = ?1 ORDER BY command_id;",
                            {B::text(attempt)})) {
      stored.push_back(item.text("command_id"));
    }
    const bool replay = row.text("cycle_id") == cycle && row.text("account_id") == account &&
                        !row.optionalText("previous_attempt_id") && !row.optionalText("manual_action_id") &&
                        stored == std::vector<std::string>(sorted.begin(), sorted.end());
    if (replay) return;
    throw attemptViolation("action_replay_conflict");
  }
  connection_->execute(
      "INSERT INTO submission_attempts (attempt_id, cycle_id, account_id, previous_attempt_id, manual_action_id, "
      "state, send_boundary_crossed, created_at) VALUES (?1, ?2, ?3, NULL, NULL, 'intent_recorded', 0, ?4);",
      {B::text(attempt), B::text(cycle), B::text(account), B::integer(nowMicros())});
  for (const auto& commandID : commandIDs) {
    const std::string command = id(commandID);
    const auto rows = connection_->query("SELECT cycle_id, account_id, state FROM frozen_commands WHERE command_id = ?1;",
                                         {B::text(command)});
    if (rows.empty() || rows.front().text("cycle_id") != cycle || rows.front().text("account_id") != account ||
        rows.front().text("state") != "ready") {
      throw attemptViolation("command_not_attempt_eligible");
    }
    if (connection_->scalarInteger("SELECT EXISTS (SELECT 1 FROM receipt_items WHERE command_id = ?1) AS value;",
                                   {B::text(command)}) != 0) {
      throw attemptViolation("command_has_durable_receipt");
    }
    connection_->execute(
        "INSERT INTO attempt_items (attempt_id, command_id, previous_command_state) VALUES (?1, ?2, ?3);",
        {B::text(attempt), B::text(command), B::text(rows.front().text("state"))});
    connection_->execute("UPDATE frozen_commands SET state = 'submitting' WHERE command_id = ?1;", {B::text(command)});
  }
  recordEvent("submission_intent", accountID, cycleID, attemptID, "persisted");
}

asio::awaitable<void> DistributionLedgerStore::finalizeBeforeSendFailure(foundation::ActionID attemptID,
                                                                         std::string reasonCode) {
  return onActor([this, attemptID, reasonCode = std::move(reasonCode)] {
    requireOpen();
    validatedCode(reasonCode, "failure_code");
    const std::string attempt = id(attemptID);
    connection_->transaction([&] {
      const auto rows = connection_->query(
          "SELECT state, send_boundary_crossed, account_id, cycle_id FROM submission_attempts WHERE attempt_id = ?1;",
          {B::text(attempt)});
      if (rows.empty()) throw attemptViolation("attempt_missing");
      const auto& row = rows.front();
      const std::string state = row.text("state");
      if (state == "interrupted_before_send") return;
      if (state != "intent_recorded" || row.integer("send_boundary_crossed") != 0) {
        throw attemptViolation("before_send_failure_after_boundary");
      }
      connection_->execute(
          "UPDATE submission_attempts SET state = 'interrupted_before_send', failure_code = ?1 WHERE attempt_id = ?2;",
          {B::text(reasonCode), B::text(attempt)});
      connection_->execute(
          "UPDATE manual_actions SET result_code = 'interrupted_before_send' WHERE new_attempt_id = ?1;",
          {B::text(attempt)});
      connection_->execute(
          "UPDATE frozen_commands SET state = (SELECT i.previous_command_state FROM attempt_items AS i "
          "WHERE i.attempt_id = ?1 AND i.command_id = frozen_commands.command_id) "
          "WHERE command_id IN (SELECT command_id FROM attempt_items WHERE attempt_id = ?1);",
          {B::text(attempt)});
      const auto account = accountID(row.text("account_id"));
      const auto cycle = cycleID(row.text("cycle_id"));
      if (!account || !cycle) throw attemptViolation("invalid_attempt_identity");
      recordEvent("submission_not_sent", account, cycle, attemptID, reasonCode);
    });
    LedgerCrashPoint::reach(LedgerCrashPoint::beforeSendFailureCommitted);
  });
}

asio::awaitable<bool> DistributionLedgerStore::markSendBoundary(foundation::ActionID attemptID) {
  return onActor([this, attemptID] {
    requireOpen();
    const std::string attempt = id(attemptID);
    const bool crossed = connection_->transaction([&] {
      const auto rows = connection_->query(
          "SELECT state, send_boundary_crossed, account_id, cycle_id FROM submission_attempts WHERE attempt_id = ?1;",
          {B::text(attempt)});
      if (rows.empty()) throw attemptViolation("attempt_missing");
      const auto& row = rows.front();
      // The boundary is crossed at most once: a repetition writes nothing and says so.
      if (row.integer("send_boundary_crossed") == 1) return false;
      if (row.text("state") != "intent_recorded") throw attemptViolation("boundary_without_intent");
      const auto changed = connection_->execute(
          "UPDATE submission_attempts SET state = 'send_boundary_crossed', send_boundary_crossed = 1, boundary_at = ?1 "
          "WHERE attempt_id = ?2 AND state = 'intent_recorded' AND send_boundary_crossed = 0;",
          {B::integer(nowMicros()), B::text(attempt)});
      if (changed != 1) throw attemptViolation("boundary_update_failed");
      const auto account = accountID(row.text("account_id"));
      const auto cycle = cycleID(row.text("cycle_id"));
      if (!account || !cycle) throw attemptViolation("boundary_update_failed");
      recordEvent("send_boundary_crossed", account, cycle, attemptID, "external_effect_possible");
      LedgerCrashPoint::reach(LedgerCrashPoint::boundaryWritten);
      return true;
    });
    if (crossed) LedgerCrashPoint::reach(LedgerCrashPoint::boundaryCommitted);
    return crossed;
  });
}

asio::awaitable<LedgerAttemptFact> DistributionLedgerStore::attemptFact(foundation::ActionID attemptID) {
  return onActor([this, attemptID] {
    requireOpen();
    const auto rows = connection_->query(
        "SELECT attempt_id, previous_attempt_id, cycle_id, account_id, state, send_boundary_crossed, response_kind "
        "FROM submission_attempts WHERE attempt_id = ?1;",
        {B::text(id(attemptID))});
    if (rows.empty()) throw attemptViolation("attempt_missing");
    return attemptFact(rows.front());
  });
}

LedgerAttemptFact DistributionLedgerStore::attemptFact(const LedgerSQLiteRow& row) {
  std::optional<foundation::ActionID> attempt;
  std::optional<DistributionCycleID> cycle;
  std::optional<foundation::AccountID> account;
  std::optional<LedgerAttemptState> state;
  try {
    attempt = actionID(row.text("attempt_id"));
    cycle = cycleID(row.text("cycle_id"));
    account = accountID(row.text("account_id"));
    state = foundation::parseRawValue<LedgerAttemptState>(row.text("state"));
  } catch (const DistributionLedgerError&) {
    throw attemptViolation("invalid_attempt_fact");
  }
  if (!attempt || !cycle || !account || !state) throw attemptViolation("invalid_attempt_fact");
  const auto optionalText = [&](std::string_view column) -> std::optional<std::string> {
    try {
      return row.optionalText(column);
    } catch (const DistributionLedgerError&) {
      return std::nullopt;
    }
  };
  std::optional<foundation::ActionID> previous;
  if (const auto text = optionalText("previous_attempt_id")) previous = actionID(*text);
  std::optional<LedgerResponseKind> kind;
  if (const auto text = optionalText("response_kind")) kind = foundation::parseRawValue<LedgerResponseKind>(*text);
  return LedgerAttemptFact{*attempt, previous, *cycle, *account, *state, row.integer("send_boundary_crossed") == 1, kind};
}

}  // namespace orv::distribution
