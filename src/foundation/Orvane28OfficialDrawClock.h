#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "foundation/Orvane28OfficialDrawSlot.h"
#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"

namespace orv::foundation {

// The official draw clock: one verified period anchor, kept in "official-clock.json", from which the
// period of every official slot is counted. An actor; every operation hops onto its strand.
//
// The file holds the saved anchor (schema "orvane28.official-clock.v1", indented, sorted keys, ISO 8601
// UTC dates with whole seconds). Besides it the clock keeps a calculation anchor that follows every
// snapshot, so that counting slots from it stays short; it never reaches the file.
//
// Period texts of anchors are read as whole numbers ("+12" is 12, "007" is 7) and compared as numbers.
class Orvane28OfficialDrawClock : public kit::Actor {
 public:
  static constexpr std::string_view kFileName = "official-clock.json";
  static constexpr std::string_view kSchema = "orvane28.official-clock.v1";

  // Loads and checks an existing file; without `persistencePath` the anchor lives in memory only.
  // Throws Orvane28OfficialDrawClockException (unsupportedTimeZone, or corruptAnchor for a document
  // with the wrong schema, zone, cadence, a negative period or an anchor off the official slots),
  // kit::FileError when the file cannot be read, kit::json::Error when it is not a clock document. A
  // file that fails is left untouched.
  Orvane28OfficialDrawClock(asio::any_io_executor executor, const kit::Clock& clock,
                            std::optional<std::filesystem::path> persistencePath,
                            kit::FileSystem& fileSystem = kit::FileSystem::real());

  // The schedule is an immutable value: callable from any thread.
  const Orvane28OfficialDrawSchedule& schedule() const { return schedule_; }

  // The official state and period numbers at the instant; moves the calculation anchor.
  asio::awaitable<Orvane28OfficialDrawSlot> snapshot(kit::Instant at);
  asio::awaitable<std::optional<kit::Instant>> mostRecentOfficialSlot(kit::Instant at);
  // The saved anchor, never the calculation anchor.
  asio::awaitable<std::optional<Orvane28OfficialPeriodAnchor>> savedAnchor();
  // Replaces the anchor and the file; `savedAt` defaults to the clock's current time. Throws
  // invalidPeriod, anchorInsideOfficialBreak, anchorNotOnOfficialSlot, or the file layer's error
  // (nothing changes then).
  asio::awaitable<void> saveManualAnchor(std::string period, kit::Instant scheduledOpenAt,
                                         std::optional<kit::Instant> savedAt = std::nullopt);
  // Compares a period read on the betting platform with the prediction for `verifiedAt`; saves it as
  // the first anchor when there is none. Same errors as saveManualAnchor.
  asio::awaitable<Orvane28OfficialPeriodVerificationOutcome> verifyPlatformPeriod(std::string period,
                                                                                  kit::Instant scheduledOpenAt,
                                                                                  kit::Instant verifiedAt);

 private:
  asio::awaitable<Orvane28OfficialDrawSlot> doSnapshot(kit::Instant at);
  asio::awaitable<std::optional<Orvane28OfficialPeriodAnchor>> doSavedAnchor();
  asio::awaitable<void> doSaveManualAnchor(std::string period, kit::Instant scheduledOpenAt,
                                           std::optional<kit::Instant> savedAt);
  asio::awaitable<Orvane28OfficialPeriodVerificationOutcome> doVerifyPlatformPeriod(std::string period,
                                                                                    kit::Instant scheduledOpenAt,
                                                                                    kit::Instant verifiedAt);

  // The checks of a new anchor; the period as a number.
  std::int64_t checkedAnchorPeriod(const std::string& period, kit::Instant scheduledOpenAt) const;
  const Orvane28OfficialPeriodAnchor* baseAnchor() const;
  void adopt(const Orvane28OfficialPeriodAnchor& anchor);
  void persist(const Orvane28OfficialPeriodAnchor& anchor) const;

  Orvane28OfficialDrawSchedule schedule_;
  const kit::Clock& clock_;
  std::optional<std::filesystem::path> persistencePath_;
  kit::FileSystem& fileSystem_;
  std::optional<Orvane28OfficialPeriodAnchor> anchor_;             // the saved anchor; the file holds it
  std::optional<Orvane28OfficialPeriodAnchor> calculationAnchor_;  // counts periods; follows snapshots
};

}  // namespace orv::foundation
