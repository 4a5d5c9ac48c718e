#include "strategy/StrategyEngineContractError.h"

#include <utility>

namespace orv::strategy {

std::string_view toString(StrategyEngineContractErrorCase errorCase) noexcept {
  switch (errorCase) {
    case StrategyEngineContractErrorCase::unsupportedEngine:
      return "unsupportedEngine";
    case StrategyEngineContractErrorCase::duplicateEngine:
      return "duplicateEngine";
    case StrategyEngineContractErrorCase::invalidDefinitionHeader:
      return "invalidDefinitionHeader";
    case StrategyEngineContractErrorCase::invalidProjection:
      return "invalidProjection";
    case StrategyEngineContractErrorCase::invalidRuntimeEnvelope:
      return "invalidRuntimeEnvelope";
  }
  return "invalidProjection";
}

StrategyEngineContractError::StrategyEngineContractError(StrategyEngineContractErrorCase errorCase,
                                                         std::string payload, std::string rule)
    : kit::Error(std::string(toString(errorCase))),
      case_(errorCase),
      payload_(std::move(payload)),
      rule_(std::move(rule)) {}

std::string StrategyEngineContractError::text() const {
  std::string text(toString(case_));
  if (case_ == StrategyEngineContractErrorCase::unsupportedEngine ||
      case_ == StrategyEngineContractErrorCase::duplicateEngine) {
    text += "(" + payload_ + ")";
  }
  if (!rule_.empty()) text += ": " + rule_;
  return text;
}

}  // namespace orv::strategy
