#pragma once

#include <cstdint>
#include <vector>

#include "foundation/TextIdentifier.h"
#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::strategy {

// A finished draw as handed to a plan source.
struct DrawFact {
  foundation::PeriodID period;
  kit::Instant drawnAt;               // when the draw was opened
  std::vector<std::int64_t> values;  // the drawn values in order; here the three balls, ball 1 first

  friend bool operator==(const DrawFact&, const DrawFact&) = default;
};

// {"period", "drawnAt": seconds since 2001-01-01T00:00:00Z, "values": [integers]}, every key required.
kit::json::Value toJson(const DrawFact& fact);
DrawFact fromJson(const kit::json::Value& json, kit::json::Tag<DrawFact>);

}  // namespace orv::strategy
