#include "executor/SubmissionHistory.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "distribution/DistributionLedgerStore.h"

namespace orv::executor {

std::shared_ptr<SubmissionHistory> SubmissionHistory::make(std::shared_ptr<distribution::DistributionLedgerStore> ledger,
                                                           ManagementAccountNames names, ArchiveSync synchronizeArchive,
                                                           std::optional<kit::TimeZone> zone) {
  return std::make_shared<SubmissionHistory>(std::move(ledger), std::move(names), std::move(synchronizeArchive),
                                             std::move(zone));
}

SubmissionHistory::SubmissionHistory(std::shared_ptr<distribution::DistributionLedgerStore> ledger,
                                     ManagementAccountNames names, ArchiveSync synchronizeArchive,
                                     std::optional<kit::TimeZone> zone)
    : ledger_(std::move(ledger)),
      names_(std::move(names)),
      synchronizeArchive_(std::move(synchronizeArchive)),
      zone_(std::move(zone)) {}

std::string SubmissionHistory::archivedAtText(kit::Instant at) const {
  const auto seconds = static_cast<std::int64_t>(std::floor(at.secondsSince1970));
  std::int64_t local = seconds;
  if (zone_) {
    local = zone_->localTime(seconds);
  } else {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ::localtime_r(&t, &parts);
    local = seconds + parts.tm_gmtoff;
  }
  const std::chrono::sys_seconds point{std::chrono::seconds(local)};
  const auto day = std::chrono::floor<std::chrono::days>(point);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<std::chrono::seconds> time{point - day};
  char text[32];
  std::snprintf(text, sizeof text, "%02u-%02u %02d:%02d:%02d", static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return text;
}

asio::awaitable<void> SubmissionHistory::load(DistributionHistoryPageDirection direction) {
  auto self = shared_from_this();
  requested_ = true;
  switch (direction) {
    case DistributionHistoryPageDirection::newest:
      beforePeriod_.reset();
      previousCursors_.clear();
      break;
    case DistributionHistoryPageDirection::next:
      if (!nextCursor_ || !projection_.hasNext) co_return;
      previousCursors_.push_back(beforePeriod_);
      beforePeriod_ = nextCursor_;
      break;
    case DistributionHistoryPageDirection::previous:
      if (previousCursors_.empty()) co_return;
      beforePeriod_ = previousCursors_.back();
      previousCursors_.pop_back();
      break;
  }
  ++requestGeneration_;
  projectionRevision_ = -1;
  co_await self->refresh();
}

asio::awaitable<void> SubmissionHistory::clear() {
  auto self = shared_from_this();
  co_await synchronizeArchive_();
  co_await ledger_->clearArchivedSubmissionHistory();
  co_await self->load(DistributionHistoryPageDirection::newest);
}

asio::awaitable<DistributionHistorySnapshot> SubmissionHistory::snapshot() {
  auto self = shared_from_this();
  if (requested_) {
    try {
      co_await self->refresh();
    } catch (const std::exception&) {
      // The last page stays; the next read tries again.
    }
  }
  co_return projection_;
}

asio::awaitable<void> SubmissionHistory::refresh() {
  auto self = shared_from_this();
  co_await synchronizeArchive_();
  const std::uint64_t generation = requestGeneration_;
  const std::int64_t revision = co_await ledger_->submissionHistoryRevision();
  if (revision == projectionRevision_) co_return;
  const auto cycles = co_await ledger_->submissionHistoryPeriodCycles(beforePeriod_);
  std::vector<distribution::LedgerSubmissionHistoryCycle> page;
  for (const auto& cycle : cycles) {
    if (!page.empty() && !(cycle.targetPeriod == page.front().targetPeriod)) break;
    page.push_back(cycle);
  }
  std::vector<V3DistributionHistoryEntry> entries;
  std::vector<DistributionManagementAccountSnapshot> accounts;
  kit::Decimal plan = kit::Decimal::zero();
  bool planKnown = true;
  std::vector<std::string> completedReal, completedVirtual;
  for (const auto& cycle : page) {
    const auto total = co_await originalPlanTotal(ledger_, cycle.cycleID);
    if (!total) {
      planKnown = false;
    } else if (const auto sum = kit::Decimal::tryAdd(plan, *total)) {
      plan = *sum;
    }
    const std::string archivedAt = archivedAtText(cycle.recordedAt);
    for (auto& section : co_await managementAccountsOfCycle(ledger_, names_, cycle.cycleID)) {
      for (const auto& row : section.rows) {
        if (row.isConfirmedComplete) {
          completedReal.push_back(row.actualAmountText);
          completedVirtual.push_back(row.virtualAmountText);
        }
        entries.push_back(V3DistributionHistoryEntry{cycle.targetPeriod.rawValue(), archivedAt, section.accountName,
                                                     row.productText + "｜" + row.playAndOddsText,
                                                     row.actualAmountText, row.virtualAmountText,
                                                     row.submissionStatusText, row.verificationStatusText});
      }
      accounts.push_back(std::move(section));
    }
  }
  if (generation != requestGeneration_) co_return;  // a newer page request owns the page now

  nextCursor_.reset();
  if (!page.empty()) {
    const std::string& text = page.front().targetPeriod.rawValue();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) nextCursor_ = value;
  }
  DistributionHistorySnapshot built;
  built.entries = std::move(entries);
  built.hasPrevious = !previousCursors_.empty();
  built.hasNext = page.size() < cycles.size();
  if (!page.empty()) {
    const auto sumOf = [](const std::vector<std::string>& texts) {
      std::vector<std::string_view> views(texts.begin(), texts.end());
      return managementAmountSum(views);
    };
    built.totals.push_back(DistributionManagementTotalsSnapshot{
        page.front().targetPeriod, planKnown ? std::optional(plan) : std::nullopt, sumOf(completedReal),
        sumOf(completedVirtual)});
  }
  built.pageIndex = static_cast<std::int64_t>(previousCursors_.size()) + 1;
  built.accounts = std::move(accounts);
  projection_ = std::move(built);
  projectionRevision_ = revision;
}

}  // namespace orv::executor
