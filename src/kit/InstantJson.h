#pragma once

#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::kit::json {

// The JSON form of an instant in records that count from 2001-01-01T00:00:00Z: the seconds since then
// as the shortest number text that reads back to the same double ("3.5", "-12", "1e+20"). Throws
// Error(invalidValue) for an instant that is not finite.
Value since2001Number(Instant instant);
// Reads that form: any JSON number a double holds exactly enough to be finite. A null is valueNotFound,
// a non-number typeMismatch, a number beyond the double range dataCorrupted.
Instant instantFromSince2001Number(const Value& value);

// The codec of records whose instant members use that form, for ObjectWriter/ObjectReader:
//   writer.field("at", Since2001{record.at});   reader.required<Since2001>("at").instant
struct Since2001 {
  Instant instant;
  friend bool operator==(const Since2001&, const Since2001&) = default;
};
inline Value toJson(const Since2001& value) { return since2001Number(value.instant); }
inline void fromJson(const Value& value, Since2001& out) { out.instant = instantFromSince2001Number(value); }

}  // namespace orv::kit::json
