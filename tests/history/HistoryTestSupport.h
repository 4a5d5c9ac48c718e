#pragma once

// Draw records and a synchronous runner for the history store tests.

#include <boost/asio/io_context.hpp>

#include <exception>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "../kit/AsyncTestSupport.h"
#include "history/Orvane2Draw.h"
#include "history/Orvane2HistoryReadable.h"

namespace orv::history::test {

// Twenty distinct numbers first, first+1, … wrapped into 1..80.
inline std::vector<std::int64_t> numbersFrom(int first) {
  std::vector<std::int64_t> numbers;
  for (int i = 0; i < 20; ++i) numbers.push_back(((first - 1 + i) % 80 + 80) % 80 + 1);
  return numbers;
}

// 2025-06-01T12:00:00Z plus 210 s a period above 1000, so periods near 1000 fall on plausible times.
inline kit::Instant openAtOf(std::int64_t period) {
  return kit::Instant::fromSecondsSince1970(1748779200.0 + 210.0 * static_cast<double>(period - 1000));
}

inline Orvane2HistoryRecord drawRecord(std::int64_t period, int first = 1, std::string source = "live",
                                       std::optional<kit::Instant> openAt = std::nullopt) {
  Orvane2HistoryRecord record;
  record.period = period;
  record.openAt = openAt.value_or(openAtOf(period));
  record.bizDay = Orvane2BizDay::string(record.openAt);
  record.raw20 = numbersFrom(first);
  record.draw = Orvane2Converter::compute(record.raw20);
  record.source = std::move(source);
  return record;
}

inline std::vector<Orvane2HistoryRecord> drawRecords(std::int64_t from, std::int64_t to, int first = 1) {
  std::vector<Orvane2HistoryRecord> records;
  for (std::int64_t p = from; p <= to; ++p) records.push_back(drawRecord(p, first));
  return records;
}

// Runs one awaitable on `io` to its end and hands back its value or rethrows its error.
template <class T>
T await(boost::asio::io_context& io, asio::awaitable<T> op) {
  auto outcome = orv::test::spawn(io.get_executor(), std::move(op));
  io.restart();
  io.run();
  if (!outcome->done) throw std::logic_error("operation did not finish");
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

inline std::vector<std::int64_t> periodsOf(const std::vector<Orvane2HistoryRecord>& records) {
  std::vector<std::int64_t> periods;
  for (const auto& record : records) periods.push_back(record.period);
  return periods;
}

inline std::vector<std::int64_t> span(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> periods(static_cast<std::size_t>(to - from + 1));
  std::iota(periods.begin(), periods.end(), from);
  return periods;
}

}  // namespace orv::history::test
