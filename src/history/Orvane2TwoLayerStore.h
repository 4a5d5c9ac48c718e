#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "history/Orvane2HistoryReadable.h"
#include "history/Orvane2HistoryStore.h"

namespace orv::history {

// The base store ("history.sqlite") and the temporary store ("history-temp.sqlite") read as one
// history. The temporary store's record wins where both hold a period; a known-absent mark in either
// counts. Draws move copy-first: the merge writes the base before it deletes from the temporary
// store, and reads ask the temporary store first, so a moving draw is always in at least one file
// and a read never misses it.
//
// Keeps no state of its own besides the two stores (shared with their owner); every answer comes
// from them at the time of the call. The first store error ends an operation unchanged.
class Orvane2TwoLayerStore final : public Orvane2HistoryReadable {
 public:
  struct MergeSummary {
    std::int64_t mergedToBase = 0;       // aged records the base now holds (conflicts not counted)
    std::int64_t deletedFromTemp = 0;    // draw rows deleted from the temporary store
    std::int64_t mergedKnownAbsent = 0;  // marks new to the base
    std::vector<std::int64_t> conflictPeriods;  // ascending
    friend bool operator==(const MergeSummary&, const MergeSummary&) = default;
  };

  static constexpr std::int64_t defaultKeepDays = 3;

  Orvane2TwoLayerStore(std::shared_ptr<Orvane2HistoryStore> base, std::shared_ptr<Orvane2HistoryStore> temp);

  const std::shared_ptr<Orvane2HistoryStore>& base() const { return base_; }
  const std::shared_ptr<Orvane2HistoryStore>& temp() const { return temp_; }

  asio::awaitable<std::optional<Orvane2HistoryRecord>> record(std::int64_t period) override;
  asio::awaitable<bool> isKnownAbsent(std::int64_t period) override;
  asio::awaitable<std::optional<std::int64_t>> maxPeriod() override;
  asio::awaitable<std::optional<std::int64_t>> minPeriod() override;
  asio::awaitable<std::vector<Orvane2HistoryRecord>> latest(std::int64_t n) override;
  asio::awaitable<std::vector<Orvane2HistoryRecord>> records(std::int64_t from, std::int64_t to) override;
  asio::awaitable<std::vector<Orvane2HistoryRecord>> recordsByBizDay(std::string day) override;
  asio::awaitable<std::vector<std::int64_t>> missingPeriods(std::int64_t from, std::int64_t to) override;
  asio::awaitable<std::optional<std::int64_t>> completeTopFloor() override;

  // Moves the temporary draws older than `keepDays` (clamped to 0…36,500) before `now`, up to the
  // first hole of the union, into the base, with the known-absent marks below them.
  asio::awaitable<MergeSummary> mergeAgedIntoBase(kit::Instant now, std::int64_t keepDays = defaultKeepDays);

 private:
  std::shared_ptr<Orvane2HistoryStore> base_;
  std::shared_ptr<Orvane2HistoryStore> temp_;
};

}  // namespace orv::history
