#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RawValueEnum.h"
#include "kit/Error.h"
#include "kit/Instant.h"

namespace orv::kit::json {
class Value;
}

namespace orv::foundation {

// The game's two products.
enum class Orvane28Product { orvane20, orvaneDisk };

template <>
struct RawValues<Orvane28Product> {
  using E = Orvane28Product;
  static constexpr RawValueTable<E, 2> table{{{{E::orvane20, "orvane20"}, {E::orvaneDisk, "orvaneDisk"}}},
                                             "Orvane28Product"};
};
inline constexpr Orvane28Product kAllOrvane28Products[] = {Orvane28Product::orvane20, Orvane28Product::orvaneDisk};

// One draw. Validates nothing: the operations that accept results decide what is acceptable.
struct Orvane28DrawResult {
  std::string period;        // decimal text
  kit::Instant openedAt;     // its official slot time
  std::vector<int64_t> balls;  // in draw order, each 0 to 9 when valid

  friend bool operator==(const Orvane28DrawResult&, const Orvane28DrawResult&) = default;
};

// A draw result typed in by a user before the official one arrived, with its later confirmation.
struct Orvane28ManualDrawEntry {
  Orvane28DrawResult original;
  kit::Instant submittedAt;
  std::optional<Orvane28DrawResult> official;
  std::optional<kit::Instant> verifiedAt;

  // The official result once there is one, otherwise the one entered.
  const Orvane28DrawResult& effective() const { return official ? *official : original; }

  friend bool operator==(const Orvane28ManualDrawEntry&, const Orvane28ManualDrawEntry&) = default;
};

// The shared draw facts at one revision.
struct Orvane28SharedFactsSnapshot {
  // Start of year 1 of the Gregorian calendar, 00:00:00 UTC.
  static constexpr kit::Instant kDistantPast{-62135596800.0};

  std::uint64_t revision = 0;
  kit::Instant updatedAt;
  std::optional<std::string> currentPeriod;
  std::optional<std::string> nextPeriod;
  std::optional<kit::Instant> scheduledOpenAt;
  std::optional<Orvane28DrawResult> latestResult;

  // Revision 0, updated in the distant past, nothing known.
  static Orvane28SharedFactsSnapshot empty() { return Orvane28SharedFactsSnapshot{0, kDistantPast, {}, {}, {}, {}}; }

  friend bool operator==(const Orvane28SharedFactsSnapshot&, const Orvane28SharedFactsSnapshot&) = default;
};

// The shared facts document exists but cannot be accepted.
enum class Orvane28SharedFactsPersistenceError { corruptSnapshot };

std::string_view toString(Orvane28SharedFactsPersistenceError error);

class Orvane28SharedFactsPersistenceException : public kit::Error {
 public:
  explicit Orvane28SharedFactsPersistenceException(
      Orvane28SharedFactsPersistenceError error = Orvane28SharedFactsPersistenceError::corruptSnapshot);

  Orvane28SharedFactsPersistenceError error() const noexcept { return error_; }

 private:
  Orvane28SharedFactsPersistenceError error_;
};

// The answer to publishing a draw result into the shared facts store.
enum class Orvane28OfficialDrawPublishOutcome {
  accepted,          // the snapshot changed and its revision grew by one
  alreadyCurrent,    // the same fact is already held
  rejectedStale,     // the result's period is older than the one held
  rejectedConflict,  // malformed, or contradicts the result held for its period
};

template <>
struct RawValues<Orvane28OfficialDrawPublishOutcome> {
  using E = Orvane28OfficialDrawPublishOutcome;
  static constexpr RawValueTable<E, 4> table{{{{E::accepted, "accepted"},
                                               {E::alreadyCurrent, "alreadyCurrent"},
                                               {E::rejectedStale, "rejectedStale"},
                                               {E::rejectedConflict, "rejectedConflict"}}},
                                             "Orvane28OfficialDrawPublishOutcome"};
};

// JSON codecs. Instants are ISO 8601 text with whole seconds (IsoDate); absent optional fields are
// left out and read from a missing key or null; unknown keys are ignored.
kit::json::Value toJson(const Orvane28DrawResult& result);
void fromJson(const kit::json::Value& value, Orvane28DrawResult& result);
kit::json::Value toJson(const Orvane28ManualDrawEntry& entry);
void fromJson(const kit::json::Value& value, Orvane28ManualDrawEntry& entry);
kit::json::Value toJson(const Orvane28SharedFactsSnapshot& snapshot);
void fromJson(const kit::json::Value& value, Orvane28SharedFactsSnapshot& snapshot);

}  // namespace orv::foundation
