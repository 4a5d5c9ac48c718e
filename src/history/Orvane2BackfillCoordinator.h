#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "history/BCLCTransport.h"
#include "history/Orvane2HistoryStore.h"
#include "kit/Actor.h"
#include "kit/Clock.h"

namespace orv::history {

// What one backfill run did.
struct Orvane2BackfillSummary {
  std::int64_t targetFrom = 0;
  std::int64_t targetTo = 0;
  std::int64_t fetchedPages = 0;
  std::int64_t inserted = 0;
  std::int64_t officialGaps = 0;
  bool complete = false;       // the whole range covered and no period of it missing afterwards
  bool yieldedToLive = false;  // stopped early to leave the time to live collection
  bool pageTimedOut = false;
  bool yieldedForOfficialPause = false;
  friend bool operator==(const Orvane2BackfillSummary&, const Orvane2BackfillSummary&) = default;
};

// Fills a range of missing periods from the latest-draws pages of the keno service, newest first,
// page by page, always leaving `gateSeconds` free before the next draw and the next official pause.
// Records go into `store` with a conflict check; periods that the official list itself skips are
// marked known absent. How far down the list a run got is kept in a cursor file ("from", "latest",
// "offset"), so that a run that had to stop resumes one row above where the previous one stopped.
//
// An actor: the cursor is touched only on its strand. Page fetches race a sleep on the clock and
// run as children of the calling coroutine: cancelling the caller cancels them.
class Orvane2BackfillCoordinator final : public kit::Actor {
 public:
  static constexpr double pageTimeoutCap = 45.0;
  static constexpr std::size_t maximumCursorBytes = 4096;

  // `readable` absent: the store itself is asked for the missing periods. `cursorPath` absent: the
  // cursor lives in memory only. A cursor file that cannot be read or decoded is ignored.
  Orvane2BackfillCoordinator(asio::any_io_executor executor, kit::Clock& clock,
                             std::shared_ptr<Orvane2HistoryStore> store, Orvane2BCLCClient client,
                             std::int64_t pageSize, double gateSeconds, std::function<double()> secondsToOfficialPause,
                             std::shared_ptr<Orvane2HistoryReadable> readable,
                             std::optional<std::filesystem::path> cursorPath);

  // Fills (knownMaxPeriod or the store's maximum, or latestDrawn − 1) + 1 … latestDrawn. Throws the
  // store's, the fetch's or the converter's error, or Orvane2HistoryWriteConflict (source
  // "backfill"); pages stored before stay stored and the cursor keeps its last value.
  asio::awaitable<Orvane2BackfillSummary> backfill(std::int64_t latestDrawn, std::optional<std::int64_t> knownMaxPeriod,
                                                   std::function<double()> secondsToNextDraw);

  struct Cursor {
    std::int64_t from = 0;
    std::int64_t latest = 0;
    std::int64_t offset = 0;
    friend bool operator==(const Cursor&, const Cursor&) = default;
  };
  // The cursor held now (tests and diagnostics).
  asio::awaitable<std::optional<Cursor>> currentCursor();

 private:
  asio::awaitable<Orvane2BackfillSummary> doBackfill(std::int64_t latestDrawn,
                                                     std::optional<std::int64_t> knownMaxPeriod,
                                                     std::function<double()> secondsToNextDraw);
  asio::awaitable<std::optional<Cursor>> doCurrentCursor();
  // The rows of one page, or none when `limitSeconds` passed first.
  asio::awaitable<std::optional<std::vector<BCLCPageRow>>> fetchPageWithin(double limitSeconds, std::int64_t count,
                                                                           std::int64_t offset);
  void saveCursor(std::optional<Cursor> cursor);

  kit::Clock& clock_;
  std::shared_ptr<Orvane2HistoryStore> store_;
  Orvane2BCLCClient client_;
  std::shared_ptr<Orvane2HistoryReadable> readable_;
  std::optional<Cursor> cursor_;
  std::optional<std::filesystem::path> cursorPath_;
  std::int64_t pageSize_;
  double gateSeconds_;
  std::function<double()> secondsToOfficialPause_;
};

}  // namespace orv::history
