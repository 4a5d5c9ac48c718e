#pragma once

// A value of the rule language: an exact number, a flag or a short text.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::strategy {

class StrategyScriptValue {
 public:
  enum class Kind : std::uint8_t { number, boolean, text };

  // The longest text read from JSON, in user-perceived characters.
  static constexpr std::size_t maxTextCharacters = 160;

  StrategyScriptValue() : data_(kit::Decimal()) {}  // the number 0
  static StrategyScriptValue number(kit::Decimal value) { return StrategyScriptValue(Data(value)); }
  static StrategyScriptValue boolean(bool value) { return StrategyScriptValue(Data(value)); }
  static StrategyScriptValue text(std::string value) { return StrategyScriptValue(Data(std::move(value))); }

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  // The payload of the matching kind; nothing for the other kinds (a text "true" is no bool).
  std::optional<kit::Decimal> asNumber() const;
  std::optional<bool> asBool() const;
  std::optional<std::string> asText() const;
  const kit::Decimal* numberIf() const noexcept { return std::get_if<kit::Decimal>(&data_); }
  const bool* boolIf() const noexcept { return std::get_if<bool>(&data_); }
  const std::string* textIf() const noexcept { return std::get_if<std::string>(&data_); }

  // The plain text form: a number's normalized digits without exponent or grouping ("1.5", "-2",
  // "1000"), "true" or "false", a text unchanged.
  std::string plainText() const;

  // Same kind and equal payloads: numbers numerically (1 == 1.0), texts under canonical equivalence;
  // a number never equals a text or a bool.
  friend bool operator==(const StrategyScriptValue& a, const StrategyScriptValue& b);

 private:
  using Data = std::variant<kit::Decimal, bool, std::string>;
  explicit StrategyScriptValue(Data data) : data_(std::move(data)) {}
  Data data_;
};

// The plain digits of an exact decimal: trailing fraction zeros dropped, no exponent ("12.5", "-3", "0").
std::string decimalText(const kit::Decimal& value);

// A bare JSON scalar. Reading takes a JSON boolean, then a number (its text straight into an exact
// decimal: more than 38 significant digits or an exponent beyond the decimal's range is refused, never
// rounded), then a string of at most 160 characters; anything else (null, an array, an object, a
// longer string) throws StrategyScriptError typeMismatch. Numbers are written as their plain digits.
kit::json::Value toJson(const StrategyScriptValue& value);
StrategyScriptValue fromJson(const kit::json::Value& json, kit::json::Tag<StrategyScriptValue>);

}  // namespace orv::strategy
