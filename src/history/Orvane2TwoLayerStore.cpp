#include "history/Orvane2TwoLayerStore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace orv::history {

namespace {

std::vector<Orvane2HistoryRecord> dedupByPeriod(std::vector<Orvane2HistoryRecord> records) {
  std::vector<Orvane2HistoryRecord> kept;
  kept.reserve(records.size());
  std::unordered_set<std::int64_t> seen;
  for (auto& record : records) {
    if (seen.insert(record.period).second) kept.push_back(std::move(record));
  }
  return kept;
}

std::optional<std::int64_t> maxOf(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

std::optional<std::int64_t> minOf(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// Temporary list first, then the base list: the temporary record wins.
std::vector<Orvane2HistoryRecord> unionAscending(std::vector<Orvane2HistoryRecord> temp,
                                                 std::vector<Orvane2HistoryRecord> base) {
  temp.insert(temp.end(), std::make_move_iterator(base.begin()), std::make_move_iterator(base.end()));
  auto kept = dedupByPeriod(std::move(temp));
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.period < b.period; });
  return kept;
}

}  // namespace

Orvane2TwoLayerStore::Orvane2TwoLayerStore(std::shared_ptr<Orvane2HistoryStore> base,
                                           std::shared_ptr<Orvane2HistoryStore> temp)
    : base_(std::move(base)), temp_(std::move(temp)) {}

asio::awaitable<std::optional<Orvane2HistoryRecord>> Orvane2TwoLayerStore::record(std::int64_t period) {
  if (auto found = co_await temp_->record(period)) co_return found;
  co_return co_await base_->record(period);
}

asio::awaitable<bool> Orvane2TwoLayerStore::isKnownAbsent(std::int64_t period) {
  if (co_await temp_->isKnownAbsent(period)) co_return true;
  co_return co_await base_->isKnownAbsent(period);
}

asio::awaitable<std::optional<std::int64_t>> Orvane2TwoLayerStore::maxPeriod() {
  const auto t = co_await temp_->maxPeriod();
  const auto b = co_await base_->maxPeriod();
  co_return maxOf(t, b);
}

asio::awaitable<std::optional<std::int64_t>> Orvane2TwoLayerStore::minPeriod() {
  const auto t = co_await temp_->minPeriod();
  const auto b = co_await base_->minPeriod();
  co_return minOf(t, b);
}

asio::awaitable<std::vector<Orvane2HistoryRecord>> Orvane2TwoLayerStore::latest(std::int64_t n) {
  const std::int64_t count = std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int32_t>::max());
  auto t = co_await temp_->latest(count);
  auto b = co_await base_->latest(count);
  t.insert(t.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  auto kept = dedupByPeriod(std::move(t));
  std::sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) { return x.period > y.period; });
  if (static_cast<std::int64_t>(kept.size()) > count) kept.resize(static_cast<std::size_t>(count));
  co_return kept;
}

asio::awaitable<std::vector<Orvane2HistoryRecord>> Orvane2TwoLayerStore::records(std::int64_t from, std::int64_t to) {
  auto t = co_await temp_->records(from, to);
  auto b = co_await base_->records(from, to);
  co_return unionAscending(std::move(t), std::move(b));
}

asio::awaitable<std::vector<Orvane2HistoryRecord>> Orvane2TwoLayerStore::recordsByBizDay(std::string day) {
  auto t = co_await temp_->recordsByBizDay(day);
  auto b = co_await base_->recordsByBizDay(day);
  co_return unionAscending(std::move(t), std::move(b));
}

asio::awaitable<std::vector<std::int64_t>> Orvane2TwoLayerStore::missingPeriods(std::int64_t from, std::int64_t to) {
  auto t = co_await temp_->missingPeriods(from, to);
  if (t.empty()) co_return t;
  auto b = co_await base_->missingPeriods(from, to);
  std::vector<std::int64_t> both;
  std::set_intersection(t.begin(), t.end(), b.begin(), b.end(), std::back_inserter(both));
  co_return both;
}

asio::awaitable<std::optional<std::int64_t>> Orvane2TwoLayerStore::completeTopFloor() {
  const auto bMax = co_await base_->maxPeriod();
  const auto tMax = co_await temp_->maxPeriod();
  if (!bMax && !tMax) co_return std::nullopt;
  if (!tMax) co_return co_await base_->completeTopFloor();
  if (!bMax) co_return co_await temp_->completeTopFloor();
  if (*bMax >= *tMax) co_return co_await base_->completeTopFloor();
  const auto tf = co_await temp_->completeTopFloor();
  if (!tf) co_return co_await base_->completeTopFloor();
  if (*bMax + 1 < *tf) co_return tf;
  co_return co_await base_->completeTopFloor();
}

asio::awaitable<Orvane2TwoLayerStore::MergeSummary> Orvane2TwoLayerStore::mergeAgedIntoBase(kit::Instant now,
                                                                                            std::int64_t keepDays) {
  // 1. The cutoff, in whole seconds; the retention is clamped so that the arithmetic cannot overflow.
  const double nowSeconds = std::isfinite(now.secondsSince1970)
                                ? std::clamp(now.secondsSince1970, -9.0e15, 9.0e15)
                                : 0.0;
  const std::int64_t days = std::clamp<std::int64_t>(keepDays, 0, 36'500);
  const std::int64_t cutoff = static_cast<std::int64_t>(std::trunc(nowSeconds)) - days * 86'400;

  // 2. Aged records, 3. cut at the first hole of the union.
  auto aged = co_await temp_->recordsOlderThan(cutoff);
  if (const auto lo = co_await minPeriod(); lo && !aged.empty()) {
    const auto hi = aged.back().period;
    const auto holes = co_await missingPeriods(*lo, hi);
    if (!holes.empty()) {
      const auto lowestHole = holes.front();
      std::erase_if(aged, [&](const auto& r) { return r.period >= lowestHole; });
    }
  }

  // 4. The highest known-absent mark that may move.
  std::int64_t limit = 0;
  if (!aged.empty()) {
    limit = aged.back().period;
  } else if (const auto tMin = co_await temp_->minPeriod()) {
    limit = *tMin - 1;
  } else if (const auto tAbsent = co_await temp_->maxKnownAbsentPeriod()) {
    limit = *tAbsent;
  } else {
    co_return MergeSummary{};
  }

  // 5. Marks for periods that neither store holds a draw for.
  std::vector<std::int64_t> transfer;
  for (const auto p : co_await temp_->knownAbsentUpTo(limit)) {
    if (co_await base_->record(p)) continue;
    if (co_await temp_->record(p)) continue;
    transfer.push_back(p);
  }

  // 6. Nothing to move.
  if (aged.empty() && transfer.empty()) co_return MergeSummary{};

  // 7. Copy the draws, 8. the marks.
  const auto report = co_await base_->insertChecked(aged);
  const std::unordered_set<std::int64_t> conflicts(report.conflictPeriods.begin(), report.conflictPeriods.end());
  const auto added = co_await base_->recordKnownAbsent(transfer, "merged-from-temp");

  // 9. and 10. Delete only what the base is now seen to hold.
  std::vector<std::int64_t> deleteList;
  for (const auto& record : aged) {
    if (conflicts.contains(record.period)) continue;
    if (co_await base_->record(record.period)) deleteList.push_back(record.period);
  }
  std::vector<std::int64_t> markDeleteList;
  for (const auto p : transfer) {
    if (co_await base_->isKnownAbsent(p)) markDeleteList.push_back(p);
  }

  // 11. Delete from the temporary store.
  const auto deleted = co_await temp_->deletePeriods(deleteList);
  co_await temp_->deleteKnownAbsent(markDeleteList);

  MergeSummary summary;
  summary.mergedToBase = static_cast<std::int64_t>(deleteList.size());
  summary.deletedFromTemp = deleted;
  summary.mergedKnownAbsent = added;
  summary.conflictPeriods = report.conflictPeriods;
  std::sort(summary.conflictPeriods.begin(), summary.conflictPeriods.end());
  co_return summary;
}

}  // namespace orv::history
