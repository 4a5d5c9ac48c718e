#include "foundation/Orvane28DrawFacts.h"

#include <array>
#include <string>
#include <utility>

#include "foundation/IsoDate.h"
#include "kit/Json.h"

namespace orv::foundation {
std::string_view toString(Orvane28SharedFactsPersistenceError) { return "corruptSnapshot"; }

Orvane28SharedFactsPersistenceException::Orvane28SharedFactsPersistenceException(Orvane28SharedFactsPersistenceError error)
    : kit::Error(std::string(toString(error))), error_(error) {}

namespace {

std::optional<IsoDate> isoDate(const std::optional<kit::Instant>& instant) {
  if (!instant) return std::nullopt;
  return IsoDate{*instant};
}

std::optional<kit::Instant> instantOf(const std::optional<IsoDate>& date) {
  if (!date) return std::nullopt;
  return date->instant;
}

}  // namespace

kit::json::Value toJson(const Orvane28DrawResult& result) {
  return kit::json::ObjectWriter()
      .field("period", result.period)
      .field("openedAt", IsoDate{result.openedAt})
      .field("balls", result.balls)
      .take();
}

void fromJson(const kit::json::Value& value, Orvane28DrawResult& result) {
  const kit::json::ObjectReader r(value);
  result.period = r.required<std::string>("period");
  result.openedAt = r.required<IsoDate>("openedAt").instant;
  result.balls = r.required<std::vector<std::int64_t>>("balls");
}

kit::json::Value toJson(const Orvane28ManualDrawEntry& entry) {
  return kit::json::ObjectWriter()
      .field("original", entry.original)
      .field("submittedAt", IsoDate{entry.submittedAt})
      .field("official", entry.official)
      .field("verifiedAt", isoDate(entry.verifiedAt))
      .take();
}

void fromJson(const kit::json::Value& value, Orvane28ManualDrawEntry& entry) {
  const kit::json::ObjectReader r(value);
  entry.original = r.required<Orvane28DrawResult>("original");
  entry.submittedAt = r.required<IsoDate>("submittedAt").instant;
  entry.official = r.optional<Orvane28DrawResult>("official");
  entry.verifiedAt = instantOf(r.optional<IsoDate>("verifiedAt"));
}

kit::json::Value toJson(const Orvane28SharedFactsSnapshot& snapshot) {
  return kit::json::ObjectWriter()
      .field("revision", snapshot.revision)
      .field("updatedAt", IsoDate{snapshot.updatedAt})
      .field("currentPeriod", snapshot.currentPeriod)
      .field("nextPeriod", snapshot.nextPeriod)
      .field("scheduledOpenAt", isoDate(snapshot.scheduledOpenAt))
      .field("latestResult", snapshot.latestResult)
      .take();
}

void fromJson(const kit::json::Value& value, Orvane28SharedFactsSnapshot& snapshot) {
  const kit::json::ObjectReader r(value);
  snapshot.revision = r.required<std::uint64_t>("revision");
  snapshot.updatedAt = r.required<IsoDate>("updatedAt").instant;
  snapshot.currentPeriod = r.optional<std::string>("currentPeriod");
  snapshot.nextPeriod = r.optional<std::string>("nextPeriod");
  snapshot.scheduledOpenAt = instantOf(r.optional<IsoDate>("scheduledOpenAt"));
  snapshot.latestResult = r.optional<Orvane28DrawResult>("latestResult");
}

}  // namespace orv::foundation
