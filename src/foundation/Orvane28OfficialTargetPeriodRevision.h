#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Orvane28OfficialDrawSlot.h"
#include "kit/Actor.h"
#include "kit/Error.h"
#include "kit/FileSystem.h"
#include "kit/Instant.h"

namespace orv::kit::json {
class Value;
}

namespace orv::foundation {

// One accepted observation of the official period the system is aiming at.
struct Orvane28OfficialTargetPeriodRevisionSnapshot {
  std::uint64_t revision = 0;  // 1 for the first accepted observation, one more for each change
  std::string currentPeriod;   // the period currently open
  std::string nextPeriod;      // the period after it
  std::string targetPeriod;    // the same text as currentPeriod or nextPeriod
  Orvane28OfficialDrawPhase phase = Orvane28OfficialDrawPhase::running;
  std::int64_t anchorPeriod = 0;
  kit::Instant anchorScheduledOpenAt;
  kit::Instant anchorVerifiedAt;
  kit::Instant observedAt;

  friend bool operator==(const Orvane28OfficialTargetPeriodRevisionSnapshot&,
                         const Orvane28OfficialTargetPeriodRevisionSnapshot&) = default;
};

// All nine keys required; dates ISO 8601 UTC with whole seconds; the phase as its word.
kit::json::Value toJson(const Orvane28OfficialTargetPeriodRevisionSnapshot& snapshot);
void fromJson(const kit::json::Value& value, Orvane28OfficialTargetPeriodRevisionSnapshot& snapshot);

enum class Orvane28OfficialTargetPeriodRevisionError {
  corruptDocument,     // the file exists but cannot be read, decoded or accepted
  invalidObservation,  // the observation breaks the rules of a valid snapshot
  staleObservation,    // an earlier current period, or changed facts dated before the held snapshot
  revisionOverflow,    // the held revision is already the largest value
};

std::string_view toString(Orvane28OfficialTargetPeriodRevisionError error);

// `code()` is the case's name; no message text.
class Orvane28OfficialTargetPeriodRevisionException : public kit::Error {
 public:
  explicit Orvane28OfficialTargetPeriodRevisionException(Orvane28OfficialTargetPeriodRevisionError error);

  Orvane28OfficialTargetPeriodRevisionError error() const noexcept { return error_; }

 private:
  Orvane28OfficialTargetPeriodRevisionError error_;
};

// A durable, numbered record of the official period the system aims at. Each observation that
// changes the facts is written as a new snapshot with the next revision; a repeated observation
// changes nothing; a malformed or older one is refused. An actor; every operation hops onto its strand.
//
// The file holds {"schema": "orvane28.official-target-period-revision.v1", "snapshot": {…}}, indented
// with sorted keys, mode 0600, replaced atomically. Period texts are 1 to 18 ASCII digits (leading
// zeros accepted; "0100" and "100" are different texts but the same number).
class Orvane28OfficialTargetPeriodRevisionStore : public kit::Actor {
 public:
  static constexpr std::string_view kSchema = "orvane28.official-target-period-revision.v1";

  // Loads an existing file. Throws corruptDocument when it cannot be read, decoded, has another
  // schema or an invalid snapshot; the file is then left untouched. A missing file gives an empty store.
  Orvane28OfficialTargetPeriodRevisionStore(asio::any_io_executor executor, std::filesystem::path path,
                                            kit::FileSystem& fileSystem = kit::FileSystem::real());

  asio::awaitable<std::optional<Orvane28OfficialTargetPeriodRevisionSnapshot>> snapshot();

  // Returns the held snapshot after the observation. Throws invalidObservation, staleObservation,
  // revisionOverflow, or the file layer's error (the held snapshot does not change then).
  asio::awaitable<Orvane28OfficialTargetPeriodRevisionSnapshot> observe(std::string currentPeriod,
                                                                        std::string nextPeriod,
                                                                        std::string targetPeriod,
                                                                        Orvane28OfficialDrawPhase phase,
                                                                        Orvane28OfficialPeriodAnchor anchor,
                                                                        kit::Instant observedAt);

 private:
  asio::awaitable<std::optional<Orvane28OfficialTargetPeriodRevisionSnapshot>> doSnapshot();
  asio::awaitable<Orvane28OfficialTargetPeriodRevisionSnapshot> doObserve(std::string currentPeriod,
                                                                          std::string nextPeriod,
                                                                          std::string targetPeriod,
                                                                          Orvane28OfficialDrawPhase phase,
                                                                          Orvane28OfficialPeriodAnchor anchor,
                                                                          kit::Instant observedAt);
  void persist(const Orvane28OfficialTargetPeriodRevisionSnapshot& snapshot);

  std::filesystem::path path_;
  kit::FileSystem* fileSystem_;
  std::optional<Orvane28OfficialTargetPeriodRevisionSnapshot> value_;  // touched only on the strand
};

}  // namespace orv::foundation
