// What follows an attempt once it may have reached the platform: retry chains that close when nothing
// of them is left to settle, the account's assistance incidents and pause recomputed from the ledger,
// and the boundary fallback that holds the account while an order is in flight.

#include "distribution/DistributionLedgerStore.h"
#include "distribution/LedgerUnsettledQueries.h"
#include "distribution/LedgerCrashPoint.h"

namespace orv::distribution {

namespace {

using B = LedgerSQLiteBinding;

DistributionLedgerError assistanceViolation(std::string code) {
  return DistributionLedgerError::invariantViolation(std::move(code));
}

}  // namespace

void DistributionLedgerStore::resolveAttemptIfNoUnresolvedCommands(const foundation::ActionID& attemptID) {
  connection_->execute(
      "UPDATE submission_attempts SET state = 'resolved_mixed' WHERE attempt_id = ?1 "
      "AND state IN ('pending_manual', 'explicit_failure') AND NOT EXISTS (SELECT 1 FROM attempt_items AS i "
      "JOIN frozen_commands AS c ON c.command_id = i.command_id WHERE i.attempt_id = ?1 "
      "AND c.state IN ('submitting', 'pending_manual', 'receipt_pending_manual', 'explicit_failure'));",
      {B::text(id(attemptID))});
}

void DistributionLedgerStore::closeResolvedAncestors(const foundation::ActionID& attemptID) {
  std::string current = id(attemptID);
  // A chain is finite and acyclic (an attempt names only an earlier one); the bound is a guard only.
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const auto rows = connection_->query(
        "SELECT previous_attempt_id FROM submission_attempts WHERE attempt_id = ?1;", {B::text(current)});
    if (rows.empty()) return;
    const auto previousText = rows.front().optionalText("previous_attempt_id");
    if (!previousText) return;
    const auto previous = actionID(*previousText);
    if (!previous) return;
    resolveAttemptIfNoUnresolvedCommands(*previous);
    current = *previousText;
  }
}

void DistributionLedgerStore::refreshAssistance(const foundation::AccountID& accountID) {
  const std::int64_t now = nowMicros();
  const std::string account = id(accountID);
  connection_->execute(LedgerUnsettledQueries::refreshIncidents, {B::text(account), B::integer(now)});
  connection_->execute(LedgerUnsettledQueries::expireIncidents, {B::text(account), B::integer(now)});
  const bool paused = connection_->scalarInteger(LedgerUnsettledQueries::accountNeedsAssistance, {B::text(account)}) != 0;
  const auto changed = connection_->execute(
      "UPDATE accounts SET assistance_paused = ?1, assistance_reason = ?2, updated_at = ?3 "
      "WHERE account_id = ?4 AND user_id = ?5;",
      {B::integer(paused ? 1 : 0), paused ? B::text("unresolved_submission") : B::null(), B::integer(now),
       B::text(account), B::text(userText())});
  if (changed != 1) throw assistanceViolation("account_missing");
}

void DistributionLedgerStore::activateAssistanceIncident(const foundation::ActionID& attemptID,
                                                         const foundation::AccountID& accountID,
                                                         const DistributionCycleID& cycleID, const std::string& reason) {
  validatedCode(reason, "assistance_reason");
  // An incident of the same attempt under another account or cycle stays as it is.
  connection_->execute(
      "INSERT INTO assistance_incidents (attempt_id, account_id, cycle_id, reason_code, active, created_at, "
      "resolved_at) VALUES (?1, ?2, ?3, ?4, 1, ?5, NULL) ON CONFLICT (attempt_id) DO UPDATE SET "
      "reason_code = excluded.reason_code, active = 1, resolved_at = NULL "
      "WHERE assistance_incidents.account_id = excluded.account_id AND assistance_incidents.cycle_id = excluded.cycle_id;",
      {B::text(id(attemptID)), B::text(id(accountID)), B::text(id(cycleID)), B::text(reason),
       B::integer(nowMicros())});
}

asio::awaitable<void> DistributionLedgerStore::armBoundaryAssistanceFallback(foundation::ActionID attemptID) {
  return onActor([this, attemptID] {
    requireOpen();
    connection_->transaction([&] {
      const auto rows = connection_->query(
          "SELECT state, send_boundary_crossed, account_id, cycle_id FROM submission_attempts WHERE attempt_id = ?1;",
          {B::text(id(attemptID))});
      if (rows.empty()) throw assistanceViolation("boundary_fallback_without_boundary");
      const auto& row = rows.front();
      const auto account = accountID(row.text("account_id"));
      const auto cycle = cycleID(row.text("cycle_id"));
      if (row.text("state") != "send_boundary_crossed" || row.integer("send_boundary_crossed") != 1 || !account ||
          !cycle) {
        throw assistanceViolation("boundary_fallback_without_boundary");
      }
      activateAssistanceIncident(attemptID, *account, *cycle, "send_boundary_unresolved");
      const auto changed = connection_->execute(
          "UPDATE accounts SET assistance_paused = 1, assistance_reason = 'unresolved_submission', updated_at = ?1 "
          "WHERE account_id = ?2 AND user_id = ?3;",
          {B::integer(nowMicros()), B::text(id(*account)), B::text(userText())});
      if (changed != 1) throw assistanceViolation("account_missing");
      recordEvent("boundary_fallback_armed", account, cycle, attemptID, "possible_external_effect");
    });
    LedgerCrashPoint::reach(LedgerCrashPoint::fallbackArmed);
  });
}

asio::awaitable<void> DistributionLedgerStore::finalizeBoundaryAsPendingManual(foundation::ActionID attemptID,
                                                                               std::string reasonCode) {
  return onActor([this, attemptID, reasonCode = std::move(reasonCode)] {
    requireOpen();
    validatedCode(reasonCode, "assistance_reason");
    const std::string attempt = id(attemptID);
    connection_->transaction([&] {
      const auto rows = connection_->query(
          "SELECT state, send_boundary_crossed, account_id, cycle_id FROM submission_attempts WHERE attempt_id = ?1;",
          {B::text(attempt)});
      if (rows.empty()) throw assistanceViolation("pending_manual_without_boundary");
      const auto& row = rows.front();
      const auto account = accountID(row.text("account_id"));
      const auto cycle = cycleID(row.text("cycle_id"));
      const auto state = foundation::parseRawValue<LedgerAttemptState>(row.text("state"));
      if (row.integer("send_boundary_crossed") != 1 || !account || !cycle || !state) {
        throw assistanceViolation("pending_manual_without_boundary");
      }
      if (*state == LedgerAttemptState::receiptSuccess || *state == LedgerAttemptState::manualConfirmed ||
          *state == LedgerAttemptState::abandoned) {
        return;
      }
      connection_->execute("UPDATE submission_attempts SET state = 'pending_manual' WHERE attempt_id = ?1;",
                           {B::text(attempt)});
      connection_->execute(
          "UPDATE frozen_commands SET state = CASE WHEN EXISTS (SELECT 1 FROM receipt_items AS r "
          "WHERE r.command_id = frozen_commands.command_id) THEN 'receipt_pending_manual' ELSE 'pending_manual' END "
          "WHERE command_id IN (SELECT command_id FROM attempt_items WHERE attempt_id = ?1) "
          "AND state NOT IN ('completed', 'abandoned');",
          {B::text(attempt)});
      activateAssistanceIncident(attemptID, *account, *cycle, reasonCode);
      refreshAssistance(*account);
      recordEvent("response_processing_failed", account, cycle, attemptID, reasonCode);
    });
  });
}

}  // namespace orv::distribution
