// Recovery on boot: after a crash every attempt is settled without resending anything. An attempt
// that never crossed the send boundary provably did not reach the platform; one that crossed it
// without a stored response may have, and waits for a person; a staged response is classified now.

#include "distribution/DistributionLedgerStore.h"
#include "distribution/LedgerCrashPoint.h"

namespace orv::distribution {

namespace {

using B = LedgerSQLiteBinding;

DistributionLedgerError recoveryViolation(std::string code) { return DistributionLedgerError::invariantViolation(std::move(code)); }

}  // namespace

void DistributionLedgerStore::failClosed() noexcept {
  if (isClosed_) return;
  connection_->close();
  processLease_->release();
  isClosed_ = true;
}

asio::awaitable<DistributionLedgerRecoveryReport> DistributionLedgerStore::recoverOnBoot() {
  return onActor([this] {
    requireOpen();
    try {
      connection_->validateIntegrity();
      const auto staged = connection_->transaction([&] {
        const auto changed = connection_->execute(
            "UPDATE runtime_session SET effective_state = 'stopped', last_stop_reason = 'recovery_boot', "
            "boot_generation = boot_generation + 1, updated_at = ?1 WHERE singleton_id = 1 AND user_id = ?2;",
            {B::integer(nowMicros()), B::text(userText())});
        if (changed != 1) throw recoveryViolation("runtime_missing");

        for (const auto& row : connection_->query(
                 "SELECT attempt_id, account_id, cycle_id FROM submission_attempts WHERE state = 'intent_recorded' "
                 "ORDER BY attempt_id;")) {
          const std::string attempt = row.text("attempt_id");
          connection_->execute(
              "UPDATE submission_attempts SET state = 'interrupted_before_send' WHERE attempt_id = ?1;",
              {B::text(attempt)});
          connection_->execute(
              "UPDATE manual_actions SET result_code = 'interrupted_before_send' WHERE new_attempt_id = ?1;",
              {B::text(attempt)});
          connection_->execute(
              "UPDATE frozen_commands SET state = (SELECT i.previous_command_state FROM attempt_items AS i "
              "WHERE i.attempt_id = ?1 AND i.command_id = frozen_commands.command_id) "
              "WHERE command_id IN (SELECT command_id FROM attempt_items WHERE attempt_id = ?1);",
              {B::text(attempt)});
          const auto attemptID = actionID(attempt);
          const auto account = accountID(row.text("account_id"));
          const auto cycle = cycleID(row.text("cycle_id"));
          if (attemptID && account && cycle) {
            recordEvent("recovered_before_send", account, cycle, attemptID, "safe_not_sent");
          }
        }

        for (const auto& row : connection_->query(
                 "SELECT attempt_id, account_id, cycle_id FROM submission_attempts "
                 "WHERE state = 'send_boundary_crossed' ORDER BY attempt_id;")) {
          const auto attemptID = actionID(row.text("attempt_id"));
          const auto account = accountID(row.text("account_id"));
          const auto cycle = cycleID(row.text("cycle_id"));
          if (!attemptID || !account || !cycle) throw recoveryViolation("invalid_attempt_identity");
          const std::string attempt = row.text("attempt_id");
          connection_->execute("UPDATE submission_attempts SET state = 'pending_manual' WHERE attempt_id = ?1;",
                               {B::text(attempt)});
          connection_->execute(
              "UPDATE frozen_commands SET state = 'pending_manual' "
              "WHERE command_id IN (SELECT command_id FROM attempt_items WHERE attempt_id = ?1);",
              {B::text(attempt)});
          activateAssistanceIncident(*attemptID, *account, *cycle, "crash_after_send_boundary");
          recordEvent("recovered_pending_manual", account, cycle, attemptID, "no_durable_response");
        }

        std::vector<std::string> stagedTexts;
        for (const auto& row : connection_->query(
                 "SELECT attempt_id FROM submission_attempts WHERE state = 'response_staged' ORDER BY attempt_id;")) {
          stagedTexts.push_back(row.text("attempt_id"));
        }
        for (const auto& row : connection_->query("SELECT account_id FROM accounts ORDER BY account_id;")) {
          const auto account = accountID(row.text("account_id"));
          if (!account) throw recoveryViolation("invalid_account_identity");
          refreshAssistance(*account);
        }
        recordEvent("runtime_stopped_on_boot", std::nullopt, std::nullopt, std::nullopt, "no_automatic_resume");
        std::vector<foundation::ActionID> parsed;
        for (const auto& text : stagedTexts) {
          const auto attempt = actionID(text);
          if (!attempt) throw recoveryViolation("invalid_attempt_identity");
          parsed.push_back(*attempt);
        }
        LedgerCrashPoint::reach(LedgerCrashPoint::recoveryWritten);
        return parsed;
      });
      LedgerCrashPoint::reach(LedgerCrashPoint::recoveryCommitted);
      for (const auto& attempt : staged) classifyNow(attempt);
      return recoveryReport();
    } catch (...) {
      failClosed();
      throw;
    }
  });
}

DistributionLedgerRecoveryReport DistributionLedgerStore::recoveryReport() {
  std::vector<LedgerRecoveredAttempt> attempts;
  for (const auto& row : connection_->query(
           "SELECT a.attempt_id, a.account_id, a.state, a.send_boundary_crossed, c.target_period, "
           "(SELECT count(*) FROM receipt_items AS r WHERE r.attempt_id = a.attempt_id) AS receipts "
           "FROM submission_attempts AS a JOIN period_cycles AS c ON c.cycle_id = a.cycle_id "
           "ORDER BY a.created_at, a.attempt_id;")) {
    const auto attempt = actionID(row.text("attempt_id"));
    const auto account = accountID(row.text("account_id"));
    const auto period = foundation::PeriodID::make(row.text("target_period"));
    const auto state = foundation::parseRawValue<LedgerAttemptState>(row.text("state"));
    if (!attempt || !account || !period || !state) throw recoveryViolation("invalid_recovery_fact");
    LedgerRecoveredAttemptClass recovered = LedgerRecoveredAttemptClass::resolvedFact;
    if (*state == LedgerAttemptState::interruptedBeforeSend) {
      recovered = LedgerRecoveredAttemptClass::definitelyNotSent;
    } else if (row.integer("receipts") > 0) {
      recovered = LedgerRecoveredAttemptClass::persistedReceipt;
    } else if (row.integer("send_boundary_crossed") == 1 && *state == LedgerAttemptState::pendingManual) {
      recovered = LedgerRecoveredAttemptClass::crossedBoundaryWithoutReceipt;
    }
    attempts.push_back(LedgerRecoveredAttempt{*attempt, *account, *period, recovered, *state});
  }
  std::unordered_set<foundation::AccountID> paused;
  for (const auto& row :
       connection_->query("SELECT account_id FROM accounts WHERE assistance_paused = 1 ORDER BY account_id;")) {
    const auto account = accountID(row.text("account_id"));
    if (!account) throw recoveryViolation("invalid_account_identity");
    paused.insert(*account);
  }
  return DistributionLedgerRecoveryReport(std::move(attempts), std::move(paused));
}

}  // namespace orv::distribution
