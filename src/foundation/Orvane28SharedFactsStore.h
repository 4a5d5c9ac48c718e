#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Orvane28DrawFacts.h"
#include "kit/Actor.h"
#include "kit/FileSystem.h"
#include "kit/Instant.h"
#include "kit/LatestValueStream.h"

namespace orv::foundation {

// The read-only face of the shared draw facts.
class Orvane28SharedFactsReading {
 public:
  using Updates = kit::LatestValueStream<Orvane28SharedFactsSnapshot>::Subscription;

  virtual ~Orvane28SharedFactsReading() = default;
  virtual asio::awaitable<Orvane28SharedFactsSnapshot> snapshot() = 0;
  // The current snapshot at once, then every new one; a slow reader skips to the newest.
  virtual Updates updates() = 0;
};

// The shared draw facts: one snapshot (the clock facts of the current and next period and the newest
// accepted draw result) and the manual draw entries, one per period. It decides whether an official
// or a manual result is taken, confirms a manual entry when the official result of its period
// arrives, keeps its whole state in one document when given a file, and streams every new snapshot.
// An actor; every operation hops onto its strand and runs whole.
//
// Ordering is by period number only (compareDrawPeriods); the store reads no clock and stamps the
// instant each caller passes. Draw periods must be 1 to 18 ASCII digits without a leading zero.
//
// The document: {"schema": "orvane28.shared-facts.v1", "snapshot": {…}, "manualDraws": {period:
// entry, …}} (the last left out when empty), indented with sorted keys, dates ISO 8601 UTC with whole
// seconds, replaced atomically before a change becomes visible.
class Orvane28SharedFactsStore : public kit::Actor, public Orvane28SharedFactsReading {
 public:
  static constexpr std::string_view kSchema = "orvane28.shared-facts.v1";

  // Loads an existing document; throws Orvane28SharedFactsPersistenceException (corruptSnapshot)
  // when it cannot be read, decoded, has another schema or a bad manual entry, leaving the file
  // untouched. Without a path, or with no file there, the store starts empty and writes nothing
  // until its first accepted change.
  Orvane28SharedFactsStore(asio::any_io_executor executor, std::optional<std::filesystem::path> path,
                           kit::FileSystem& fileSystem = kit::FileSystem::real());

  asio::awaitable<Orvane28SharedFactsSnapshot> snapshot() override;
  Updates updates() override;

  // Replaces the clock facts and the latest result (an absent argument clears its field) without
  // checks. Throws the file layer's error; nothing changes then.
  asio::awaitable<void> publish(std::optional<std::string> currentPeriod, std::optional<std::string> nextPeriod,
                                std::optional<kit::Instant> scheduledOpenAt,
                                std::optional<Orvane28DrawResult> latestResult, kit::Instant at);
  // An official result: confirms a pending manual entry of its period, or becomes the latest result
  // when its period is newer. Throws the file layer's error; nothing changes then.
  asio::awaitable<Orvane28OfficialDrawPublishOutcome> publishOfficialDraw(Orvane28DrawResult result, kit::Instant at);
  // Every manual entry, ascending by period.
  asio::awaitable<std::vector<Orvane28ManualDrawEntry>> manualDrawEntries();
  // A result entered by hand for a period newer than the latest result. Throws the file layer's
  // error; nothing changes then.
  asio::awaitable<Orvane28OfficialDrawPublishOutcome> publishManualDraw(Orvane28DrawResult result, kit::Instant at);

 private:
  using ManualDraws = std::map<std::string, Orvane28ManualDrawEntry>;

  asio::awaitable<Orvane28SharedFactsSnapshot> doSnapshot();
  asio::awaitable<void> doPublish(std::optional<std::string> currentPeriod, std::optional<std::string> nextPeriod,
                                  std::optional<kit::Instant> scheduledOpenAt,
                                  std::optional<Orvane28DrawResult> latestResult, kit::Instant at);
  asio::awaitable<Orvane28OfficialDrawPublishOutcome> doPublishOfficialDraw(Orvane28DrawResult result, kit::Instant at);
  asio::awaitable<std::vector<Orvane28ManualDrawEntry>> doManualDrawEntries();
  asio::awaitable<Orvane28OfficialDrawPublishOutcome> doPublishManualDraw(Orvane28DrawResult result, kit::Instant at);

  // The snapshot after one accepted change: revision + 1, stamped `at`, the rest as now. Throws
  // corruptSnapshot when the revision is already the largest value (only a loaded document has it).
  Orvane28SharedFactsSnapshot nextSnapshot(kit::Instant at) const;
  // Writes the document for `snapshot` with `manualDraws` (the current entries when null), then
  // makes both current and tells the observers. A failed write changes nothing and is rethrown.
  void commit(Orvane28SharedFactsSnapshot snapshot, ManualDraws* manualDraws = nullptr);

  std::optional<std::filesystem::path> path_;
  kit::FileSystem* fileSystem_;
  // Touched only on the strand.
  Orvane28SharedFactsSnapshot value_ = Orvane28SharedFactsSnapshot::empty();
  ManualDraws manualDraws_;
  kit::LatestValueStream<Orvane28SharedFactsSnapshot> stream_;  // closed when the store goes
};

}  // namespace orv::foundation
