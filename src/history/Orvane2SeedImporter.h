#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/Orvane2HistoryStore.h"
#include "kit/TimeZone.h"

namespace orv::history {

// Loads past draws from a CSV file into a draw history store with the source "seed".
//
// The file: UTF-8, lines split at line feeds, empty lines dropped, the first line a header. A data
// line holds at least ten comma-terminated fields before its first double quote (field 1 the period,
// field 2 the draw time in Beijing time, "yyyy-M-d H:m:s"), then the 20 numbers separated by commas
// up to the next double quote.
class Orvane2SeedImporter {
 public:
  Orvane2SeedImporter() = delete;

  struct Summary {
    std::int64_t parsed = 0;              // rows converted into records
    std::int64_t imported = 0;            // records newly written
    std::int64_t skippedBeforeStart = 0;  // rows of business days before the first asked for
    std::int64_t malformed = 0;           // rows failing any check, a failed conversion included
    friend bool operator==(const Summary&, const Summary&) = default;
  };

  // One data line, read but not converted.
  struct Row {
    std::int64_t period = 0;
    kit::Instant openAt;
    std::vector<std::int64_t> numbers;
    friend bool operator==(const Row&, const Row&) = default;
  };

  // Files above this are refused unread.
  static constexpr std::size_t maximumFileBytes = 256u * 1024u * 1024u;

  // Writes in batches of `batchSize` (1 or less: one record a call) with the store's checked insert.
  // Throws the file's error (nothing written), the store's error, or Orvane2HistoryWriteConflict
  // (source "seed") after the batch that met stored draws with other numbers.
  static asio::awaitable<Summary> importCSV(std::filesystem::path path, std::shared_ptr<Orvane2HistoryStore> into,
                                            std::string minBizDay, std::int64_t batchSize);

  // The checks of one data line in order (a quote, eleven leading fields, the period, 20 numbers, the
  // draw time); none when one fails.
  static std::optional<Row> readLine(std::string_view line, const kit::TimeZone& beijing);

  // "yyyy-M-d H:m:s" (one or more spaces between date and time, leading zeros optional) read as wall
  // time in `zone`; none for any other form or a date or time that does not exist (month 13, 25:00).
  static std::optional<kit::Instant> parseBeijing(std::string_view text, const kit::TimeZone& zone);
};

}  // namespace orv::history
