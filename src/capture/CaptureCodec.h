#pragma once

// JSON helpers shared by the capture documents: maps keyed by text, and the document date form
// (ISO 8601 in UTC with whole seconds, "2024-05-01T08:30:00Z").

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::capture {

using StringMap = std::map<std::string, std::string>;

namespace codec {

kit::json::Value toJson(const StringMap& map);
// An object whose members are all strings; typeMismatch names the member otherwise.
StringMap stringMap(const kit::json::Value& value);
// The member `key` of a record as a string map; keyNotFound when missing, errors named by the key.
StringMap requiredStringMap(const kit::json::ObjectReader& reader, std::string_view key);

template <class T>
kit::json::Value mapToJson(const std::map<std::string, T>& map) {
  kit::json::Value out = kit::json::Value::object();
  for (const auto& [key, value] : map) out.set(key, kit::json::encode(value));
  return out;
}

template <class T>
std::map<std::string, T> mapFromJson(const kit::json::Value& value) {
  std::map<std::string, T> out;
  for (const auto& [key, member] : value.asObject()) {
    try {
      out.insert_or_assign(key, kit::json::decode<T>(member));
    } catch (const kit::json::Error& error) {
      throw error.inKey(key);
    }
  }
  return out;
}

// Whole seconds (a fraction is cut off), "Z".
std::string dateText(kit::Instant instant);
kit::json::Value dateToJson(kit::Instant instant);
// "YYYY-MM-DDTHH:MM:SS" then "Z" or an offset; fractional seconds and other forms are dataCorrupted.
kit::Instant dateFromJson(const kit::json::Value& value);

// Pretty-printed, keys sorted at every level.
std::string documentText(const kit::json::Value& value);

}  // namespace codec

// A date field of a record: `Date` codes as the document date form.
struct DocumentDate {
  kit::Instant instant;
  friend bool operator==(const DocumentDate&, const DocumentDate&) = default;
};
kit::json::Value toJson(const DocumentDate& date);
void fromJson(const kit::json::Value& value, DocumentDate& date);

}  // namespace orv::capture
