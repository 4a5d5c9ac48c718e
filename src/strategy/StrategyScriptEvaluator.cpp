#include "strategy/StrategyScriptEvaluator.h"

#include <optional>
#include <vector>

#include "strategy/StrategyScriptError.h"

namespace orv::strategy {

namespace {

using kit::Decimal;
using Values = std::vector<StrategyScriptValue>;

[[noreturn]] void evaluationFail(StrategyScriptErrorCase errorCase, std::string rule) {
  throw StrategyScriptError(errorCase, {}, std::move(rule));
}

std::vector<Decimal> numbers(const std::string& op, const Values& values) {
  std::vector<Decimal> out;
  out.reserve(values.size());
  for (const auto& v : values) {
    const auto* n = v.numberIf();
    if (n == nullptr) evaluationFail(StrategyScriptErrorCase::typeMismatch, op + " takes numbers");
    out.push_back(*n);
  }
  return out;
}

std::vector<bool> bools(const std::string& op, const Values& values) {
  std::vector<bool> out;
  out.reserve(values.size());
  for (const auto& v : values) {
    const auto* b = v.boolIf();
    if (b == nullptr) evaluationFail(StrategyScriptErrorCase::typeMismatch, op + " takes bools");
    out.push_back(*b);
  }
  return out;
}

Decimal checked(std::optional<Decimal> result, kit::DecimalErrorCode why, const std::string& op) {
  if (result) return *result;
  if (why == kit::DecimalErrorCode::divisionByZero) evaluationFail(StrategyScriptErrorCase::divisionByZero, op + " by zero");
  evaluationFail(StrategyScriptErrorCase::invalidExpression, op + ": result beyond the decimal range");
}

Decimal add(const Decimal& a, const Decimal& b, const std::string& op) {
  kit::DecimalErrorCode why{};
  return checked(Decimal::roundingAdd(a, b, &why), why, op);
}
Decimal subtract(const Decimal& a, const Decimal& b, const std::string& op) {
  kit::DecimalErrorCode why{};
  return checked(Decimal::roundingSubtract(a, b, &why), why, op);
}
Decimal multiply(const Decimal& a, const Decimal& b, const std::string& op) {
  kit::DecimalErrorCode why{};
  return checked(Decimal::roundingMultiply(a, b, &why), why, op);
}
Decimal divide(const Decimal& a, const Decimal& b, const std::string& op) {
  kit::DecimalErrorCode why{};
  return checked(Decimal::tryDivide(a, b, &why), why, op);
}
Decimal roundedToWhole(const Decimal& a, kit::RoundingMode mode, const std::string& op) {
  auto result = a.tryRounded(0, mode);
  if (!result) evaluationFail(StrategyScriptErrorCase::invalidExpression, op + ": result beyond the decimal range");
  return *result;
}

Decimal power(const Decimal& base, const Decimal& exponent) {
  const auto n = exponent.toInt64();
  if (!n || *n < -32 || *n > 32) {
    evaluationFail(StrategyScriptErrorCase::invalidExpression, "power: exponent " + decimalText(exponent) +
                                                         " is not a whole number from -32 to 32");
  }
  Decimal result(1);
  if (*n < 0) {
    if (base.isZero()) evaluationFail(StrategyScriptErrorCase::divisionByZero, "power: zero to a negative exponent");
    for (std::int64_t i = 0; i < -*n; ++i) result = divide(result, base, "power");
  } else {
    for (std::int64_t i = 0; i < *n; ++i) result = multiply(result, base, "power");
  }
  return result;
}

StrategyScriptValue number(Decimal d) { return StrategyScriptValue::number(d); }
StrategyScriptValue boolean(bool b) { return StrategyScriptValue::boolean(b); }

StrategyScriptValue applyOperator(const std::string& op, const Values& values) {
  if (op == "add") {
    Decimal sum;
    for (const auto& n : numbers(op, values)) sum = add(sum, n, op);
    return number(sum);
  }
  if (op == "subtract") {
    const auto n = numbers(op, values);
    return number(subtract(n[0], n[1], op));
  }
  if (op == "multiply") {
    Decimal product(1);
    for (const auto& n : numbers(op, values)) product = multiply(product, n, op);
    return number(product);
  }
  if (op == "divide") {
    const auto n = numbers(op, values);
    if (n[1].isZero()) evaluationFail(StrategyScriptErrorCase::divisionByZero, "divide by zero");
    return number(divide(n[0], n[1], op));
  }
  if (op == "power") {
    const auto n = numbers(op, values);
    return number(power(n[0], n[1]));
  }
  if (op == "negate") return number(-numbers(op, values)[0]);
  if (op == "abs") return number(numbers(op, values)[0].abs());
  if (op == "min" || op == "max") {
    const auto n = numbers(op, values);
    Decimal best = n[0];
    for (const auto& x : n) {
      if (op == "min" ? x < best : x > best) best = x;
    }
    return number(best);
  }
  if (op == "ceil") return number(roundedToWhole(numbers(op, values)[0], kit::RoundingMode::towardPositiveInfinity, op));
  if (op == "floor") return number(roundedToWhole(numbers(op, values)[0], kit::RoundingMode::towardNegativeInfinity, op));
  if (op == "ceil_to") {
    const auto n = numbers(op, values);
    if (!(n[1] > Decimal())) evaluationFail(StrategyScriptErrorCase::invalidExpression, "ceil_to: step not above 0");
    const Decimal steps = roundedToWhole(divide(n[0], n[1], op), kit::RoundingMode::towardPositiveInfinity, op);
    return number(multiply(steps, n[1], op));
  }
  if (op == "equal") return boolean(values[0] == values[1]);
  if (op == "not_equal") return boolean(!(values[0] == values[1]));
  if (op == "greater" || op == "greater_or_equal" || op == "less" || op == "less_or_equal") {
    const auto n = numbers(op, values);
    if (op == "greater") return boolean(n[0] > n[1]);
    if (op == "greater_or_equal") return boolean(n[0] >= n[1]);
    if (op == "less") return boolean(n[0] < n[1]);
    return boolean(n[0] <= n[1]);
  }
  if (op == "and" || op == "or") {
    const auto b = bools(op, values);
    bool result = op == "and";
    for (const bool x : b) result = op == "and" ? result && x : result || x;
    return boolean(result);
  }
  if (op == "not") return boolean(!bools(op, values)[0]);
  if (op == "concat") {
    std::string text;
    for (const auto& v : values) text += v.plainText();
    return StrategyScriptValue::text(std::move(text));
  }
  evaluationFail(StrategyScriptErrorCase::invalidExpression, "unknown operator \"" + op + "\"");
}

}  // namespace

StrategyScriptValue StrategyScriptEvaluator::evaluate(const StrategyScriptExpression& expression,
                                                      const StrategyScriptEvaluationContext& context) {
  return evaluateNode(expression, context);
}

StrategyScriptValue StrategyScriptEvaluator::evaluateNode(const StrategyScriptExpression& expression,
                                                          const StrategyScriptEvaluationContext& context) {
  if (--remaining_ < 0) {
    remaining_ = -1;
    evaluationFail(StrategyScriptErrorCase::evaluationBudgetExceeded, "operation budget spent");
  }
  if (const auto* value = expression.literalIf()) return *value;
  if (const auto* name = expression.referenceIf()) {
    const auto it = context.values.find(*name);
    if (it == context.values.end()) throw StrategyScriptError::unknownReference(*name, "no such value");
    return it->second;
  }
  const auto& op = *expression.operationIf();
  const auto* arity = StrategyScriptExpression::arity(op.name);
  const auto argumentFailure = [](std::size_t i) { return "args[" + std::to_string(i) + "]"; };
  if (op.name == "if") {
    if (op.arguments.size() != 3) evaluationFail(StrategyScriptErrorCase::invalidExpression, "if takes 3 arguments");
    StrategyScriptValue condition;
    try {
      condition = evaluateNode(op.arguments[0], context);
    } catch (const StrategyScriptError& e) {
      throw e.at(argumentFailure(0));
    }
    const auto* flag = condition.boolIf();
    if (flag == nullptr) {
      throw StrategyScriptError(StrategyScriptErrorCase::typeMismatch, {}, "if condition is no bool",
                                argumentFailure(0));
    }
    const std::size_t taken = *flag ? 1 : 2;
    try {
      return evaluateNode(op.arguments[taken], context);
    } catch (const StrategyScriptError& e) {
      throw e.at(argumentFailure(taken));
    }
  }
  Values values;
  values.reserve(op.arguments.size());
  for (std::size_t i = 0; i < op.arguments.size(); ++i) {
    try {
      values.push_back(evaluateNode(op.arguments[i], context));
    } catch (const StrategyScriptError& e) {
      throw e.at(argumentFailure(i));
    }
  }
  if (arity == nullptr) evaluationFail(StrategyScriptErrorCase::invalidExpression, "unknown operator \"" + op.name + "\"");
  if (values.size() < arity->minimum || values.size() > arity->maximum) {
    evaluationFail(StrategyScriptErrorCase::invalidExpression,
         op.name + " given " + std::to_string(values.size()) + " arguments");
  }
  return applyOperator(op.name, values);
}

}  // namespace orv::strategy
