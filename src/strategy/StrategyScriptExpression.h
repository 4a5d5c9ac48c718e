#pragma once

// The expression trees of the rule language, their JSON form and their structure check.
//
// Grammar of the JSON form (an expression is an object; the first key present decides):
//
//     value      := true | false | number | string          (null, array, object: typeMismatch)
//     expression := {"literal": value}
//                 | {"ref": string}
//                 | {"op": string, "args": [expression, …]}
//
// Other keys are ignored. A number goes from its JSON text straight into an exact decimal; more than
// 38 significant digits or an exponent outside -128…127 is a typeMismatch, never rounded. A string
// holds at most 160 user-perceived characters. A missing "op" or "args", or a key of the wrong JSON
// type, throws the JSON reader's error (kit::json::Error) with the key path. Reading checks neither
// names nor arities: that is `validate`.
//
// Structure check, `validate`: every node adds 1 to the caller's counter first; the tree may reach
// depth 24 (the root is depth 0) and the counter 2048; a text literal holds at most 160 characters; a
// reference matches "^[a-z][a-z0-9_]*(\.[^\.\s]{1,64}){1,3}$" as a whole; an operation is one of the
// 23 operators of `arities`, with an argument count in its range. Any fault is invalidExpression.

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/Json.h"
#include "strategy/StrategyScriptValue.h"

namespace orv::strategy {

class StrategyScriptExpression {
 public:
  static constexpr int maxDepth = 24;
  static constexpr int maxNodes = 2048;

  struct Arity {
    std::string_view op;
    std::size_t minimum;
    std::size_t maximum;
  };
  // The operators of the language with their argument counts, in a fixed order: add 2-32, subtract 2,
  // multiply 2-32, divide 2, power 2, negate 1, abs 1, min 2-32, max 2-32, ceil 1, floor 1, ceil_to 2,
  // equal 2, not_equal 2, greater 2, greater_or_equal 2, less 2, less_or_equal 2, and 2-32, or 2-32,
  // not 1, if 3, concat 1-32.
  static const std::vector<Arity>& arities();
  static const Arity* arity(std::string_view op) noexcept;

  struct Operation {
    std::string name;
    std::vector<StrategyScriptExpression> arguments;
  };

  enum class Kind : std::uint8_t { literal, reference, operation };

  StrategyScriptExpression() : node_(StrategyScriptValue()) {}  // the literal 0
  static StrategyScriptExpression literal(StrategyScriptValue value) { return StrategyScriptExpression(Node(std::move(value))); }
  static StrategyScriptExpression reference(std::string name) {
    return StrategyScriptExpression(Node(Reference{std::move(name)}));
  }
  static StrategyScriptExpression operation(std::string name, std::vector<StrategyScriptExpression> arguments) {
    return StrategyScriptExpression(Node(Operation{std::move(name), std::move(arguments)}));
  }

  Kind kind() const noexcept { return static_cast<Kind>(node_.index()); }
  const StrategyScriptValue* literalIf() const noexcept { return std::get_if<StrategyScriptValue>(&node_); }
  const std::string* referenceIf() const noexcept {
    const auto* r = std::get_if<Reference>(&node_);
    return r != nullptr ? &r->name : nullptr;
  }
  const Operation* operationIf() const noexcept { return std::get_if<Operation>(&node_); }

  // The structure check above. `depth` is this node's depth, `nodes` the caller's counter (one for a
  // whole definition). Stops at the first fault in argument order; the counter keeps what it reached.
  // Throws StrategyScriptError invalidExpression whose path names the node relative to this one
  // ("args[1].args[0]") and whose rule says what broke ("depth 25 > 24").
  void validate(int depth, int& nodes) const;
  void validate(int& nodes) const { validate(0, nodes); }

  // Adds the name of every reference of the tree (both branches of `if` included) to `names`.
  void collectReferences(std::set<std::string>& names) const;

  // Structural: same case, equal literals (value equality), names and argument lists.
  friend bool operator==(const StrategyScriptExpression& a, const StrategyScriptExpression& b);

 private:
  struct Reference {
    std::string name;
    friend bool operator==(const Reference&, const Reference&) = default;
  };
  using Node = std::variant<StrategyScriptValue, Reference, Operation>;
  explicit StrategyScriptExpression(Node node) : node_(std::move(node)) {}

  struct PathLink;
  void validateAt(int depth, int& nodes, const PathLink* path) const;

  Node node_;
};

// The JSON form of the grammar above. Writing gives {"literal": v}, {"ref": name} or {"op", "args"}
// ("args" always present).
kit::json::Value toJson(const StrategyScriptExpression& expression);
StrategyScriptExpression fromJson(const kit::json::Value& json, kit::json::Tag<StrategyScriptExpression>);

// The identifier rule of parameter and state names: "^[a-z][a-z0-9_]{0,63}$" as a whole.
struct StrategyScriptIdentifier {
  StrategyScriptIdentifier() = delete;
  static bool isValid(std::string_view name);
  // Throws StrategyScriptError invalidIdentifier carrying the name.
  static void validate(std::string_view name);
};

// Whether a reference name has the form the structure check accepts.
bool isValidReferenceName(std::string_view name);

}  // namespace orv::strategy
