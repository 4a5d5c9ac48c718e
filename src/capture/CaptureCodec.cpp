#include "capture/CaptureCodec.h"

#include <cmath>

namespace orv::capture {
namespace codec {

kit::json::Value toJson(const StringMap& map) {
  kit::json::Value out = kit::json::Value::object();
  for (const auto& [key, value] : map) out.set(key, kit::json::Value(value));
  return out;
}

StringMap stringMap(const kit::json::Value& value) {
  StringMap out;
  for (const auto& [key, member] : value.asObject()) {
    try {
      out.insert_or_assign(key, member.asString());
    } catch (const kit::json::Error& error) {
      throw error.inKey(key);
    }
  }
  return out;
}

StringMap requiredStringMap(const kit::json::ObjectReader& reader, std::string_view key) {
  const kit::json::Value* member = reader.find(key);
  if (member == nullptr) {
    throw kit::json::Error(kit::json::ErrorCode::keyNotFound, std::string(key), "missing key");
  }
  try {
    return stringMap(*member);
  } catch (const kit::json::Error& error) {
    throw error.inKey(key);
  }
}

std::string dateText(kit::Instant instant) {
  std::string text = kit::Instant::fromSecondsSince1970(std::floor(instant.secondsSince1970)).iso8601();
  // "YYYY-MM-DDTHH:MM:SS.mmmZ" → "YYYY-MM-DDTHH:MM:SSZ"
  const std::size_t dot = text.find('.');
  if (dot != std::string::npos) text.erase(dot, 4);
  return text;
}

kit::json::Value dateToJson(kit::Instant instant) { return kit::json::Value(dateText(instant)); }

kit::Instant dateFromJson(const kit::json::Value& value) {
  const std::string& text = value.asString();
  if (text.find('.') == std::string::npos) {
    if (const auto instant = kit::Instant::parseIso8601(text)) return *instant;
  }
  throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "not an ISO 8601 date with whole seconds");
}

std::string documentText(const kit::json::Value& value) {
  return kit::json::write(value, kit::json::WriteOptions{.indent = true, .sortKeys = true});
}

}  // namespace codec

kit::json::Value toJson(const DocumentDate& date) { return codec::dateToJson(date.instant); }
void fromJson(const kit::json::Value& value, DocumentDate& date) { date.instant = codec::dateFromJson(value); }

}  // namespace orv::capture
