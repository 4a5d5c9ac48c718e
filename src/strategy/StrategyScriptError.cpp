#include "strategy/StrategyScriptError.h"

#include <utility>

namespace orv::strategy {

std::string_view toString(StrategyScriptErrorCase errorCase) noexcept {
  switch (errorCase) {
    case StrategyScriptErrorCase::invalidIdentifier:
      return "invalidIdentifier";
    case StrategyScriptErrorCase::unknownReference:
      return "unknownReference";
    case StrategyScriptErrorCase::invalidDefinition:
      return "invalidDefinition";
    case StrategyScriptErrorCase::invalidExpression:
      return "invalidExpression";
    case StrategyScriptErrorCase::typeMismatch:
      return "typeMismatch";
    case StrategyScriptErrorCase::divisionByZero:
      return "divisionByZero";
    case StrategyScriptErrorCase::evaluationBudgetExceeded:
      return "evaluationBudgetExceeded";
    case StrategyScriptErrorCase::invalidRuntime:
      return "invalidRuntime";
    case StrategyScriptErrorCase::periodMismatch:
      return "periodMismatch";
  }
  return "invalidDefinition";
}

namespace {
std::string codeText(StrategyScriptErrorCase errorCase, const std::string& payload) {
  std::string text(toString(errorCase));
  if (errorCase == StrategyScriptErrorCase::invalidIdentifier ||
      errorCase == StrategyScriptErrorCase::unknownReference) {
    text += "(" + payload + ")";
  }
  return text;
}
}  // namespace

StrategyScriptError::StrategyScriptError(StrategyScriptErrorCase errorCase, std::string payload,
                                         std::string rule, std::string path)
    : kit::Error(std::string(toString(errorCase))),
      case_(errorCase),
      payload_(std::move(payload)),
      rule_(std::move(rule)),
      path_(std::move(path)) {}

std::string StrategyScriptError::diagnostic() const {
  if (path_.empty()) return rule_;
  if (rule_.empty()) return path_;
  return path_ + ": " + rule_;
}

StrategyScriptError StrategyScriptError::at(std::string_view outer) const {
  if (outer.empty()) return *this;
  std::string path(outer);
  if (!path_.empty()) {
    if (path_.front() != '[') path += '.';
    path += path_;
  }
  return StrategyScriptError(case_, payload_, rule_, std::move(path));
}

std::string StrategyScriptError::text() const {
  std::string text = codeText(case_, payload_);
  const std::string where = diagnostic();
  if (!where.empty()) text += ": " + where;
  return text;
}

}  // namespace orv::strategy
