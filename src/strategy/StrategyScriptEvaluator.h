#pragma once

// Evaluation of rule-language expressions against named values, within an operation budget.

#include <map>
#include <string>

#include "strategy/StrategyScriptExpression.h"
#include "strategy/StrategyScriptValue.h"

namespace orv::strategy {

// The values an expression may read, by reference name (looked up exactly).
struct StrategyScriptEvaluationContext {
  std::map<std::string, StrategyScriptValue, std::less<>> values;
};

// Counts down one operation per node entered; a budget of 0 or below behaves as 1. Evaluating several
// expressions with one evaluator shares its budget; nothing refunds it.
//
// Numbers are exact decimals: +, −, × and ÷ are exact when the result fits 38 significant digits, else
// rounded to 38 digits half away from zero; a result beyond the exponent range fails with
// invalidExpression (no not-a-number ever becomes a value). `and` and `or` evaluate every argument;
// `if` evaluates only the branch it takes. An operation whose argument count lies outside the arity
// table (a tree that skipped validation) fails with invalidExpression.
class StrategyScriptEvaluator {
 public:
  static constexpr long long defaultBudget = 10000;

  explicit StrategyScriptEvaluator(long long operationBudget = defaultBudget)
      : remaining_(operationBudget < 1 ? 1 : operationBudget) {}

  // Throws StrategyScriptError: evaluationBudgetExceeded, unknownReference (with the name),
  // typeMismatch, divisionByZero, invalidExpression.
  StrategyScriptValue evaluate(const StrategyScriptExpression& expression,
                               const StrategyScriptEvaluationContext& context);

  long long remainingOperations() const noexcept { return remaining_; }

 private:
  StrategyScriptValue evaluateNode(const StrategyScriptExpression& expression,
                                   const StrategyScriptEvaluationContext& context);
  long long remaining_;
};

}  // namespace orv::strategy
