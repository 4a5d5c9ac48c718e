#pragma once

#include <cstddef>
#include <string_view>

#include "kit/Json.h"

namespace orv::foundation {

// Accepts exactly one JSON value in the standard grammar, with only JSON white space around it, no
// key repeated within any one object (keys compared after their escapes are decoded, and canonically
// equivalent spellings of a key counting as the same key) and nothing nested more than 64 levels
// below the top-level value. Any JSON value may stand at the top. It does not look at which keys
// occur. Used on raw answers of the betting platform and on messages posted by account pages.
class ExactJSONKeyValidator {
 public:
  static constexpr std::size_t kMaximumDepth = 64;

  // Throws AccountPlatformReadError (unavailable) for anything else; no position or reason goes with it.
  static void validate(std::string_view bytes);

  // validate(), giving the value it read.
  static kit::json::Value validatedValue(std::string_view bytes);
};

}  // namespace orv::foundation
