#include "strategy/StrategyScriptValue.h"

#include "kit/Text.h"
#include "strategy/StrategyScriptError.h"

namespace orv::strategy {

std::optional<kit::Decimal> StrategyScriptValue::asNumber() const {
  if (const auto* v = numberIf()) return *v;
  return std::nullopt;
}

std::optional<bool> StrategyScriptValue::asBool() const {
  if (const auto* v = boolIf()) return *v;
  return std::nullopt;
}

std::optional<std::string> StrategyScriptValue::asText() const {
  if (const auto* v = textIf()) return *v;
  return std::nullopt;
}

std::string decimalText(const kit::Decimal& value) { return value.normalized().toString(); }

std::string StrategyScriptValue::plainText() const {
  if (const auto* n = numberIf()) return decimalText(*n);
  if (const auto* b = boolIf()) return *b ? "true" : "false";
  return std::get<std::string>(data_);
}

bool operator==(const StrategyScriptValue& a, const StrategyScriptValue& b) {
  if (a.kind() != b.kind()) return false;
  if (const auto* n = a.numberIf()) return *n == *b.numberIf();
  if (const auto* f = a.boolIf()) return *f == *b.boolIf();
  const std::string& x = *a.textIf();
  const std::string& y = *b.textIf();
  return x == y || kit::text::canonicallyEquivalent(x, y);
}

kit::json::Value toJson(const StrategyScriptValue& value) {
  if (const auto* n = value.numberIf()) return kit::json::Value(n->normalized());
  if (const auto* b = value.boolIf()) return kit::json::Value(*b);
  return kit::json::Value(*value.textIf());
}

StrategyScriptValue fromJson(const kit::json::Value& json, kit::json::Tag<StrategyScriptValue>) {
  switch (json.type()) {
    case kit::json::Type::boolean:
      return StrategyScriptValue::boolean(json.asBool());
    case kit::json::Type::number: {
      kit::DecimalErrorCode why{};
      if (auto number = kit::Decimal::parse(json.numberText(), &why)) return StrategyScriptValue::number(*number);
      throw StrategyScriptError(StrategyScriptErrorCase::typeMismatch, {},
                                "number " + std::string(kit::toString(why)));
    }
    case kit::json::Type::string: {
      const std::string& text = json.asString();
      if (kit::text::graphemeCount(text) > StrategyScriptValue::maxTextCharacters) {
        throw StrategyScriptError(StrategyScriptErrorCase::typeMismatch, {}, "text longer than 160 characters");
      }
      return StrategyScriptValue::text(text);
    }
    default:
      throw StrategyScriptError(StrategyScriptErrorCase::typeMismatch, {},
                                std::string(kit::json::toString(json.type())) + " is no value");
  }
}

}  // namespace orv::strategy
