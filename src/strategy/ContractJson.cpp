#include "strategy/ContractJson.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "kit/Decimal.h"

namespace orv::strategy::detail {

namespace {

using kit::json::Error;
using kit::json::ErrorCode;

constexpr kit::Decimal kSince2001Offset(static_cast<std::int64_t>(kit::Instant::kSince2001Offset));

}  // namespace

kit::json::Value instantToJson(kit::Instant instant) {
  const double seconds = instant.secondsSince1970;
  if (!std::isfinite(seconds)) throw Error(ErrorCode::invalidValue, "", "an instant that is not finite");
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  const auto decimal = ec == std::errc{} ? kit::Decimal::parse(std::string_view(buffer, end)) : std::nullopt;
  const auto since2001 = decimal ? kit::Decimal::trySubtract(*decimal, kSince2001Offset) : std::nullopt;
  if (!since2001) throw Error(ErrorCode::invalidValue, "", "an instant too far from the present to write exactly");
  return kit::json::Value(*since2001);
}

kit::Instant instantFromJson(const kit::json::Value& json) {
  const auto since1970 = kit::Decimal::tryAdd(json.asDecimal(), kSince2001Offset);
  if (since1970) {
    const std::string text = since1970->toString();
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec == std::errc{} && end == text.data() + text.size() && std::isfinite(seconds)) {
      return kit::Instant::fromSecondsSince1970(seconds);
    }
  }
  throw Error(ErrorCode::dataCorrupted, "", "number " + json.numberText() + " is no instant");
}

kit::json::Value textMapToJson(const std::map<std::string, std::string>& map) {
  kit::json::Value object = kit::json::Value::object();
  for (const auto& [key, text] : map) object.set(key, kit::json::Value(text));
  return object;
}

std::map<std::string, std::string> textMapFromJson(const kit::json::Value& json) {
  std::map<std::string, std::string> map;
  for (const auto& [key, member] : json.asObject()) {
    try {
      map.emplace(key, member.asString());
    } catch (const Error& e) {
      throw e.inKey(key);
    }
  }
  return map;
}

}  // namespace orv::strategy::detail
