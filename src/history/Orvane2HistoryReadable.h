#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/Orvane2Draw.h"
#include "kit/Asio.h"
#include "kit/Instant.h"

namespace orv::history {

// One stored draw.
struct Orvane2HistoryRecord {
  std::int64_t period = 0;
  kit::Instant openAt;  // whole seconds when read from a store
  std::string bizDay;   // "%04d-%02d-%02d", the official business day
  std::vector<std::int64_t> raw20;  // the keno numbers in the writer's order
  Orvane2Draw draw;
  std::string source;

  friend bool operator==(const Orvane2HistoryRecord&, const Orvane2HistoryRecord&) = default;
};

// What can be asked of a draw history: one store, or the base and temporary stores read as one.
// Every lookup may throw the store's error.
class Orvane2HistoryReadable {
 public:
  virtual ~Orvane2HistoryReadable() = default;

  virtual asio::awaitable<std::optional<Orvane2HistoryRecord>> record(std::int64_t period) = 0;
  // Up to n records, newest period first.
  virtual asio::awaitable<std::vector<Orvane2HistoryRecord>> latest(std::int64_t n) = 0;
  // The records of the inclusive range, ascending.
  virtual asio::awaitable<std::vector<Orvane2HistoryRecord>> records(std::int64_t from, std::int64_t to) = 0;
  virtual asio::awaitable<std::vector<Orvane2HistoryRecord>> recordsByBizDay(std::string day) = 0;
  virtual asio::awaitable<std::optional<std::int64_t>> minPeriod() = 0;
  virtual asio::awaitable<std::optional<std::int64_t>> maxPeriod() = 0;
  virtual asio::awaitable<bool> isKnownAbsent(std::int64_t period) = 0;
  // The periods of the inclusive range neither stored nor known absent, ascending; empty when reversed.
  virtual asio::awaitable<std::vector<std::int64_t>> missingPeriods(std::int64_t from, std::int64_t to) = 0;
  // The lowest period of the complete run that ends at the highest stored period; none when empty.
  virtual asio::awaitable<std::optional<std::int64_t>> completeTopFloor() = 0;
};

}  // namespace orv::history
