#include "foundation/Orvane28OfficialDrawSlot.h"

#include <array>
#include <utility>

#include "foundation/EnumWords.h"
#include "foundation/IsoDate.h"
#include "kit/Json.h"

namespace orv::foundation {
namespace {

constexpr EnumWords<Orvane28OfficialDrawPhase, 4> kPhaseWords{{
    {Orvane28OfficialDrawPhase::running, "running"},
    {Orvane28OfficialDrawPhase::officialBreak, "officialBreak"},
    {Orvane28OfficialDrawPhase::awaitingFirstDraw, "awaitingFirstDraw"},
    {Orvane28OfficialDrawPhase::awaitingAnchor, "awaitingAnchor"},
}};

}  // namespace

std::string_view toString(Orvane28OfficialDrawPhase phase) { return wordOf(kPhaseWords, phase); }

std::optional<Orvane28OfficialDrawPhase> parseOfficialDrawPhase(std::string_view text) {
  return valueOf(kPhaseWords, text);
}

kit::json::Value toJson(const Orvane28OfficialPeriodAnchor& anchor) {
  return kit::json::ObjectWriter()
      .field("period", anchor.period)
      .field("scheduledOpenAt", IsoDate{anchor.scheduledOpenAt})
      .field("verifiedAt", IsoDate{anchor.verifiedAt})
      .take();
}

void fromJson(const kit::json::Value& value, Orvane28OfficialPeriodAnchor& anchor) {
  const kit::json::ObjectReader r(value);
  anchor.period = r.required<std::int64_t>("period");
  anchor.scheduledOpenAt = r.required<IsoDate>("scheduledOpenAt").instant;
  anchor.verifiedAt = r.required<IsoDate>("verifiedAt").instant;
}

}  // namespace orv::foundation
