#pragma once

// JSON pieces shared by the plan contracts' codecs.

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::strategy::detail {

// An instant as a JSON number of seconds since 2001-01-01T00:00:00Z, written with the shortest digits
// that read back to the same instant and converted without rounding. An instant that is not finite,
// or too far from the present for 38 digits, throws json invalidValue; a number that no instant can
// hold reads as dataCorrupted.
kit::json::Value instantToJson(kit::Instant instant);
kit::Instant instantFromJson(const kit::json::Value& json);

// A map from text to text as a JSON object; every member must be a string.
kit::json::Value textMapToJson(const std::map<std::string, std::string>& map);
std::map<std::string, std::string> textMapFromJson(const kit::json::Value& json);

// The member `key` of a record, read by `convert`; errors carry the key path as the codecs' own do.
template <class Convert>
auto requiredMember(const kit::json::ObjectReader& reader, std::string_view key, Convert convert) {
  const kit::json::Value member = reader.required<kit::json::Value>(key);
  try {
    return convert(member);
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  }
}

}  // namespace orv::strategy::detail
