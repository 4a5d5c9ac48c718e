// The manual-processing window: a person may settle what a period left unresolved only until that
// period seals on the draw clock. Once the clock moves past a frozen cycle's period, the cycle's
// manual processing expires once and for all.

#include <algorithm>

#include "distribution/DistributionLedgerStore.h"
#include "distribution/LedgerCrashPoint.h"

namespace orv::distribution {

namespace {

using B = LedgerSQLiteBinding;

kit::Instant wallNow() {
  return kit::Instant::fromSecondsSince1970(static_cast<double>(DistributionLedgerStore::nowMicros()) / 1'000'000.0);
}

}  // namespace

void DistributionLedgerStore::loadManualExpiryCandidatesIfNeeded() {
  if (manualExpiryCandidatesLoaded_) return;
  const auto rows = connection_->query(
      "SELECT c.cycle_id, c.target_period FROM period_cycles AS c WHERE c.user_id = ?1 AND c.frozen_at IS NOT NULL "
      "AND c.target_period NOT GLOB '*[^0-9]*' AND NOT EXISTS (SELECT 1 FROM runtime_events AS e "
      "WHERE e.cycle_id = c.cycle_id AND e.event_type = 'manual_processing_expired');",
      {B::text(userText())});
  std::map<DistributionCycleID, std::int64_t> loaded;
  for (const auto& row : rows) {
    const auto cycle = cycleID(row.text("cycle_id"));
    if (!cycle) throw DistributionLedgerError::invariantViolation("invalid_expiry_cycle");
    const auto number = periodNumber(row.text("target_period"));
    if (number && *number > 0) loaded.insert_or_assign(*cycle, *number);
  }
  for (const auto& [cycle, number] : loaded) manualExpiryCandidates_.insert_or_assign(cycle, number);
  manualExpiryCandidatesLoaded_ = true;
}

asio::awaitable<bool> DistributionLedgerStore::synchronizeManualProcessingWindow(foundation::PeriodID period,
                                                                                 std::optional<kit::Instant> closesAt,
                                                                                 std::optional<kit::Instant> now) {
  return onActor([this, period = std::move(period), closesAt, now] {
    requireOpen();
    const auto number = periodNumber(period.rawValue());
    if (!number || *number <= 0) throw LedgerManualProcessingError::clockUnavailable();
    if (manualProcessingWindow_) {
      const auto stored = periodNumber(manualProcessingWindow_->period.rawValue());
      if (stored && *stored > *number) return false;  // the window never moves back
    }
    manualProcessingWindow_ = ManualProcessingWindow{period, closesAt};
    const bool currentClosed = closesAt && now.value_or(wallNow()) >= *closesAt;
    loadManualExpiryCandidatesIfNeeded();

    std::vector<std::pair<std::int64_t, std::string>> due;  // period number, upper-case cycle text
    std::map<std::string, DistributionCycleID> byText;
    for (const auto& [cycle, cycleNumber] : manualExpiryCandidates_) {
      if (cycleNumber < *number || (cycleNumber == *number && currentClosed)) {
        const std::string text = cycle.rawValue().upperString();
        due.emplace_back(cycleNumber, text);
        byText.emplace(text, cycle);
      }
    }
    if (due.empty()) return false;
    std::sort(due.begin(), due.end());
    connection_->transaction([&] {
      for (const auto& [cycleNumber, text] : due) {
        const auto& cycle = byText.at(text);
        recordEvent("manual_processing_expired", std::nullopt, cycle, std::nullopt, "software_sealed");
        for (const auto& row : connection_->query(
                 "SELECT DISTINCT account_id FROM frozen_commands WHERE cycle_id = ?1 ORDER BY account_id;",
                 {B::text(id(cycle))})) {
          if (const auto account = accountID(row.text("account_id"))) refreshAssistance(*account);
        }
      }
      LedgerCrashPoint::reach(LedgerCrashPoint::expiryWritten);
    });
    for (const auto& [cycleNumber, text] : due) manualExpiryCandidates_.erase(byText.at(text));
    return true;
  });
}

void DistributionLedgerStore::checkManualProcessingOpen(const foundation::PeriodID& targetPeriod, kit::Instant now) {
  if (connection_->scalarInteger(
          "SELECT EXISTS (SELECT 1 FROM period_cycles AS c JOIN runtime_events AS e ON e.cycle_id = c.cycle_id "
          "WHERE c.user_id = ?1 AND c.target_period = ?2 "
          "AND e.event_type IN ('manual_processing_expired', 'submission_history_archived')) AS value;",
          {B::text(userText()), B::text(targetPeriod.rawValue())}) != 0) {
    throw LedgerManualProcessingError::closed();
  }
  if (!manualProcessingWindow_) return;
  const auto target = periodNumber(targetPeriod.rawValue());
  const auto window = periodNumber(manualProcessingWindow_->period.rawValue());
  if (!target || !window) throw LedgerManualProcessingError::clockUnavailable();
  if (*target < *window) throw LedgerManualProcessingError::closed();
  if (*target == *window && manualProcessingWindow_->closesAt) {
    if (now >= *manualProcessingWindow_->closesAt) throw LedgerManualProcessingError::closed();
    return;
  }
  throw LedgerManualProcessingError::clockUnavailable();
}

asio::awaitable<void> DistributionLedgerStore::requireManualProcessingOpen(foundation::PeriodID targetPeriod,
                                                                           std::optional<kit::Instant> now) {
  return onActor([this, targetPeriod = std::move(targetPeriod), now] {
    requireOpen();
    checkManualProcessingOpen(targetPeriod, now.value_or(wallNow()));
  });
}

asio::awaitable<bool> DistributionLedgerStore::isManualProcessingExpired(DistributionCycleID cycleID) {
  return onActor([this, cycleID] {
    requireOpen();
    return connection_->scalarInteger(
               "SELECT EXISTS (SELECT 1 FROM runtime_events WHERE cycle_id = ?1 "
               "AND event_type = 'manual_processing_expired') AS value;",
               {B::text(id(cycleID))}) != 0;
  });
}

asio::awaitable<std::vector<LedgerManualProjectionTask>> DistributionLedgerStore::expiredAssistanceProjectionTasks() {
  return onActor([this] {
    requireOpen();
    const auto rows = connection_->query(
        "SELECT n.attempt_id, n.account_id, n.cycle_id, c.target_period, a.session_generation, a.session_instance_id "
        "FROM assistance_incidents AS n JOIN accounts AS a ON a.account_id = n.account_id "
        "JOIN period_cycles AS c ON c.cycle_id = n.cycle_id WHERE n.active = 0 AND a.user_id = ?1 "
        "AND a.assistance_paused = 0 AND EXISTS (SELECT 1 FROM runtime_events AS e WHERE e.cycle_id = n.cycle_id "
        "AND e.event_type = 'manual_processing_expired');",
        {B::text(userText())});
    std::vector<LedgerManualProjectionTask> tasks;
    for (const auto& row : rows) {
      const auto attempt = actionID(row.text("attempt_id"));
      const auto account = accountID(row.text("account_id"));
      const auto cycle = cycleID(row.text("cycle_id"));
      const auto period = foundation::PeriodID::make(row.text("target_period"));
      const auto session = sessionInstanceID(row.text("session_instance_id"));
      if (!attempt || !account || !cycle || !period || !session) {
        throw DistributionLedgerError::invariantViolation("invalid_expiry_projection");
      }
      // Every task of one cycle carries the cycle's identity as its action.
      tasks.push_back(LedgerManualProjectionTask{foundation::ActionID(cycle->rawValue()), *attempt, *account, *cycle,
                                                 *period, static_cast<std::uint64_t>(row.integer("session_generation")),
                                                 *session});
    }
    return tasks;
  });
}

}  // namespace orv::distribution
