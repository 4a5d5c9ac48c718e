#include "hub/HubMessage.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "kit/Json.h"

namespace orv::hub {

namespace json = kit::json;

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> members) {
  Object out;
  for (const auto& [key, value] : members) out.insert_or_assign(key, value);
  return JSONValue(std::move(out));
}

JSONValue::Kind JSONValue::kind() const {
  switch (data_.index()) {
    case 1:
      return Kind::string;
    case 2:
      return Kind::number;
    case 3:
      return Kind::boolean;
    case 4:
      return Kind::array;
    case 5:
      return Kind::object;
    default:
      return Kind::null;
  }
}

namespace {

std::string shortestDouble(double x) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::optional<std::string> JSONValue::string() const {
  if (const auto* text = std::get_if<std::string>(&data_)) return *text;
  if (const auto* number = std::get_if<double>(&data_)) {
    double x = *number;
    if (std::isfinite(x) && x == std::round(x) && std::fabs(x) < 1e15) {
      return std::to_string(static_cast<long long>(x));
    }
    return shortestDouble(x);
  }
  if (const auto* flag = std::get_if<bool>(&data_)) return *flag ? "true" : "false";
  return std::nullopt;
}

std::optional<std::int64_t> JSONValue::integer() const {
  if (const auto* number = std::get_if<double>(&data_)) {
    double x = std::trunc(*number);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!std::isfinite(x) || x >= 9223372036854775808.0 || x < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(x);
  }
  if (const auto* text = std::get_if<std::string>(&data_)) {
    std::string_view digits = *text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    // Accumulate as a negative number, so that the most negative value fits.
    std::int64_t value = 0;
    for (char c : digits) {
      int d = c - '0';
      if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
      value = value * 10 - d;
    }
    if (negative) return value;
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -value;
  }
  return std::nullopt;
}

std::optional<bool> JSONValue::boolean() const {
  if (const auto* flag = std::get_if<bool>(&data_)) return *flag;
  return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const {
  if (const auto* number = std::get_if<double>(&data_)) return *number;
  return std::nullopt;
}

std::optional<JSONValue> JSONValue::operator[](std::string_view key) const {
  const Object* members = object();
  if (!members) return std::nullopt;
  auto found = members->find(key);
  if (found == members->end()) return std::nullopt;
  return found->second;
}

JSONValue JSONValue::fromJson(const json::Value& value) {
  switch (value.type()) {
    case json::Type::null:
      return JSONValue();
    case json::Type::boolean:
      return JSONValue(value.asBool());
    case json::Type::number: {
      const std::string& text = value.numberText();
      double x = 0;
      auto result = std::from_chars(text.data(), text.data() + text.size(), x);
      // A number too small for a double reads as zero; one out of range is refused by the parser.
      if (result.ec == std::errc::result_out_of_range) {
        x = text.front() == '-' ? -0.0 : 0.0;
      } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        break;
      }
      return number(x);
    }
    case json::Type::string:
      return JSONValue(value.asString());
    case json::Type::array: {
      Array elements;
      elements.reserve(value.size());
      for (const auto& element : value.asArray()) elements.push_back(fromJson(element));
      return JSONValue(std::move(elements));
    }
    case json::Type::object: {
      Object members;
      for (const auto& [key, member] : value.asObject()) members.insert_or_assign(key, fromJson(member));
      return JSONValue(std::move(members));
    }
  }
  throw HubDecodingError("unknown JSON value", "无法识别的 JSON 值");
}

json::Value JSONValue::toJson() const {
  switch (kind()) {
    case Kind::null:
      return json::Value();
    case Kind::string:
      return json::Value(std::get<std::string>(data_));
    case Kind::boolean:
      return json::Value(std::get<bool>(data_));
    case Kind::number: {
      double x = std::get<double>(data_);
      if (!std::isfinite(x)) throw HubDecodingError("encodingFailed");
      if (x == std::round(x) && std::fabs(x) < 9007199254740992.0) {
        return json::Value(static_cast<long long>(x));
      }
      return json::Value::number(shortestDouble(x));
    }
    case Kind::array: {
      json::Array elements;
      for (const auto& element : std::get<Array>(data_)) elements.push_back(element.toJson());
      return json::Value::array(std::move(elements));
    }
    case Kind::object: {
      json::Value out = json::Value::object();
      for (const auto& [key, member] : std::get<Object>(data_)) out.set(key, member.toJson());
      return out;
    }
  }
  return json::Value();
}

namespace HubProtocol {
const std::set<std::string, std::less<>>& systemTypes() {
  static const std::set<std::string, std::less<>> types{"hello", "welcome", "roster",     "ping", "pong",
                                                        "error", "register", "registered", "users"};
  return types;
}
}  // namespace HubProtocol

std::string_view toString(HubRole role) {
  switch (role) {
    case HubRole::strategy:
      return "strategy";
    case HubRole::distributor:
      return "distributor";
    case HubRole::scheduler:
      return "scheduler";
  }
  return "strategy";
}

std::optional<HubRole> hubRoleFromString(std::string_view text) {
  for (HubRole role : {HubRole::strategy, HubRole::distributor, HubRole::scheduler}) {
    if (toString(role) == text) return role;
  }
  return std::nullopt;
}

namespace {

const json::Value* present(const json::Value& object, std::string_view key) {
  const json::Value* member = object.find(key);
  if (!member || member->isNull()) return nullptr;
  return member;
}

std::optional<std::string> optionalText(const json::Value& object, std::string_view key) {
  const json::Value* member = present(object, key);
  if (!member) return std::nullopt;
  if (!member->isString()) throw HubDecodingError("\"" + std::string(key) + "\" is not a string");
  return member->asString();
}

std::optional<std::int64_t> optionalInteger(const json::Value& object, std::string_view key) {
  const json::Value* member = present(object, key);
  if (!member) return std::nullopt;
  if (!member->isNumber()) throw HubDecodingError("\"" + std::string(key) + "\" is not an integer");
  try {
    return member->asInt64();
  } catch (const json::Error&) {
    throw HubDecodingError("\"" + std::string(key) + "\" is not an integer");
  }
}

}  // namespace

HubMessage HubMessage::fromJson(const json::Value& value) {
  if (!value.isObject()) throw HubDecodingError("the envelope is not an object");
  HubMessage out;
  out.v = optionalInteger(value, "v").value_or(HubProtocol::version);
  const json::Value* type = value.find("type");
  if (!type || !type->isString()) throw HubDecodingError("\"type\" is missing or not a string");
  out.type = type->asString();
  out.group = optionalText(value, "group");
  out.role = optionalText(value, "role");
  out.node = optionalText(value, "node");
  out.ts = optionalText(value, "ts");
  out.id = optionalInteger(value, "id");
  if (const json::Value* period = present(value, "period")) out.period = JSONValue::fromJson(*period).string();
  if (const json::Value* data = present(value, "data")) {
    if (!data->isObject()) throw HubDecodingError("\"data\" is not an object");
    for (const auto& [key, member] : data->asObject()) out.data.insert_or_assign(key, JSONValue::fromJson(member));
  }
  return out;
}

HubMessage HubMessage::fromLine(std::string_view line) {
  json::Value document;
  try {
    document = json::parse(line);
  } catch (const json::Error& error) {
    throw HubDecodingError(std::string("not JSON: ") + error.what());
  }
  return fromJson(document);
}

json::Value HubMessage::toJson() const {
  json::Value out = json::Value::object();
  out.set("v", json::Value(v));
  out.set("type", json::Value(type));
  if (group) out.set("group", json::Value(*group));
  if (role) out.set("role", json::Value(*role));
  if (node) out.set("node", json::Value(*node));
  if (id) out.set("id", json::Value(*id));
  if (ts) out.set("ts", json::Value(*ts));
  if (period) out.set("period", json::Value(*period));
  json::Value members = json::Value::object();
  for (const auto& [key, member] : data) members.set(key, member.toJson());
  out.set("data", std::move(members));
  return out;
}

std::string HubMessage::toLine() const {
  try {
    return json::write(toJson());
  } catch (const json::Error&) {
    throw HubDecodingError("encodingFailed");
  }
}

}  // namespace orv::hub
