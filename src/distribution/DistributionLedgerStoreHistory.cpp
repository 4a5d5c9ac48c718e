// The submission history: which frozen cycles belong to the management view, which were archived
// when the draw clock moved on, and which the user cleared from the history window. Archiving and
// clearing only append events; every reader derives a cycle's place from them.

#include <algorithm>
#include <limits>

#include "distribution/DistributionLedgerStore.h"

namespace orv::distribution {

namespace {

using B = LedgerSQLiteBinding;

DistributionLedgerError historyViolation() { return DistributionLedgerError::invariantViolation("history_cycle_invalid"); }

// The conditions of a history cycle (alias c) and of its archive and hidden events.
#define ORV_HISTORY_CYCLE                                                                                      \
  "c.frozen_at IS NOT NULL AND EXISTS (SELECT 1 FROM frozen_commands AS f WHERE f.cycle_id = c.cycle_id)"
#define ORV_HISTORY_ARCHIVED                                                                                   \
  "EXISTS (SELECT 1 FROM runtime_events AS e WHERE e.cycle_id = c.cycle_id "                                   \
  "AND e.event_type = 'submission_history_archived' AND e.detail_code <> 'software_sealed')"
#define ORV_HISTORY_HIDDEN                                                                                     \
  "EXISTS (SELECT 1 FROM runtime_events AS h WHERE h.cycle_id = c.cycle_id "                                   \
  "AND h.event_type = 'submission_history_hidden')"
#define ORV_HISTORY_NUMERIC "c.target_period NOT GLOB '*[^0-9]*'"

std::vector<LedgerSubmissionHistoryCycle> decodeHistory(const std::vector<LedgerSQLiteRow>& rows) {
  std::vector<LedgerSubmissionHistoryCycle> cycles;
  for (const auto& row : rows) {
    const auto cycle = DistributionLedgerStore::cycleID(row.text("cycle_id"));
    if (!cycle) throw historyViolation();
    const auto period = foundation::PeriodID::make(row.text("target_period"));
    if (!period) throw historyViolation();
    const auto rowID = row.integer("cycle_rowid");
    const auto frozenAt = row.integer("frozen_at");
    cycles.push_back(LedgerSubmissionHistoryCycle{
        rowID, *cycle, *period, kit::Instant::fromSecondsSince1970(static_cast<double>(frozenAt) / 1'000'000.0)});
  }
  return cycles;
}

}  // namespace

asio::awaitable<std::vector<DistributionCycleID>> DistributionLedgerStore::managementCycleIDs(foundation::PeriodID period) {
  return onActor([this, period = std::move(period)] {
    requireOpen();
    std::vector<DistributionCycleID> ids;
    for (const auto& row : connection_->query(
             "SELECT cycle_id FROM period_cycles WHERE user_id = ?1 AND target_period = ?2 AND frozen_at IS NOT NULL "
             "ORDER BY rowid;",
             {B::text(userText()), B::text(period.rawValue())})) {
      if (const auto cycle = cycleID(row.text("cycle_id"))) ids.push_back(*cycle);
    }
    return ids;
  });
}

asio::awaitable<std::optional<LedgerCycleFact>> DistributionLedgerStore::latestManagementCycle(
    std::optional<foundation::PeriodID> period) {
  return onActor([this, period = std::move(period)]() -> std::optional<LedgerCycleFact> {
    requireOpen();
    const auto periodBinding = period ? B::text(period->rawValue()) : B::null();
    const auto rows = connection_->query(
        "SELECT c.cycle_id FROM period_cycles AS c WHERE c.user_id = ?1 AND " ORV_HISTORY_CYCLE
        " AND NOT " ORV_HISTORY_ARCHIVED " AND (?2 IS NULL OR c.target_period = ?3) "
        "ORDER BY c.frozen_at DESC, c.rowid DESC LIMIT 1;",
        {B::text(userText()), periodBinding, periodBinding});
    if (rows.empty()) return std::nullopt;
    const auto cycle = cycleID(rows.front().text("cycle_id"));
    if (!cycle) return std::nullopt;
    return readCycleFact(*cycle);
  });
}

asio::awaitable<std::optional<kit::Decimal>> DistributionLedgerStore::frozenPlanTotal(DistributionCycleID cycleID) {
  return onActor([this, cycleID]() -> std::optional<kit::Decimal> {
    requireOpen();
    const auto rows = connection_->query(
        "SELECT detail_code FROM runtime_events WHERE event_type = 'cycle_plan_total' AND cycle_id = ?1 "
        "ORDER BY event_id LIMIT 1;",
        {B::text(id(cycleID))});
    if (rows.empty()) return std::nullopt;
    std::string text = rows.front().text("detail_code");
    std::replace(text.begin(), text.end(), ':', '.');
    return kit::Decimal::parse(text);
  });
}

std::vector<LedgerSubmissionHistoryCycle> DistributionLedgerStore::readHistoryCycles(
    const foundation::PeriodID& through, std::optional<std::int64_t> beforeRowID, int limit) {
  const auto bound = periodNumber(through.rawValue());
  if (!bound || *bound < 1 || limit < 1 || limit > 101) throw DistributionLedgerError::invalidValue("history_page");
  return decodeHistory(connection_->query(
      "SELECT c.rowid AS cycle_rowid, c.cycle_id, c.target_period, c.frozen_at FROM period_cycles AS c "
      "WHERE c.user_id = ?1 AND " ORV_HISTORY_CYCLE " AND " ORV_HISTORY_NUMERIC
      " AND CAST(c.target_period AS INTEGER) <= ?2 AND c.rowid < ?3 AND c.cycle_id NOT IN (SELECT cycle_id FROM "
      "runtime_events WHERE event_type = 'submission_history_hidden' AND cycle_id IS NOT NULL) "
      "ORDER BY c.rowid DESC LIMIT ?4;",
      {B::text(userText()), B::integer(*bound),
       B::integer(beforeRowID.value_or(std::numeric_limits<std::int64_t>::max())), B::integer(limit)}));
}

asio::awaitable<std::vector<LedgerSubmissionHistoryCycle>> DistributionLedgerStore::submissionHistoryCycles(
    foundation::PeriodID through, std::optional<std::int64_t> beforeRowID, int limit) {
  return onActor([this, through = std::move(through), beforeRowID, limit] {
    requireOpen();
    return readHistoryCycles(through, beforeRowID, limit);
  });
}

void DistributionLedgerStore::loadSubmissionArchiveCandidatesIfNeeded() {
  if (submissionArchiveCandidatesLoaded_) return;
  auto merged = submissionArchiveCandidates_;
  for (const auto& row : connection_->query(
           "SELECT c.cycle_id, c.target_period FROM period_cycles AS c WHERE c.user_id = ?1 AND " ORV_HISTORY_CYCLE
           " AND " ORV_HISTORY_NUMERIC " AND NOT " ORV_HISTORY_ARCHIVED ";",
           {B::text(userText())})) {
    const auto cycle = cycleID(row.text("cycle_id"));
    if (!cycle) throw historyViolation();
    const auto number = periodNumber(row.text("target_period"));
    if (number && *number >= 1) merged.insert_or_assign(*cycle, *number);
  }
  submissionArchiveCandidates_ = std::move(merged);
  submissionArchiveCandidatesLoaded_ = true;
}

asio::awaitable<bool> DistributionLedgerStore::archiveSubmissionHistory(foundation::PeriodID before) {
  return onActor([this, before = std::move(before)] {
    requireOpen();
    const auto bound = periodNumber(before.rawValue());
    if (!bound || *bound < 1) throw DistributionLedgerError::invalidValue("history_period");
    loadSubmissionArchiveCandidatesIfNeeded();
    std::vector<std::pair<std::int64_t, std::string>> due;
    for (const auto& [cycle, number] : submissionArchiveCandidates_) {
      if (number < *bound) due.emplace_back(number, id(cycle));
    }
    if (due.empty()) return false;
    std::sort(due.begin(), due.end());
    const std::string detail = "draw_clock_" + before.rawValue();
    connection_->transaction([&] {
      for (const auto& [number, text] : due) {
        recordEvent("submission_history_archived", std::nullopt, cycleID(text), std::nullopt, detail);
      }
    });
    for (const auto& [number, text] : due) submissionArchiveCandidates_.erase(*cycleID(text));
    return true;
  });
}

asio::awaitable<bool> DistributionLedgerStore::isSubmissionHistoryArchived(DistributionCycleID cycleID) {
  return onActor([this, cycleID] {
    requireOpen();
    return !connection_
                ->query("SELECT event_id FROM runtime_events WHERE cycle_id = ?1 AND event_type = "
                        "'submission_history_archived' AND detail_code <> 'software_sealed' LIMIT 1;",
                        {B::text(id(cycleID))})
                .empty();
  });
}

asio::awaitable<std::vector<LedgerSubmissionHistoryCycle>> DistributionLedgerStore::submissionHistoryPeriodCycles(
    std::optional<std::int64_t> beforePeriod) {
  return onActor([this, beforePeriod] {
    requireOpen();
    return decodeHistory(connection_->query(
        "WITH visible AS (SELECT c.rowid AS cycle_rowid, c.cycle_id, c.target_period, c.frozen_at "
        "FROM period_cycles AS c WHERE c.user_id = ?1 AND " ORV_HISTORY_CYCLE " AND " ORV_HISTORY_NUMERIC
        " AND CAST(c.target_period AS INTEGER) < ?2 AND " ORV_HISTORY_ARCHIVED " AND NOT " ORV_HISTORY_HIDDEN "), "
        "newest AS (SELECT DISTINCT target_period FROM visible "
        "ORDER BY CAST(target_period AS INTEGER) DESC LIMIT 2) "
        "SELECT cycle_rowid, cycle_id, target_period, frozen_at FROM visible "
        "WHERE target_period IN (SELECT target_period FROM newest) "
        "ORDER BY CAST(target_period AS INTEGER) DESC, cycle_rowid DESC;",
        {B::text(userText()), B::integer(beforePeriod.value_or(std::numeric_limits<std::int64_t>::max()))}));
  });
}

asio::awaitable<void> DistributionLedgerStore::clearArchivedSubmissionHistory() {
  return onActor([this] {
    requireOpen();
    connection_->transaction([&] {
      connection_->execute(
          "INSERT INTO runtime_events (event_type, account_id, cycle_id, attempt_id, detail_code, created_at) "
          "SELECT 'submission_history_hidden', NULL, c.cycle_id, NULL, 'user_cleared_history', ?2 "
          "FROM period_cycles AS c WHERE c.user_id = ?1 AND " ORV_HISTORY_CYCLE " AND " ORV_HISTORY_ARCHIVED
          " AND NOT " ORV_HISTORY_HIDDEN " ORDER BY c.rowid;",
          {B::text(userText()), B::integer(nowMicros())});
    });
  });
}

asio::awaitable<std::int64_t> DistributionLedgerStore::submissionHistoryRevision() {
  return onActor([this] {
    requireOpen();
    return connection_->scalarInteger("SELECT coalesce(max(event_id), 0) AS value FROM runtime_events;");
  });
}

asio::awaitable<void> DistributionLedgerStore::clearSubmissionHistory(foundation::PeriodID through) {
  return onActor([this, through = std::move(through)] {
    requireOpen();
    connection_->transaction([&] {
      std::optional<std::int64_t> bound;
      for (;;) {
        const auto page = readHistoryCycles(through, bound, 100);
        if (page.empty()) break;
        for (const auto& cycle : page) {
          recordEvent("submission_history_hidden", std::nullopt, cycle.cycleID, std::nullopt, "user_cleared_history");
        }
        bound = page.back().rowID;
      }
    });
  });
}

asio::awaitable<std::map<foundation::ActionID, LedgerPlatformResponseFact>> DistributionLedgerStore::platformResponseFacts(
    DistributionCycleID cycleID) {
  return onActor([this, cycleID] {
    requireOpen();
    std::map<foundation::ActionID, LedgerPlatformResponseFact> facts;
    for (const auto& row : connection_->query(
             "SELECT attempt_id, response_kind, returned_period FROM submission_attempts WHERE cycle_id = ?1;",
             {B::text(id(cycleID))})) {
      const auto attempt = actionID(row.text("attempt_id"));
      if (!attempt) continue;
      const auto kindText = row.optionalText("response_kind");
      facts.insert_or_assign(*attempt, LedgerPlatformResponseFact{
                                           kindText ? foundation::parseRawValue<LedgerResponseKind>(*kindText)
                                                    : std::nullopt,
                                           row.optionalText("returned_period")});
    }
    return facts;
  });
}

#undef ORV_HISTORY_CYCLE
#undef ORV_HISTORY_ARCHIVED
#undef ORV_HISTORY_HIDDEN
#undef ORV_HISTORY_NUMERIC

}  // namespace orv::distribution
