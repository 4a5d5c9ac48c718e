#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "history/Orvane2HistoryReadable.h"

namespace orv::history {

class Orvane2HistoryStore;
class Orvane2TwoLayerStore;

// The read-only face of one draw history (one store, or base and temporary store as one). Keeps
// nothing but its source; every answer comes from the source at the time of the call, and a source
// error ends the operation unchanged. Copies share the source.
class Orvane2HistoryReader {
 public:
  // What is known about one period.
  struct Found {
    Orvane2HistoryRecord record;
    friend bool operator==(const Found&, const Found&) = default;
  };
  struct OfficiallyAbsent {  // within the stored range and marked known absent
    friend bool operator==(const OfficiallyAbsent&, const OfficiallyAbsent&) = default;
  };
  struct Backfilling {  // within the stored range, a hole still to be filled
    friend bool operator==(const Backfilling&, const Backfilling&) = default;
  };
  struct OutOfRange {  // the source is empty, or the period lies outside its stored draws
    friend bool operator==(const OutOfRange&, const OutOfRange&) = default;
  };
  using DrawLookup = std::variant<Found, OfficiallyAbsent, Backfilling, OutOfRange>;

  struct CompleteRange {
    std::int64_t floor = 0;
    std::int64_t max = 0;
    friend bool operator==(const CompleteRange&, const CompleteRange&) = default;
  };

  explicit Orvane2HistoryReader(std::shared_ptr<Orvane2HistoryReadable> source) : source_(std::move(source)) {}

  asio::awaitable<DrawLookup> lookup(std::int64_t period) const;
  asio::awaitable<std::vector<Orvane2HistoryRecord>> latest(std::int64_t n) const;
  asio::awaitable<std::vector<Orvane2HistoryRecord>> byBizDay(std::string day) const;
  asio::awaitable<std::vector<Orvane2HistoryRecord>> range(std::int64_t from, std::int64_t to) const;
  asio::awaitable<std::vector<Orvane2HistoryRecord>> allAvailable() const;
  asio::awaitable<std::optional<CompleteRange>> completeRange() const;

 private:
  std::shared_ptr<Orvane2HistoryReadable> source_;
};

}  // namespace orv::history
