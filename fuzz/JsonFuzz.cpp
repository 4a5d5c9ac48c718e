// Feeds arbitrary bytes to json::parse. A document either parses or fails with json::Error; what
// parses must write out and read back to an equal value, the written text must be stable, and its
// numbers must either read as exact decimals that format back to equal values or fail as
// dataCorrupted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/Json.h"

namespace {

namespace json = orv::kit::json;

void check(bool condition) {
  if (!condition) std::abort();
}

void visitNumbers(const json::Value& v) {
  switch (v.type()) {
    case json::Type::number:
      try {
        const auto d = v.asDecimal();
        check(orv::kit::Decimal::parse(d.toString()) == d);
        check(json::parse(json::write(json::Value(d))).asDecimal() == d);
      } catch (const json::Error& e) {
        check(e.errorCode() == json::ErrorCode::dataCorrupted);
      }
      break;
    case json::Type::array:
      for (const auto& e : v.asArray()) visitNumbers(e);
      break;
    case json::Type::object:
      for (const auto& m : v.asObject()) visitNumbers(m.second);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Value value;
  try {
    value = json::parse(text);
  } catch (const json::Error& e) {
    check(e.errorCode() == json::ErrorCode::corruptData || e.errorCode() == json::ErrorCode::duplicateKey ||
          e.errorCode() == json::ErrorCode::tooDeep);
    return 0;
  }
  const std::string compact = json::write(value);
  const json::Value again = json::parse(compact);
  check(again == value);
  check(json::write(again) == compact);
  const std::string pretty = json::write(value, {.indent = true, .sortKeys = true});
  check(json::parse(pretty) == value);
  visitNumbers(value);
  return 0;
}
