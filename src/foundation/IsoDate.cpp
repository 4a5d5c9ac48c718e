#include "foundation/IsoDate.h"

#include <date/date.h>

#include <cmath>
#include <cstdio>

#include "kit/Error.h"
#include "kit/Json.h"

namespace orv::foundation {

std::string IsoDate::text() const {
  const double seconds = std::floor(instant.secondsSince1970);
  if (!std::isfinite(seconds) || seconds < -62135596800.0 || seconds > 253402300799.0) {
    throw kit::Error("instantOutOfRange");
  }
  const date::sys_seconds utc{std::chrono::seconds{static_cast<std::int64_t>(seconds)}};
  const auto day = date::floor<date::days>(utc);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss time{utc - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::optional<IsoDate> IsoDate::parse(std::string_view text) {
  if (text.find('.') != std::string_view::npos) return std::nullopt;  // whole seconds only
  const auto instant = kit::Instant::parseIso8601(text);
  if (!instant) return std::nullopt;
  return IsoDate{*instant};
}

kit::json::Value toJson(const IsoDate& date) { return kit::json::Value(date.text()); }

void fromJson(const kit::json::Value& value, IsoDate& date) {
  const auto parsed = IsoDate::parse(value.asString());
  if (!parsed) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "not an ISO 8601 date");
  date = *parsed;
}

}  // namespace orv::foundation
