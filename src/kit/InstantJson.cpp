#include "kit/InstantJson.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

namespace orv::kit::json {

Value since2001Number(Instant instant) {
  const double seconds = instant.since2001();
  if (!std::isfinite(seconds)) throw Error(ErrorCode::invalidValue, "", "an instant that is not finite");
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  if (ec != std::errc{}) throw Error(ErrorCode::invalidValue, "", "an instant that cannot be written");
  return Value::number(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

Instant instantFromSince2001Number(const Value& value) {
  const std::string& text = value.numberText();
  double seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds)) {
    throw Error(ErrorCode::dataCorrupted, "", "number " + text + " is no instant");
  }
  return Instant::fromSince2001(seconds);
}

}  // namespace orv::kit::json
