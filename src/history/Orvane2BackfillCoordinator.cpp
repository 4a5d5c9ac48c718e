#include "history/Orvane2BackfillCoordinator.h"

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

#include <algorithm>
#include <cmath>

#include "kit/AtomicFile.h"
#include "kit/Files.h"
#include "kit/Json.h"

namespace orv::history {

namespace {

std::optional<Orvane2BackfillCoordinator::Cursor> readCursor(const std::filesystem::path& path) {
  try {
    const auto text = kit::readFileIfPresent(path, Orvane2BackfillCoordinator::maximumCursorBytes);
    if (!text) return std::nullopt;
    const auto value = kit::json::parse(*text);
    Orvane2BackfillCoordinator::Cursor cursor;
    cursor.from = value.at("from").asInt64();
    cursor.latest = value.at("latest").asInt64();
    cursor.offset = value.at("offset").asInt64();
    return cursor;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string cursorText(const Orvane2BackfillCoordinator::Cursor& cursor) {
  return "{\"from\":" + std::to_string(cursor.from) + ",\"latest\":" + std::to_string(cursor.latest) +
         ",\"offset\":" + std::to_string(cursor.offset) + "}";
}

asio::awaitable<std::vector<BCLCPageRow>> fetchRows(Orvane2BCLCClient client, int count, int offset) {
  co_return co_await client.fetchPage(count, offset);
}

asio::awaitable<void> sleepSeconds(kit::Clock& clock, double seconds) {
  co_await clock.sleepFor(kit::durationFromSeconds(seconds));
}

int clampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

Orvane2BackfillCoordinator::Orvane2BackfillCoordinator(
    asio::any_io_executor executor, kit::Clock& clock, std::shared_ptr<Orvane2HistoryStore> store,
    Orvane2BCLCClient client, std::int64_t pageSize, double gateSeconds, std::function<double()> secondsToOfficialPause,
    std::shared_ptr<Orvane2HistoryReadable> readable, std::optional<std::filesystem::path> cursorPath)
    : kit::Actor(std::move(executor)),
      clock_(clock),
      store_(std::move(store)),
      client_(std::move(client)),
      readable_(readable ? std::move(readable) : std::shared_ptr<Orvane2HistoryReadable>(store_)),
      cursorPath_(std::move(cursorPath)),
      pageSize_(std::max<std::int64_t>(1, pageSize)),
      gateSeconds_(std::isfinite(gateSeconds) ? gateSeconds : 0.0),
      secondsToOfficialPause_(std::move(secondsToOfficialPause)) {
  if (cursorPath_) cursor_ = readCursor(*cursorPath_);
}

asio::awaitable<std::optional<Orvane2BackfillCoordinator::Cursor>> Orvane2BackfillCoordinator::currentCursor() {
  return onStrand(doCurrentCursor());
}

asio::awaitable<std::optional<Orvane2BackfillCoordinator::Cursor>> Orvane2BackfillCoordinator::doCurrentCursor() {
  co_return cursor_;
}

void Orvane2BackfillCoordinator::saveCursor(std::optional<Cursor> cursor) {
  cursor_ = cursor;
  if (!cursorPath_) return;
  if (!cursor) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(*cursorPath_))) {
      if (!std::filesystem::remove(*cursorPath_, error) && error) throw std::filesystem::filesystem_error(
          "remove cursor", *cursorPath_, error);
    }
    return;
  }
  kit::ensureDirectory(cursorPath_->parent_path());
  kit::AtomicFile::write(*cursorPath_, cursorText(*cursor));
}

asio::awaitable<std::optional<std::vector<BCLCPageRow>>> Orvane2BackfillCoordinator::fetchPageWithin(
    double limitSeconds, std::int64_t count, std::int64_t offset) {
  const double limit = std::isfinite(limitSeconds) ? std::clamp(limitSeconds, 0.0, pageTimeoutCap) : 0.0;
  auto executor = co_await asio::this_coro::executor;
  auto [order, fetchError, rows, sleepError] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, fetchRows(client_, clampToInt(count), clampToInt(offset)), asio::deferred),
          asio::co_spawn(executor, sleepSeconds(clock_, limit), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0) {
    if (fetchError) std::rethrow_exception(fetchError);
    co_return std::move(rows);
  }
  if (sleepError) std::rethrow_exception(sleepError);
  co_return std::nullopt;
}

asio::awaitable<Orvane2BackfillSummary> Orvane2BackfillCoordinator::backfill(
    std::int64_t latestDrawn, std::optional<std::int64_t> knownMaxPeriod, std::function<double()> secondsToNextDraw) {
  return onStrand(doBackfill(latestDrawn, knownMaxPeriod, std::move(secondsToNextDraw)));
}

asio::awaitable<Orvane2BackfillSummary> Orvane2BackfillCoordinator::doBackfill(
    std::int64_t latestDrawn, std::optional<std::int64_t> knownMaxPeriod, std::function<double()> secondsToNextDraw) {
  const std::int64_t L = latestDrawn;
  std::int64_t knownTop = 0;
  if (knownMaxPeriod) {
    knownTop = *knownMaxPeriod;
  } else if (const auto stored = co_await store_->maxPeriod()) {
    knownTop = *stored;
  } else {
    knownTop = L - 1;
  }
  Orvane2BackfillSummary summary;
  summary.targetFrom = knownTop + 1;
  summary.targetTo = L;
  const std::int64_t from = summary.targetFrom;
  if (L < from) {
    summary.complete = true;
    co_return summary;
  }

  std::int64_t offset = 0;
  if (cursor_ && from >= cursor_->from && L >= cursor_->latest) offset = std::max<std::int64_t>(0, cursor_->offset - 1);
  saveCursor(Cursor{from, L, offset});

  for (;;) {
    // The gate: never start a page that live collection might need the time for.
    const double toPause = secondsToOfficialPause_ ? secondsToOfficialPause_() : pageTimeoutCap * 10;
    const double toDraw = secondsToNextDraw ? secondsToNextDraw() : pageTimeoutCap * 10;
    const double remaining = std::min(toPause, toDraw) - gateSeconds_;
    if (!(remaining > 0)) {
      summary.complete = false;
      summary.yieldedToLive = true;
      summary.yieldedForOfficialPause = !(toPause - gateSeconds_ > 0);
      co_return summary;
    }

    auto page = co_await fetchPageWithin(std::min(remaining, pageTimeoutCap), pageSize_, offset);
    if (!page) {
      summary.complete = false;
      summary.yieldedToLive = true;
      summary.pageTimedOut = true;
      co_return summary;
    }
    ++summary.fetchedPages;

    if (page->empty()) {
      saveCursor(std::nullopt);
      summary.complete = (co_await readable_->missingPeriods(from, L)).empty();
      co_return summary;
    }

    std::vector<Orvane2HistoryRecord> records;
    for (const auto& row : *page) {
      if (row.period < from || row.period > L) continue;
      Orvane2HistoryRecord record;
      record.draw = Orvane2Converter::compute(row.numbers);  // a bad row fails the run before anything is stored
      record.period = row.period;
      record.openAt = row.openAt;
      record.bizDay = Orvane2BizDay::string(row.openAt);
      record.raw20 = row.numbers;
      record.source = "backfill";
      records.push_back(std::move(record));
    }
    const auto report = co_await store_->insertChecked(records);
    summary.inserted += report.inserted;
    if (!report.conflictPeriods.empty()) throw Orvane2HistoryWriteConflict(report.conflictPeriods, "backfill");

    std::vector<std::int64_t> periods;
    periods.reserve(page->size());
    for (const auto& row : *page) periods.push_back(row.period);
    std::sort(periods.begin(), periods.end());
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < periods.size(); ++i) {
      if (periods[i] - periods[i - 1] < 2) continue;
      const std::int64_t low = std::max(periods[i - 1] + 1, from);
      const std::int64_t high = std::min(periods[i] - 1, L);
      for (std::int64_t p = low; p <= high; ++p) gaps.push_back(p);
    }
    summary.officialGaps += co_await store_->recordKnownAbsent(gaps, "backfill-official-gap");

    if (from < periods.front()) {
      offset += static_cast<std::int64_t>(page->size());
      saveCursor(Cursor{from, L, offset});
      continue;
    }
    saveCursor(std::nullopt);
    summary.complete = (co_await readable_->missingPeriods(from, L)).empty();
    co_return summary;
  }
}

}  // namespace orv::history
