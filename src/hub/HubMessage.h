#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kit/Error.h"

namespace orv::kit::json {
class Value;
}

namespace orv::hub {

// The free-form part of a hub envelope: exactly the six JSON kinds, every number held as a double.
class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  using Object = std::map<std::string, JSONValue, std::less<>>;
  enum class Kind { string, number, boolean, array, object, null };

  JSONValue() = default;  // null
  JSONValue(std::string text) : data_(std::move(text)) {}
  JSONValue(const char* text) : data_(std::string(text)) {}
  JSONValue(bool value) : data_(value) {}
  // An integer literal: a number holding that integer as a double.
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  JSONValue(T value) : data_(static_cast<double>(value)) {}
  JSONValue(Array elements) : data_(std::move(elements)) {}
  JSONValue(Object members) : data_(std::move(members)) {}

  static JSONValue null() { return JSONValue(); }
  static JSONValue number(double value) {
    JSONValue out;
    out.data_ = value;
    return out;
  }
  // An object from key-value pairs; a repeated key keeps the last value given for it.
  static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> members);

  Kind kind() const;

  // The text form of a scalar: a string as it is, a whole number below 10^15 in magnitude as a
  // decimal integer ("3", "0" for -0.0), any other number in its shortest exact form, a boolean as
  // "true"/"false"; none for arrays, objects and null.
  std::optional<std::string> string() const;
  // A number truncated toward zero (none when not finite or outside 64 bits); a text of an optional
  // sign and decimal digits only; none for every other case.
  std::optional<std::int64_t> integer() const;
  std::optional<bool> boolean() const;
  const Array* array() const { return std::get_if<Array>(&data_); }
  const Object* object() const { return std::get_if<Object>(&data_); }
  std::optional<double> numberValue() const;
  // The member of an object under `key`; none when missing or when this is not an object.
  std::optional<JSONValue> operator[](std::string_view key) const;

  // Reads any JSON value (numbers become doubles). Throws HubDecodingError.
  static JSONValue fromJson(const kit::json::Value& value);
  // Throws HubDecodingError "encodingFailed" for a number that JSON cannot hold (NaN, infinity).
  kit::json::Value toJson() const;

  friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.data_ == b.data_; }

 private:
  std::variant<std::monostate, std::string, double, bool, Array, Object> data_;
};

using JSONObject = JSONValue::Object;

// Why an envelope or a value was refused. The message of a value of no known kind is
// "无法识别的 JSON 值".
class HubDecodingError : public kit::Error {
 public:
  explicit HubDecodingError(std::string detail, std::string message = {})
      : kit::Error("hubDecodingFailed", std::move(message)), detail_(std::move(detail)) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

namespace HubProtocol {
inline constexpr std::int64_t version = 1;
inline constexpr std::uint16_t defaultPort = 28290;
const std::set<std::string, std::less<>>& systemTypes();
}  // namespace HubProtocol

enum class HubRole { strategy, distributor, scheduler };
std::string_view toString(HubRole role);
std::optional<HubRole> hubRoleFromString(std::string_view text);

struct HubPeer {
  std::string role;
  std::string node;
  friend bool operator==(const HubPeer&, const HubPeer&) = default;
};

// One envelope of the hub line.
struct HubMessage {
  std::int64_t v = HubProtocol::version;
  std::string type;
  std::optional<std::string> group;
  std::optional<std::string> role;
  std::optional<std::string> node;
  std::optional<std::int64_t> id;
  std::optional<std::string> ts;
  std::optional<std::string> period;
  JSONObject data;

  HubMessage() = default;
  explicit HubMessage(std::string type, std::optional<std::string> period = std::nullopt, JSONObject data = {})
      : type(std::move(type)), period(std::move(period)), data(std::move(data)) {}

  // Throws HubDecodingError.
  static HubMessage fromJson(const kit::json::Value& value);
  // One line (without its line feed): parse and decode. Throws HubDecodingError.
  static HubMessage fromLine(std::string_view line);
  kit::json::Value toJson() const;
  // The compact JSON text, "/" unescaped, without the line feed. Throws HubDecodingError
  // "encodingFailed" when a value cannot be written.
  std::string toLine() const;

  friend bool operator==(const HubMessage&, const HubMessage&) = default;
};

}  // namespace orv::hub
