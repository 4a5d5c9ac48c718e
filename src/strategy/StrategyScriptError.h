#pragma once

// The error of the rule language, of declarative strategy definitions and of the declarative engine.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "kit/Error.h"

namespace orv::strategy {

enum class StrategyScriptErrorCase : std::uint8_t {
  invalidIdentifier,         // payload: the offending name
  unknownReference,          // payload: the offending name
  invalidDefinition,
  invalidExpression,
  typeMismatch,
  divisionByZero,
  evaluationBudgetExceeded,
  invalidRuntime,
  periodMismatch,
};

// "invalidIdentifier", "unknownReference", …
std::string_view toString(StrategyScriptErrorCase errorCase) noexcept;

// One error of the rule language. Two errors are equal when their case and payload are; the
// diagnostic (where and why: the byte offset of a syntax error, or the key path of the failing node
// and the rule it broke, as "items[2].amount.args[1]: depth 25 > 24") is for people and never compared.
class StrategyScriptError : public kit::Error {
 public:
  // `path` is the key path of the failing node (may be empty), `rule` what it broke.
  explicit StrategyScriptError(StrategyScriptErrorCase errorCase, std::string payload = {},
                               std::string rule = {}, std::string path = {});

  static StrategyScriptError invalidIdentifier(std::string name, std::string rule = {}) {
    return StrategyScriptError(StrategyScriptErrorCase::invalidIdentifier, std::move(name), std::move(rule));
  }
  static StrategyScriptError unknownReference(std::string name, std::string rule = {}) {
    return StrategyScriptError(StrategyScriptErrorCase::unknownReference, std::move(name), std::move(rule));
  }

  StrategyScriptErrorCase errorCase() const noexcept { return case_; }
  // The name carried by invalidIdentifier and unknownReference; empty for the other cases.
  const std::string& payload() const noexcept { return payload_; }
  const std::string& path() const noexcept { return path_; }
  const std::string& rule() const noexcept { return rule_; }
  // "path: rule", or whichever of the two is not empty.
  std::string diagnostic() const;

  // The same error seen from further out: `outer` is put before the path ("items[2].amount" and
  // "args[1]" give "items[2].amount.args[1]").
  StrategyScriptError at(std::string_view outer) const;

  // The text form that messages embed: the case, the payload in parentheses where there is one, then
  // ": " and the diagnostic where there is one ("unknownReference(state.x): items[0].amount").
  std::string text() const;

  friend bool operator==(const StrategyScriptError& a, const StrategyScriptError& b) noexcept {
    return a.case_ == b.case_ && a.payload_ == b.payload_;
  }

 private:
  StrategyScriptErrorCase case_;
  std::string payload_;
  std::string rule_;
  std::string path_;
};

}  // namespace orv::strategy
