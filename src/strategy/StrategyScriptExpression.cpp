#include "strategy/StrategyScriptExpression.h"

#include <algorithm>

#include "kit/Regex.h"
#include "kit/Text.h"
#include "strategy/StrategyScriptError.h"

namespace orv::strategy {

namespace {

const kit::Regex& referencePattern() {
  static const kit::Regex pattern = kit::Regex::compile(R"(^[a-z][a-z0-9_]*(\.[^\.\s]{1,64}){1,3}$)");
  return pattern;
}

const kit::Regex& identifierPattern() {
  static const kit::Regex pattern = kit::Regex::compile("^[a-z][a-z0-9_]{0,63}$");
  return pattern;
}

bool textWithinLimit(const std::string& text) {
  return text.size() <= StrategyScriptValue::maxTextCharacters ||
         kit::text::graphemeCount(text) <= StrategyScriptValue::maxTextCharacters;
}

// Nesting that reading follows before it refuses a tree built in code deeper than any document holds.
constexpr int kMaxReadDepth = 64;

}  // namespace

const std::vector<StrategyScriptExpression::Arity>& StrategyScriptExpression::arities() {
  static const std::vector<Arity> table = {
      {"add", 2, 32},     {"subtract", 2, 2},  {"multiply", 2, 32},     {"divide", 2, 2},
      {"power", 2, 2},    {"negate", 1, 1},    {"abs", 1, 1},           {"min", 2, 32},
      {"max", 2, 32},     {"ceil", 1, 1},      {"floor", 1, 1},         {"ceil_to", 2, 2},
      {"equal", 2, 2},    {"not_equal", 2, 2}, {"greater", 2, 2},       {"greater_or_equal", 2, 2},
      {"less", 2, 2},     {"less_or_equal", 2, 2}, {"and", 2, 32},      {"or", 2, 32},
      {"not", 1, 1},      {"if", 3, 3},        {"concat", 1, 32},
  };
  return table;
}

const StrategyScriptExpression::Arity* StrategyScriptExpression::arity(std::string_view op) noexcept {
  const auto& table = arities();
  const auto it = std::find_if(table.begin(), table.end(), [&](const Arity& a) { return a.op == op; });
  return it == table.end() ? nullptr : &*it;
}

bool isValidReferenceName(std::string_view name) { return referencePattern().matchesWhole(name); }

bool StrategyScriptIdentifier::isValid(std::string_view name) { return identifierPattern().matchesWhole(name); }

void StrategyScriptIdentifier::validate(std::string_view name) {
  if (!isValid(name)) {
    throw StrategyScriptError::invalidIdentifier(std::string(name), "not a lowercase identifier of 1 to 64 characters");
  }
}

// One step of the path from the validated root to a node: the argument index taken.
struct StrategyScriptExpression::PathLink {
  const PathLink* parent;
  std::size_t index;
};

void StrategyScriptExpression::validate(int depth, int& nodes) const { validateAt(depth, nodes, nullptr); }

void StrategyScriptExpression::validateAt(int depth, int& nodes, const PathLink* path) const {
  const auto fail = [&](std::string rule) {
    std::vector<std::size_t> indices;
    for (const PathLink* p = path; p != nullptr; p = p->parent) indices.push_back(p->index);
    std::string where;
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
      if (!where.empty()) where += '.';
      where += "args[" + std::to_string(*it) + "]";
    }
    throw StrategyScriptError(StrategyScriptErrorCase::invalidExpression, {}, std::move(rule), std::move(where));
  };
  ++nodes;
  if (depth > maxDepth) fail("depth " + std::to_string(depth) + " > " + std::to_string(maxDepth));
  if (nodes > maxNodes) fail("node " + std::to_string(nodes) + " > " + std::to_string(maxNodes));
  if (const auto* value = literalIf()) {
    if (const auto* text = value->textIf(); text != nullptr && !textWithinLimit(*text)) {
      fail("text longer than 160 characters");
    }
    return;
  }
  if (const auto* name = referenceIf()) {
    if (!isValidReferenceName(*name)) fail("malformed reference \"" + *name + "\"");
    return;
  }
  const Operation& op = *operationIf();
  const Arity* a = arity(op.name);
  if (a == nullptr) fail("unknown operator \"" + op.name + "\"");
  if (op.arguments.size() < a->minimum || op.arguments.size() > a->maximum) {
    fail(op.name + " takes " + std::to_string(a->minimum) +
         (a->maximum != a->minimum ? " to " + std::to_string(a->maximum) : std::string()) + " arguments, not " +
         std::to_string(op.arguments.size()));
  }
  for (std::size_t i = 0; i < op.arguments.size(); ++i) {
    const PathLink link{path, i};
    op.arguments[i].validateAt(depth + 1, nodes, &link);
  }
}

void StrategyScriptExpression::collectReferences(std::set<std::string>& names) const {
  if (const auto* name = referenceIf()) {
    names.insert(*name);
  } else if (const auto* op = operationIf()) {
    for (const auto& argument : op->arguments) argument.collectReferences(names);
  }
}

bool operator==(const StrategyScriptExpression& a, const StrategyScriptExpression& b) {
  if (a.kind() != b.kind()) return false;
  if (const auto* v = a.literalIf()) return *v == *b.literalIf();
  if (const auto* n = a.referenceIf()) return *n == *b.referenceIf();
  const auto& x = *a.operationIf();
  const auto& y = *b.operationIf();
  return x.name == y.name && x.arguments == y.arguments;
}

kit::json::Value toJson(const StrategyScriptExpression& expression) {
  kit::json::Value out = kit::json::Value::object();
  if (const auto* v = expression.literalIf()) {
    out.set("literal", toJson(*v));
  } else if (const auto* n = expression.referenceIf()) {
    out.set("ref", *n);
  } else {
    const auto& op = *expression.operationIf();
    out.set("op", op.name);
    kit::json::Array args;
    args.reserve(op.arguments.size());
    for (const auto& argument : op.arguments) args.push_back(toJson(argument));
    out.set("args", kit::json::Value::array(std::move(args)));
  }
  return out;
}

namespace {

StrategyScriptExpression readExpression(const kit::json::Value& json, int depth) {
  if (depth > kMaxReadDepth) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, {}, "expression nested too deep");
  }
  const kit::json::ObjectReader reader(json);
  if (const auto* literal = reader.find("literal")) {
    try {
      return StrategyScriptExpression::literal(kit::json::decode<StrategyScriptValue>(*literal));
    } catch (const StrategyScriptError& e) {
      throw e.at("literal");
    }
  }
  if (reader.has("ref")) return StrategyScriptExpression::reference(reader.required<std::string>("ref"));
  std::string name = reader.required<std::string>("op");
  const kit::json::Value* args = reader.find("args");
  if (args == nullptr) reader.required<kit::json::Value>("args");  // throws keyNotFound
  const kit::json::Array* elements = nullptr;
  try {
    elements = &args->asArray();
  } catch (const kit::json::Error& e) {
    throw e.inKey("args");
  }
  std::vector<StrategyScriptExpression> arguments;
  arguments.reserve(elements->size());
  for (std::size_t i = 0; i < elements->size(); ++i) {
    try {
      arguments.push_back(readExpression((*elements)[i], depth + 1));
    } catch (const kit::json::Error& e) {
      throw e.atIndex(i).inKey("args");
    } catch (const StrategyScriptError& e) {
      throw e.at("args[" + std::to_string(i) + "]");
    }
  }
  return StrategyScriptExpression::operation(std::move(name), std::move(arguments));
}

}  // namespace

StrategyScriptExpression fromJson(const kit::json::Value& json, kit::json::Tag<StrategyScriptExpression>) {
  return readExpression(json, 0);
}

}  // namespace orv::strategy
