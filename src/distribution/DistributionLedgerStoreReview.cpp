// What is still unfinished, which attempts of an account and period wait for a person, and the manual
// review of commands that were never sent: they get an attempt of their own, known never to have
// reached the platform, which a person may retry or abandon.

#include <algorithm>
#include <set>

#include "distribution/DistributionLedgerStore.h"
#include "distribution/LedgerUnsettledQueries.h"

namespace orv::distribution {

namespace {

using B = LedgerSQLiteBinding;

DistributionLedgerError reviewViolation(std::string code) { return DistributionLedgerError::invariantViolation(std::move(code)); }

kit::Instant clockNow() {
  return kit::Instant::fromSecondsSince1970(static_cast<double>(DistributionLedgerStore::nowMicros()) / 1'000'000.0);
}

struct ActiveIncident {
  std::string attempt;
  std::string cycle;
};

std::vector<ActiveIncident> activeIncidents(DistributionLedgerSQLiteConnection& connection, const std::string& account) {
  std::vector<ActiveIncident> incidents;
  for (const auto& row : connection.query(
           "SELECT attempt_id, cycle_id FROM assistance_incidents WHERE account_id = ?1 AND active = 1;",
           {B::text(account)})) {
    incidents.push_back({row.text("attempt_id"), row.text("cycle_id")});
  }
  return incidents;
}

}  // namespace

asio::awaitable<bool> DistributionLedgerStore::hasUnfinishedWork(std::optional<DistributionCycleID> preparedCycleID) {
  return onActor([this, preparedCycleID] {
    requireOpen();
    return connection_->scalarInteger(
               LedgerUnsettledQueries::unfinishedWork,
               {preparedCycleID ? B::text(id(*preparedCycleID)) : B::null()}) == 1;
  });
}

asio::awaitable<bool> DistributionLedgerStore::assistanceBelongsToBatch(foundation::AccountID accountID,
                                                                        DistributionCycleID cycleID,
                                                                        std::unordered_set<foundation::ActionID> attemptIDs) {
  return onActor([this, accountID, cycleID, attemptIDs = std::move(attemptIDs)] {
    requireOpen();
    const auto incidents = activeIncidents(*connection_, id(accountID));
    if (incidents.empty()) return false;
    return std::all_of(incidents.begin(), incidents.end(), [&](const ActiveIncident& incident) {
      const auto attempt = actionID(incident.attempt);
      return incident.cycle == id(cycleID) && attempt && attemptIDs.contains(*attempt);
    });
  });
}

asio::awaitable<std::unordered_set<foundation::ActionID>> DistributionLedgerStore::assistanceAttempts(
    foundation::AccountID accountID, DistributionCycleID cycleID) {
  return onActor([this, accountID, cycleID] {
    requireOpen();
    std::unordered_set<foundation::ActionID> attempts;
    const auto incidents = activeIncidents(*connection_, id(accountID));
    for (const auto& incident : incidents) {
      if (incident.cycle != id(cycleID)) return std::unordered_set<foundation::ActionID>{};
    }
    for (const auto& incident : incidents) {
      if (const auto attempt = actionID(incident.attempt)) attempts.insert(*attempt);
    }
    return attempts;
  });
}

std::vector<LedgerAttemptFact> DistributionLedgerStore::readManualAttempts(const foundation::AccountID& accountID,
                                                                          const foundation::PeriodID& targetPeriod) {
  std::vector<LedgerAttemptFact> facts;
  for (const auto& row : connection_->query(
           "SELECT a.attempt_id FROM submission_attempts AS a JOIN period_cycles AS c ON c.cycle_id = a.cycle_id "
           "WHERE a.account_id = ?1 AND c.target_period = ?2 "
           "AND a.state IN ('interrupted_before_send', 'pending_manual', 'explicit_failure') "
           "AND NOT EXISTS (SELECT 1 FROM runtime_events AS e WHERE e.cycle_id = a.cycle_id "
           "AND e.event_type = 'manual_processing_expired') "
           "AND NOT EXISTS (SELECT 1 FROM submission_attempts AS child WHERE child.previous_attempt_id = a.attempt_id "
           "AND child.state IN ('intent_recorded', 'send_boundary_crossed', 'response_staged', 'pending_manual', "
           "'explicit_failure')) ORDER BY a.rowid DESC;",
           {B::text(id(accountID)), B::text(targetPeriod.rawValue())})) {
    const auto attempt = actionID(row.text("attempt_id"));
    if (!attempt) throw reviewViolation("invalid_attempt_identity");
    facts.push_back(readAttemptFact(*attempt));
  }
  return facts;
}

asio::awaitable<std::vector<LedgerAttemptFact>> DistributionLedgerStore::manualAttempts(foundation::AccountID accountID,
                                                                                        foundation::PeriodID targetPeriod) {
  return onActor([this, accountID, targetPeriod = std::move(targetPeriod)] {
    requireOpen();
    return readManualAttempts(accountID, targetPeriod);
  });
}

asio::awaitable<std::optional<LedgerAttemptFact>> DistributionLedgerStore::latestManualAttempt(
    foundation::AccountID accountID, foundation::PeriodID targetPeriod) {
  return onActor([this, accountID, targetPeriod = std::move(targetPeriod)]() -> std::optional<LedgerAttemptFact> {
    requireOpen();
    auto attempts = readManualAttempts(accountID, targetPeriod);
    if (attempts.empty()) return std::nullopt;
    return std::move(attempts.front());
  });
}

asio::awaitable<std::optional<std::string>> DistributionLedgerStore::attemptFailureCode(foundation::ActionID attemptID) {
  return onActor([this, attemptID]() -> std::optional<std::string> {
    requireOpen();
    const auto rows = connection_->query("SELECT failure_code FROM submission_attempts WHERE attempt_id = ?1;",
                                         {B::text(id(attemptID))});
    if (rows.empty()) return std::nullopt;
    return rows.front().optionalText("failure_code");
  });
}

std::vector<LedgerCommandFact> DistributionLedgerStore::readManagementCommandFacts(
    const foundation::AccountID& accountID, const foundation::PeriodID& targetPeriod,
    const std::vector<DistributionCommandID>& commandIDs) {
  const std::set<DistributionCommandID> requested(commandIDs.begin(), commandIDs.end());
  if (commandIDs.empty() || requested.size() != commandIDs.size()) throw reviewViolation("manual_target_context_mismatch");
  std::vector<LedgerCommandFact> collected;
  std::set<DistributionCommandID> found;
  for (const auto& row : connection_->query(
           "SELECT DISTINCT cycle_id FROM frozen_commands WHERE account_id = ?1 AND target_period = ?2 ORDER BY cycle_id;",
           {B::text(id(accountID)), B::text(targetPeriod.rawValue())})) {
    const auto cycle = cycleID(row.text("cycle_id"));
    if (!cycle) continue;
    for (auto& fact : readCommandFacts(*cycle)) {
      if (requested.contains(fact.commandID) && fact.accountID == accountID &&
          fact.targetPeriod.rawValue() == targetPeriod.rawValue()) {
        found.insert(fact.commandID);
        collected.push_back(std::move(fact));
      }
    }
  }
  if (found != requested) throw reviewViolation("manual_target_context_mismatch");
  return collected;
}

asio::awaitable<std::vector<LedgerCommandFact>> DistributionLedgerStore::managementCommandFacts(
    foundation::AccountID accountID, foundation::PeriodID targetPeriod, std::vector<DistributionCommandID> commandIDs) {
  return onActor([this, accountID, targetPeriod = std::move(targetPeriod), commandIDs = std::move(commandIDs)] {
    requireOpen();
    return readManagementCommandFacts(accountID, targetPeriod, commandIDs);
  });
}

asio::awaitable<foundation::ActionID> DistributionLedgerStore::materializeUnsentManualAttempt(
    foundation::AccountID accountID, foundation::PeriodID targetPeriod, DistributionCycleID cycleID,
    std::vector<DistributionCommandID> commandIDs) {
  return onActor([this, accountID, targetPeriod = std::move(targetPeriod), cycleID, commandIDs = std::move(commandIDs)] {
    requireOpen();
    return connection_->transaction([&] {
      checkManualProcessingOpen(targetPeriod, clockNow());
      for (const auto& fact : readManagementCommandFacts(accountID, targetPeriod, commandIDs)) {
        if (fact.cycleID != cycleID || fact.state != LedgerCommandState::ready) {
          throw reviewViolation("manual_unattempted_rows_changed");
        }
      }
      for (const auto& command : commandIDs) {
        if (connection_->scalarInteger("SELECT count(*) AS value FROM attempt_items WHERE command_id = ?1;",
                                       {B::text(id(command))}) != 0) {
          throw reviewViolation("manual_unattempted_rows_changed");
        }
      }
      const foundation::ActionID attempt(kit::Uuid::random());
      recordIntent(attempt, cycleID, accountID, commandIDs);
      connection_->execute(
          "UPDATE submission_attempts SET state = 'interrupted_before_send', "
          "failure_code = 'manual_requested_unattempted' WHERE attempt_id = ?1;",
          {B::text(id(attempt))});
      connection_->execute(
          "UPDATE frozen_commands SET state = 'ready' "
          "WHERE command_id IN (SELECT command_id FROM attempt_items WHERE attempt_id = ?1);",
          {B::text(id(attempt))});
      recordEvent("manual_unattempted_rows_claimed", accountID, cycleID, attempt, "no_platform_request");
      return attempt;
    });
  });
}

asio::awaitable<void> DistributionLedgerStore::requestManualReviewOfUnsentAttempt(LedgerManualActionRequest request) {
  return onActor([this, request = std::move(request)] {
    requireOpen();
    checkManualProcessingOpen(request.targetPeriod, clockNow());
    connection_->transaction([&] {
      const auto attempt = readAttemptFact(request.attemptID);
      const auto cycleRows = connection_->query(
          "SELECT target_period FROM period_cycles WHERE cycle_id = ?1 AND user_id = ?2;",
          {B::text(id(attempt.cycleID)), B::text(userText())});
      if (cycleRows.empty()) throw DistributionLedgerError::invariantViolation("invalid_cycle_fact");
      const auto commandIDs = readAttemptCommandIDs(request.attemptID);
      std::vector<LedgerCommandFact> kept;
      for (auto& fact : readCommandFacts(attempt.cycleID)) {
        if (std::find(commandIDs.begin(), commandIDs.end(), fact.commandID) != commandIDs.end()) {
          kept.push_back(std::move(fact));
        }
      }
      const std::set<DistributionCommandID> expected(request.expectedCommandIDs.begin(),
                                                     request.expectedCommandIDs.end());
      if (attempt.accountID != request.accountID || attempt.cycleID != request.cycleID ||
          cycleRows.front().text("target_period") != request.targetPeriod.rawValue() ||
          std::set<DistributionCommandID>(commandIDs.begin(), commandIDs.end()) != expected ||
          commandIDs.size() != request.expectedCommandIDs.size()) {
        throw reviewViolation("manual_target_context_mismatch");
      }
      if (attempt.state == LedgerAttemptState::pendingManual || attempt.state == LedgerAttemptState::explicitFailure) {
        return;
      }
      const bool commandsFit = std::all_of(kept.begin(), kept.end(), [](const LedgerCommandFact& fact) {
        return fact.state == LedgerCommandState::ready || fact.state == LedgerCommandState::pendingManual ||
               fact.state == LedgerCommandState::explicitFailure;
      });
      const bool hasChild =
          connection_->scalarInteger(
              "SELECT EXISTS (SELECT 1 FROM submission_attempts WHERE previous_attempt_id = ?1) AS value;",
              {B::text(id(request.attemptID))}) != 0;
      if (attempt.state != LedgerAttemptState::interruptedBeforeSend || attempt.sendBoundaryCrossed ||
          kept.size() != commandIDs.size() || !commandsFit || !readReceiptFacts(request.attemptID).empty() || hasChild) {
        throw reviewViolation("unsent_manual_review_stale");
      }
      const std::string attemptText = id(request.attemptID);
      connection_->execute("UPDATE submission_attempts SET state = 'pending_manual' WHERE attempt_id = ?1;",
                           {B::text(attemptText)});
      connection_->execute(
          "UPDATE frozen_commands SET state = 'pending_manual' "
          "WHERE command_id IN (SELECT command_id FROM attempt_items WHERE attempt_id = ?1);",
          {B::text(attemptText)});
      activateAssistanceIncident(request.attemptID, request.accountID, request.cycleID, "manual_review_not_sent");
      refreshAssistance(request.accountID);
      recordEvent("unsent_manual_review_requested", request.accountID, request.cycleID, request.attemptID,
                  id(request.actionID));
    });
  });
}

}  // namespace orv::distribution
