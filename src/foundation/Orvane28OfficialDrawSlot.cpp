#include "foundation/Orvane28OfficialDrawSlot.h"

#include "foundation/IsoDate.h"
#include "kit/Json.h"

namespace orv::foundation {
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
