#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/RawValueEnum.h"
#include "kit/Instant.h"

namespace orv::kit::json {
class Value;
}

namespace orv::foundation {

// The official phase at an instant.
enum class Orvane28OfficialDrawPhase {
  running,            // draws are running; a current period and its open time are known
  officialBreak,      // the daily official break, or the repeated fall-back hour
  awaitingFirstDraw,  // waiting for the first draw of the business day
  awaitingAnchor,     // no verified period anchor: period numbers cannot be given
};

template <>
struct RawValues<Orvane28OfficialDrawPhase> {
  using E = Orvane28OfficialDrawPhase;
  static constexpr RawValueTable<E, 4> table{{{{E::running, "running"},
                                               {E::officialBreak, "officialBreak"},
                                               {E::awaitingFirstDraw, "awaitingFirstDraw"},
                                               {E::awaitingAnchor, "awaitingAnchor"}}},
                                             "Orvane28OfficialDrawPhase"};
};

// The verified link between a period number and the official slot at which that period is drawn.
struct Orvane28OfficialPeriodAnchor {
  std::int64_t period = 0;
  kit::Instant scheduledOpenAt;
  kit::Instant verifiedAt;

  friend bool operator==(const Orvane28OfficialPeriodAnchor&, const Orvane28OfficialPeriodAnchor&) = default;
};

// {"period": integer, "scheduledOpenAt": date, "verifiedAt": date}, all required; dates as IsoDate.
kit::json::Value toJson(const Orvane28OfficialPeriodAnchor& anchor);
void fromJson(const kit::json::Value& value, Orvane28OfficialPeriodAnchor& anchor);

// The official state at one instant. Never persisted.
struct Orvane28OfficialDrawSlot {
  Orvane28OfficialDrawPhase phase = Orvane28OfficialDrawPhase::awaitingAnchor;
  std::optional<std::string> currentPeriod;   // the period drawn at `scheduledOpenAt`
  std::optional<std::string> nextPeriod;      // `currentPeriod` + 1
  std::optional<kit::Instant> scheduledOpenAt;
  std::optional<kit::Instant> nextResumeAt;   // only while draws are paused
  std::int64_t utcOffsetSeconds = 0;

  friend bool operator==(const Orvane28OfficialDrawSlot&, const Orvane28OfficialDrawSlot&) = default;
};

// Outcomes of checking a period observed on the betting platform against the schedule.
struct Orvane28OfficialPeriodMismatch {
  std::string predicted;  // "" when the schedule gives no current period
  std::string observed;

  friend bool operator==(const Orvane28OfficialPeriodMismatch&, const Orvane28OfficialPeriodMismatch&) = default;
};

struct Orvane28OfficialPeriodInitialAnchorSaved {
  friend bool operator==(const Orvane28OfficialPeriodInitialAnchorSaved&,
                         const Orvane28OfficialPeriodInitialAnchorSaved&) = default;
};

struct Orvane28OfficialPeriodMatched {
  friend bool operator==(const Orvane28OfficialPeriodMatched&, const Orvane28OfficialPeriodMatched&) = default;
};

using Orvane28OfficialPeriodVerificationOutcome =
    std::variant<Orvane28OfficialPeriodMismatch, Orvane28OfficialPeriodInitialAnchorSaved,
                 Orvane28OfficialPeriodMatched>;

}  // namespace orv::foundation
