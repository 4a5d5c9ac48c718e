#include "history/Orvane2HistoryReader.h"

namespace orv::history {

asio::awaitable<Orvane2HistoryReader::DrawLookup> Orvane2HistoryReader::lookup(std::int64_t period) const {
  if (auto record = co_await source_->record(period)) co_return Found{std::move(*record)};
  const auto min = co_await source_->minPeriod();
  if (!min) co_return OutOfRange{};
  const auto max = co_await source_->maxPeriod();
  if (!max) co_return OutOfRange{};
  if (period < *min || period > *max) co_return OutOfRange{};
  if (co_await source_->isKnownAbsent(period)) co_return OfficiallyAbsent{};
  co_return Backfilling{};
}

asio::awaitable<std::vector<Orvane2HistoryRecord>> Orvane2HistoryReader::latest(std::int64_t n) const {
  return source_->latest(n);
}

asio::awaitable<std::vector<Orvane2HistoryRecord>> Orvane2HistoryReader::byBizDay(std::string day) const {
  return source_->recordsByBizDay(std::move(day));
}

asio::awaitable<std::vector<Orvane2HistoryRecord>> Orvane2HistoryReader::range(std::int64_t from,
                                                                               std::int64_t to) const {
  return source_->records(from, to);
}

asio::awaitable<std::vector<Orvane2HistoryRecord>> Orvane2HistoryReader::allAvailable() const {
  const auto min = co_await source_->minPeriod();
  if (!min) co_return std::vector<Orvane2HistoryRecord>{};
  const auto max = co_await source_->maxPeriod();
  if (!max || *max < *min) co_return std::vector<Orvane2HistoryRecord>{};
  co_return co_await source_->records(*min, *max);
}

asio::awaitable<std::optional<Orvane2HistoryReader::CompleteRange>> Orvane2HistoryReader::completeRange() const {
  const auto max = co_await source_->maxPeriod();
  if (!max) co_return std::nullopt;
  const auto floor = co_await source_->completeTopFloor();
  if (!floor) co_return std::nullopt;
  co_return CompleteRange{*floor, *max};
}

}  // namespace orv::history
