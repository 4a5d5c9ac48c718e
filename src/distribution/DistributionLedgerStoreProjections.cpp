// Read-only views for the scheduler: which accounts are held for a person's decision, which manual
// actions released such a hold, and the guards against a replayed or mismatched attempt.

#include <algorithm>
#include <set>

#include "distribution/DistributionLedgerStore.h"

namespace orv::distribution {

namespace {

using B = LedgerSQLiteBinding;

DistributionLedgerError projectionViolation(std::string code) {
  return DistributionLedgerError::invariantViolation(std::move(code));
}

std::int64_t boundedLimit(int limit) { return std::min(std::max(limit, 1), 4096); }

std::vector<std::string> sortedTexts(const std::vector<DistributionCommandID>& commandIDs) {
  std::vector<std::string> texts;
  for (const auto& command : commandIDs) texts.push_back(DistributionLedgerStore::id(command));
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace

asio::awaitable<std::vector<LedgerUnresolvedAssistanceProjectionTask>>
DistributionLedgerStore::unresolvedAssistanceProjectionTasks(int limit) {
  return onActor([this, limit] {
    requireOpen();
    const auto rows = connection_->query(
        "SELECT n.attempt_id, n.account_id, n.cycle_id, n.reason_code, c.target_period, a.session_generation, "
        "a.session_instance_id FROM assistance_incidents AS n "
        "JOIN accounts AS a ON a.account_id = n.account_id "
        "JOIN submission_attempts AS s ON s.attempt_id = n.attempt_id "
        "JOIN period_cycles AS c ON c.cycle_id = n.cycle_id "
        "JOIN attempt_items AS i ON i.attempt_id = n.attempt_id "
        "JOIN frozen_commands AS f ON f.command_id = i.command_id "
        "WHERE a.user_id = ?1 AND a.assistance_paused = 1 AND n.active = 1 AND s.state IN (?2, ?3) "
        "AND NOT EXISTS (SELECT 1 FROM assistance_incidents AS o WHERE o.account_id = n.account_id AND o.active = 1 "
        "AND (o.created_at > n.created_at OR (o.created_at = n.created_at AND o.attempt_id > n.attempt_id))) "
        "GROUP BY n.attempt_id, n.account_id, n.cycle_id, n.reason_code, c.target_period, a.session_generation, "
        "a.session_instance_id "
        "HAVING count(DISTINCT f.session_generation) = 1 AND count(DISTINCT f.session_instance_id) = 1 "
        "ORDER BY n.created_at DESC, n.attempt_id DESC LIMIT ?4;",
        {B::text(userText()), B::text("pending_manual"), B::text("explicit_failure"), B::integer(boundedLimit(limit))});
    std::vector<LedgerUnresolvedAssistanceProjectionTask> tasks;
    for (const auto& row : rows) {
      const auto attempt = actionID(row.text("attempt_id"));
      const auto account = accountID(row.text("account_id"));
      const auto cycle = cycleID(row.text("cycle_id"));
      const auto period = foundation::PeriodID::make(row.text("target_period"));
      const auto session = sessionInstanceID(row.text("session_instance_id"));
      if (!attempt || !account || !cycle || !period || !session) {
        throw projectionViolation("invalid_unresolved_projection_task");
      }
      const auto generation = row.integer("session_generation");
      if (generation <= 0) throw projectionViolation("invalid_projection_generation");
      tasks.emplace_back(*attempt, *account, *cycle, *period, static_cast<std::uint64_t>(generation), *session,
                         row.text("reason_code"));
    }
    return tasks;
  });
}

asio::awaitable<std::vector<LedgerManualProjectionTask>> DistributionLedgerStore::resolvedManualProjectionTasks(
    int limit) {
  return onActor([this, limit] {
    requireOpen();
    const auto rows = connection_->query(
        "SELECT m.action_id, m.original_attempt_id, m.account_id, m.cycle_id, c.target_period, a.session_generation, "
        "a.session_instance_id FROM manual_actions AS m "
        "JOIN accounts AS a ON a.account_id = m.account_id "
        "JOIN period_cycles AS c ON c.cycle_id = m.cycle_id "
        "JOIN attempt_items AS i ON i.attempt_id = m.original_attempt_id "
        "JOIN frozen_commands AS f ON f.command_id = i.command_id "
        "WHERE a.user_id = ?1 AND a.assistance_paused = 0 "
        "AND m.result_code IN ('confirmed', 'succeeded', 'abandoned_unresolved') "
        "GROUP BY m.action_id, m.original_attempt_id, m.account_id, m.cycle_id, c.target_period, a.session_generation, "
        "a.session_instance_id "
        "HAVING count(DISTINCT f.session_generation) = 1 AND count(DISTINCT f.session_instance_id) = 1 "
        "ORDER BY m.created_at DESC, m.action_id DESC LIMIT ?2;",
        {B::text(userText()), B::integer(boundedLimit(limit))});
    std::vector<LedgerManualProjectionTask> tasks;
    for (const auto& row : rows) {
      const auto action = actionID(row.text("action_id"));
      const auto original = actionID(row.text("original_attempt_id"));
      const auto account = accountID(row.text("account_id"));
      const auto cycle = cycleID(row.text("cycle_id"));
      const auto period = foundation::PeriodID::make(row.text("target_period"));
      const auto session = sessionInstanceID(row.text("session_instance_id"));
      if (!action || !original || !account || !cycle || !period || !session) {
        throw projectionViolation("invalid_projection_task");
      }
      const auto generation = row.integer("session_generation");
      if (generation <= 0) throw projectionViolation("invalid_projection_generation");
      tasks.push_back(LedgerManualProjectionTask{*action, *original, *account, *cycle, *period,
                                                 static_cast<std::uint64_t>(generation), *session});
    }
    return tasks;
  });
}

asio::awaitable<std::optional<LedgerAttemptFact>> DistributionLedgerStore::submissionAttemptIfPresent(
    foundation::ActionID attemptID, DistributionCycleID cycleID, foundation::AccountID accountID,
    std::vector<DistributionCommandID> commandIDs) {
  return onActor([this, attemptID, cycleID, accountID,
                  commandIDs = std::move(commandIDs)]() -> std::optional<LedgerAttemptFact> {
    requireOpen();
    const auto rows = connection_->query(
        "SELECT attempt_id, previous_attempt_id, cycle_id, account_id, state, send_boundary_crossed, response_kind "
        "FROM submission_attempts WHERE attempt_id = ?1;",
        {B::text(id(attemptID))});
    if (rows.empty()) return std::nullopt;
    const auto fact = attemptFact(rows.front());
    std::vector<std::string> stored;
    for (const auto& row : connection_->query(
             "SELECT command_id FROM attempt_items WHERE attempt_id = ?1 ORDER BY command_id;", {B::text(id(attemptID))})) {
      stored.push_back(row.text("command_id"));
    }
    if (fact.cycleID == cycleID && fact.accountID == accountID && stored == sortedTexts(commandIDs)) return fact;
    throw projectionViolation("attempt_replay_conflict");
  });
}

asio::awaitable<void> DistributionLedgerStore::validatePreparedRetry(foundation::ActionID attemptID,
                                                                     foundation::ActionID originalAttemptID,
                                                                     DistributionCycleID cycleID,
                                                                     foundation::AccountID accountID,
                                                                     std::vector<DistributionCommandID> commandIDs) {
  return onActor([this, attemptID, originalAttemptID, cycleID, accountID, commandIDs = std::move(commandIDs)] {
    requireOpen();
    const auto given = sortedTexts(commandIDs);
    if (given.empty() || std::adjacent_find(given.begin(), given.end()) != given.end()) {
      throw projectionViolation("retry_intent_mismatch");
    }
    const auto rows = connection_->query(
        "SELECT previous_attempt_id, cycle_id, account_id, state FROM submission_attempts WHERE attempt_id = ?1;",
        {B::text(id(attemptID))});
    if (rows.empty()) throw projectionViolation("retry_intent_mismatch");
    const auto& row = rows.front();
    if (row.text("previous_attempt_id") != id(originalAttemptID) || row.text("cycle_id") != id(cycleID) ||
        row.text("account_id") != id(accountID) || row.text("state") != "intent_recorded") {
      throw projectionViolation("retry_intent_mismatch");
    }
    std::vector<std::string> stored;
    for (const auto& item : connection_->query(
             "SELECT command_id FROM attempt_items WHERE attempt_id = ?1 ORDER BY command_id;", {B::text(id(attemptID))})) {
      stored.push_back(item.text("command_id"));
    }
    if (stored != given) throw projectionViolation("retry_command_set_mismatch");
  });
}

}  // namespace orv::distribution
