#include "history/V3ServerFeedHistory.h"

#include <algorithm>
#include <map>

#include <boost/system/system_error.hpp>

#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "kit/AtomicFile.h"
#include "kit/Files.h"

namespace orv::history {

namespace {

// The same draw: the same numbers in any order and exactly the same open time.
bool sameFeedDraw(const Orvane2HistoryRecord& a, const Orvane2HistoryRecord& b) {
  if (a.openAt != b.openAt) return false;
  std::vector<std::int64_t> left = a.raw20;
  std::vector<std::int64_t> right = b.raw20;
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  return left == right;
}

}  // namespace

V3HistoryRecord sharedHistoryRecord(const Orvane2HistoryRecord& record) {
  V3HistoryRecord shared;
  shared.period = record.period;
  shared.openAt = record.openAt;
  shared.bizDay = record.bizDay;
  shared.raw20 = record.raw20;
  shared.ball1 = record.draw.ball1;
  shared.ball2 = record.draw.ball2;
  shared.ball3 = record.draw.ball3;
  shared.sum = record.draw.sum;
  shared.size = record.draw.size;
  shared.parity = record.draw.parity;
  shared.extreme = record.draw.extreme;
  shared.combo = record.draw.combo;
  shared.isLeopard = record.draw.isLeopard;
  shared.source = record.source;
  return shared;
}

V3ServerFeedHistory::V3ServerFeedHistory(std::filesystem::path root, std::shared_ptr<Orvane2HistoryStore> base,
                                         std::shared_ptr<Orvane2HistoryStore> temp, Publisher publisher,
                                         kit::Clock& clock, V3FeedLog& log, kit::FileSystem& fs)
    : root_(std::move(root)),
      base_(base),
      temp_(temp),
      twoLayer_(std::move(base), std::move(temp)),
      publisher_(std::move(publisher)),
      clock_(clock),
      log_(log),
      fs_(fs) {}

asio::awaitable<void> V3ServerFeedHistory::requireCurrent(const Current& current) {
  if (!co_await current()) throw boost::system::system_error(asio::error::operation_aborted);
}

std::shared_ptr<kit::Channel<V3HistoryRecord>> V3ServerFeedHistory::newDraws() {
  auto channel = std::make_shared<kit::Channel<V3HistoryRecord>>();
  addSink(channel);
  return channel;
}

void V3ServerFeedHistory::addSink(const std::shared_ptr<kit::Channel<V3HistoryRecord>>& channel) {
  sinks_.push_back(channel);
}

asio::awaitable<void> V3ServerFeedHistory::accept(FeedDraw draw, bool publish, Current current,
                                                  std::optional<double> receivedAt,
                                                  std::optional<kit::json::Value> sentAt) {
  co_await requireCurrent(current);
  const Orvane2HistoryRecord record = draw.record();
  if (const auto stored = co_await base_->record(record.period); stored && !sameFeedDraw(*stored, record)) {
    throw Orvane2HistoryWriteConflict({record.period}, "server-base");
  }
  if (const auto stored = co_await temp_->record(record.period); stored && !sameFeedDraw(*stored, record)) {
    throw Orvane2HistoryWriteConflict({record.period}, "server-temp");
  }
  std::optional<double> publishedAt;
  if (publish && highestPublished < record.period) {
    const V3HistoryRecord shared = sharedHistoryRecord(record);
    const bool taken = co_await publisher_(shared);
    co_await requireCurrent(current);
    if (taken) {
      waitingForDraw = false;
      highestPublished = record.period;
      sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(), [](const auto& sink) { return sink.expired(); }),
                   sinks_.end());
      for (const auto& sink : sinks_) {
        if (auto channel = sink.lock()) (void)channel->trySend(shared);
      }
      publishedAt = clock_.now().secondsSince1970;
    }
  }
  co_await requireCurrent(current);
  const Orvane2InsertReport report = co_await temp_->insertChecked({record});
  co_await requireCurrent(current);
  if (!report.conflictPeriods.empty()) throw Orvane2HistoryWriteConflict(report.conflictPeriods, "server");
  if (receivedAt) {
    kit::json::Value entry = kit::json::Value::object();
    entry.set("event", kit::json::Value("draw_received"));
    entry.set("period", kit::json::Value(record.period));
    entry.set("openAt", kit::json::Value::number(draw.openAtText));
    entry.set("serverReceivedAt", draw.receivedAt.value_or(kit::json::Value()));
    entry.set("serverSentAt", sentAt.value_or(kit::json::Value()));
    entry.set("receivedAt", feedSecondsValue(*receivedAt));
    entry.set("publishedAt", publishedAt ? feedSecondsValue(*publishedAt) : kit::json::Value());
    entry.set("persistedAt", feedSecondsValue(clock_.now().secondsSince1970));
    log_.log(std::move(entry));
  }
  temporaryCount = co_await temp_->count();
  lastSource = "服务器推送";
  lastSuccessAt = clock_.now();
  const foundation::Orvane28OfficialDrawSchedule schedule;
  if (const auto latest = schedule.mostRecentOfficialSlot(clock_.now())) nextDrawAt = schedule.nextSlot(*latest);
}

asio::awaitable<void> V3ServerFeedHistory::acceptHistory(std::vector<FeedDraw> draws, Current current) {
  co_await requireCurrent(current);
  std::vector<Orvane2HistoryRecord> records;
  records.reserve(draws.size());
  for (const FeedDraw& draw : draws) records.push_back(draw.record());

  // One range read of the base layer: a batch draw that differs from a settled one is refused.
  std::vector<std::int64_t> conflicts;
  if (!records.empty()) {
    const auto [low, high] = std::minmax_element(records.begin(), records.end(),
                                                 [](const auto& a, const auto& b) { return a.period < b.period; });
    const auto settled = co_await base_->records(low->period, high->period);
    std::map<std::int64_t, const Orvane2HistoryRecord*> byPeriod;
    for (const auto& record : settled) byPeriod.emplace(record.period, &record);
    std::vector<Orvane2HistoryRecord> accepted;
    accepted.reserve(records.size());
    for (auto& record : records) {
      const auto found = byPeriod.find(record.period);
      if (found != byPeriod.end() && !sameFeedDraw(*found->second, record)) {
        conflicts.push_back(record.period);
      } else {
        accepted.push_back(std::move(record));
      }
    }
    records = std::move(accepted);
  }
  const Orvane2InsertReport report = co_await temp_->insertChecked(std::move(records));
  co_await requireCurrent(current);
  conflicts.insert(conflicts.end(), report.conflictPeriods.begin(), report.conflictPeriods.end());
  temporaryCount = co_await temp_->count();
  if (!conflicts.empty()) {
    std::sort(conflicts.begin(), conflicts.end());
    throw Orvane2HistoryWriteConflict(std::move(conflicts), "server-history");
  }
}

void V3ServerFeedHistory::saveCursor(std::int64_t seq) {
  if (seq <= cursor) return;
  const std::int64_t previous = cursor;
  cursor = seq;
  try {
    persistCheckpoint();
  } catch (...) {
    cursor = previous;
    throw;
  }
}

void V3ServerFeedHistory::persistCheckpoint() {
  kit::AtomicFile::write(root_ / std::string(FeedCheckpoint::kFileName), FeedCheckpoint{feedEpoch, cursor}.encoded(),
                         fs_);
}

FeedCheckpoint V3ServerFeedHistory::loadCheckpoint(const std::filesystem::path& root, kit::FileSystem& fs) {
  try {
    const auto text = kit::readFileIfPresent(root / std::string(FeedCheckpoint::kFileName), 64 * 1024, fs);
    if (text) {
      if (auto checkpoint = FeedCheckpoint::decode(*text)) return *checkpoint;
    }
  } catch (const std::exception&) {
  }
  return FeedCheckpoint{};
}

asio::awaitable<FeedHistoryInventory> V3ServerFeedHistory::inventory() {
  FeedHistoryInventory held;
  const auto first = co_await twoLayer_.minPeriod();
  const auto newest = co_await twoLayer_.latest(1);
  held.first = first.value_or(0);
  held.last = newest.empty() ? 0 : newest.front().period;
  if (held.first >= 1 && held.last >= held.first) {
    const auto missing = co_await twoLayer_.missingPeriods(held.first, held.last);
    held.missingRanges = serverFeedMissingRanges(missing);
  }
  co_return held;
}

}  // namespace orv::history
