#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/Instant.h"

namespace orv::kit::json {
class Value;
}

namespace orv::foundation {

// The date form of the state documents of the draw schedule: ISO 8601 in UTC with whole seconds,
// "2024-01-05T12:33:00Z". A sub-second fraction is dropped when writing.
struct IsoDate {
  kit::Instant instant;

  // Throws kit::Error "instantOutOfRange" for an instant that is not finite or lies outside the years
  // 0001 to 9999.
  std::string text() const;
  // Reads "YYYY-MM-DDTHH:MM:SS" with "Z" or a numeric offset.
  static std::optional<IsoDate> parse(std::string_view text);
};

// JSON codec: a string; another type is typeMismatch, an unreadable date dataCorrupted.
kit::json::Value toJson(const IsoDate& date);
void fromJson(const kit::json::Value& value, IsoDate& date);

}  // namespace orv::foundation
